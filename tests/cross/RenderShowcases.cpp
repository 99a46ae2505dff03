// Writes everything whose bits must not depend on the build or on the host's
// floating-point setup, as raw little-endian data: every showcase rendered at two
// sample rates, the value text of every parameter at every raw value, a table
// of band designs, the real FFT's twiddle angles and transforms, and digests
// of the single-precision sine and cosine of every float in their exact range
// and of the band designs' double-precision sine and cosine.
// The native and the Windows build of this program must write identical files,
// whatever environment the process was put in before the machines were loaded.
//
//   render-showcases OUTPUT [--input FILE] [--write-input FILE] [--environment NAME]
//
// --write-input stores the test signal, --input reads it instead of computing it,
// so that both builds run over the very same samples. NAME is one of "host" (as
// the process started), "ftz-daz" (flush-to-zero and denormals-are-zero set) and,
// in the 32-bit build, "x87-24" and "x87-64" (that x87 precision).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BandDesign.h"
#include "CpuFeatures.h"
#include "FloatEnvironment.h"
#include "MachineLibrary.h"
#include "PackedRealFft.h"
#include "Showcase.h"
#include "SinCos.h"
#include "SinCosDouble.h"
#include "UnitCircle.h"

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

constexpr int rates[] = {44100, 22050};

// Puts the process into the environment `name` and returns a check that it is
// in force: it is run again at the end, to prove the machines handed it back.
using EnvironmentCheck = bool (*)();

bool untouched() { return true; }
#if defined(__i386__) || defined(__x86_64__)
// Under flush-to-zero and denormals-are-zero a subnormal product vanishes.
bool flushing() {
  volatile float tiny = 1e-39f;
  return (_mm_getcsr() & 0x8040) == 0x8040 && tiny * 0.5f == 0.0f;
}
#endif
#if defined(__i386__)
unsigned short x87Precision() {
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw & 0x0300;
}
// At 24 bits 1 + 2^-30 rounds to 1 even in extended precision.
bool x87At24() {
  volatile long double one = 1.0L;
  return x87Precision() == 0x0000 && one + 0x1p-30L == one;
}
bool x87At64() {
  volatile long double one = 1.0L;
  return x87Precision() == 0x0300 && one + 0x1p-60L != one;
}
void setX87Precision(unsigned short bits) {
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  cw = static_cast<unsigned short>((cw & ~0x0300) | bits);
  __asm__ volatile("fldcw %0" : : "m"(cw));
}
#endif

EnvironmentCheck perturb(std::string const &name) {
  if (name == "host") return untouched;
#if defined(__i386__) || defined(__x86_64__)
  if (name == "ftz-daz") {
    _mm_setcsr(_mm_getcsr() | 0x8040);
    return flushing;
  }
#endif
#if defined(__i386__)
  if (name == "x87-24") {
    setX87Precision(0x0000);
    return x87At24;
  }
  if (name == "x87-64") {
    setX87Precision(0x0300);
    return x87At64;
  }
#endif
  throw HostError("unknown or unsupported environment '" + name + "'");
}

class Output {
 public:
  explicit Output(char const *path) : file_(std::fopen(path, "wb")) {
    if (!file_) throw HostError(std::string("cannot write ") + path);
  }
  ~Output() {
    if (file_) std::fclose(file_);
  }
  void write(void const *data, std::size_t bytes) {
    if (bytes && std::fwrite(data, 1, bytes, file_) != bytes) throw HostError("write failed");
  }
  void close() {
    std::FILE *f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) throw HostError("write failed");
  }

 private:
  std::FILE *file_;
};

std::vector<float> readSamples(char const *path) {
  std::FILE *f = std::fopen(path, "rb");
  if (!f) throw HostError(std::string("cannot read ") + path);
  std::vector<float> samples;
  float buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, sizeof(float), std::size(buffer), f)) > 0)
    samples.insert(samples.end(), buffer, buffer + n);
  std::fclose(f);
  return samples;
}

// Input signals per rate, computed here or read from one file holding all of them.
std::vector<StereoSignal> inputs(char const *inputFile) {
  std::vector<StereoSignal> signals;
  for (int rate : rates) signals.push_back(testSignal(rate, 2.0));
  if (inputFile) {
    std::vector<float> const all = readSamples(inputFile);
    std::size_t at = 0;
    for (StereoSignal &s : signals) {
      if (at + s.samples.size() > all.size()) throw HostError("input file too short");
      std::copy(all.begin() + long(at), all.begin() + long(at + s.samples.size()), s.samples.begin());
      at += s.samples.size();
    }
  }
  return signals;
}

