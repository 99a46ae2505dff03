// Test signals and sample-exact comparison of WAV files, for the plug-in tests
// that run in other hosts.
//
//   lv2-wav-tool make OUT.wav FRAMES       stereo 32-bit float noise at 44.1 kHz
//   lv2-wav-tool impulse OUT.wav FRAMES    the same format, silent but for 1 in
//                                          both channels of the first frame
//   lv2-wav-tool peak FILE.wav             prints the frame of the largest
//                                          magnitude in the first channel
//   lv2-wav-tool same EXPECTED.wav ACTUAL.wav
//                                          exit 0 when format, length and every
//                                          sample's bits agree
//   lv2-wav-tool encoded A.wav B.wav     exit 0 when both have the same format,
//                                          encoding (any), rate, channels, length
//                                          and every sample's value
//   lv2-wav-tool differ A.wav B.wav        exit 0 when both have the same format
//                                          and length and some sample differs
//   lv2-wav-tool close A.wav B.wav LIMIT   exit 0 when both have the same format
//                                          and length and no sample differs by
//                                          more than LIMIT
//   lv2-wav-tool level FILE.wav            prints the RMS level of all samples
//                                          in dB of full scale
//   lv2-wav-tool join OUT.wav A.wav B.wav  a float WAV of A's channels, then
//                                          B's (cut or padded with silence to
//                                          A's length), at A's rate
//   lv2-wav-tool silence OUT.wav IN.wav FROM TO
//                                          IN as a float WAV with the frames
//                                          from FROM up to TO digital silence
//   lv2-wav-tool pad OUT.wav IN.wav FRAMES IN as a float WAV after FRAMES frames
//                                          of digital silence
//   lv2-wav-tool cut OUT.wav IN.wav FROM   IN from frame FROM on, as a float WAV
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Wav {
  SF_INFO info{};
  std::vector<float> samples;
};

bool read(const char* path, Wav& wav) {
  SNDFILE* file = sf_open(path, SFM_READ, &wav.info);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  wav.samples.resize(static_cast<size_t>(wav.info.frames) * static_cast<size_t>(wav.info.channels));
  const sf_count_t got = sf_readf_float(file, wav.samples.data(), wav.info.frames);
  sf_close(file);
  if (got != wav.info.frames) {
    std::fprintf(stderr, "%s: short read\n", path);
    return false;
  }
  return true;
}

// A float WAV of `samples`, interleaved in `channels` channels.
int write(const char* path, int rate, int channels, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path, SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", path, sf_strerror(nullptr));
    return 1;
  }
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
  const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
  sf_close(file);
  return ok ? 0 : 1;
}

int make(const char* path, long frames, bool noise) {
  // Uniform noise in [-0.5, 0.5) on 2^-24 steps, exact in single precision,
  // different in the two channels.
  std::vector<float> samples(static_cast<size_t>(frames) * 2);
  std::uint32_t state = 0x9e3779b9u;
  for (float& s : samples) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    s = noise ? static_cast<float>(state >> 8) * 0x1p-24f - 0.5f : 0.0f;
  }
  if (!noise) samples[0] = samples[1] = 1;
  return write(path, 44100, 2, samples);
}

