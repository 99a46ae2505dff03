// What the floating-point guard around every host call costs: the scope alone,
// in a host environment that needs no change and in one that does (flush-to-zero
// set), and a whole empty Work call through the host, guard included.
#include <xmmintrin.h>

#include "BenchHost.h"
#include "FloatEnvironment.h"

namespace {

void scope(benchmark::State &state) {
  unsigned const host = _mm_getcsr();
  if (state.range(0)) _mm_setcsr(host | 0x8040);
  for (auto _ : state) {
    FloatEnvironmentScope const environment;
    benchmark::ClobberMemory();
  }
  _mm_setcsr(host);
}
BENCHMARK(scope)->ArgName("host_flushes")->Arg(0)->Arg(1);

void emptyWork(benchmark::State &state) {
  HostedMachine host(benchDeliverable("Zandrik SoftClip"));
  host.init();
  host.tick();
  float sample[2] = {};
  for (auto _ : state) benchmark::DoNotOptimize(host.machine().Work(sample, 0, WM_READWRITE));
}
BENCHMARK(emptyWork);

}  // namespace
