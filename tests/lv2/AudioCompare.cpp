// audio-compare A B [--frames N] [--offset K]: compares two audio files sample
// for sample, bit for bit, as floats: the first N frames of A (all of them when
// N is absent) against B's frames from K on. Exit 0 when equal; otherwise the
// first difference and the largest one on standard error, exit 1 (2: a file
// could not be read).
#include <sndfile.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Audio {
  int channels = 0, rate = 0;
  std::vector<float> samples;
  long long frames() const { return channels ? (long long)samples.size() / channels : 0; }
};

bool load(std::string const &path, Audio &audio) {
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    std::cerr << "audio-compare: cannot read " << path << ": " << sf_strerror(nullptr) << "\n";
    return false;
  }
  audio.channels = info.channels;
  audio.rate = info.samplerate;
  audio.samples.resize(std::size_t(info.frames * info.channels));
  sf_count_t const got = sf_readf_float(file, audio.samples.data(), info.frames);
  sf_close(file);
  audio.samples.resize(std::size_t(got * info.channels));
  return true;
}

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app("Compares two audio files sample for sample, bit for bit");
  std::string first, second;
  long long frames = -1, offset = 0;
  app.add_option("a", first)->required();
  app.add_option("b", second)->required();
  app.add_option("--frames", frames, "frames to compare (default: all of A's)");
  app.add_option("--offset", offset, "B's frame that lines up with A's first");
  CLI11_PARSE(app, argc, argv);
  Audio a, b;
  if (!load(first, a) || !load(second, b)) return 2;
  if (a.channels != b.channels || a.rate != b.rate) {
    std::cerr << "audio-compare: " << a.channels << " channels at " << a.rate << " Hz against " << b.channels << " at "
              << b.rate << "\n";
    return 1;
  }
  if (frames < 0) frames = a.frames();
  if (frames > a.frames() || offset < 0 || offset + frames > b.frames()) {
    std::cerr << "audio-compare: " << frames << " frames wanted; A has " << a.frames() << ", B " << b.frames()
              << " from frame " << offset << "\n";
    return 1;
  }
  long long firstDifference = -1, differing = 0;
  double largest = 0.0;
  std::size_t const count = std::size_t(frames * a.channels), start = std::size_t(offset * b.channels);
  for (std::size_t i = 0; i < count; ++i) {
    float const x = a.samples[i], y = b.samples[start + i];
    if (bitsOf(x) == bitsOf(y)) continue;
    if (firstDifference < 0) firstDifference = (long long)i;
    ++differing;
    largest = std::max(largest, std::fabs(double(x) - double(y)));
  }
  if (differing == 0) return 0;
  std::size_t const at = std::size_t(firstDifference);
  std::cerr << "audio-compare: " << differing << " of " << count << " samples differ; first at frame "
            << firstDifference / a.channels << " channel " << firstDifference % a.channels << " (" << a.samples[at]
            << " against " << b.samples[start + at] << "); largest difference " << largest << "\n";
  return 1;
}
