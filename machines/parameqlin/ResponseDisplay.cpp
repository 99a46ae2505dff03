#include "ResponseDisplay.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int largestTransform = PackedRealFft::maxLength;
// A piece of at most this many taps gets a transform at least 1.7 times as long
// (the oversampling the kernel below is accurate with); 200 ms at 192000
// samples/s (38401 taps) is one piece.
constexpr int longestPiece = (largestTransform * 10 / 17 - 1) | 1;
constexpr int halfWidth = curveKernelWidth / 2;
constexpr float lowestHz = 20.0f;
constexpr double highestHz = 20000.0;

// The Kaiser-Bessel kernel of curveKernelWidth bins and its Fourier transform,
// for a transform `oversampling` (1.7 to 4) times as long as the piece it
// carries.
class Kernel {
 public:
  explicit Kernel(double oversampling) {
    double const w = curveKernelWidth / oversampling * (oversampling - 0.5);
    beta_ = pi * std::sqrt(w * w - 0.8);
  }
  // The kernel at the curveKernelWidth bins from `first` on, for a frequency at
  // `bin` (fractional): I0(beta sqrt(1 - (2t/W)^2)) at each distance t, by the
  // power series of I0, the sum of (x^2/4)^k / k!^2. Every term is positive,
  // so the sum is accurate to a few units in its last place; beta stays below
  // 22, where 48 terms reach below 1e-17 of the sum. The bins' series run side
  // by side.
  void weights(double bin, int first, double *out) const {
    static constexpr auto inverseSquares = [] {
      std::array<double, 48> r{};
      for (int k = 1; k < 48; ++k) r[std::size_t(k)] = 1.0 / (double(k) * double(k));
      return r;
    }();
    double q[curveKernelWidth], term[curveKernelWidth], sum[curveKernelWidth];
    for (int j = 0; j < curveKernelWidth; ++j) {
      double const r = 2.0 * (bin - double(first + j)) / curveKernelWidth;
      double const x = beta_ * std::sqrt(std::max(1.0 - r * r, 0.0));
      q[j] = x * x / 4.0;
      term[j] = 1.0;
      sum[j] = 1.0;
    }
    for (std::size_t k = 1; k < inverseSquares.size(); ++k) {
      for (int j = 0; j < curveKernelWidth; ++j) {
        term[j] *= q[j] * inverseSquares[k];
        sum[j] += term[j];
      }
    }
    std::copy_n(sum, curveKernelWidth, out);
  }
  // The transform at xi cycles per bin (xi = k / D for tap k from the centre):
  // W sinh(z) / z with z = sqrt(beta^2 - (pi W xi)^2), real since pi W xi <=
  // pi W / (2 oversampling) < beta.
  double transform(double xi) const {
    double const a = pi * curveKernelWidth * xi;
    double const z = std::sqrt(beta_ * beta_ - a * a);
    return curveKernelWidth * std::sinh(z) / z;
  }

 private:
  double beta_ = 0.0;
};

// Where the curve's points lie. Across most of the plot the response's detail
// scales with frequency (a band is its frequency over its Q wide), so the
// points are spaced evenly in log frequency; towards the Nyquist frequency the
// bands narrow with their distance from it, down to what the filter's length
// resolves, so the points crowd there as well. The number of points per Hz is
// 1 / (spread f) + 1 / (closing (nyquist - f) + finest); point i lies where its
// integral from 20 Hz (`position`) is i, and `spread` is what makes the last
// point's position the point count less one.
class PointSpacing {
 public:
  PointSpacing(double nyquist, double finest, double lastHz, int points) : nyquist_(nyquist), finest_(finest) {
    double const logarithmic = std::max(double(points - 1) - nearNyquist(lastHz), double(points - 1) / 2.0);
    spread_ = std::log(lastHz / double(lowestHz)) / logarithmic;
  }
  // The frequency at position `target`, by Newton's method from a frequency
  // below it, at most `lastHz` (the position is smooth and rises by one per
  // point, so a few steps do).
  double frequencyAt(double target, double from, double lastHz) const {
    double hz = std::min(from + 1.0 / density(from), lastHz);
    for (int k = 0; k < 50; ++k) {
      double const step = (target - position(hz)) / density(hz);
      hz = std::clamp(hz + step, from, lastHz);
      if (std::fabs(step) <= 1e-12 * hz) break;
    }
    return hz;
  }

 private:
  static constexpr double closing = 0.02;
  double nyquist_, finest_, spread_ = 1.0;

