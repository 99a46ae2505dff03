// The audio engine of the parametric equaliser: 16 bands in series, their
// glides, idle bands and the ring-out after the input stops. Knows nothing of
// the host; the machine hands it slot values, the tick length and blocks.
//
// A band glides its design inputs geometrically: every `stepLength` samples each
// of frequency, Q and gain moves by its constant factor towards its target, and
// the band is redesigned when one of them moved. A PeakEQ or shelf band whose
// gain is exactly 1, with no glide away from it pending (its gain target is 1
// too), passes the signal unchanged; it keeps filtering for `idleHoldLength`
// samples after it was last found active, and is then skipped, its states
// cleared every block. The hold ends at its frame, not at the end of the block
// it ends in: a state still ringing there (a shelf at the top of the range
// rings for long) is cut at the same frame for every block length.
//
// Bands that filter (all but the skipped idle ones) run together as a
// wavefront across vector lanes (BandWavefront.h), at rest or gliding; a
// skipped idle band touches no samples, so it does not part them. The glide
// steps of a block are taken, and their designs made, before the block is
// filtered: the wavefront takes them as a schedule of coefficient changes.
//
// A tick that changes a band's type starts a crossfade (TypeChangeFade.h) from
// the bands as they stood to the bands as the engine runs them from then on.
//
// What a reader would get wrong: the engine never touches the graph. It notes
// that the response changed (`responseChanged`) and which bands' handles moved
// (`movedHandles`), and the machine hands both on to its graph at the next tick.
#pragma once

#include <cstdint>

#include "BandWavefront.h"
#include "EqBand.h"
#include "TypeChangeFade.h"

// One track's values as delivered at a tick; -1 where nothing was delivered.
struct TrackValues {
  int freq = -1, gain = -1, q = -1, type = -1;
};

class BandEngine {
 public:
  static constexpr int maxBands = 16;

  EqBand bands[maxBands];
  int numBands = 0;
  float inertia = 1.0f;
  bool firstTick = false;
  int idleHoldLength = 0;
  int tailRemaining = 0;
  int tailLength = 0;
  int fadeLength = 0;
  TrackValues defaults{32768, 128, 128, 0};
  // Runs groups of bands; null runs every band on its own. Same bits.
  WavefrontKernel groupKernel = fastestWavefront();

  bool responseChanged = false;
  bool designsPending = false;
  uint32_t movedHandles = 0;  // bit b: band b's Freq or Gain arrived

  // The state Init sets, with the lengths taken from the sample rate now.
  void init(int samplesPerSec);

  void applyTrackValues(int band, TrackValues const &values, int samplesPerSec);
  // The glide length in steps, from the tick length, "Inertia" and resolution.
  void recomputeGlideSteps(int samplesPerTick, int resolution);
  // The first tick: every active band lands on its first values.
  void landFirstValues();
  // Designs the bands whose type arrived since, each once; the machine calls it
  // after reading a tick's values, and work() before filtering.
  void designPendingBands();
  // One sample's glide step; true when the band was redesigned.
  bool glideStep(EqBand &band) { return glideStep(band, band.stepCounter); }
  void processBand(EqBand &band, float *samples, int count);
  // One block: `input` and `output` say what the host connected (its work mode);
  // `scratch` holds 2 * count floats for the ring-out. True: the output holds signal.
  bool work(float *samples, int count, bool input, bool output, float *scratch);
  // The host's track count; the first call gives bands n..15 the defaults.
  void setNumBands(int n, int samplesPerSec);
  // The product over the bands that run of the largest gain of the designs
  // found in force whenever asked: the output guard's gain bound.
  double gainBound();
  // Every band's sections back to silence, and no fade; values, glides and the
  // tail kept.
  void clearStates() {
    for (EqBand &b : bands) b.clearStates();
    typeFade.clock.stop();
  }

 private:
  // The wavefront runs a long block in pieces of at most this many frames.
  static constexpr int chunkFrames = 256;
  // Gliding bands stepping more often than every this many frames run alone.
  static constexpr int minScheduledStep = 3;

  bool glideStep(EqBand &band, int &counter);
  // The glide step itself, when the counter has come round.
  bool stepGlides(EqBand &band);
  void glideOnly(EqBand &band, int count);
  void filterFrames(EqBand &band, float *samples, int count);
  // Every band in series over one block, split where idle bands' holds end.
  void runBands(float *samples, int count);
  // Every band in series over one block (or part of one).
  void processBands(float *samples, int count);
  // `n` bands in series through groupKernel (a single one alone).
  void runGroup(EqBand *const *group, int n, float *samples, int count);
  // Takes the glide steps of the group's next `count` (<= chunkFrames) frames
  // and lays out their coefficient changes; null when no band's taps change.
  TapSchedule const *scheduleGlides(EqBand *const *group, int n, int count);

  double boundProduct = 1.0;
  int boundBands = 0;  // the bands boundProduct is over

  // Room for the schedule of one piece: every band redesigned at every frame.
  struct PendingChange {
    int step;
    TapChange change;
  };
  PendingChange pending[maxBands * chunkFrames];
  TapChange changes[maxBands * chunkFrames];
  int firstAtStep[chunkFrames + maxBands];
  TapSchedule schedule{changes, firstAtStep};
  TypeChangeFade typeFade;
  // The bands as they filter now become the fade's old path, when a pending
  // design changes an active band's type.
  void startFadeIfTypeChanges();
  void designBands(bool fadeTypeChanges);
  // runBands with the fade's old path mixed in.
  void runBandsFaded(float *samples, int count);
  // Every active band glides over `count` samples with its states cleared.
  void glideActiveBands(int count);
};
