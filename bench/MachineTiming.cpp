// Wall-clock speed of each machine's tick-and-work loop alone, through the host
// library, built natively (loading the .so machines) and for Windows (loading the
// DLLs, run under Wine), so that both builds can be timed side by side on one
// processor (bench/side-by-side.sh).
//
// Every case plays the minute of programme material (or the frames of --input)
// as a song plays it, at 44100 Hz: a Tick every 5376 frames, Work or MultiWork
// in blocks of 256 frames, each block copied from the signal. The first ticks
// warm the machine up and are hashed (the output's bits, so that two builds can
// be seen to have done the same work); then ticks are timed until --seconds of
// wall time have passed. Each case prints one line:
//
//   id <tab> real-time factor <tab> ms per tick <tab> digest <tab> description
//
// The factor is seconds of audio per second of wall time.
//
// The "harness" case runs the same loop with no machine: each block is copied
// from the signal as for a machine's Work, and nothing else. Its ms per tick is
// this program's own share of every other case's time on the same build.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HostedMachine.h"
#include "MachineLibrary.h"
#include "ProgrammeMaterial.h"

namespace {

// The equalisers' track parameters, and their one global one.
enum { pFreq = 0, pGain = 1, pQ = 2, pType = 3 };
int const pInertia = 0;

struct TimingCase {
  char const *id;
  char const *description;
  // The machine's library, or null for the harness alone.
  char const *deliverable;
  // Attributes, Init, tracks and the first tick's values.
  std::function<void(HostedMachine &)> setUp;
  // Values staged before tick `tick` (counting from 0); may be empty.
  std::function<void(HostedMachine &, int tick)> beforeTick;
};

// 16 active bands spread over the range, none at 0 dB: the shelves at the ends,
// peaks between.
void sixteenBands(HostedMachine &host, int spacing) {
  host.setNumTracks(16);
  for (int t = 0; t < 16; ++t) {
    host.setTrack(t, pFreq, 4000 + t * spacing);
    host.setTrack(t, pGain, t % 2 ? 90 : 170);
    host.setTrack(t, pQ, 100 + t * 8);
    host.setTrack(t, pType, t == 0 ? 1 : (t == 15 ? 2 : 0));
  }
}

// New values for every band at every tick, alternating between two sets, so
// that every value a tick delivers differs from the last.
void everyBandMoves(HostedMachine &host, int tick, bool types) {
  bool const up = tick % 2 == 1;
  for (int t = 0; t < 16; ++t) {
    host.setTrack(t, pFreq, up ? 60000 - t * 1000 : 8000 + t * 1000);
    host.setTrack(t, pGain, up ? (t % 2 ? 60 : 200) : (t % 2 ? 170 : 90));
    host.setTrack(t, pQ, up ? 60 + t * 8 : 200 - t * 6);
    if (types) host.setTrack(t, pType, up ? (t == 0 ? 1 : (t == 15 ? 2 : 0)) : (t == 0 ? 0 : 1 + t % 2));
  }
}

// ParamEQLin with a filter of `ms`, sixteen bands.
std::function<void(HostedMachine &)> linearPhase(int ms) {
  return [ms](HostedMachine &host) {
    host.setAttribute(0, ms);
    host.init();
    sixteenBands(host, 3600);
  };
}

std::vector<TimingCase> cases() {
  return {
      {"harness", "Harness alone, block copies, no machine", nullptr, {}, {}},
      {"softclip",
       "SoftClip, Drive 128, Hardness 128",
       "Zandrik SoftClip",
       [](HostedMachine &host) {
         host.init();
         host.setGlobal(0, 128);
         host.setGlobal(1, 128);
       },
       {}},
      {"softclip-plain",
       "SoftClip, Drive 128, Hardness 0",
       "Zandrik SoftClip",
       [](HostedMachine &host) {
         host.init();
         host.setGlobal(0, 128);
         host.setGlobal(1, 0);
       },
       {}},
      {"compressor-soft",
       "Compressor, soft knee",
       "Zandrik Compressor",
       [](HostedMachine &host) {
         host.init();
         // -20 dB, 1:4, 10 ms attack, 100 ms release, soft knee.
         int const values[] = {88, 142, 1, 127, 127, 32};
         for (int p = 0; p < 6; ++p) host.setGlobal(p, values[p]);
       },
       {}},
      {"filter-rest",
       "2p Filter at rest",
       "Zandrik Filter",
       [](HostedMachine &host) {
         host.init();
         host.setGlobal(0, 30000);
         host.setGlobal(1, 32);
         host.setGlobal(3, 0);
       },
       {}},
      {"parameq-rest",
       "ParamEQ, 16 bands at rest",
       "Zandrik ParamEQ",
       [](HostedMachine &host) {
         host.init();
         sixteenBands(host, 3625);
       },
       {}},
      {"parameqlin-50ms", "ParamEQLin, 16 bands, 50 ms", "Zandrik ParamEQLin", linearPhase(50), {}},
      {"parameqlin-5ms", "ParamEQLin, 16 bands, 5 ms", "Zandrik ParamEQLin", linearPhase(5), {}},
      {"freezer-live",
       "Freezer, live",
       "Zandrik Freezer",
       [](HostedMachine &host) {
         host.init();
         host.setGlobal(1, 128);
         host.setGlobal(3, 32);
       },
       {}},
      {"freezer-frozen", "Freezer, frozen", "Zandrik Freezer",
       [](HostedMachine &host) {
         host.init();
         host.setGlobal(1, 128);
         host.setGlobal(3, 32);
       },
       // Frozen from the second tick on, on the first tick's input.
       [](HostedMachine &host, int tick) {
         if (tick == 1) host.setGlobal(0, 1);
       }},
      {"parameq-gliding", "ParamEQ, 16 bands all gliding, resolution 8", "Zandrik ParamEQ",
       [](HostedMachine &host) {
         host.setAttribute(0, 8);
         host.init();
         // Glides of two ticks, retargeted at every tick: never at rest.
         host.setGlobal(pInertia, 32);
         sixteenBands(host, 3625);
       },
       [](HostedMachine &host, int tick) {
         if (tick > 0) everyBandMoves(host, tick, false);
       }},
      {"parameqlin-worst-tick", "ParamEQLin, 16 bands, 200 ms, every column at every tick", "Zandrik ParamEQLin",
       linearPhase(200),
       [](HostedMachine &host, int tick) {
         if (tick > 0) everyBandMoves(host, tick, true);
       }},
  };
}

struct Timing {
  double factor = 0.0, msPerTick = 0.0;
  uint64_t digest = 0;
};

// FNV-1a over the bits of the samples.
void hashSamples(uint64_t &digest, float const *samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &samples[i], sizeof bits);
    for (int b = 0; b < 4; ++b) {
      digest ^= (bits >> (8 * b)) & 0xffu;
      digest *= 0x100000001b3ull;
    }
  }
}

