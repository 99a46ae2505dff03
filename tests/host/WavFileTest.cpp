// The WAV codec of the build without libsndfile, against libsndfile: each reads
// what the other writes, every encoding, plain, WAVE_FORMAT_EXTENSIBLE and RF64,
// to the same sample values.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "Session.h"
#include "WavFile.h"

namespace fs = std::filesystem;

namespace {

// Pairs the codec's name for an encoding with libsndfile's subtype for it. Both round-trip tests
// walk the one table below, so an encoding added there is tried in both directions.
struct Encoding {
  WavEncoding encoding;
  int subtype;
};
Encoding const encodings[] = {{WavEncoding::pcm16, SF_FORMAT_PCM_16},
                              {WavEncoding::pcm24, SF_FORMAT_PCM_24},
                              {WavEncoding::pcm32, SF_FORMAT_PCM_32},
                              {WavEncoding::float32, SF_FORMAT_FLOAT},
                              {WavEncoding::float64, SF_FORMAT_DOUBLE}};
// Each value is joined by a bitwise or with a subtype to make a whole libsndfile format, giving 15
// files for the reading test.
int const containers[] = {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64};

// Stereo float samples where conversions go wrong: full scale and beyond it,
// halves between integer steps, the smallest steps, and noise.
std::vector<float> signal() {
  // For a 16-bit scale of 32768, 1/65536 is half a step and 3/65536 is one and a half; the values
  // over 32767 are ties for the other usual scale. 1/16777216 is half a 24-bit step. The 20 values
  // make ten whole stereo frames.
  std::vector<float> s = {0.0f,         -0.0f,        1.0f,         -1.0f,           1.5f,
                          -1.25f,       0.5f,         -0.5f,        1.0f / 65536,    -1.0f / 65536,
                          3.0f / 65536, 0.5f / 32767, 1.5f / 32767, -2.5f / 32767,   1.0f / 16777216,
                          0.999999f,    -0.999999f,   1e-30f,       0.75f / 8388608, 1.0f - 1.0f / 65536};
  // The fixed seed gives the same noise on each run with the same standard library, so a failing
  // sample can be found again.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(-1.1f, 1.1f);
  while (s.size() < 2 * 4001) s.push_back(level(random));
  // The list has grown to 8002 floats by now, which is 4001 frames.
  return s;
}

// The tests of one process share this folder's name but run one after another, and each removes
// the folder when it ends.
class WavFile : public ::testing::Test {
 protected:
  // The process id keeps test programs running at the same time out of each other's files.
  fs::path folder = fs::temp_directory_path() / ("wav-file-test-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(folder); }
  void TearDown() override { fs::remove_all(folder); }

  // `samples` is interleaved stereo, so its size must be even. A failed ASSERT leaves only this
  // helper; the calling test goes on with the failure recorded.
  void writeWithLibsndfile(fs::path const &path, int format, std::vector<float> const &samples) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = format;
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Without clipping, values beyond full scale such as 1.5 could wrap round to the opposite sign
    // in the integer encodings instead of stopping at the limit.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    ASSERT_EQ(sf_writef_float(file, samples.data(), sf_count_t(samples.size() / 2)), sf_count_t(samples.size() / 2));
    // Closing completes the header and flushes the data, so it has to come before any reader opens
    // the path.
    sf_close(file);
  }

  // What libsndfile reads from `path` as machine-host reads it: as floats,
  // or as doubles from a file of doubles. Its format in `format`.
  std::vector<double> readWithLibsndfile(fs::path const &path, int &format) {
    // libsndfile wants the format field to be zero when it opens a file for reading.
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // ASSERT macros can't be used in a function that returns a value, hence EXPECT and an explicit
    // return.
    if (!file) return {};
    format = info.format;
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    std::vector<double> samples(std::size_t(info.frames) * 2);
    // Only a file of doubles is read as doubles. For the others the rounding to float is part of
    // the expected result: a 32-bit integer sample can have more digits than a float's 24 bits
    // hold.
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE) {
      EXPECT_EQ(sf_readf_double(file, samples.data(), info.frames), info.frames);
    } else {
      std::vector<float> floats(samples.size());
      EXPECT_EQ(sf_readf_float(file, floats.data(), info.frames), info.frames);
      // Widening a float to a double is exact, so comparing the doubles' bits still compares the
      // floats.
      std::copy(floats.begin(), floats.end(), samples.begin());
    }
    sf_close(file);
    return samples;
  }

  // Opens and closes the file itself, and uses the reader only while the file is open.
  std::vector<double> readWithCodec(fs::path const &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    WavReader reader(file, path.string());
    EXPECT_EQ(reader.channels(), 2);
    EXPECT_EQ(reader.rate(), 48000);
    std::vector<double> samples(std::size_t(reader.frames()) * 2);
    // In uneven pieces, as a stream is read.
    long long done = 0;
    // The pieces are 1, 4, 13, 40, 121, 364 and 1093 frames; the next would be 3280, but std::min
    // cuts it to the 2365 that remain of 4001.
    for (long long piece = 1; done < reader.frames(); piece = piece * 3 + 1)
      done += reader.read(samples.data() + 2 * done, std::min(piece, reader.frames() - done));
    // Room for one stereo frame: once all frames are read, asking for another must give 0.
    double extra[2];
    EXPECT_EQ(reader.read(extra, 1), 0);
    std::fclose(file);
    return samples;
  }
};