  double nearNyquist(double hz) const {
    double const from = closing * (nyquist_ - double(lowestHz)) + finest_;
    return std::log(from / (closing * (nyquist_ - hz) + finest_)) / closing;
  }
  double position(double hz) const { return std::log(hz / double(lowestHz)) / spread_ + nearNyquist(hz); }
  double density(double hz) const { return 1.0 / (spread_ * hz) + 1.0 / (closing * (nyquist_ - hz) + finest_); }
};

struct Bin {
  double re, im;
};

// Bin m of the packed spectrum of a real signal, for m from -D/2 to D: below 0
// and above D/2 the conjugate of its mirror.
Bin binAt(float const *spectrum, int d, int m) {
  int const half = d / 2;
  bool conjugate = false;
  if (m < 0) {
    m = -m;
    conjugate = true;
  }
  if (m > half) {
    m = d - m;
    conjugate = !conjugate;
  }
  double const re = spectrum[m];
  double const im = m == 0 || m == half ? 0.0 : double(spectrum[half + m]);
  return {re, conjugate ? -im : im};
}

Bin pointValue(CurvePointPlan const &p, float const *spectrum, int d) {
  double re = 0.0, im = 0.0;
  int const half = d / 2;
  if (p.firstBin >= 1 && p.firstBin + curveKernelWidth <= half) {
    float const *const real = spectrum + p.firstBin;
    float const *const imaginary = spectrum + half + p.firstBin;
    for (int j = 0; j < curveKernelWidth; ++j) {
      re += double(p.weights[j]) * double(real[j]);
      im += double(p.weights[j]) * double(imaginary[j]);
    }
  } else {
    for (int j = 0; j < curveKernelWidth; ++j) {
      Bin const b = binAt(spectrum, d, p.firstBin + j);
      re += double(p.weights[j]) * b.re;
      im += double(p.weights[j]) * b.im;
    }
  }
  return {re, im};
}

// The points' positions, bins and weights, and their phase steps from one piece
// to the next.
void planPoints(ResponseBuffers &display, Kernel const &kernel, double centre, int samplesPerSec) {
  int const points = display.pointCount, d = display.size;
  double const rate = double(samplesPerSec), nyquist = rate / 2.0;
  double const lastHz = std::min(nyquist, highestHz);
  // The finest detail: a sixth of the rate over the length, the spacing of the
  // ripple a truncated narrow band leaves.
  PointSpacing const spacing(nyquist, rate / (6.0 * double(display.taps)), lastHz, points);
  double hz = double(lowestHz);
  for (int i = 0; i < points; ++i) {
    CurvePointPlan &p = display.plan[i];
    if (i == points - 1)
      hz = lastHz;
    else if (i > 0)
      hz = spacing.frequencyAt(double(i), hz, lastHz);
    // The point is drawn at x and evaluated at the frequency x stands for.
    p.x = float(std::log10(hz / double(lowestHz)) / 3.0);
    if (i > 0) p.x = std::max(p.x, std::nextafter(display.plan[i - 1].x, 2.0f));
    hz = double(lowestHz) * std::pow(10.0, 3.0 * double(p.x));
    double const bin = hz * double(d) / rate;
    p.firstBin = int(std::floor(bin)) - halfWidth + 1;
    double weights[curveKernelWidth];
    kernel.weights(bin, p.firstBin, weights);
    for (int j = 0; j < curveKernelWidth; ++j) p.weights[j] = float(weights[j] / centre);
    double const turn = 2.0 * pi * hz / rate * double(display.pieceLength);
    p.stepRe = std::cos(turn);
    p.stepIm = -std::sin(turn);
  }
}

}  // namespace

int powerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

