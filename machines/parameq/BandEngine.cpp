#include "BandEngine.h"

#include <algorithm>
#include <climits>

#include "SectionGain.h"

namespace {

// The glide counter after `count` samples of glide steps that move nothing:
// every sample counts up, and a count reaching stepLength starts again at 0.
int settledCounter(int counter, int stepLength, int count) {
  if (count <= 0) return counter;
  if (stepLength <= 1) return 0;
  if (counter >= stepLength - 1) {  // the first sample steps
    counter = 0;
    --count;
  }
  // In int where the sum fits (always, for the counts a block gives): the
  // 32-bit build calls a library routine for a 64-bit remainder.
  long long const sum = (long long)counter + count;
  if (sum >= INT_MIN && sum <= INT_MAX) return int(sum) % stepLength;
  return int(sum % stepLength);
}

}  // namespace

void BandEngine::init(int samplesPerSec) {
  tailRemaining = 0;
  tailLength = int(double(samplesPerSec) * 0.25);
  fadeLength = int(double(samplesPerSec) * 0.2);
  idleHoldLength = int(double(samplesPerSec) * 0.2);
  numBands = 0;
  inertia = 1.0f;
  defaults = {32768, 128, 128, 0};
  firstTick = true;
  for (EqBand &b : bands) b.idleHold = idleHoldLength;
  typeFade.clock.setLength(typeFadeFrames(samplesPerSec));
}

void BandEngine::applyTrackValues(int index, TrackValues const &values, int samplesPerSec) {
  EqBand &band = bands[index];
  bool handleMoved = false;
  if (values.freq >= 0) {
    band.rawFreq.store(values.freq, std::memory_order_relaxed);
    band.freq.retarget(limitAngularFrequency(bandAngularFrequency(values.freq, samplesPerSec)));
    handleMoved = true;
  }
  if (values.gain >= 0) {
    band.rawGain.store(values.gain, std::memory_order_relaxed);
    band.gain.retarget(bandGain(values.gain));
    handleMoved = true;
  }
  if (values.q >= 0) {
    band.rawQ.store(values.q, std::memory_order_relaxed);
    band.q.retarget(bandQuality(values.q));
  }
  if (values.type >= 0) {
    band.landGlides();
    band.type.store(values.type, std::memory_order_relaxed);
    band.designPending = designsPending = true;
  }
  if (values.freq >= 0 || values.gain >= 0 || values.q >= 0 || values.type >= 0) responseChanged = true;
  // Transparent only while the gain is at 0 dB and stays there: a band whose
  // gain is about to glide away from 0 dB filters from this tick on, so the
  // glide is heard from its first step.
  int const type = band.filterType();
  band.idle = band.gain.current == 1.0f && band.gain.target == 1.0f &&
              (type == bandPeakEQ || type == bandLowShelf || type == bandHighShelf);
  if (!band.idle) band.idleHold = idleHoldLength;
  if (handleMoved) movedHandles |= 1u << index;
}

// Inertia counts sixteenths of a tick: 4096 samples per tick, inertia 4 and resolution 16 give 64
// steps of 16 samples, 1024 samples or a quarter tick. Resolution must not be 0.
void BandEngine::recomputeGlideSteps(int samplesPerTick, int resolution) {
  float const steps = float(samplesPerTick) * inertia / (float(resolution) * 16.0f);
  for (EqBand &b : bands) {
    b.stepLength = resolution;
    // A full counter makes the very next sample take a glide step.
    b.stepCounter = resolution;
    b.freq.restep(steps);
    b.gain.restep(steps);
    b.q.restep(steps);
  }
}

void BandEngine::landFirstValues() {
  firstTick = false;
  for (int i = 0; i < numBands; ++i) {
    bands[i].landGlides();
    bands[i].designPending = designsPending = true;
  }
  responseChanged = true;
  // Every band lands here: nothing sounded before that a fade could lead from.
  designBands(false);
}

// A design reads only the band's current values and type, so one made after
// every value of the tick has the bits of the last of several made on the way.
void BandEngine::designPendingBands() { designBands(true); }

void BandEngine::designBands(bool fadeTypeChanges) {
  if (!designsPending) return;
  designsPending = false;
  if (fadeTypeChanges) startFadeIfTypeChanges();
  for (EqBand &b : bands) {
    if (!b.designPending) continue;
    b.designPending = false;
    b.design();
  }
}

void BandEngine::startFadeIfTypeChanges() {
  bool typeChanges = false;
  for (int i = 0; i < numBands; ++i) typeChanges |= bands[i].designPending && bands[i].typeChanges();
  if (!typeChanges) return;
  typeFade.chain.clear();
  for (int i = 0; i < numBands; ++i)
    if (!bands[i].skipped()) typeFade.chain.add(bands[i].left, bands[i].right);
  typeFade.clock.start();
}

