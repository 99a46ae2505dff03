// audio-join OUT A B: writes a float WAV whose channels are A's followed by B's
// (B cut or padded with silence to A's length), at A's rate.
#include <sndfile.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// The samples are interleaved, info.channels to a frame.
struct Audio {
  SF_INFO info{};
  std::vector<float> samples;
};

bool load(char const *path, Audio &audio) {
  SNDFILE *file = sf_open(path, SFM_READ, &audio.info);
  if (!file) {
    std::cerr << "audio-join: cannot read " << path << ": " << sf_strerror(nullptr) << "\n";
    return false;
  }
  // Resizing fills with zeros, so frames that a short read doesn't deliver stay silent.
  audio.samples.resize(std::size_t(audio.info.frames * audio.info.channels));
  sf_readf_float(file, audio.samples.data(), audio.info.frames);
  sf_close(file);
  return true;
}

}  // namespace

// Exits with 2 for wrong arguments or an unreadable input, 1 when the output can't be written, and
// 0 on success.
int main(int argc, char **argv) {
  if (argc != 4) {
    std::cerr << "usage: audio-join OUT A B\n";
    return 2;
  }
  Audio a, b;
  if (!load(argv[2], a) || !load(argv[3], b)) return 2;
  SF_INFO out{};
  out.samplerate = a.info.samplerate;
  out.channels = a.info.channels + b.info.channels;
  out.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  sf_count_t const frames = a.info.frames;
  // Starting from zeros supplies the padding: frames past B's end are left untouched.
  std::vector<float> joined(std::size_t(frames * out.channels), 0.0f);
  for (sf_count_t f = 0; f < frames; ++f) {
    // With a stereo A and a mono B a joined frame has 3 samples, so frame 5 takes A's at 15 and 16
    // and B's at 17.
    for (int c = 0; c < a.info.channels; ++c)
      joined[std::size_t(f * out.channels + c)] = a.samples[std::size_t(f * a.info.channels + c)];
    if (f < b.info.frames)
      for (int c = 0; c < b.info.channels; ++c)
        joined[std::size_t(f * out.channels + a.info.channels + c)] = b.samples[std::size_t(f * b.info.channels + c)];
  }
  SNDFILE *file = sf_open(argv[1], SFM_WRITE, &out);
  if (!file || sf_writef_float(file, joined.data(), frames) != frames) {
    std::cerr << "audio-join: cannot write " << argv[1] << "\n";
    return 1;
  }
  sf_close(file);
  return 0;
}