void resizeResponse(ResponseBuffers &display, int taps, int samplesPerSec) {
  display.size = 0;
  display.pointCount = 0;
  display.response.reset();
  display.signal.reset();
  display.spectrum.reset();
  display.scale.reset();
  display.plan.reset();
  display.sums.reset();
  display.fft.reset();
  taps = std::max(taps, 1);
  int const pieces = (taps + longestPiece - 1) / longestPiece;
  int const piece = ((taps + pieces - 1) / pieces) | 1;
  int const d = std::min(powerOfTwoAtLeast(2 * piece), largestTransform);
  int const points = samplesPerSec / 2 > int(lowestHz) ? linearCurveCapacity - 2 : 0;
  display.response = std::make_unique<float[]>(std::size_t(pieces) * std::size_t(piece));
  display.signal = std::make_unique<float[]>(std::size_t(d));
  display.spectrum = std::make_unique<float[]>(std::size_t(d));
  display.scale = std::make_unique<float[]>(std::size_t(piece / 2 + 1));
  display.plan = std::make_unique<CurvePointPlan[]>(std::size_t(points));
  display.sums = std::make_unique<CurvePointSum[]>(std::size_t(points));
  display.fft = std::make_unique<PackedRealFft>(d);
  display.taps = taps;
  display.pieceLength = piece;
  display.pieces = pieces;
  display.pointCount = points;

  Kernel const kernel(double(d) / double(piece));
  double const centre = kernel.transform(0.0);
  for (int k = 0; k <= piece / 2; ++k) display.scale[k] = float(centre / kernel.transform(double(k) / double(d)));
  display.size = d;
  planPoints(display, kernel, centre, samplesPerSec);
}

void installResponse(ResponseDisplay &display, ResponseBuffers &next, ParamEQLinGraph &graph) {
  std::swap(static_cast<ResponseBuffers &>(display), next);
  int const points = display.pointCount;
  graph.gridPointCount = points;
  graph.extraPointCount = 0;
  graph.points[points + 1] = {1.0f, 0.0f};
}

void publishResponse(ResponseBuffers &display, float const *response, int taps) {
  if (display.size == 0 || display.taps != taps) return;
  std::copy_n(response, taps, display.response.get());
}

void rebuildCurve(ResponseBuffers &display, ParamEQLinGraph &graph) {
  int const d = display.size;
  if (d == 0) return;
  int const n = display.pointCount, piece = display.pieceLength, half = piece / 2;
  float const *const scale = display.scale.get();
  float *const signal = display.signal.get();
  float const *const spectrum = display.spectrum.get();
  CurvePointPlan const *const plan = display.plan.get();
  CurvePointSum *const sums = display.sums.get();
  for (int i = 0; i < n; ++i) sums[i] = {0.0, 0.0, 1.0, 0.0};
  for (int p = 0; p < display.pieces; ++p) {
    // The piece centred on element 0: taps after the centre at 1, 2, ..., those
    // before it at D - 1, D - 2, ...; the elements between stay zero.
    float const *const taps = display.response.get() + std::size_t(p) * std::size_t(piece) + half;
    signal[0] = taps[0] * scale[0];
    for (int k = 1; k <= half; ++k) {
      signal[k] = taps[k] * scale[k];
      signal[d - k] = taps[-k] * scale[k];
    }
    display.fft->forward(display.spectrum.get(), signal);
    bool const more = p + 1 < display.pieces;
    for (int i = 0; i < n; ++i) {
      Bin const v = pointValue(plan[i], spectrum, d);
      CurvePointSum &s = sums[i];
      s.re += s.phaseRe * v.re - s.phaseIm * v.im;
      s.im += s.phaseRe * v.im + s.phaseIm * v.re;
      if (more) {
        double const re = s.phaseRe * plan[i].stepRe - s.phaseIm * plan[i].stepIm;
        s.phaseIm = s.phaseRe * plan[i].stepIm + s.phaseIm * plan[i].stepRe;
        s.phaseRe = re;
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    double const power = sums[i].re * sums[i].re + sums[i].im * sums[i].im;
    graph.points[i + 1] = {plan[i].x, float(std::log10(power + 0.000001) * 10.0 * (1.0 / 30.0))};
  }
}

namespace {
// Truncation toward zero, kept within a sane pixel range (a client size of 0
// before the window exists gives far-off positions, never undefined ones).
int pixel(double v) { return std::isfinite(v) ? int(std::clamp(v, -1.0e6, 1.0e6)) : 0; }
}  // namespace

void placeHandle(ResponseDisplay const &display, ParamEQLinGraph &graph, int band) {
  HandleTarget const &target = display.handles[band];
  float const across = float(std::log(double(target.hz * 0.05f))) / float(std::log(1000.0));
  int const cx = pixel(across * float(graph.clientWidth - plotWidthMargin) + float(plotLeft));
  double const down = 0.5 - 20.0 * std::log10(target.gain) * (1.0 / 30.0) * 0.5;
  int const cy = pixel(down * double(float(graph.clientHeight - plotHeightMargin)) + double(plotTop));
  graph.handles[band].x = cx - handleSize / 2;
  graph.handles[band].y = cy - handleSize / 2;
}
