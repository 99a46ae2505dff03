// A whole render as machine-host run does it: a float WAV file streamed through
// one instance into another float WAV file. Reports the time and the memory per
// minute of audio, for files of 1 and 10 minutes: the heap's peak (this program
// counts every C++ allocation) and the process's peak resident size, which do
// not grow with the file's length.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

#include "AudioFiles.h"
#include "BenchHost.h"

namespace {

std::atomic<std::size_t> liveBytes{0}, peakBytes{0};

// Each block carries its size in front, so that delete can count it back.
constexpr std::size_t header = alignof(std::max_align_t);

void *allocate(std::size_t size) {
  auto *block = static_cast<unsigned char *>(std::malloc(size + header));
  if (!block) throw std::bad_alloc();
  *reinterpret_cast<std::size_t *>(block) = size;
  std::size_t const live = liveBytes += size;
  for (std::size_t peak = peakBytes; live > peak && !peakBytes.compare_exchange_weak(peak, live);) {
  }
  return block + header;
}

void release(void *pointer) {
  if (!pointer) return;
  auto *block = static_cast<unsigned char *>(pointer) - header;
  liveBytes -= *reinterpret_cast<std::size_t *>(block);
  std::free(block);
}

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

constexpr int rate = 44100;

// A float WAV of `minutes` of the built-in test signal, written a second at a time.
std::string inputFile(int minutes) {
  std::string const path =
      "/tmp/machine-host-render-bench-" + std::to_string(getpid()) + "-" + std::to_string(minutes) + ".wav";
  StereoSignal const second = testSignal(rate, 1.0);
  OutputFormat const format;
  AudioFileSink sink(path, path, format, rate);
  for (int s = 0; s < 60 * minutes; ++s) sink.write(second.samples.data(), second.frames());
  sink.close();
  return path;
}

void render(benchmark::State &state, char const *machine) {
  int const minutes = int(state.range(0));
  std::string const in = inputFile(minutes);
  std::string const out = in + ".out.wav";
  MachineLibrary const &library = benchDeliverable(machine);
  RunSettings settings;
  settings.align = true;  // run's defaults: lined up, no tail
  settings.tailSeconds = 0.0;
  long long frames = 0;
  peakBytes = liveBytes.load();
  std::size_t const before = liveBytes;
  for (auto _ : state) {
    HostedMachine host(library, settings.master);
    setUp(host, settings);
    AudioFileSource source(in);
    AudioFileSink sink(out, out, OutputFormat{}, rate);
    frames += stream(host, settings, source, sink).outputFrames;
    sink.close();
  }
  reportFrames(state, frames, rate);
  state.counters["seconds_per_minute"] =
      benchmark::Counter(double(frames) / rate / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_heap_MB"] = double(peakBytes - before) / 1e6;
  state.counters["peak_rss_MB"] = peakResidentMegabytes();
  std::remove(in.c_str());
  std::remove(out.c_str());
}

void softClip(benchmark::State &state) { render(state, "Zandrik SoftClip"); }
void filter(benchmark::State &state) { render(state, "Zandrik Filter"); }
BENCHMARK(softClip)->ArgName("minutes")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(filter)->ArgName("minutes")->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void operator delete(void *pointer) noexcept { release(pointer); }
void operator delete[](void *pointer) noexcept { release(pointer); }
void operator delete(void *pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void *pointer, std::size_t) noexcept { release(pointer); }