bool sameFormat(const Wav& a, const Wav& b, const char* pathA, const char* pathB) {
  bool same = true;
  if (a.info.channels != b.info.channels || a.info.samplerate != b.info.samplerate) {
    std::fprintf(stderr, "%s: %d channels at %d Hz; %s: %d channels at %d Hz\n", pathA, a.info.channels,
                 a.info.samplerate, pathB, b.info.channels, b.info.samplerate);
    same = false;
  }
  if ((b.info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) {
    std::fprintf(stderr, "%s: not 32-bit float\n", pathB);
    same = false;
  }
  if (a.info.frames != b.info.frames) {
    std::fprintf(stderr, "%s: %lld frames; %s: %lld frames\n", pathA, static_cast<long long>(a.info.frames), pathB,
                 static_cast<long long>(b.info.frames));
    same = false;
  }
  return same;
}

// The number of samples whose bits differ (by more than `limit`), with the
// first and the largest difference reported.
size_t differences(const Wav& a, const Wav& b, double limit = 0.0) {
  size_t count = 0;
  size_t first = 0;
  double largest = 0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    if (std::memcmp(&a.samples[i], &b.samples[i], sizeof(float)) == 0) continue;
    const double difference = std::fabs(static_cast<double>(a.samples[i]) - b.samples[i]);
    largest = std::max(largest, difference);
    if (limit > 0.0 && difference <= limit) continue;
    if (count++ == 0) first = i;
  }
  const auto channels = static_cast<size_t>(a.info.channels);
  if (count > 0) {
    std::printf("%zu of %zu samples differ; first at frame %zu channel %zu (%.9g, %.9g); largest difference %.9g\n",
                count, a.samples.size(), first / channels, first % channels, static_cast<double>(a.samples[first]),
                static_cast<double>(b.samples[first]), largest);
  } else {
    std::printf("all %zu samples %s (%lld frames; largest difference %.9g)\n", a.samples.size(),
                limit > 0.0 ? "within the limit" : "identical", static_cast<long long>(a.info.frames), largest);
  }
  return count;
}

int peak(const char* path) {
  Wav wav;
  if (!read(path, wav)) return 2;
  size_t at = 0;
  const auto channels = static_cast<size_t>(wav.info.channels);
  for (size_t i = 0; i < wav.samples.size(); i += channels) {
    if (std::fabs(wav.samples[i]) > std::fabs(wav.samples[at])) at = i;
  }
  std::printf("%zu\n", at / channels);
  return 0;
}

int level(const char* path) {
  Wav wav;
  if (!read(path, wav)) return 2;
  double sum = 0;
  for (float v : wav.samples) sum += static_cast<double>(v) * v;
  const double mean = wav.samples.empty() ? 0.0 : sum / static_cast<double>(wav.samples.size());
  std::printf("%.3f\n", mean > 0 ? 10.0 * std::log10(mean) : -999.0);
  return 0;
}

int join(const char* out, const char* first, const char* second) {
  Wav a, b;
  if (!read(first, a) || !read(second, b)) return 2;
  const auto frames = static_cast<size_t>(a.info.frames);
  const auto ca = static_cast<size_t>(a.info.channels), cb = static_cast<size_t>(b.info.channels), c = ca + cb;
  std::vector<float> joined(frames * c, 0.0f);
  for (size_t f = 0; f < frames; ++f) {
    for (size_t k = 0; k < ca; ++k) joined[f * c + k] = a.samples[f * ca + k];
    if (f < static_cast<size_t>(b.info.frames))
      for (size_t k = 0; k < cb; ++k) joined[f * c + ca + k] = b.samples[f * cb + k];
  }
  return write(out, a.info.samplerate, static_cast<int>(c), joined);
}

int silence(const char* out, const char* in, long from, long to) {
  Wav wav;
  if (!read(in, wav)) return 2;
  if (from < 0 || from > to || to > wav.info.frames) {
    std::fprintf(stderr, "lv2-wav-tool: frames %ld to %ld are not in %s\n", from, to, in);
    return 2;
  }
  const auto channels = static_cast<long>(wav.info.channels);
  std::fill(wav.samples.begin() + from * channels, wav.samples.begin() + to * channels, 0.0f);
  return write(out, wav.info.samplerate, wav.info.channels, wav.samples);
}

int pad(const char* out, const char* in, long frames) {
  Wav wav;
  if (!read(in, wav)) return 2;
  if (frames < 0) {
    std::fprintf(stderr, "lv2-wav-tool: cannot pad with %ld frames\n", frames);
    return 2;
  }
  wav.samples.insert(wav.samples.begin(), static_cast<size_t>(frames * wav.info.channels), 0.0f);
  return write(out, wav.info.samplerate, wav.info.channels, wav.samples);
}

