// machine-host run: streamed renders, rate conversion, output formats, tails,
// warnings and refusals. Every command runs under a time limit, so a hang fails.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>

#include "AudioFiles.h"
#include "CommandLine.h"
#include "TestHost.h"

namespace fs = std::filesystem;

namespace {

// Adds to the fixture a command runner that cannot hang and a listing of the test's folder. Both
// streams of a command are captured as files in that same folder, which is why files() leaves
// these two out.
class RunCommand : public MachineHostTest {
 protected:
  // machine-host with `arguments` (a shell word list, redirections allowed),
  // stopped after a minute.
  Outcome runLimited(std::string const &arguments) {
    // The arguments come before the appended redirections, so a test can put its own '< file'
    // among them. timeout itself exits with 124 when the minute is over, a code
    // BadInputIsRefusedWithoutOutputOrHang tells from a refusal.
    std::string const command = std::string("timeout 60 '") + MACHINE_HOST + "' " + arguments + " >'" +
                                (folder / "stdout").string() + "' 2>'" + (folder / "stderr").string() + "'";
    int const status = std::system(command.c_str());
    // A shell ended by a signal has no exit code and counts as -1, a number no program can exit
    // with.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(folder / "stdout"), slurp(folder / "stderr")};
  }

  std::set<std::string> files() const {
    std::set<std::string> names;
    for (auto const &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    names.erase("stdout");
    names.erase("stderr");
    return names;
  }
};

struct Audio {
  std::vector<float> samples;  // stereo interleaved, full scale 1.0
  int rate = 0, format = 0;
  std::size_t frames() const { return samples.size() / 2; }
};

Audio load(fs::path const &path) {
  Audio audio;
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  // An unreadable file gives an empty Audio rather than a failure here; the caller's check of the
  // length or the samples then fails.
  if (!file) return audio;
  EXPECT_EQ(info.channels, 2) << path;
  // The first resize makes room for the frames the header promises, the second cuts to the frames
  // really read, so a short file leaves no zeros at the end that would pass for audio. Both counts
  // are in frames, hence the doubling.
  audio.samples.resize(std::size_t(info.frames) * 2);
  audio.samples.resize(std::size_t(sf_readf_float(file, audio.samples.data(), info.frames)) * 2);
  audio.rate = info.samplerate;
  audio.format = info.format;
  sf_close(file);
  return audio;
}

// A sine on both channels, in the file's scale.
std::vector<float> tone(double hertz, int rate, int frames, double level = 0.5) {
  std::vector<float> samples;
  for (int n = 0; n < frames; ++n)
    samples.insert(samples.end(), 2, float(level * std::sin(2.0 * 3.14159265358979323846 * hertz * n / rate)));
  return samples;
}

// The frequency of the left channel from its rising zero crossings, placed by
// linear interpolation, over the middle of the signal.
double frequencyOf(Audio const &audio) {
  // A tenth is left out at either end, where the start and end of a rate conversion can disturb
  // the wave: of 48000 frames, those from 4800 up to 43200 are used.
  std::size_t const from = audio.frames() / 10, to = audio.frames() - audio.frames() / 10;
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (std::size_t i = from; i + 1 < to; ++i) {
    double const a = audio.samples[2 * i], b = audio.samples[2 * i + 2];
    if (a < 0.0 && b >= 0.0) {
      // The line from a to b crosses zero at the share a / (a - b) of the frame: -0.1 and 0.3 give
      // 0.25. Without it each place would be known only to a whole frame.
      double const at = double(i) + a / (a - b);
      if (first < 0.0) first = at;
      last = at;
      ++crossings;
    }
  }
  // N crossings span N - 1 periods: 800 of them, the last 38352 frames after the first at 48000
  // Hz, make 799 · 48000 / 38352 = 1000 Hz. Fewer than two span nothing and give 0, which also
  // avoids dividing by zero.
  return crossings > 1 ? (crossings - 1) * audio.rate / (last - first) : 0.0;
}

// The resonant band-pass that rings for most of a second after a loud sine.
char const *const ringing = "--set Freq=#30000 --set Q=#120 --set 'Filter Type=1'";

// The same three changes as in ringing, parsed for a run inside the test process. The two have to
// stay equal, since ACutTailIsFadedAndReported compares a program run with the one against a
// direct run with the other.
RunSettings ringingSettings(double tailSeconds, double fadeSeconds) {
  CMachineInfo const &info = deliverable("Zandrik Filter").info();
  RunSettings settings;
  for (char const *change : {"Freq=30000", "Q=120", "Filter Type=1"})
    settings.changes.push_back(parseChange(info, change));
  settings.tailSeconds = tailSeconds;
  settings.cutFadeSeconds = fadeSeconds;
  return settings;
}

// 20000 frames of a loud sine in the host's scale; as a file, the same values.
StereoSignal loudSine() {
  StereoSignal s;
  // The cut to int leaves whole numbers below 2^24, and 32768 is a power of two, so the way to the
  // file's scale and back loses no bit; the sample-exact comparisons rest on that.
  for (int n = 0; n < 20000; ++n) s.samples.insert(s.samples.end(), 2, float(int(12000.0 * std::sin(0.0704 * n))));
  return s;
}

std::vector<float> inFileScale(StereoSignal const &signal) {
  std::vector<float> samples(signal.samples);
  for (float &v : samples) v /= 32768.0f;
  return samples;
}

// The run worked out on the test host itself, as the run's rules say: a Tick
// at every tick's start; Work (WM_READWRITE) over the input in blocks of
// `block` frames that cross neither a tick's start nor the input's end; then
// WM_WRITE blocks on silence, likewise placed, kept while the machine returns
// true, ending at the first that returns false or at `tailFrames`. Nothing is
// faded.
StereoSignal directRun(MachineLibrary const &library, RunSettings const &settings, StereoSignal const &input, int block,
                       long long tailFrames) {
  HostedMachine host(library, settings.master);
  setUp(host, settings);
  int const tickFrames = host.master().SamplesPerTick;
  long long const inputEnd = input.frames(), end = inputEnd + tailFrames;
  StereoSignal out;
  std::vector<float> samples;
  for (long long at = 0; at < end;) {
    // Blocks end at each tick's start, so at lands on every multiple of tickFrames it reaches and
    // no Tick is skipped. The changes for this tick are staged first, so that the Tick which
    // follows can take them up.
    if (at % tickFrames == 0) {
      stageChanges(host, settings, int(at / tickFrames));
      host.tick();
    }
    // With ticks of 300 frames, an input of 1000 and blocks of 256, at = 600 has the limit 900 and
    // takes 256 frames; at = 856 takes the 44 left before the tick; at = 900 has the limit 1000
    // and takes 100. Past the input, the end of the tail takes the place of inputEnd.
    long long const limit = std::min(at < inputEnd ? inputEnd : end, (at / tickFrames + 1) * tickFrames);
    int const n = int(std::min<long long>(block, limit - at));
    if (at < inputEnd) {
      samples.assign(input.samples.begin() + 2 * at, input.samples.begin() + 2 * (at + n));
      // During the input false means silence, not the end: the frames still count, so the block is
      // filled with zeros and kept. In the tail below, false ends the run and its block is
      // dropped.
      if (!host.work(samples.data(), n, WM_READWRITE)) std::fill(samples.begin(), samples.end(), 0.0f);
    } else {
      samples.assign(2 * std::size_t(n), 0.0f);
      if (!host.work(samples.data(), n, WM_WRITE)) break;
    }
    out.samples.insert(out.samples.end(), samples.begin(), samples.end());
    at += n;
  }
  return out;
}

// directRun() works from memory and knows no chunk size, so the way the file is read must leave no
// trace in the streamed samples.
TEST_F(RunCommand, StreamingFromAFileFollowsTheRunsRules) {
  StereoSignal const input = loudSine();
  writeWave(folder / "in.wav", inFileScale(input), 44100);
  struct Case {
    int chunk, block;
    double tail, fade;
  };
  // Tails cut at 0.1 s (faded) and ended by the machine within 2 s.
  Case const cases[] = {{1, 256, 2.0, 0.01}, {100, 256, 2.0, 0.01},  {256, 100, 2.0, 0.01},
                        {4096, 1, 2.0, 0.0}, {65536, 256, 0.1, 0.0}, {19999, 64, 0.0, 0.01}};
  // Chunks run from a single frame to 65536, more than the whole file; 19999 is one frame short of
  // it. The cut tail has a fade of 0 because directRun() fades nothing; the fades of 0.01 s must
  // leave the sound alone, as those tails end by themselves or have no length.
  for (Case const &c : cases) {
    SCOPED_TRACE(testing::Message() << "chunk " << c.chunk << ", block " << c.block << ", tail " << c.tail);
    RunSettings settings = ringingSettings(c.tail, c.fade);
    settings.blockFrames = c.block;
    StereoSignal const expected =
        directRun(deliverable("Zandrik Filter"), settings, input, c.block, std::llround(c.tail * 44100));
    HostedMachine host(deliverable("Zandrik Filter"), settings.master);
    setUp(host, settings);
    AudioFileSource file((folder / "in.wav").string(), c.chunk);
    StereoSignal streamed;
    SignalSink sink(streamed);
    PlayReport const report = stream(host, settings, file, sink);
    EXPECT_EQ(report.inputFrames, 20000);
    EXPECT_EQ(report.outputFrames, streamed.frames());
    EXPECT_EQ(report.tailFrames, streamed.frames() - 20000);
    // Only the tail of 0.1 s, 4410 frames, counts as cut; a tail of 0 asks for none. Comparing
    // doubles with == holds here because both come from the same literal.
    EXPECT_EQ(report.tailCut, c.tail == 0.1);
    ASSERT_EQ(streamed.frames(), expected.frames());
    if (c.tail > 0.0) {
      EXPECT_GT(streamed.frames(), 20000 + 441) << "a tail was played";
    }
    EXPECT_EQ(firstMismatch(streamed.samples, expected.samples), -1);
  }
}

// A tick lasts 100 · 60 / (500 · 32) = 0.375 frames here. That is less than one whole frame, so
// render() has to throw instead of starting.
TEST(RunStream, ATickShorterThanAFrameIsRefused) {
  RunSettings settings;
  settings.master.samplesPerSec = 100;
  settings.master.beatsPerMin = 500;
  settings.master.ticksPerBeat = 32;
  EXPECT_THROW(render(deliverable("Zandrik SoftClip"), settings, loudSine()), HostError);
}

// A tail still ringing at the --tail limit is faded over its last 10 ms and
// reported with its level; one that ends by itself is kept as it is.
TEST_F(RunCommand, ACutTailIsFadedAndReported) {
  StereoSignal const input = loudSine();
  writeWave(folder / "in.wav", inFileScale(input), 44100);
  struct Case {
    double tail;
    bool cut;
  };
  // The filter rings longer than 0.5 s but less than 5 s, so two tails are cut and the third ends
  // by itself.
  for (Case const c : {Case{0.1, true}, Case{0.5, true}, Case{5.0, false}}) {
    std::string const arguments = "run 'Zandrik Filter' -i " + path("in.wav") + " -o " + path("out.wav") + " " +
                                  ringing + " --tail " + std::to_string(c.tail);
    Outcome const done = runLimited(arguments);
    ASSERT_EQ(done.exitCode, 0) << arguments << ": " << done.err;
    std::vector<float> const unfaded = inFileScale(directRun(
        deliverable("Zandrik Filter"), ringingSettings(c.tail, 0.0), input, 256, std::llround(c.tail * 44100)));
    Audio const out = load(folder / "out.wav");
    ASSERT_EQ(out.samples.size(), unfaded.size()) << arguments;
    // The fade is 441 frames of two samples, 882 in all. With a tail of 0.1 s there are (20000 +
    // 4410) · 2 = 48820 samples, of which the first 47938 must equal the unfaded reference
    // exactly.
    std::size_t const fade = c.cut ? 2 * 441 : 0, kept = unfaded.size() - fade;
    EXPECT_EQ(firstMismatch(std::vector<float>(out.samples.begin(), out.samples.begin() + std::ptrdiff_t(kept)),
                            std::vector<float>(unfaded.begin(), unfaded.begin() + std::ptrdiff_t(kept))),
              -1)
        << arguments;
    EXPECT_EQ(done.err.find("the tail was cut") != std::string::npos, c.cut) << arguments << ": " << done.err;
    if (!c.cut) continue;
    double peak = 0.0;
    // In the fade the gain may only lower a sample. The peak is taken from the unfaded reference,
    // as the reported level is that of the sound at the cut, not of what the fade leaves.
    for (std::size_t i = kept; i < unfaded.size(); ++i) {
      EXPECT_LE(std::fabs(out.samples[i]), std::fabs(unfaded[i])) << arguments << " " << i;
      peak = std::max(peak, double(std::fabs(unfaded[i])));
    }
    EXPECT_GT(peak, 1e-4) << "still sounding at the cut";
    EXPECT_EQ(out.samples[unfaded.size() - 1], 0.0f) << "silent at the cut";
    EXPECT_EQ(out.samples[unfaded.size() - 2], 0.0f) << "silent at the cut";
    char level[32];
    std::snprintf(level, sizeof level, "%.1f dBFS", 20.0 * std::log10(peak));
    EXPECT_NE(done.err.find(std::string("still sounded at ") + level), std::string::npos) << done.err;
  }
}

// --rate converts the input (and a key) to the run's rate: a tone keeps its pitch.
TEST_F(RunCommand, ARunAtAnotherRateKeepsTheFrequency) {
  struct Case {
    int fileRate, runRate;
  };
  for (Case const c : {Case{44100, 48000}, Case{48000, 22050}, Case{22050, 96000}, Case{44100, 44100}}) {
    writeWave(folder / "tone.wav", tone(1000.0, c.fileRate, c.fileRate), c.fileRate);
    std::string const arguments = "run 'Zandrik SoftClip' -i " + path("tone.wav") + " -o " + path("out.wav") +
                                  " --rate " + std::to_string(c.runRate);
    Outcome const done = runLimited(arguments);
    ASSERT_EQ(done.exitCode, 0) << arguments << ": " << done.err;
    Audio const out = load(folder / "out.wav");
    EXPECT_EQ(out.rate, c.runRate) << arguments;
    EXPECT_NEAR(double(out.frames()), c.runRate, 2.0) << arguments << ": one second";
    EXPECT_NEAR(frequencyOf(out), 1000.0, 0.05) << arguments;
  }
  // With --rate a key of another rate is converted too: keyed by a converted
  // copy of the input itself, the compressor gives what it gives keyed by itself.
  writeWave(folder / "in.wav", tone(440.0, 44100, 44100, 0.9), 44100);
  writeWave(folder / "key.wav", tone(440.0, 22050, 22050, 0.9), 22050);
  std::string const compressor = "run 'Zandrik Compressor' --set Ratio=#254 --set Threshold=#100 -i " + path("in.wav");
  Outcome const keyed = runLimited(compressor + " --rate 44100 --key " + path("key.wav") + " -o " + path("keyed.wav"));
  ASSERT_EQ(keyed.exitCode, 0) << keyed.err;
  ASSERT_EQ(runLimited(compressor + " -o " + path("self.wav")).exitCode, 0);
  Audio const byKey = load(folder / "keyed.wav"), bySelf = load(folder / "self.wav");
  ASSERT_EQ(byKey.frames(), 44100u);
  ASSERT_EQ(bySelf.frames(), 44100u);
  double largest = 0.0, level = 0.0;
  for (std::size_t i = 22050; i < 2 * 44100; ++i) {
    largest = std::max(largest, double(std::fabs(byKey.samples[i] - bySelf.samples[i])));
    level = std::max(level, double(std::fabs(bySelf.samples[i])));
  }
  EXPECT_LT(level, 0.6) << "compressed";
  EXPECT_LT(largest, 0.02 * level) << "the converted key has the level of the input";
}

// The output's extension (or --format, --subtype) chooses what is written; the
// 32-bit float WAV of the same run is the reference.
TEST_F(RunCommand, OutputFormatsRoundTrip) {
  writeWave(folder / "in.wav", tone(440.0, 48000, 24000), 48000);
  std::string const common = "run 'Zandrik SoftClip' -i " + path("in.wav") + " --set Drive=#40 -o ";
  ASSERT_EQ(runLimited(common + path("ref.wav")).exitCode, 0);
  Audio const reference = load(folder / "ref.wav");
  ASSERT_EQ(reference.frames(), 24000u);
  struct Case {
    char const *output, *extra;
    int format;
    double tolerance;  // largest difference from the reference; lossy codecs: relative difference of the rms
    bool lossy = false;
  };
  Case const cases[] = {
      {"out.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / (1 << 22)},
      {"out.aiff", "", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0},
      {"out.AIF", "", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0},
      {"out.au", "", SF_FORMAT_AU | SF_FORMAT_FLOAT, 0.0},
      {"out.caf", "", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.0},
      {"out.w64", "", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 0.0},
      {"out.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.02, true},
      {"out.opus", "", SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.02, true},
      {"out.wav", "--subtype pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / (1 << 15)},
      {"out.data", "--format flac --subtype pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / (1 << 15)},
      {"out.flac", "--format aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0},
  };
  for (Case const &c : cases) {
    std::string const arguments = common + path(c.output) + " " + c.extra;
    Outcome const done = runLimited(arguments);
    ASSERT_EQ(done.exitCode, 0) << arguments << ": " << done.err;
    Audio const out = load(folder / c.output);
    EXPECT_EQ(out.format, c.format) << arguments;
    ASSERT_EQ(out.frames(), reference.frames()) << arguments;
    double largest = 0.0, energy = 0.0, referenceEnergy = 0.0;
    for (std::size_t i = 0; i < out.samples.size(); ++i) {
      largest = std::max(largest, double(std::fabs(out.samples[i] - reference.samples[i])));
      energy += double(out.samples[i]) * out.samples[i];
      referenceEnergy += double(reference.samples[i]) * reference.samples[i];
    }
    if (c.lossy)
      EXPECT_NEAR(std::sqrt(energy / referenceEnergy), 1.0, c.tolerance) << arguments;
    else
      EXPECT_LE(largest, c.tolerance) << arguments;
    EXPECT_FALSE(holdsTemporary()) << arguments;
    fs::remove(folder / c.output);
  }
}

// A file of doubles hands back every host sample it was given, those whose
// file-scale value is below the smallest normal float too (a quiet tail, an
// expander's start); a file of floats every sample the float holds exactly.
TEST_F(RunCommand, SamplesComeBackFromAFileAsTheyWent) {
  float const tiny = 1.0e-35f;  // below 2^-111: a subnormal float in the file's scale
  std::vector<float> const samples{tiny,
                                   -tiny,
                                   std::numeric_limits<float>::denorm_min(),
                                   std::numeric_limits<float>::min(),
                                   -0.0f,
                                   0.0f,
                                   12345.678f,
                                   -32768.0f,
                                   3.0e38f,
                                   std::numeric_limits<float>::infinity()};
  struct Case {
    char const *subtype;
    bool exact;  // every sample back, else only those a float in the file's scale holds
  };
  for (Case const c : {Case{"double", true}, Case{"float", false}}) {
    SCOPED_TRACE(c.subtype);
    fs::path const file = folder / "samples.wav";
    {
      AudioFileSink sink(file, "samples.wav", outputFormat(file.string(), "", c.subtype, 44100), 44100);
      sink.write(samples.data(), int(samples.size() / 2));
      sink.close();
    }
    AudioFileSource source(file.string());
    std::vector<float> back(samples.size());
    ASSERT_EQ(source.read(back.data(), int(back.size() / 2)), int(samples.size() / 2));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      float const inFile = samples[i] / 32768.0f;
      if (c.exact || samples[i] == 0.0f || std::fabs(inFile) >= std::numeric_limits<float>::min()) {
        EXPECT_EQ(std::memcmp(&back[i], &samples[i], sizeof(float)), 0) << samples[i] << " came back " << back[i];
      }
    }
  }
}

TEST_F(RunCommand, StandardStreamsAndLinksWrittenThrough) {
  writeWave(folder / "in.wav", tone(440.0, 44100, 3000), 44100);
  std::string const machine = "run 'Zandrik SoftClip' --set Drive=#40 ";
  ASSERT_EQ(runLimited(machine + "-i " + path("in.wav") + " -o " + path("ref.wav")).exitCode, 0);
  std::vector<float> const reference = load(folder / "ref.wav").samples;
  ASSERT_EQ(reference.size(), 6000u);

  Outcome const toStdout = runLimited(machine + "-i " + path("in.wav") + " -o -");
  ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out.substr(0, 4), "RIFF");
  EXPECT_FALSE(fs::exists(folder / "-"));
  std::ofstream(folder / "piped.wav", std::ios::binary) << toStdout.out;
  EXPECT_EQ(load(folder / "piped.wav").samples, reference);

  Outcome const fromStdin = runLimited(machine + "-i - -o " + path("read.wav") + " < " + path("in.wav"));
  ASSERT_EQ(fromStdin.exitCode, 0) << fromStdin.err;
  EXPECT_EQ(load(folder / "read.wav").samples, reference);

  fs::create_directory(folder / "target");
  fs::create_symlink("target/song.wav", folder / "link.wav");
  fs::create_symlink(folder / "target" / "new.wav", folder / "dangling.wav");
  for (char const *link : {"link.wav", "link.wav", "dangling.wav"}) {
    Outcome const through = runLimited(machine + "-i " + path("in.wav") + " -o " + path(link));
    ASSERT_EQ(through.exitCode, 0) << link << ": " << through.err;
    EXPECT_TRUE(fs::is_symlink(folder / link)) << link;
    EXPECT_EQ(load(folder / link).samples, reference) << link;
  }
  EXPECT_EQ(files(), (std::set<std::string>{"in.wav", "ref.wav", "piped.wav", "read.wav", "target", "link.wav",
                                            "dangling.wav"}));
  std::set<std::string> targets;
  for (auto const &entry : fs::directory_iterator(folder / "target")) targets.insert(entry.path().filename().string());
  EXPECT_EQ(targets, (std::set<std::string>{"song.wav", "new.wav"}));
}

// Likely mistakes are run, with a warning; a plain run prints one summary line.
TEST_F(RunCommand, WarningsAndSummary) {
  float const nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::vector<float> bad = tone(440.0, 44100, 1000);
  bad[10] = nan, bad[501] = inf, bad[1200] = -inf;
  writeWave(folder / "bad.wav", bad, 44100);
  writeWave(folder / "header.wav", {}, 44100);
  writeWave(folder / "in.wav", tone(440.0, 44100, 1000), 44100);
  writeWave(folder / "loud.wav", std::vector<float>(2000, 1.5f), 44100);
  struct Case {
    std::string arguments, says;
  };
  std::string const out = " -o " + path("out.wav");
  std::string const clipper = "run 'Zandrik SoftClip' -i ";
  Case const cases[] = {
      {clipper + path("header.wav") + out, "warning: '" + (folder / "header.wav").string() + "' holds no audio"},
      {clipper + path("bad.wav") + out,
       "warning: '" + (folder / "bad.wav").string() + "' holds 3 infinite or NaN samples"},
      {clipper + path("in.wav") + out + " --set 1:Drive=#3 --set 9:Drive=#4",
       "warning: --set '1:Drive=#3' was never delivered: the run ended after 1 ticks"},
      {clipper + path("in.wav") + out + " --tick-samples 300 --set 4:Drive=#3",
       "--set '4:Drive=#3' was never delivered"},
      {"run '" PROBE_MACHINE "' --no-align -i " + path("loud.wav") + " -o " + path("out.flac"),
       "warning: 2000 samples beyond full scale were clipped in"},
      {clipper + path("in.wav") + out, "'" + (folder / "out.wav").string() +
                                           "' (WAV (Microsoft), 32 bit float, 44100 Hz): 1000 frames in, 1000 out, "
                                           "0 frames of latency trimmed, tail 0 frames (0.00 s), peak "},
  };
  for (Case const &c : cases) {
    Outcome const done = runLimited(c.arguments);
    EXPECT_EQ(done.exitCode, 0) << c.arguments << ": " << done.err;
    EXPECT_NE(done.err.find(c.says), std::string::npos) << c.arguments << ": " << done.err;
    EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\r'), 0) << "no progress line in a pipe";
  }
  EXPECT_EQ(
      runLimited(clipper + path("in.wav") + out + " --set 1:Drive=#3 --quiet").err.find("machine-host: warning: --set"),
      0u);
  EXPECT_EQ(runLimited(clipper + path("in.wav") + out + " -q").err.find("machine-host"), std::string::npos)
      << "nothing but warnings with -q";
  // Integer samples beyond full scale are clipped, not wrapped around.
  for (float v : load(folder / "out.flac").samples) ASSERT_GT(v, 0.99f);
  Outcome const nine = runLimited(clipper + path("in.wav") + out + " --tick-samples 300 --set 3:Drive=#3");
  EXPECT_EQ(nine.err.find("never delivered"), std::string::npos) << "tick 3 starts at frame 900: " << nine.err;
}

// Deterministic noise at half full scale on both channels (not the same on
// each), then `silent` frames of silence.
std::vector<float> noise(int frames, int silent = 0) {
  std::vector<float> samples;
  uint32_t state = 12345;
  for (int n = 0; n < 2 * frames; ++n) {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits minus 2^23 lie between -2^23 and 2^23 - 1; divided by 2^24 this is -0.5 up
    // to just under 0.5. A float holds 24 bits, so nothing is rounded.
    samples.push_back(float(int(state >> 8) - (1 << 23)) / float(1 << 24));
  }
  samples.resize(samples.size() + 2 * std::size_t(silent), 0.0f);
  return samples;
}

// The number before `after` in `text`, or -1.
long long numberBefore(std::string const &text, std::string const &after) {
  std::size_t const at = text.find(after);
  if (at == std::string::npos) return -1;
  // Walks back over the digits before the match: in '5000 frames in, 4980 out, ' the text ' out, '
  // gives 4980. Only the first occurrence is looked at, and one without a digit before it gives
  // -1.
  std::size_t start = at;
  while (start > 0 && std::isdigit((unsigned char)text[start - 1])) --start;
  return start < at ? std::stoll(text.substr(start, at - start)) : -1;
}

// With --align the output starts with the input's first sample: at settings
// that pass the sound unchanged (every band at 0 dB; the freezer live at unity)
// it equals the input within float rounding, sample for sample, and holds all
// of it. Its length is the input's plus the tail the machine reports after its
// delay, at most --tail; what is there beyond the input is silence within the
// same rounding. The freezer's inputs end in silence longer than its frame, as
// the freezer keeps no sound after its input.
TEST_F(RunCommand, AlignedOutputLinesUpWithTheInput) {
  struct Case {
    std::string machine, extra, runOnly;
    int rate, silentEnd;
    bool noTail;  // --tail 0: the output is exactly the input's length
  };
  Case const cases[] = {
      {"'Zandrik ParamEQLin'", "", "", 44100, 0, false},
      {"'Zandrik ParamEQLin'", "--attr 'Filter Length (ms)=5'", "--block 7", 48000, 0, false},
      {"'Zandrik ParamEQLin'", "--attr 'Filter Length (ms)=200' --tick-samples 999", "", 22050, 0, true},
      {"'Zandrik ParamEQLin'", "--tracks 16", "--tail 0.01", 96000, 0, false},
      {"'Zandrik Freezer'", "", "", 44100, 2000, false},
      {"'Zandrik Freezer'", "--set FrameLen=#0 --tick-samples 500", "--block 33", 96000, 1000, false},
      {"'Zandrik Freezer'", "--set FrameLen=#254", "", 22050, 6000, true},
  };
  int const frames = 30000;
  for (Case const &c : cases) {
    std::string const settings = c.machine + " " + c.extra + " --rate " + std::to_string(c.rate);
    SCOPED_TRACE(settings);
    std::vector<float> const input = noise(frames, c.silentEnd);
    writeWave(folder / "in.wav", input, c.rate);
    Outcome const info = runLimited("info --json " + settings);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    long long const latency = numberBefore(info.out, "\n}");
    ASSERT_GT(latency, 100) << info.out;
    Outcome const done = runLimited("run " + settings + " " + c.runOnly + " --align -i " + path("in.wav") + " -o " +
                                    path("out.wav") + (c.noTail ? " --tail 0" : ""));
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(numberBefore(done.err, " frames of latency trimmed"), latency) << done.err;
    Audio const out = load(folder / "out.wav");
    std::size_t const inputFrames = input.size() / 2;
    ASSERT_GE(out.frames(), inputFrames);
    if (c.noTail) {
      EXPECT_EQ(out.frames(), inputFrames);
    }
    EXPECT_EQ(numberBefore(done.err, " out, "), (long long)out.frames()) << done.err;
    EXPECT_EQ(numberBefore(done.err, " frames (") + (long long)inputFrames, (long long)out.frames())
        << "the tail is what lies beyond the input: " << done.err;
    double largest = 0.0, beyond = 0.0;
    for (std::size_t i = 0; i < input.size(); ++i)
      largest = std::max(largest, double(std::fabs(out.samples[i] - input[i])));
    for (std::size_t i = input.size(); i < out.samples.size(); ++i)
      beyond = std::max(beyond, double(std::fabs(out.samples[i])));
    EXPECT_LT(largest, 2e-6) << "in line with the input";
    EXPECT_LT(beyond, 2e-6) << "silence after it";
  }
}

// By default output frame n answers input frame n and the output has the
// input's length: an impulse at frame k comes out at k, the last input frame's
// too (the delay is played out). With --no-align it comes out as late as the
// delay (ParamEQLin 1358 frames, the Freezer one frame of 1584 at 44100 Hz, a
// chain the sum) on a longer timeline. At defaults both pass the sound at unity.
TEST_F(RunCommand, TheOutputLinesUpWithTheInputByDefault) {
  int const frames = 20000;
  std::vector<int> const impulses{3000, frames - 1};
  std::vector<float> input(2 * frames, 0.0f);
  for (int k : impulses) input[2 * k] = input[2 * k + 1] = 0.5f;
  writeWave(folder / "in.wav", input, 44100);
  struct Case {
    std::string machines, extra;
    int latency;
    bool aligned;
  };
  Case const cases[] = {
      {"ParamEQLin", "", 1358, true},
      {"Freezer", "", 1584, true},
      {"ParamEQLin -- Freezer", "", 1358 + 1584, true},
      {"ParamEQLin", "--align", 1358, true},
      {"Freezer --block 33", "", 1584, true},
      {"ParamEQLin", "--no-align", 1358, false},
      {"Freezer", "--no-align", 1584, false},
      {"ParamEQLin -- Freezer", "--no-align", 1358 + 1584, false},
  };
  for (Case const &c : cases) {
    std::string const arguments =
        "run -i " + path("in.wav") + " -o " + path("out.wav") + " " + c.machines + " " + c.extra;
    SCOPED_TRACE(arguments);
    Outcome const done = runLimited(arguments);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    Audio const out = load(folder / "out.wav");
    int const delay = c.aligned ? 0 : c.latency;
    if (c.aligned) {
      EXPECT_EQ(out.frames(), std::size_t(frames));
      EXPECT_NE(done.err.find("20000 frames in, 20000 out, " + std::to_string(c.latency) +
                              " frames of latency trimmed, tail 0 frames"),
                std::string::npos)
          << done.err;
    } else {
      EXPECT_NE(done.err.find("20000 frames in, "), std::string::npos) << done.err;
      EXPECT_EQ(done.err.find("latency trimmed"), std::string::npos) << done.err;
    }
    ASSERT_GE(out.frames(), std::size_t(frames + delay));
    std::size_t loudest = 0;
    for (std::size_t i = 0; i < out.samples.size(); ++i) {
      bool const impulse = std::find(impulses.begin(), impulses.end(), int(i / 2) - delay) != impulses.end();
      if (impulse)
        EXPECT_NEAR(out.samples[i], 0.5f, 1e-5f) << "frame " << i / 2;
      else if (std::fabs(out.samples[i]) > std::fabs(out.samples[loudest]))
        loudest = i;
    }
    EXPECT_LT(std::fabs(out.samples[loudest]), 1e-5f) << "elsewhere, loudest at frame " << loudest / 2;
  }
}

// --tail adds the ring-out after the input's length, none by default: at most
// SECONDS (a tail cut there is faded and named), or with auto until the
// machine reports silence. ParamEQ plays 0.25 s after its input, 11025 frames
// taken in whole blocks of 256: 11264. ParamEQLin plays P * N = 4608 frames
// after its input, the first 1358 of them lined up with the input's end. With
// ticks of 2560 frames on an input of 20480, the blocks after the input's end
// start at multiples of 256 frames from it (and where the delay ends), so
// these counts fall on block boundaries.
TEST_F(RunCommand, TailSecondsAndAuto) {
  int const frames = 20480;
  writeWave(folder / "in.wav", noise(frames), 44100);
  struct Case {
    std::string machine, extra;
    int tail;
    bool cut;
  };
  Case const cases[] = {
      {"ParamEQ", "", 0, false},
      {"ParamEQ", "--tail 0.1", 4410, true},
      {"ParamEQ", "--tail 1", 11264, false},
      {"ParamEQ", "--tail auto", 11264, false},
      {"ParamEQ", "--no-align", 11264, false},
      {"ParamEQ", "--no-align --tail 0", 0, false},
      {"ParamEQ", "--no-align --tail auto", 11264, false},
      {"ParamEQLin", "", 0, false},
      {"ParamEQLin", "--tail auto", 4608 - 1358, false},
      {"ParamEQLin", "--tail 0.01", 441, true},
      {"ParamEQLin", "--no-align --tail auto", 4608, false},
      {"ParamEQLin -- ParamEQ", "--tail auto", 4608 - 1358 + 11264, false},
  };
  for (Case const &c : cases) {
    std::string const arguments =
        "run -i " + path("in.wav") + " -o " + path("out.wav") + " --tick-samples 2560 " + c.machine + " " + c.extra;
    SCOPED_TRACE(arguments);
    Outcome const done = runLimited(arguments);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(load(folder / "out.wav").frames(), std::size_t(frames + c.tail));
    EXPECT_NE(done.err.find("tail " + std::to_string(c.tail) + " frames"), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find("warning: the tail was cut") != std::string::npos, c.cut) << done.err;
  }
}

// The probe passes its input through undelayed while reporting a latency, and
// keeps no tail: aligned, its output is the input from the reported frame on,
// bit for bit, then that many frames of silence; the same on standard output.
TEST_F(RunCommand, AlignmentTrimsTheReportedLatencyExactly) {
  std::vector<float> const input = noise(5000);
  writeWave(folder / "in.wav", input, 44100);
  struct Case {
    std::string extra;
    int latency;  // Scale · 1000 + tracks · 100 + Delay + rate / 1000
  };
  Case const cases[] = {{"", 1000 + 200 + 44},
                        {"--attr Scale=0 --block 5 --tick-samples 77", 200 + 44},
                        {"--attr Scale=2 --set Delay=#900 --tracks 8", 2000 + 800 + 900 + 44}};
  for (Case const &c : cases) {
    SCOPED_TRACE(c.extra);
    std::string const run = "run '" PROBE_MACHINE "' --align " + c.extra + " -i " + path("in.wav");
    Outcome const done = runLimited(run + " -o " + path("out.wav"));
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_NE(done.err.find("5000 frames in, 5000 out, " + std::to_string(c.latency) +
                            " frames of latency trimmed, tail 0 frames"),
              std::string::npos)
        << done.err;
    std::vector<float> expected(input.begin() + 2 * c.latency, input.end());
    expected.resize(input.size(), 0.0f);
    EXPECT_EQ(firstMismatch(load(folder / "out.wav").samples, expected), -1);
    Outcome const piped = runLimited(run + " -o -");
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    std::ofstream(folder / "piped.wav", std::ios::binary) << piped.out;
    EXPECT_EQ(firstMismatch(load(folder / "piped.wav").samples, expected), -1);
  }
  // A latency that changes later is reported; the output keeps the first.
  Outcome const changed = runLimited("run '" PROBE_MACHINE "' --align --tick-samples 1000 --set 3:Delay=#50 -i " +
                                     path("in.wav") + " -o " + path("out.wav"));
  ASSERT_EQ(changed.exitCode, 0) << changed.err;
  EXPECT_NE(changed.err.find("warning: Host Probe's latency changed from 1244 to 1294 frames at tick 3; the output "
                             "is aligned to the first tick's 1244"),
            std::string::npos)
      << changed.err;
}

// A multi-input machine keyed from a file: aligned (it reports no latency),
// the output is the one on the raw timeline.
TEST_F(RunCommand, AlignmentWithASideChainKey) {
  writeWave(folder / "in.wav", tone(440.0, 44100, 20000, 0.9), 44100);
  writeWave(folder / "key.wav", noise(15000), 44100);
  std::string const run = "run 'Zandrik Compressor' --set Ratio=#254 --set Threshold=#100 -i " + path("in.wav") +
                          " --key " + path("key.wav");
  Outcome const aligned = runLimited(run + " -o " + path("aligned.wav"));
  ASSERT_EQ(aligned.exitCode, 0) << aligned.err;
  EXPECT_NE(aligned.err.find("20000 frames in, 20000 out, 0 frames of latency trimmed"), std::string::npos)
      << aligned.err;
  ASSERT_EQ(runLimited(run + " --no-align -o " + path("plain.wav")).exitCode, 0);
  std::vector<float> const plain = load(folder / "plain.wav").samples;
  ASSERT_EQ(plain.size(), 40000u);
  EXPECT_EQ(firstMismatch(load(folder / "aligned.wav").samples, plain), -1);
}

TEST_F(RunCommand, BadInputIsRefusedWithoutOutputOrHang) {
  // Rates of 7, 100 and 2000000 lie outside the 1000 to 768000 a machine runs at. With its --bpm
  // and --tpb the second would also have ticks shorter than a frame, yet the message has to name
  // the rate.
  writeWave(folder / "slow.wav", tone(1.0, 7, 20), 7);
  writeWave(folder / "hundred.wav", tone(10.0, 100, 200), 100);
  writeWave(folder / "fast.wav", tone(1000.0, 2000000, 2000), 2000000);
  std::ofstream(folder / "empty.wav");
  std::ofstream(folder / "text.txt") << "words";
  fs::create_directory(folder / "sub");
  struct Case {
    std::string arguments, says;
  };
  std::string const clipper = "run 'Zandrik SoftClip' -o OUT ";
  auto const file = [&](char const *name) { return "'" + (folder / name).string() + "'"; };
  Case const cases[] = {
      {clipper + "-i " + path("slow.wav"),
       file("slow.wav") + " has 7 samples per second; machines run at 1000 to 768000 (--rate converts)"},
      {clipper + "-i " + path("hundred.wav") + " --bpm 500 --tpb 32",
       file("hundred.wav") + " has 100 samples per second; machines run at 1000 to 768000 (--rate converts)"},
      {clipper + "-i " + path("fast.wav"),
       file("fast.wav") + " has 2000000 samples per second; machines run at 1000 to 768000 (--rate converts)"},
      {clipper + "-i " + path("empty.wav"), "cannot read " + file("empty.wav") + ": the file is empty"},
      {clipper + "-i " + path("sub"), "cannot read " + file("sub") + ": it is a folder"},
      {clipper + "-i " + path("text.txt"), "cannot read " + file("text.txt") + ": Format not recognised"},
      {clipper + "--tail nan", "--tail: 'nan' is not a number of seconds"},
      {clipper + "--tail inf", "--tail: 'inf' is not a number of seconds"},
      {clipper + "--tail -1", "--tail: '-1' is not within 0 to 3600 seconds"},
      {clipper + "--tail 2s", "--tail: '2s' is not a number of seconds"},
      {clipper + "--block 257", "--block: '257' is not within 1 to 256"},
      {clipper + "--block 1.5", "--block: '1.5' is not a whole number"},
      {"run 'Zandrik SoftClip' -o " + path("out.xyz"),
       "unknown output format 'xyz' (of " + file("out.xyz") + "); known: aif, aifc, aiff,"},
      {"run 'Zandrik SoftClip' -o " + path("noname"),
       file("noname") + " has no extension to choose its format by; --format names one of aif,"},
      {clipper + "--format bogus", "unknown output format 'bogus'; known: aif,"},
      {clipper + "--subtype pcm12", "unknown --subtype 'pcm12'; known: float, double,"},
      {"run 'Zandrik SoftClip' -o " + path("out.flac") + " --subtype float",
       "FLAC (Free Lossless Audio Codec) does not take --subtype 'float' at 44100 samples per second"},
      {"run 'Zandrik SoftClip' -o " + path("text.txt/out.wav"),
       "cannot write " + file("text.txt/out.wav") + ": Not a directory"},
      {"run 'Zandrik SoftClip' -o " + path("sub"), "cannot write " + file("sub") + ": it is a folder"},
      {"run 'Zandrik Compressor' -o OUT -i - --key - < " + path("text.txt"),
       "standard input can feed -i or --key, not both"},
      {"run 'Zandrik SoftClip' -o - -i " + path("text.txt"),
       "cannot read " + file("text.txt") + ": Format not recognised"},
  };
  // Taken after the inputs are made and before the first run, so each case is compared with the
  // same state: no output and no partial file.
  std::set<std::string> const before = files();
  for (Case const &c : cases) {
    std::string arguments = c.arguments;
    // Puts the real path in place of OUT. The search tells capitals from small letters, so the
    // out.wav it puts in is not taken for another OUT.
    for (std::size_t at; (at = arguments.find("OUT")) != std::string::npos;) arguments.replace(at, 3, path("out.wav"));
    Outcome const refused = runLimited(arguments);
    EXPECT_NE(refused.exitCode, 0) << c.arguments;
    // 124 comes from timeout, so a hang fails here although it is also a nonzero exit.
    EXPECT_NE(refused.exitCode, 124) << c.arguments << ": timed out";
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << c.arguments << ": " << refused.err;
    EXPECT_EQ(refused.out, "") << c.arguments;
    EXPECT_EQ(files(), before) << c.arguments;
    EXPECT_TRUE(fs::is_empty(folder / "sub")) << c.arguments;
  }
}

}  // namespace