// Tells the compiler that the block is read here, so that the harness case's
// copy is not optimised away.
void keepBlock(float *block) { asm volatile("" : : "r"(block) : "memory"); }

Timing timeCase(TimingCase const &c, StereoSignal const &input, double seconds, int warmUpTicks) {
  std::unique_ptr<MachineLibrary> library;
  std::unique_ptr<HostedMachine> host;
  if (c.deliverable) {
    library = std::make_unique<MachineLibrary>(MachineLibrary::programFolder() /
                                               (std::string(c.deliverable) + MachineLibrary::extension()));
    MasterSettings master;
    master.samplesPerSec = peerRate;
    master.samplesPerTick = peerTickFrames;
    host = std::make_unique<HostedMachine>(*library, master);
    c.setUp(*host);
  }
  bool const multiIO = host && (host->info().Flags & MIF_MULTI_IO) != 0;

  std::vector<float> block(2 * maxBlockFrames), out(2 * maxBlockFrames);
  int const inputFrames = input.frames();
  int position = 0, tick = 0;
  Timing timing;
  timing.digest = 0xcbf29ce484222325ull;
  auto playTick = [&](bool hashed) {
    if (c.beforeTick) c.beforeTick(*host, tick);
    if (host) host->tick();
    ++tick;
    for (int done = 0; done < peerTickFrames; done += maxBlockFrames) {
      int const frames = std::min(maxBlockFrames, peerTickFrames - done);
      if (position + frames > inputFrames) position = 0;
      float const *source = input.samples.data() + 2 * std::size_t(position);
      position += frames;
      float const *result;
      if (multiIO) {
        float const *inputs[2] = {source, nullptr};
        float *outputs[1] = {out.data()};
        host->multiWork(inputs, outputs, frames);
        result = out.data();
      } else {
        std::copy_n(source, 2 * frames, block.data());
        if (host)
          host->work(block.data(), frames, WM_READWRITE);
        else
          keepBlock(block.data());
        result = block.data();
      }
      if (hashed) hashSamples(timing.digest, result, 2 * std::size_t(frames));
    }
  };

  for (int t = 0; t < warmUpTicks; ++t) playTick(true);
  using Clock = std::chrono::steady_clock;
  Clock::time_point const start = Clock::now();
  double elapsed = 0.0;
  int timed = 0;
  do {
    playTick(false);
    ++timed;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < seconds || timed < 4);
  timing.factor = double(timed) * peerTickFrames / peerRate / elapsed;
  timing.msPerTick = 1000.0 * elapsed / timed;
  return timing;
}