void BandEngine::runBandsFaded(float *samples, int count) {
  int const n = typeFade.keepInput(samples, count);
  runBands(samples, count);
  typeFade.mixInto(samples, n);
}

bool BandEngine::glideStep(EqBand &band, int &counter) {
  if (++counter < band.stepLength) return false;
  counter = 0;
  return stepGlides(band);
}

bool BandEngine::stepGlides(EqBand &band) {
  bool const freqMoved = band.freq.step();
  bool const qMoved = band.q.step();
  bool const gainMoved = band.gain.step();
  if (!(freqMoved || qMoved || gainMoved)) return false;
  band.design();
  responseChanged = true;
  return true;
}

void BandEngine::glideOnly(EqBand &band, int count) {
  if (band.settled()) {
    band.stepCounter = settledCounter(band.stepCounter, band.stepLength, count);
    return;
  }
  int counter = band.stepCounter;
  for (int i = 0; i < count; ++i) glideStep(band, counter);
  band.stepCounter = counter;
}

// Both channels through the band, the state and glide counter held in locals;
// the coefficients are reloaded only after a glide step redesigned them. A band
// whose glides have landed only counts its glide steps.
void BandEngine::filterFrames(EqBand &band, float *samples, int count) {
  // Both channels use the left section's coefficients; the right section contributes only its
  // state.
  BiquadTaps t = band.left.taps();
  float lz1 = band.left.z1, lz2 = band.left.z2, rz1 = band.right.z1, rz2 = band.right.z2;
  if (band.settled()) {
    for (int i = 0; i < count; ++i) {
      samples[2 * i] = runBiquad(t, lz1, lz2, samples[2 * i]);
      samples[2 * i + 1] = runBiquad(t, rz1, rz2, samples[2 * i + 1]);
    }
    band.stepCounter = settledCounter(band.stepCounter, band.stepLength, count);
  } else {
    int counter = band.stepCounter;
    for (int i = 0; i < count; ++i) {
      if (glideStep(band, counter)) t = band.left.taps();
      samples[2 * i] = runBiquad(t, lz1, lz2, samples[2 * i]);
      samples[2 * i + 1] = runBiquad(t, rz1, rz2, samples[2 * i + 1]);
    }
    band.stepCounter = counter;
  }
  band.left.keep(lz1, lz2);
  band.right.keep(rz1, rz2);
}

void BandEngine::processBand(EqBand &band, float *samples, int count) {
  if (band.skipped()) {
    glideOnly(band, count);
    band.clearStates();
    return;
  }
  if (band.idle) band.idleHold -= count;
  filterFrames(band, samples, count);
}

// An idle band's hold is counted in frames: a block in which one runs out is
// run in parts that end where it does, so the band stops filtering (and its
// states are cleared) at the same frame whatever the host's block lengths.
void BandEngine::runBands(float *samples, int count) {
  do {
    int part = count;
    for (int i = 0; i < numBands; ++i)
      if (bands[i].idle && bands[i].idleHold > 0) part = std::min(part, bands[i].idleHold);
    processBands(samples, part);
    samples += 2 * part;
    count -= part;
  } while (count > 0);
}

void BandEngine::processBands(float *samples, int count) {
  EqBand *group[maxBands];
  int n = 0;
  for (int i = 0; i < numBands; ++i) {
    EqBand &band = bands[i];
    bool const skipped = band.skipped();
    // A band redesigned at nearly every frame gains nothing from the schedule.
    bool const alone = !band.settled() && band.stepLength < minScheduledStep;
    if (groupKernel && !skipped && !alone) {
      group[n++] = &band;
      continue;
    }
    if (!skipped) {
      runGroup(group, n, samples, count);
      n = 0;
    }
    processBand(band, samples, count);
  }
  runGroup(group, n, samples, count);
}

