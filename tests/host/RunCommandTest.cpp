// machine-host run: streamed renders, rate conversion, output formats, tails,
// warnings and refusals. Every command runs under a time limit, so a hang fails.
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>

#include "AudioFiles.h"
#include "CommandLine.h"
#include "TestHost.h"

namespace fs = std::filesystem;

namespace {

class RunCommand : public MachineHostTest {
 protected:
  // machine-host with `arguments` (a shell word list, redirections allowed),
  // stopped after a minute.
  Outcome runLimited(std::string const &arguments) {
    std::string const command = std::string("timeout 60 '") + MACHINE_HOST + "' " + arguments + " >'" +
                                (folder / "stdout").string() + "' 2>'" + (folder / "stderr").string() + "'";
    int const status = std::system(command.c_str());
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
  if (!file) return audio;
  EXPECT_EQ(info.channels, 2) << path;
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
  std::size_t const from = audio.frames() / 10, to = audio.frames() - audio.frames() / 10;
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (std::size_t i = from; i + 1 < to; ++i) {
    double const a = audio.samples[2 * i], b = audio.samples[2 * i + 2];
    if (a < 0.0 && b >= 0.0) {
      double const at = double(i) + a / (a - b);
      if (first < 0.0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * audio.rate / (last - first) : 0.0;
}

// The resonant band-pass that rings for most of a second after a loud sine.
char const *const ringing = "--set Freq=30000 --set Q=120 --set 'Filter Type=1'";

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
  for (int n = 0; n < 20000; ++n) s.samples.insert(s.samples.end(), 2, float(int(12000.0 * std::sin(0.0704 * n))));
  return s;
}

std::vector<float> inFileScale(StereoSignal const &signal) {
  std::vector<float> samples(signal.samples);
  for (float &v : samples) v /= 32768.0f;
  return samples;
}

TEST_F(RunCommand, StreamingFromAFileEqualsTheRenderInMemory) {
  StereoSignal const input = loudSine();
  writeWave(folder / "in.wav", inFileScale(input), 44100);
  struct Case {
    int chunk, block;
    double tail, fade;
  };
  Case const cases[] = {{1, 256, 0.1, 0.01},  {100, 256, 0.1, 0.01},   {256, 100, 2.0, 0.01},
                        {4096, 1, 0.05, 0.0}, {65536, 256, 0.1, 0.01}, {19999, 64, 0.0, 0.01}};
  for (Case const &c : cases) {
    RunSettings settings = ringingSettings(c.tail, c.fade);
    settings.blockFrames = c.block;
    StereoSignal const whole = render(deliverable("Zandrik Filter"), settings, input);
    HostedMachine host(deliverable("Zandrik Filter"), settings.master);
    setUp(host, settings);
    AudioFileSource file((folder / "in.wav").string(), c.chunk);
    StereoSignal streamed;
    SignalSink sink(streamed);
    PlayReport const report = stream(host, settings, file, sink);
    EXPECT_EQ(report.inputFrames, 20000) << c.chunk;
    EXPECT_EQ(report.outputFrames, streamed.frames()) << c.chunk;
    ASSERT_EQ(streamed.frames(), whole.frames()) << c.chunk;
    EXPECT_EQ(firstMismatch(streamed.samples, whole.samples), -1) << c.chunk << " " << c.block;
  }
}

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
  for (Case const c : {Case{0.1, true}, Case{0.5, true}, Case{5.0, false}}) {
    std::string const arguments = "run 'Zandrik Filter' -i " + path("in.wav") + " -o " + path("out.wav") + " " +
                                  ringing + " --tail " + std::to_string(c.tail);
    Outcome const done = runLimited(arguments);
    ASSERT_EQ(done.exitCode, 0) << arguments << ": " << done.err;
    std::vector<float> const unfaded =
        inFileScale(render(deliverable("Zandrik Filter"), ringingSettings(c.tail, 0.0), input));
    Audio const out = load(folder / "out.wav");
    ASSERT_EQ(out.samples.size(), unfaded.size()) << arguments;
    std::size_t const fade = c.cut ? 2 * 441 : 0, kept = unfaded.size() - fade;
    EXPECT_EQ(firstMismatch(std::vector<float>(out.samples.begin(), out.samples.begin() + std::ptrdiff_t(kept)),
                            std::vector<float>(unfaded.begin(), unfaded.begin() + std::ptrdiff_t(kept))),
              -1)
        << arguments;
    EXPECT_EQ(done.err.find("the tail was cut") != std::string::npos, c.cut) << arguments << ": " << done.err;
    if (!c.cut) continue;
    double peak = 0.0;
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
  std::string const compressor = "run 'Zandrik Compressor' --set Ratio=254 --set Threshold=100 -i " + path("in.wav");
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
  std::string const common = "run 'Zandrik SoftClip' -i " + path("in.wav") + " --set Drive=40 -o ";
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
    EXPECT_FALSE(fs::exists(folder / (std::string(c.output) + ".partial"))) << arguments;
    fs::remove(folder / c.output);
  }
}

TEST_F(RunCommand, StandardStreamsAndLinksWrittenThrough) {
  writeWave(folder / "in.wav", tone(440.0, 44100, 3000), 44100);
  std::string const machine = "run 'Zandrik SoftClip' --set Drive=40 ";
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
      {clipper + path("in.wav") + out + " --set 1:Drive=3 --set 9:Drive=4",
       "warning: --set '1:Drive=3' was never delivered: the run ended after 1 ticks"},
      {clipper + path("in.wav") + out + " --tick-samples 300 --set 4:Drive=3", "--set '4:Drive=3' was never delivered"},
      {"run '" PROBE_MACHINE "' -i " + path("loud.wav") + " -o " + path("out.flac"),
       "warning: 2000 samples beyond full scale were clipped in"},
      {clipper + path("in.wav") + out, "'" + (folder / "out.wav").string() +
                                           "' (WAV (Microsoft), 32 bit float, 44100 Hz): 1000 frames in, 1000 out, "
                                           "tail 0 frames (0.00 s), peak "},
  };
  for (Case const &c : cases) {
    Outcome const done = runLimited(c.arguments);
    EXPECT_EQ(done.exitCode, 0) << c.arguments << ": " << done.err;
    EXPECT_NE(done.err.find(c.says), std::string::npos) << c.arguments << ": " << done.err;
    EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\r'), 0) << "no progress line in a pipe";
  }
  EXPECT_EQ(
      runLimited(clipper + path("in.wav") + out + " --set 1:Drive=3 --quiet").err.find("machine-host: warning: --set"),
      0u);
  EXPECT_EQ(runLimited(clipper + path("in.wav") + out + " -q").err.find("machine-host"), std::string::npos)
      << "nothing but warnings with -q";
  // Integer samples beyond full scale are clipped, not wrapped around.
  for (float v : load(folder / "out.flac").samples) ASSERT_GT(v, 0.99f);
  Outcome const nine = runLimited(clipper + path("in.wav") + out + " --tick-samples 300 --set 3:Drive=3");
  EXPECT_EQ(nine.err.find("never delivered"), std::string::npos) << "tick 3 starts at frame 900: " << nine.err;
}

TEST_F(RunCommand, BadInputIsRefusedWithoutOutputOrHang) {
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
  Case const cases[] = {
      {clipper + "-i " + path("slow.wav"),
       "'" + (folder / "slow.wav").string() + "' has 7 samples per second; machines run at 1000 to 768000"},
      {clipper + "-i " + path("hundred.wav") + " --bpm 500 --tpb 32", "has 100 samples per second"},
      {clipper + "-i " + path("fast.wav"), "has 2000000 samples per second; machines run at 1000 to 768000"},
      {clipper + "-i " + path("empty.wav"), "cannot read '" + (folder / "empty.wav").string() + "': the file is empty"},
      {clipper + "-i " + path("sub"), "it is a folder"},
      {clipper + "-i " + path("text.txt"), "cannot read"},
      {clipper + "--tail nan", "--tail: not a number of seconds"},
      {clipper + "--tail inf", "--tail: not a number of seconds"},
      {clipper + "--tail -1", "--tail"},
      {clipper + "--block 257", "--block"},
      {"run 'Zandrik SoftClip' -o " + path("out.xyz"), "unknown output format 'xyz'"},
      {"run 'Zandrik SoftClip' -o " + path("noname"), "has no extension to choose its format by"},
      {clipper + "--format bogus", "unknown output format 'bogus'"},
      {clipper + "--subtype pcm12", "unknown --subtype 'pcm12'"},
      {"run 'Zandrik SoftClip' -o " + path("out.flac") + " --subtype float", "does not take --subtype 'float'"},
      {"run 'Zandrik SoftClip' -o " + path("text.txt/out.wav"), "': Not a directory"},
      {"run 'Zandrik SoftClip' -o " + path("sub"), "it is a folder"},
      {"run 'Zandrik Compressor' -o OUT -i - --key - < " + path("text.txt"), "not both"},
      {"run 'Zandrik SoftClip' -o - -i " + path("text.txt"), "cannot read"},
  };
  std::set<std::string> const before = files();
  for (Case const &c : cases) {
    std::string arguments = c.arguments;
    for (std::size_t at; (at = arguments.find("OUT")) != std::string::npos;) arguments.replace(at, 3, path("out.wav"));
    Outcome const refused = runLimited(arguments);
    EXPECT_NE(refused.exitCode, 0) << c.arguments;
    EXPECT_NE(refused.exitCode, 124) << c.arguments << ": timed out";
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << c.arguments << ": " << refused.err;
    EXPECT_EQ(refused.out, "") << c.arguments;
    EXPECT_EQ(files(), before) << c.arguments;
    EXPECT_TRUE(fs::is_empty(folder / "sub")) << c.arguments;
  }
}

}  // namespace