StereoSignal readRaw(std::string const &path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw HostError("cannot read '" + path + "'");
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  StereoSignal signal;
  signal.samples.resize(bytes.size() / (2 * sizeof(float)) * 2);
  std::memcpy(signal.samples.data(), bytes.data(), signal.samples.size() * sizeof(float));
  if (signal.frames() < maxBlockFrames) throw HostError("'" + path + "' holds fewer than 256 stereo frames");
  return signal;
}

void writeRaw(std::string const &path, StereoSignal const &signal) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<char const *>(signal.samples.data()),
             std::streamsize(signal.samples.size() * sizeof(float)));
  if (!file) throw HostError("cannot write '" + path + "'");
}

int usage() {
  std::fputs(
      "usage: machine_timing [--seconds S] [--warm-up TICKS] [--input FILE] [--write-input FILE] [--list] [CASE...]\n"
      "  --seconds S         wall time each case is timed for, after its warm-up (default 1)\n"
      "  --warm-up TICKS     ticks played and hashed before the timing (default 4)\n"
      "  --input FILE        play FILE (raw 32-bit floats, stereo interleaved, host scale)\n"
      "                      instead of the built-in minute of programme material\n"
      "  --write-input FILE  write the built-in material to FILE and exit\n"
      "  --list              print each case's id and description and exit\n"
      "  CASE                run only the cases of these ids (default: all)\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    double seconds = 1.0;
    int warmUp = 4;
    std::string inputPath, writePath;
    bool list = false;
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; ++i) {
      std::string const arg = argv[i];
      bool const hasValue = i + 1 < argc;
      if (arg == "--seconds" && hasValue)
        seconds = std::atof(argv[++i]);
      else if (arg == "--warm-up" && hasValue)
        warmUp = std::atoi(argv[++i]);
      else if (arg == "--input" && hasValue)
        inputPath = argv[++i];
      else if (arg == "--write-input" && hasValue)
        writePath = argv[++i];
      else if (arg == "--list")
        list = true;
      else if (!arg.empty() && arg[0] != '-')
        wanted.push_back(arg);
      else
        return usage();
    }
    std::vector<TimingCase> const all = cases();
    if (list) {
      for (TimingCase const &c : all) std::printf("%s\t%s\n", c.id, c.description);
      return 0;
    }
    if (!writePath.empty()) {
      writeRaw(writePath, programmeMaterial());
      return 0;
    }
    for (std::string const &id : wanted) {
      bool known = false;
      for (TimingCase const &c : all) known = known || id == c.id;
      if (!known) {
        std::fprintf(stderr, "machine_timing: no case '%s' (--list names them)\n", id.c_str());
        return 2;
      }
    }
    StereoSignal const input = inputPath.empty() ? programmeMaterial() : readRaw(inputPath);
    if (char const *simd = std::getenv("ZANDRIK_SIMD")) std::printf("# ZANDRIK_SIMD=%s\n", simd);
    for (TimingCase const &c : all) {
      bool run = wanted.empty();
      for (std::string const &id : wanted) run = run || id == c.id;
      if (!run) continue;
      Timing const t = timeCase(c, input, seconds, warmUp);
      std::printf("%s\t%.1f\t%.3f\t%016llx\t%s\n", c.id, t.factor, t.msPerTick, (unsigned long long)t.digest,
                  c.description);
      std::fflush(stdout);
    }
    return 0;
  } catch (std::exception const &e) {
    std::fprintf(stderr, "machine_timing: %s\n", e.what());
    return 1;
  }
}