// Comparing bytes tells 0.0 from -0.0, which == would not. The size check guards the indexing, and
// only the first difference is reported, so one wrong conversion doesn't print thousands of lines.
void expectSameBits(std::vector<double> const &expected, std::vector<double> const &actual, std::string const &what) {
  ASSERT_EQ(expected.size(), actual.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (std::memcmp(&expected[i], &actual[i], sizeof(double)) != 0) {
      ADD_FAILURE() << what << ": sample " << i << " is " << actual[i] << ", libsndfile's " << expected[i];
      return;
    }
}

TEST_F(WavFile, ReadsWhatLibsndfileWrites) {
  std::vector<float> const samples = signal();
  for (Encoding const &e : encodings)
    for (int container : containers) {
      std::string const what = "libsndfile format 0x" + std::to_string(container | e.subtype);
      fs::path const path = folder / "by-libsndfile.wav";
      writeWithLibsndfile(path, container | e.subtype, samples);
      int format = 0;
      std::vector<double> const expected = readWithLibsndfile(path, format);
      // Shows that the file really has the container asked for, so that the codec's handling of
      // that container is what gets tested.
      EXPECT_EQ(format, container | e.subtype) << what;
      // The expected values are libsndfile's reading of the file, not the signal, which the
      // integer encodings have already rounded and clipped.
      expectSameBits(expected, readWithCodec(path), what);
    }
}

TEST_F(WavFile, LibsndfileReadsWhatItWrites) {
  std::vector<float> const samples = signal();
  // The writer takes doubles; converting from float loses nothing, so both writers start from
  // equal values.
  std::vector<double> const doubles(samples.begin(), samples.end());
  struct Layout {
    bool extensible;
    unsigned long long riffLimit;  // a small limit: RF64 without writing 4 GiB
    int container;                 // as libsndfile reports it
  };
  // Even the smallest data, 4001 frames of 4 bytes, passes the limit of 1000, and the largest,
  // about 64 kB, stays far below 0xFFFFFFFF. RF64 is expected with or without the extensible flag.
  Layout const layouts[] = {{false, 0xFFFFFFFF, SF_FORMAT_WAV},
                            {true, 0xFFFFFFFF, SF_FORMAT_WAVEX},
                            {true, 1000, SF_FORMAT_RF64},
                            {false, 1000, SF_FORMAT_RF64}};
  for (Encoding const &e : encodings)
    for (Layout const &layout : layouts) {
      std::string const what = "subtype 0x" + std::to_string(e.subtype) + (layout.extensible ? " extensible" : "") +
                               " limit " + std::to_string(layout.riffLimit);
      fs::path const ours = folder / "by-codec.wav", theirs = folder / "by-libsndfile.wav";
      std::FILE *file = std::fopen(ours.c_str(), "wb");
      ASSERT_NE(file, nullptr);
      WavWriter writer(file, "by-codec.wav", e.encoding, 2, 48000, layout.extensible, layout.riffLimit);
      // In two pieces, the second of an odd length.
      writer.write(doubles.data(), 1000);
      // Sample 2000 is frame 1000 in stereo; 3001 frames are left.
      writer.write(doubles.data() + 2000, (long long)(doubles.size() / 2) - 1000);
      // Follows the last write and comes before fclose, while the writer's file is still open.
      writer.finish();
      std::fclose(file);
      // A plain WAV serves as the reference for all four layouts, since the container does not
      // change the sample values.
      writeWithLibsndfile(theirs, SF_FORMAT_WAV | e.subtype, samples);
      int format = 0, theirFormat = 0;
      std::vector<double> const got = readWithLibsndfile(ours, format);
      EXPECT_EQ(format, layout.container | e.subtype) << what;
      expectSameBits(readWithLibsndfile(theirs, theirFormat), got, what);
    }
}

TEST_F(WavFile, RefusesWhatItDoesNotRead) {
  std::vector<float> const samples = signal();
  struct Case {
    int format;
    char const *says;
  };
  // The texts are searched for as parts of the message, so it may go on after them. Format 1 is
  // also the tag of the wider integer encodings, so the 8-bit case is refused for its width.
  Case const cases[] = {
      {SF_FORMAT_AU | SF_FORMAT_PCM_16, "not a WAV file (this build reads WAV files only"},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "a WAV encoding this build does not read (format 1, 8 bits)"},
      {SF_FORMAT_WAV | SF_FORMAT_ULAW, "a WAV encoding this build does not read (format 7, 8 bits)"}};
  for (Case const &c : cases) {
    fs::path const path = folder / "other";
    writeWithLibsndfile(path, c.format, samples);
    std::FILE *file = std::fopen(path.c_str(), "rb");
    // The constructor itself must throw. The failure line is reached only if it doesn't, and the
    // file is closed after either outcome.
    try {
      WavReader reader(file, "other");
      ADD_FAILURE() << c.says << ": read";
    } catch (HostError const &e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
    std::fclose(file);
  }
}

}  // namespace