void BandEngine::runGroup(EqBand *const *group, int n, float *samples, int count) {
  if (n < 2) {
    if (n == 1) processBand(*group[0], samples, count);
    return;
  }
  RestingBand rest[maxBands];
  for (int i = 0; i < n; ++i) {
    EqBand const &band = *group[i];
    rest[i].z1[0] = band.left.z1;
    rest[i].z1[1] = band.right.z1;
    rest[i].z2[0] = band.left.z2;
    rest[i].z2[1] = band.right.z2;
  }
  // Each piece starts on the taps the glides have reached; the states pass from
  // piece to piece as they are, and only the block's end takes them back (and
  // resets one that is no longer finite).
  for (int start = 0; start < count; start += chunkFrames) {
    for (int i = 0; i < n; ++i) {
      BiquadTaps const t = group[i]->left.taps();
      rest[i].b0 = t.b0;
      rest[i].b1 = t.b1;
      rest[i].b2 = t.b2;
      rest[i].a1 = t.a1;
      rest[i].a2 = t.a2;
    }
    int const frames = std::min(chunkFrames, count - start);
    groupKernel(rest, n, samples + 2 * start, frames, scheduleGlides(group, n, frames));
  }
  for (int i = 0; i < n; ++i) {
    EqBand &band = *group[i];
    band.left.keep(rest[i].z1[0], rest[i].z2[0]);
    band.right.keep(rest[i].z1[1], rest[i].z2[1]);
    if (band.idle) band.idleHold -= count;
  }
}

TapSchedule const *BandEngine::scheduleGlides(EqBand *const *group, int n, int count) {
  int pendingCount = 0;
  for (int j = 0; j < n; ++j) {
    EqBand &band = *group[j];
    if (band.settled()) {
      band.stepCounter = settledCounter(band.stepCounter, band.stepLength, count);
      continue;
    }
    // glideStep's counting, from one step to the next: the counter counts up
    // at every frame and a count reaching stepLength steps and starts again.
    int const period = std::max(band.stepLength, 1);
    int frame = std::max(band.stepLength - 1 - band.stepCounter, 0);
    if (frame >= count) {
      band.stepCounter += count;
      continue;
    }
    for (; frame < count; frame += period) {
      if (!stepGlides(band)) continue;
      BiquadTaps const t = band.left.taps();
      pending[pendingCount++] = {frame + j, {j, t.b0, t.b1, t.b2, t.a1, t.a2}};
    }
    band.stepCounter = count - 1 - (frame - period);
  }
  if (pendingCount == 0) return nullptr;
  // Counting sort by step, each step's changes in band order.
  int const steps = count + n - 1;
  std::fill_n(firstAtStep, steps + 1, 0);
  for (int e = 0; e < pendingCount; ++e) ++firstAtStep[pending[e].step + 1];
  for (int s = 0; s < steps; ++s) firstAtStep[s + 1] += firstAtStep[s];
  int place[chunkFrames + maxBands];
  std::copy_n(firstAtStep, steps, place);
  for (int e = 0; e < pendingCount; ++e) changes[place[pending[e].step]++] = pending[e].change;
  return &schedule;
}

void BandEngine::glideActiveBands(int count) {
  for (int i = 0; i < numBands; ++i) {
    glideOnly(bands[i], count);
    bands[i].clearStates();
  }
}

bool BandEngine::work(float *samples, int count, bool input, bool output, float *scratch) {
  designPendingBands();
  count = std::max(count, 0);
  if (!input && !output) return false;
  if (input && !output) {
    glideActiveBands(count);
    typeFade.clock.stop();
    return true;
  }
  if (input) {
    tailRemaining = tailLength;
    runBandsFaded(samples, count);
    return true;
  }
  if (tailRemaining <= 0) {
    glideActiveBands(count);
    typeFade.clock.stop();
    return false;
  }
  // The ring-out: the bands on silence, faded block by block over its last part.
  float *const block = scratch ? scratch : samples;
  std::fill_n(block, 2 * count, 0.0f);
  runBandsFaded(block, count);
  if (tailRemaining < fadeLength) {
    float const fade = float(tailRemaining) / float(fadeLength);
    for (int i = 0; i < 2 * count; ++i) block[i] *= fade;
  }
  tailRemaining -= count;
  if (block != samples) std::copy_n(block, 2 * count, samples);
  return true;
}

void BandEngine::setNumBands(int n, int samplesPerSec) {
  n = std::clamp(n, 0, maxBands);
  if (numBands == 0)
    for (int i = n; i < maxBands; ++i) applyTrackValues(i, defaults, samplesPerSec);
  for (int i = n; i < numBands; ++i) {
    bands[i].landGlides();
    bands[i].designPending = false;
    bands[i].design();
    bands[i].clearStates();
  }
  numBands = n;
  responseChanged = true;
}

double BandEngine::gainBound() {
  bool grew = numBands != boundBands;
  for (int i = 0; i < numBands; ++i) {
    EqBand &band = bands[i];
    if (!band.designed) continue;
    band.designed = false;
    double const gain = sectionGain(band.left.taps());
    if (gain > band.largestGain) {
      band.largestGain = gain;
      grew = true;
    }
  }
  if (grew) {
    boundBands = numBands;
    boundProduct = 1.0;
    for (int i = 0; i < numBands; ++i) boundProduct *= bands[i].largestGain;
  }
  return boundProduct;
}
