// machine-host run and the files it must not harm: outputs that are inputs,
// temporary files, special files, signals, closed pipes, RF64 and bounded reads.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <thread>

#include "CommandLine.h"
#include "SafeOutput.h"
#include "Session.h"

namespace fs = std::filesystem;

namespace {

// The signals that end a run as a user (or a closed terminal, a closed pipe, a
// file size limit) sends them.
constexpr int endingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ};

class SafeFiles : public MachineHostTest {
 protected:
  // Every file of the folder (links as links) and what it holds.
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> held;
    for (auto const &entry : fs::directory_iterator(folder)) {
      std::string const name = entry.path().filename().string();
      if (name == "stdout" || name == "stderr") continue;
      held[name] = entry.is_symlink()            ? "link to " + fs::read_symlink(entry.path()).string()
                   : entry.is_regular_file()     ? slurp(entry.path())
                   : fs::is_fifo(entry.status()) ? "fifo"
                                                 : "other";
    }
    return held;
  }
  void writeTone(char const *name, int frames, int rate = 44100) {
    std::vector<float> samples;
    for (int n = 0; n < frames; ++n) samples.insert(samples.end(), 2, 0.25f * float((n % 100) - 50) / 50.0f);
    writeWave(folder / name, samples, rate);
  }
  // machine-host started directly, its signals at their default actions and no
  // core dumped, with `environment` ("NAME=VALUE") added to the test's own.
  pid_t start(std::vector<std::string> arguments, std::vector<std::string> environment = {}) const {
    arguments.insert(arguments.begin(), MACHINE_HOST);
    for (char **e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char *> argv, envp;
    for (std::string &a : arguments) argv.push_back(a.data());
    for (std::string &e : environment) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t const pid = fork();
    if (pid == 0) {
      int const null = ::open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      struct rlimit const noCore{};
      setrlimit(RLIMIT_CORE, &noCore);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int signal : endingSignals) std::signal(signal, SIG_DFL);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }
  // The status of a process started by start().
  static int ended(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  // What a run that failed to remove them left, so that each case stands alone.
  void removeTemporaries() const {
    std::vector<fs::path> left;
    for (auto const &entry : fs::recursive_directory_iterator(folder))
      if (entry.path().extension() == ".partial" || entry.path().parent_path() == folder / "tmp")
        left.push_back(entry.path());
    for (fs::path const &file : left) fs::remove(file);
  }
};

std::string const clipper = "run 'Zandrik SoftClip' -q ";

TEST_F(SafeFiles, OutputsThatAreInputsOrUnreadableAreRefusedAndNothingChanges) {
  writeTone("in.wav", 2000);
  writeTone("slow.wav", 2000, 1000);
  std::ofstream(folder / "state.bin") << "saved";
  std::ofstream(folder / "huge.bin") << std::string(maxStateBytes + 1, 'x');
  fs::create_symlink("in.wav", folder / "link.wav");
  fs::create_hard_link(folder / "in.wav", folder / "hard.wav");
  fs::create_directory(folder / "sub");
  fs::create_symlink("../in.wav", folder / "sub" / "up.wav");
  struct Case {
    std::string arguments, says;
  };
  std::string const in = "-i " + path("in.wav");
  auto const file = [&](char const *name) { return "'" + (folder / name).string() + "'"; };
  std::string const overwritten = "; it would be overwritten";
  Case const cases[] = {
      {in + " -o " + path("in.wav"), file("in.wav") + " is the same file as the input " + file("in.wav") + overwritten},
      {in + " -o " + path("link.wav"), file("link.wav") + " is the same file as the input " + file("in.wav")},
      {in + " -o " + path("hard.wav"), file("hard.wav") + " is the same file as the input " + file("in.wav")},
      {in + " -o " + path("sub/up.wav"), " is the same file as the input " + file("in.wav")},
      {in + " -o " + path("out.wav") + " --state-out " + path("link.wav"),
       file("link.wav") + " is the same file as the input " + file("in.wav")},
      {"-o " + path("state.bin") + " --format wav --state-in " + path("state.bin"),
       file("state.bin") + " is the same file as the input " + file("state.bin")},
      {"-o " + path("out.wav") + " --state-out " + path("out.wav"), file("out.wav") + " is given for two outputs"},
      {"-o " + path("out.wav") + " --state-out " + path("sub/../out.wav"), " is given for two outputs"},
      {"-o ''", "the output file name is empty"},
      {"-o " + path("out.wav") + " --state-in " + path("huge.bin"),
       file("huge.bin") + " is larger than the 1048576 bytes a machine's saved data can be"},
      {"-o " + path("out.wav") + " --state-in /dev/zero",
       "'/dev/zero' is larger than the 1048576 bytes a machine's saved data can be"},
      {"-i " + path("slow.wav") + " --rate 256001 -o " + path("out.wav"),
       "cannot convert 1000 to 256001 samples per second: conversions go from 1/256 to 256 times the rate"},
  };
  auto const before = contents();
  for (Case const &c : cases) {
    Outcome const refused = run(clipper + c.arguments);
    EXPECT_NE(refused.exitCode, 0) << c.arguments;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << c.arguments << ": " << refused.err;
    EXPECT_EQ(contents(), before) << c.arguments;
    EXPECT_EQ(fs::read_symlink(folder / "sub" / "up.wav"), "../in.wav");
  }
  Outcome const compressor =
      run("run 'Zandrik Compressor' -q " + in + " --key " + path("in.wav") + " -o " + path("hard.wav"));
  EXPECT_NE(compressor.exitCode, 0);
  EXPECT_NE(compressor.err.find("is the same file as the input"), std::string::npos) << compressor.err;
  EXPECT_EQ(contents(), before);
  // The bound itself is accepted: one conversion at exactly 256 times the rate.
  Outcome const widest = run(clipper + "-i " + path("slow.wav") + " --rate 256000 -o " + path("wide.wav"));
  EXPECT_EQ(widest.exitCode, 0) << widest.err;
}

TEST_F(SafeFiles, AUsersPartialFilesAreNeverTouched) {
  writeTone("take.wav.partial", 2000);
  writeTone("plain.wav", 2000);
  writeTone("keep.wav.partial", 1000);
  std::string const take = slurp(folder / "take.wav.partial"), keep = slurp(folder / "keep.wav.partial");
  Outcome const converted = run(clipper + "-i " + path("take.wav.partial") + " -o " + path("take.wav"));
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  ASSERT_EQ(run(clipper + "-i " + path("plain.wav") + " -o " + path("ref.wav")).exitCode, 0);
  // The samples: a WAV's PEAK chunk holds the time it was written.
  EXPECT_EQ(readWave(folder / "take.wav"), readWave(folder / "ref.wav"));
  Outcome const failed = run(clipper + "-i " + path("take.wav") + " -o " + path("keep.wav") + " --format bogus");
  EXPECT_NE(failed.exitCode, 0);
  auto const held = contents();
  EXPECT_EQ(held.size(), 5u);
  EXPECT_EQ(held.at("take.wav.partial"), take);
  EXPECT_EQ(held.at("keep.wav.partial"), keep);
  EXPECT_FALSE(fs::exists(folder / "keep.wav"));
}

// Each signal while the run writes a file, or standard output (spooled in the
// temporary folder), and saved data: every temporary file removed, the old saved
// data kept, and the signal's own status.
TEST_F(SafeFiles, SignalsEndingARunLeaveNoTemporaryFile) {
  // The input is a FIFO held open after a second of audio, so the run waits for more.
  fs::path const fifo = folder / "live.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  writeTone("second.wav", 44100);
  std::string const audio = slurp(folder / "second.wav");
  fs::path const spools = folder / "tmp";
  fs::create_directory(spools);
  std::ofstream(folder / "state.bin") << "OLD";
  for (int signal : endingSignals)
    for (std::string const &output : {(folder / "out.wav").string(), std::string("-")}) {
      SCOPED_TRACE(strsignal(signal) + (" to -o " + output));
      removeTemporaries();
      pid_t const host = start({"run", "Zandrik SoftClip", "-q", "-i", fifo.string(), "-o", output, "--state-out",
                                (folder / "state.bin").string()},
                               {"TMPDIR=" + spools.string()});
      int const writer = ::open(fifo.c_str(), O_WRONLY);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(::write(writer, audio.data(), audio.size()), ssize_t(audio.size()));
      for (int wait = 0; wait < 100 && !holdsTemporary(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(holdsTemporary()) << "the run writes a temporary file meanwhile";
      EXPECT_EQ(fs::is_empty(spools), output != "-") << "standard output is spooled meanwhile";
      kill(host, signal);
      int const status = ended(host);
      ::close(writer);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
      EXPECT_FALSE(holdsTemporary());
      EXPECT_TRUE(fs::is_empty(spools));
      EXPECT_FALSE(fs::exists(folder / "out.wav"));
      EXPECT_EQ(slurp(folder / "state.bin"), "OLD");
    }
}

// A signal that comes between the renames of a run's outputs: the renames are
// finished first (all outputs replaced, none left as the old), then the signal
// ends the run with its own status.
TEST_F(SafeFiles, ASignalBetweenTheRenamesWaitsUntilEveryOutputIsInPlace) {
  writeTone("in.wav", 2000);
  char const *asan = std::getenv("ASAN_OPTIONS");
  // The sanitizers' runtime must otherwise be the first library loaded.
  std::string const sanitizer = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  for (int signal : endingSignals) {
    SCOPED_TRACE(strsignal(signal));
    removeTemporaries();
    std::ofstream(folder / "out.wav") << "OLD";
    std::ofstream(folder / "state.bin") << "OLD";
    pid_t const host = start(
        {"run", "Zandrik SoftClip", "-q", "-i", (folder / "in.wav").string(), "-o", (folder / "out.wav").string(),
         "--state-out", (folder / "state.bin").string()},
        {std::string("LD_PRELOAD=") + SIGNAL_AFTER_RENAME, "SIGNAL_AFTER_RENAME=" + std::to_string(signal), sanitizer});
    int const status = ended(host);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(slurp(folder / "out.wav").substr(0, 4), "RIFF");
    EXPECT_NE(slurp(folder / "state.bin"), "OLD");
    EXPECT_FALSE(holdsTemporary());
  }
}

// A chain of 20 machines, each saving its data: 21 temporary files, every one
// removed when the run is ended, and none of the outputs made.
TEST_F(SafeFiles, ASignalRemovesEveryTemporaryFileOfALongChain) {
  fs::path const fifo = folder / "live.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  writeTone("second.wav", 44100);
  std::string const audio = slurp(folder / "second.wav");
  std::vector<std::string> arguments = {"run", "-q", "-i", fifo.string(), "-o", (folder / "out.wav").string()};
  int const machines = 20;
  for (int m = 0; m < machines; ++m) {
    if (m > 0) arguments.push_back("--");
    std::string const state = (folder / ("state" + std::to_string(m) + ".bin")).string();
    arguments.insert(arguments.end(), {"Zandrik SoftClip", "--state-out", state});
  }
  pid_t const host = start(arguments);
  int const writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, audio.data(), audio.size()), ssize_t(audio.size()));
  auto temporaries = [&] {
    int n = 0;
    for (auto const &entry : fs::directory_iterator(folder)) n += entry.path().extension() == ".partial";
    return n;
  };
  for (int wait = 0; wait < 100 && temporaries() < machines + 1; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(temporaries(), machines + 1) << "the run holds a temporary file for each output meanwhile";
  kill(host, SIGTERM);
  int status = 0;
  waitpid(host, &status, 0);
  ::close(writer);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(temporaries(), 0);
  std::map<std::string, std::string> const held = contents();
  EXPECT_EQ(held.size(), 2u) << "only the FIFO and the tone";
}

// Standard output is written whole before any file is replaced: a run whose
// pipe closes early (its SIGPIPE at the default action, or ignored, so that the
// write fails) replaces nothing and leaves no temporary file.
TEST_F(SafeFiles, AClosedPipeReplacesNothingAndLeavesNoTemporaryFile) {
  writeTone("in.wav", 10 * 44100);
  fs::create_directory(folder / "tmp");
  struct Case {
    char const *shell;
    int status;
  } const cases[] = {{"", 128 + SIGPIPE}, {"trap '' PIPE; ", 1}};
  for (Case const &c : cases) {
    SCOPED_TRACE(c.shell);
    std::ofstream(folder / "state.bin") << "OLD";
    // Standard output's copy is made in the temporary folder: this one, watched.
    std::string const command = std::string(c.shell) + "(TMPDIR='" + (folder / "tmp").string() + "' '" + MACHINE_HOST +
                                "' " + clipper + "-i " + path("in.wav") + " -o - --state-out " + path("state.bin") +
                                " 2>/dev/null; echo $? > " + path("status") + ") | head -c 100 > " + path("head");
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(slurp(folder / "head").substr(0, 4), "RIFF");
    EXPECT_EQ(slurp(folder / "status"), std::to_string(c.status) + "\n");
    EXPECT_EQ(slurp(folder / "state.bin"), "OLD");
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
    EXPECT_FALSE(holdsTemporary());
  }
}

TEST_F(SafeFiles, AFifoOutputGetsTheAudioAndStaysAFifo) {
  writeTone("in.wav", 3000);
  ASSERT_EQ(run(clipper + "-i " + path("in.wav") + " -o " + path("ref.wav")).exitCode, 0);
  fs::path const fifo = folder / "listen.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string heard;
  std::thread reader([&] { heard = slurp(fifo); });
  Outcome const played = run(clipper + "-i " + path("in.wav") + " -o " + path("listen.wav"));
  reader.join();
  EXPECT_EQ(played.exitCode, 0) << played.err;
  {
    std::ofstream copy(folder / "heard.wav", std::ios::binary);
    copy << heard;
  }
  // The samples: a WAV's PEAK chunk holds the time it was written.
  EXPECT_EQ(readWave(folder / "heard.wav"), readWave(folder / "ref.wav"));
  EXPECT_EQ(heard.size(), fs::file_size(folder / "ref.wav"));
  fs::remove(folder / "heard.wav");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(heard.substr(0, 4), "RIFF") << "a small WAV stays plain WAV";
  EXPECT_EQ(contents().size(), 3u);
}

TEST(WavContainer, RF64WhereAWavCouldPassFourGiB) {
  int const wavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT, rf64Float = SF_FORMAT_RF64 | SF_FORMAT_FLOAT;
  int const wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16, adpcm = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
  // 2^32 bytes of stereo 32-bit floats are 2^29 frames.
  long long const fourGiB = 1LL << 29;
  struct Case {
    int code;
    long long frames;
    bool seekable;
    int container;  // 0: refused
  } const cases[] = {
      {wavFloat, 1000, true, wavFloat},
      {wavFloat, fourGiB / 2, true, wavFloat},
      {wavFloat, -1, true, rf64Float},
      {wavFloat, fourGiB, true, rf64Float},
      {wav16, 2 * fourGiB, true, SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
      {wav16, fourGiB, true, wav16},  // half the bytes: the same frames fit
      {wavFloat, fourGiB / 2, false, wavFloat},
      {wavFloat, fourGiB, false, 0},
      {wavFloat, -1, false, wavFloat},
      {adpcm, 1000, true, adpcm},
      {adpcm, 16 * fourGiB, true, 0},  // RF64 takes no ADPCM
      {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 16 * fourGiB, true, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
  };
  for (Case const &c : cases) {
    if (c.container == 0)
      EXPECT_THROW(containerFor(c.code, c.frames, c.seekable, "o.wav"), HostError) << c.code << " " << c.frames;
    else
      EXPECT_EQ(containerFor(c.code, c.frames, c.seekable, "o.wav"), c.container) << c.code << " " << c.frames;
  }
}

// A short file is plain WAV; one of unknown length is written as RF64 that ends
// as WAV (extensible) when it fits.
TEST_F(SafeFiles, ASmallWavFileKeepsItsRiffHeader) {
  writeTone("in.wav", 3000);
  fs::path const fifo = folder / "pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Sizes of 0xFFFFFFFF: a WAV file of unknown length, as a recorder on a pipe writes it.
  std::string unknownLength = slurp(folder / "in.wav");
  unknownLength.replace(4, 4, 4, '\xff');
  unknownLength.replace(unknownLength.find("data") + 4, 4, 4, '\xff');
  struct Case {
    std::string arguments;
    int type;
  } const cases[] = {
      {"-i " + path("in.wav") + " --subtype float", SF_FORMAT_WAV},
      {"-i " + path("in.wav") + " --subtype pcm16", SF_FORMAT_WAV},
      {"-i - --subtype pcm24 < " + path("in.wav"), SF_FORMAT_WAV},  // a file: its length is known
      {"-i " + path("pipe.wav"), SF_FORMAT_WAVEX},                  // a FIFO: its length is not known
  };
  for (Case const &c : cases) {
    bool const piped = c.arguments.find("pipe.wav") != std::string::npos;
    std::thread writer;
    if (piped) writer = std::thread([&] { std::ofstream(fifo, std::ios::binary) << unknownLength; });
    Outcome const written = run(clipper + c.arguments + " -o " + path("o.wav"));
    if (piped) writer.join();
    ASSERT_EQ(written.exitCode, 0) << written.err;
    std::string const bytes = slurp(folder / "o.wav");
    EXPECT_EQ(bytes.substr(0, 4), "RIFF") << c.arguments;
    EXPECT_EQ(bytes.substr(8, 4), "WAVE") << c.arguments;
    SF_INFO info{};
    SNDFILE *file = sf_open((folder / "o.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.type) << c.arguments;
    EXPECT_GE(info.frames, 3000) << c.arguments;
    sf_close(file);
  }
}

}  // namespace