void writeTexts(Output &out) {
  std::set<std::string> names;
  for (Showcase const &row : showcases()) names.insert(row.deliverable);
  for (std::string const &name : names) {
    MachineLibrary const library(MachineLibrary::programFolder() / (name + MachineLibrary::extension()));
    for (int rate : rates) {
      MasterSettings master;
      master.samplesPerSec = rate;
      HostedMachine host(library, master);
      host.init();
      CMachineInfo const &info = host.info();
      for (int p = 0; p < info.numGlobalParameters + info.numTrackParameters; ++p) {
        CMachineParameter const &param = *info.Parameters[p];
        for (int v = lowestValue(param); v <= highestValue(param) + 1; ++v) {
          char const *text = host.describe(p, v);
          out.write(text, std::strlen(text) + 1);
        }
      }
    }
  }
}

// Band designs over the Freq range at several gains and Qs, in the machines'
// own environment as a machine would compute them.
void writeDesigns(Output &out) {
  FloatEnvironmentScope const environment;
  for (int rate : {44100, 48000}) {
    for (int type = 0; type < bandTypeCount; ++type) {
      for (int q : {0, 128, 254}) {
        for (int gain : {0, 100, 254}) {
          for (int freq = 0; freq <= 65534; freq += 7) {
            NormalizedBiquad section;
            bandDesign(type)(section, bandAngularFrequency(freq, rate), bandQuality(q), bandGain(gain));
            BiquadTaps const taps = section.taps();
            out.write(&taps, sizeof taps);
          }
        }
      }
    }
  }
}

// 64-bit FNV-style digests, one step per result: digest(s, mix) mixes the
// results of slice s of `slices`. Computed on all cores in the machines'
// environment, each thread with its own copy of `digest`.
template <typename Digest>
void writeDigests(Output &out, uint32_t slices, Digest digest) {
  std::vector<uint64_t> digests(slices);
  std::atomic<uint32_t> next{0};
  auto work = [&] {
    FloatEnvironmentScope const environment;
    Digest own = digest;
    for (uint32_t s; (s = next.fetch_add(1)) < slices;) {
      uint64_t h = 0xCBF29CE484222325ull;
      own(s, [&h](uint64_t v) { h = (h ^ v) * 0x100000001B3ull; });
      digests[s] = h;
    }
  };
  std::vector<std::thread> threads(std::max(1u, std::thread::hardware_concurrency()));
  for (std::thread &t : threads) t = std::thread(work);
  for (std::thread &t : threads) t.join();
  out.write(digests.data(), digests.size() * sizeof(uint64_t));
}

// sinCos and sinCosArray over every float of magnitude up to sinCosExactLimit,
// one digest per slice of 2^20 magnitudes (with their negatives).
void writeSinCos(Output &out) {
  static constexpr uint32_t slice = 1u << 20;
  uint32_t const end = std::bit_cast<uint32_t>(sinCosExactLimit) + 1;
  std::vector<float> const buffer(2 * slice);
  writeDigests(out, (end + slice - 1) / slice,
               [end, x = buffer, sines = buffer, cosines = buffer](uint32_t s, auto mix) mutable {
                 uint32_t const first = s * slice, n = std::min(slice, end - first);
                 for (uint32_t i = 0; i < n; ++i) {
                   x[2 * i] = std::bit_cast<float>(first + i);
                   x[2 * i + 1] = -x[2 * i];
                 }
                 sinCosArray(x.data(), sines.data(), cosines.data(), int(2 * n));
                 for (uint32_t i = 0; i < 2 * n; ++i) {
                   SinCos const v = sinCos(x[i]);
                   for (float r : {sines[i], cosines[i], v.sin, v.cos}) mix(std::bit_cast<uint32_t>(r));
                 }
               });
}

