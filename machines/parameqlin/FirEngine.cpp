#include "FirEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "BandDesign.h"
#include "SinCos.h"

namespace {

constexpr double pi = 3.14159265358979323846;

uint32_t bitsOf(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The section over buffer[0 .. count-1] in place, forwards, then backwards
// over all of buffer[0 .. total-1]. The state lives in registers throughout:
// each step is the three dependent operations of the recursion and nothing
// else.
void forwardPass(BiquadTaps const t, float *buffer, int count, float &z1, float &z2) {
  float s1 = z1, s2 = z2;
  for (int j = 0; j < count; ++j) {
    float const x = buffer[j];
    float const y = t.b0 * x + s1;
    s1 = t.b1 * x + s2 - t.a1 * y;
    s2 = t.b2 * x - t.a2 * y;
    buffer[j] = y;
  }
  z1 = s1;
  z2 = s2;
}

void backwardPass(BiquadTaps const t, float *buffer, int total, float &z1, float &z2) {
  float s1 = z1, s2 = z2;
  for (int j = total - 1; j >= 0; --j) {
    float const x = buffer[j];
    float const y = t.b0 * x + s1;
    s1 = t.b1 * x + s2 - t.a1 * y;
    s2 = t.b2 * x - t.a2 * y;
    buffer[j] = y;
  }
  z1 = s1;
  z2 = s2;
}

// The first forward pass over the `count` zeros before the impulse, from a zero
// state. Zero in keeps the state among signed zeros, so after a step or two it
// repeats itself bit for bit; from then on every step gives the same output,
// which is written without running the steps. Until it repeats, the steps run
// as they would anyway. Returns the samples done.
int silentLead(BiquadTaps const t, float *buffer, int count, float &z1, float &z2) {
  for (int j = 0; j < count; ++j) {
    float const before1 = z1, before2 = z2;
    buffer[j] = runBiquad(t, z1, z2, buffer[j]);
    if (bitsOf(z1) == bitsOf(before1) && bitsOf(z2) == bitsOf(before2)) {
      float const y = buffer[j];
      if (bitsOf(y) != 0) std::fill(buffer + j + 1, buffer + count, y);
      return count;
    }
  }
  return count;
}

bool sameInputs(FirEngine::BandInputs const &a, FirEngine::BandInputs const &b) {
  return bitsOf(a.omega) == bitsOf(b.omega) && bitsOf(a.q) == bitsOf(b.q) && bitsOf(a.gain) == bitsOf(b.gain) &&
         a.type == b.type;
}

}  // namespace

void FirEngine::allocate(int taps) {
  tapCount = taps;
  forgetDesign();
  designBuffer.reset();
  taper.reset();
  passesBefore.reset();
  designBuffer = std::make_unique<float[]>(3 * std::size_t(taps));
  taper = std::make_unique<float[]>(std::size_t(taps));
  passesBefore = std::make_unique<float[]>(3 * std::size_t(taps));
  // The Blackman window of length L + 2 without its two zero end points.
  float const step = float(2.0 * pi / double(taps + 1));
  int const centre = (taps - 1) / 2;
  for (int i = 0; i < centre; ++i) {
    float const t = float(i + 1) * step;
    float const w = float(double(0.42f - 0.5f * sinCos(t).cos) + double(0.08f) * std::cos(2.0 * double(t)));
    taper[i] = w;
    taper[taps - 1 - i] = w;
  }
  taper[centre] = 1.0f;
}

void FirEngine::configure(int taps, int n) {
  transformSize = n;
  int const half = n / 2;
  partitionCount = taps / half + (taps % half ? 1 : 0);
  allocate(taps);
  partitionSpectra.make(partitionCount, n);
  partitionTaps.make(partitionCount, n);
  bank.select(n);
  left.configure(&partitionSpectra, n, partitionCount, &bank);
  right.configure(&partitionSpectra, n, partitionCount, &bank);
  allocateTypeFade();
}

void FirEngine::allocateTypeFade() {
  ConvolutionFade &f = typeFade;
  int const n = transformSize, p = partitionCount;
  f.clock.stop();
  f.spectra.make(p, n);
  f.rows = std::make_unique<float *[]>(std::size_t(p));
  f.sum = std::make_unique<float[]>(std::size_t(n));
  f.out = std::make_unique<float[]>(std::size_t(n));
  for (auto &o : f.overlap) o = std::make_unique<float[]>(std::size_t(n / 2));
  f.stereo = std::make_unique<float[]>(std::size_t(n));
}

void FirEngine::beginTypeFade() {
  ConvolutionFade &f = typeFade;
  if (!f.stereo) return;
  for (int k = 0; k < partitionCount; ++k) std::copy_n(partitionSpectra[k], transformSize, f.spectra[k]);
  std::copy_n(left.tail.get(), blockLength(), f.overlap[0].get());
  std::copy_n(right.tail.get(), blockLength(), f.overlap[1].get());
  // The first block of the new filter still adds the old one's overlap, and
  // steps where that ends: the old path alone covers it, and the fade follows.
  f.clock.start(blockLength());
}

void FirEngine::mixTypeFade(float *frames) {
  ConvolutionFade &f = typeFade;
  int const n = f.clock.within(blockLength());
  if (n == 0) return;
  PartitionedConvolver const *const channels[2] = {&left, &right};
  for (int c = 0; c < 2; ++c) {
    channels[c]->processBeside(f.spectra, f.overlap[c].get(), f.rows.get(), f.sum.get(), f.out.get());
    for (int i = 0; i < n; ++i) f.stereo[2 * std::size_t(i) + std::size_t(c)] = f.out[std::size_t(i)];
  }
  f.clock.mix(frames, f.stereo.get(), n);
}

void FirEngine::release() {
  tapCount = transformSize = partitionCount = 0;
  forgetDesign();
  designBuffer.reset();
  taper.reset();
  passesBefore.reset();
  partitionSpectra.clear();
  partitionTaps.clear();
  left.configure(&partitionSpectra, 0, 0, &bank);
  right.configure(&partitionSpectra, 0, 0, &bank);
  typeFade = {};
}

void FirEngine::runBand(BandInputs const &band, bool silentStart) {
  BandDesign const designFor = bandDesign(band.type);
  if (band.type <= bandHighShelf) {
    designFor(section, double(band.omega), double(band.q), double(std::sqrt(band.gain)));
  } else {
    designFor(section, double(band.omega), double(std::sqrt(band.q)), double(band.gain));
  }
  BiquadTaps const t = section.taps();
  float *const buffer = designBuffer.get();
  int const total = 3 * tapCount;
  float z1 = 0.0f, z2 = 0.0f;
  int start = 0;
  if (silentStart) start = silentLead(t, buffer, tapCount + (tapCount - 1) / 2, z1, z2);
  forwardPass(t, buffer + start, total - start, z1, z2);
  backwardPass(t, buffer, total, z1, z2);
  section.clear();
}

void FirEngine::design(float const *omega, float const *q, float const *gain, int const *type, int n) {
  if (!designBuffer) return;
  BandInputs now[maxBands];
  for (int i = 0; i < maxBands; ++i) {
    int const kind = i < n ? type[i] : -1;
    bool const active = kind >= 0 && kind < bandTypeCount && !(gain[i] == 1.0f && kind <= bandHighShelf);
    now[i] = active ? BandInputs{omega[i], q[i], gain[i], kind} : BandInputs{0.0f, 0.0f, 0.0f, -1};
  }
  // The first band whose inputs differ from the last design's.
  int first = 0;
  if (designed)
    while (first < maxBands && sameInputs(now[first], inputs[first])) ++first;
  if (first == maxBands) return;
  std::copy_n(now, maxBands, inputs);
  designed = true;

  int const taps = tapCount;
  std::size_t const total = 3 * std::size_t(taps);
  float *const buffer = designBuffer.get();
  float *const response = impulseResponse();
  int start = 0;
  bool anyActive = false;
  if (keptBand > 0 && keptBand <= first) {
    std::copy_n(passesBefore.get(), total, buffer);
    start = keptBand;
    anyActive = keptActive;
  } else {
    keptBand = 0;
    std::fill_n(buffer, total, 0.0f);
    response[(taps - 1) / 2] = 1.0f;
  }
  for (int i = start; i < maxBands; ++i) {
    if (i == first && first > keptBand) {
      std::copy_n(buffer, total, passesBefore.get());
      keptBand = first;
      keptActive = anyActive;
    }
    if (now[i].type < 0) continue;
    runBand(now[i], !anyActive);
    anyActive = true;
  }
  if (!anyActive) return;
  float const *const window = taper.get();
  for (int k = 0; k < taps; ++k) response[k] *= window[k];
  std::fill_n(buffer + 2 * taps, taps, 0.0f);
  // A response that is not finite must never reach the convolution: it is the
  // pure delay instead (the band frequencies are kept below the Nyquist
  // frequency, so a stable design never gets here).
  for (int k = 0; k < taps; ++k) {
    if (!std::isfinite(response[k])) {
      std::fill_n(response, taps, 0.0f);
      response[(taps - 1) / 2] = 1.0f;
      return;
    }
  }
}

void FirEngine::refreshPartitions() {
  int const half = blockLength();
  float const *const response = impulseResponse();
  for (int k = 0; k < partitionCount; ++k) {
    std::copy_n(response + std::size_t(k) * half, half, partitionTaps[k]);
    bank.forward(partitionSpectra[k], partitionTaps[k]);
  }
}

void FirEngine::morphPartitions() {
  int const half = blockLength();
  float const d = 1.0f / float(half);
  float const *const response = impulseResponse();
  for (int k = 0; k < partitionCount; ++k) {
    float *const taps = partitionTaps[k];
    float const *const target = response + std::size_t(k) * half;
    float t = 0.0f;
    for (int j = 0; j < half; ++j) {
      taps[j] = (1.0f - t) * taps[j] + t * target[j];
      t = t + d;
    }
    bank.forward(partitionSpectra[k], taps);
  }
}

void FirEngine::processFrames(float *frames) {
  // Four frames at a time (B is a multiple of 4): only moves, no arithmetic.
  typedef float V4 __attribute__((vector_size(16)));
  typedef int Lanes __attribute__((vector_size(16)));
  auto load = [](float const *p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  auto store = [](float *p, V4 v) { std::memcpy(p, &v, sizeof v); };
  int const half = blockLength();
  float *const l = left.input.get(), *const r = right.input.get();
  for (int i = 0; i < half; i += 4) {
    V4 const a = load(frames + 2 * i), b = load(frames + 2 * i + 4);
    store(l + i, __builtin_shuffle(a, b, Lanes{0, 2, 4, 6}));
    store(r + i, __builtin_shuffle(a, b, Lanes{1, 3, 5, 7}));
  }
  PartitionedConvolver::processPair(left, right);
  float const *const lo = left.output.get(), *const ro = right.output.get();
  for (int i = 0; i < half; i += 4) {
    V4 const a = load(lo + i), b = load(ro + i);
    store(frames + 2 * i, __builtin_shuffle(a, b, Lanes{0, 4, 1, 5}));
    store(frames + 2 * i + 4, __builtin_shuffle(a, b, Lanes{2, 6, 3, 7}));
  }
  mixTypeFade(frames);
}