int cut(const char* out, const char* in, long from) {
  Wav wav;
  if (!read(in, wav)) return 2;
  if (from < 0 || from > wav.info.frames) {
    std::fprintf(stderr, "lv2-wav-tool: frame %ld is not in %s\n", from, in);
    return 2;
  }
  wav.samples.erase(wav.samples.begin(), wav.samples.begin() + from * wav.info.channels);
  return write(out, wav.info.samplerate, wav.info.channels, wav.samples);
}

}  // namespace

// Every sample read as a double, which holds each encoding's exactly.
bool readExactly(const char* path, SF_INFO& info, std::vector<double>& samples) {
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file) {
    std::fprintf(stderr, "%s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_double(file, samples.data(), info.frames);
  sf_close(file);
  return got == info.frames;
}

int encoded(const char* pathA, const char* pathB) {
  SF_INFO a{}, b{};
  std::vector<double> samplesA, samplesB;
  if (!readExactly(pathA, a, samplesA) || !readExactly(pathB, b, samplesB)) return 2;
  if (a.format != b.format || a.samplerate != b.samplerate || a.channels != b.channels || a.frames != b.frames) {
    std::fprintf(stderr, "%s: format 0x%x, %d Hz, %d channels, %lld frames; %s: 0x%x, %d Hz, %d, %lld\n", pathA,
                 a.format, a.samplerate, a.channels, static_cast<long long>(a.frames), pathB, b.format, b.samplerate,
                 b.channels, static_cast<long long>(b.frames));
    return 1;
  }
  for (size_t i = 0; i < samplesA.size(); ++i)
    if (std::memcmp(&samplesA[i], &samplesB[i], sizeof(double)) != 0) {
      std::fprintf(stderr, "sample %zu differs: %.17g and %.17g\n", i, samplesA[i], samplesB[i]);
      return 1;
    }
  return 0;
}

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if ((command == "make" || command == "impulse") && argc == 4) {
    return make(argv[2], std::strtol(argv[3], nullptr, 10), command == "make");
  }
  if (command == "peak" && argc == 3) return peak(argv[2]);
  if (command == "encoded" && argc == 4) return encoded(argv[2], argv[3]);
  if (((command == "same" || command == "differ") && argc == 4) || (command == "close" && argc == 5)) {
    Wav a, b;
    if (!read(argv[2], a) || !read(argv[3], b)) return 2;
    if (!sameFormat(a, b, argv[2], argv[3])) return 1;
    const double limit = command == "close" ? std::strtod(argv[4], nullptr) : 0.0;
    if (command == "close" && !(limit > 0.0)) {
      std::fprintf(stderr, "lv2-wav-tool: the limit must be a positive number\n");
      return 2;
    }
    const size_t count = differences(a, b, limit);
    return (command != "differ") == (count == 0) ? 0 : 1;
  }
  if (command == "join" && argc == 5) return join(argv[2], argv[3], argv[4]);
  if (command == "level" && argc == 3) return level(argv[2]);
  if (command == "silence" && argc == 6)
    return silence(argv[2], argv[3], std::strtol(argv[4], nullptr, 10), std::strtol(argv[5], nullptr, 10));
  if (command == "pad" && argc == 5) return pad(argv[2], argv[3], std::strtol(argv[4], nullptr, 10));
  if (command == "cut" && argc == 5) return cut(argv[2], argv[3], std::strtol(argv[4], nullptr, 10));
  std::fprintf(stderr,
               "usage: lv2-wav-tool make|impulse OUT.wav FRAMES | peak FILE.wav | same|encoded|differ A.wav B.wav | "
               "close A.wav B.wav LIMIT | join OUT.wav A.wav B.wav | level FILE.wav | "
               "silence OUT.wav IN.wav FROM TO | pad OUT.wav IN.wav FRAMES | cut OUT.wav IN.wav FROM\n");
  return 2;
}