// The band designs' sinCosDouble and sinDouble over every eighth float w in
// (0, pi]: sin w, cos w, sin(w/4) and the sine of 4 sin(w/4), one digest per
// slice of 2^20 floats.
void writeSinCosDouble(Output &out) {
  static constexpr uint32_t slice = 1u << 20, stride = 8;
  uint32_t const end = std::bit_cast<uint32_t>(3.14159265f);  // float(pi), just above pi
  writeDigests(out, (end + slice - 1) / slice, [end](uint32_t s, auto mix) {
    for (uint32_t b = std::max(1u, s * slice); b < std::min(end, (s + 1) * slice); b += stride) {
      double const w = double(std::bit_cast<float>(b));
      SinCosD const v = sinCosDouble(w);
      double const quarter = sinDouble(w / 4.0);
      for (double r : {v.sin, v.cos, sinDouble(w), quarter, sinDouble(4.0 * quarter)}) mix(std::bit_cast<uint64_t>(r));
    }
  });
}

// The exact-angle cosines and sines at the finest step, then forward and
// inverse transforms of a fixed pseudo-random signal at every length.
void writeTransforms(Output &out) {
  FloatEnvironmentScope const environment;
  for (int k = 0; k < PackedRealFft::maxLength; ++k) {
    CosSin const t = unitCircle(k, PackedRealFft::maxLength);
    out.write(&t, sizeof t);
  }
  std::vector<float> signal(PackedRealFft::maxLength), spectrum(signal.size()), back(signal.size());
  uint32_t state = 1;
  for (float &v : signal) {
    state = state * 1664525u + 1013904223u;
    v = float(int32_t(state) >> 8) * 0x1p-23f;
  }
  for (int n = PackedRealFft::minLength; n <= PackedRealFft::maxLength; n *= 2) {
    PackedRealFft fft(n);
    fft.forward(spectrum.data(), signal.data());
    fft.inverse(back.data(), spectrum.data());
    out.write(spectrum.data(), n * sizeof(float));
    out.write(back.data(), n * sizeof(float));
  }
}

}  // namespace

int main(int argc, char **argv) {
  try {
    char const *outputFile = nullptr;
    char const *inputFile = nullptr;
    char const *writeInputFile = nullptr;
    std::string environment = "host";
    for (int i = 1; i < argc; ++i) {
      std::string const arg = argv[i];
      if (arg == "--simd") {
        // The vector path the machines choose here (they ask as this program does).
        std::printf("%s\n", cpu::name(cpu::widest()));
        return 0;
      }
      if ((arg == "--input" || arg == "--write-input" || arg == "--environment") && i + 1 < argc) {
        char const *value = argv[++i];
        if (arg == "--input")
          inputFile = value;
        else if (arg == "--write-input")
          writeInputFile = value;
        else
          environment = value;
      } else if (!outputFile && arg.rfind("--", 0) != 0) {
        outputFile = argv[i];
      } else {
        throw HostError(
            "usage: render-showcases OUTPUT [--input FILE] [--write-input FILE] [--environment NAME] | --simd");
      }
    }
    if (!outputFile)
      throw HostError(
          "usage: render-showcases OUTPUT [--input FILE] [--write-input FILE] [--environment NAME] | --simd");
    // Set before any machine is loaded, as a host's own start-up would.
    EnvironmentCheck const inForce = perturb(environment);
    if (!inForce()) throw HostError("environment '" + environment + "' did not take effect");
    std::vector<StereoSignal> const signals = inputs(inputFile);
    if (writeInputFile) {
      Output in(writeInputFile);
      for (StereoSignal const &s : signals) in.write(s.samples.data(), s.samples.size() * sizeof(float));
      in.close();
    }
    Output out(outputFile);
    for (std::size_t r = 0; r < std::size(rates); ++r) {
      for (Showcase const &row : showcases()) {
        StereoSignal const result = renderShowcase(row, signals[r], rates[r]);
        out.write(result.samples.data(), result.samples.size() * sizeof(float));
        std::printf("%s %s %d Hz: %d frames\n", row.deliverable.c_str(), row.label.c_str(), rates[r], result.frames());
      }
    }
    writeTexts(out);
    writeDesigns(out);
    writeSinCos(out);
    writeSinCosDouble(out);
    writeTransforms(out);
    out.close();
    if (!inForce()) throw HostError("the machines did not hand back environment '" + environment + "'");
  } catch (std::exception const &e) {
    std::fprintf(stderr, "render-showcases: %s\n", e.what());
    return 1;
  }
  return 0;
}
