// Counts heap allocations made while the machines Tick, Work and MultiWork.
//
// This program replaces malloc and its relatives, so every allocation in the
// process (operator new included, in the machines' libraries too) passes here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "Showcase.h"
#include "TestHost.h"

extern "C" void *__libc_malloc(std::size_t);
extern "C" void *__libc_calloc(std::size_t, std::size_t);
extern "C" void *__libc_realloc(void *, std::size_t);
extern "C" void *__libc_memalign(std::size_t, std::size_t);

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
void note() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" void *malloc(std::size_t size) {
  note();
  return __libc_malloc(size);
}
extern "C" void *calloc(std::size_t count, std::size_t size) {
  note();
  return __libc_calloc(count, size);
}
extern "C" void *realloc(void *p, std::size_t size) {
  note();
  return __libc_realloc(p, size);
}
extern "C" void *aligned_alloc(std::size_t alignment, std::size_t size) {
  note();
  return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
  note();
  *out = __libc_memalign(alignment, size);
  return *out ? 0 : 12;
}

namespace {

// Allocations made by `f`, with counting on only around it.
template <typename F>
long allocationsDuring(F &&f) {
  allocations = 0;
  counting = true;
  f();
  counting = false;
  return allocations.load();
}

TEST(Realtime, CountingSeesAllocations) {
  static volatile std::size_t size = 100;
  std::vector<char> *held = nullptr;
  EXPECT_GE(allocationsDuring([&] { held = new std::vector<char>(size); }), 2);
  delete held;
}

// Parameters whose delivery rebuilds a machine's processing in Tick, which may
// allocate there (the first tick delivers every parameter).
struct AllocatingParameter {
  char const *deliverable, *parameter;
};
AllocatingParameter const allocatingParameters[] = {{"Zandrik Freezer", "FrameLen"}};

bool mayAllocate(std::string const &deliverable, CMachineInfo const &info, std::vector<ParameterChange> const &changes,
                 int tick) {
  for (AllocatingParameter const &a : allocatingParameters) {
    if (deliverable != a.deliverable) continue;
    if (tick == 0) return true;
    int const param = findParameter(info, a.parameter);
    for (ParameterChange const &c : changes)
      if (c.tick == tick && c.param == param && c.track < 0) return true;
  }
  return false;
}

// Every showcase's settings, delivered tick by tick, with audio in every mode.
// Tick allocates nothing except where it delivers an allocating parameter;
// Work and MultiWork allocate nothing ever.
TEST(Realtime, NoAllocationInTickWorkOrMultiWork) {
  StereoSignal const input = testSignal(44100, 0.5);
  for (Showcase const &row : showcases()) {
    MachineLibrary const &library = deliverable(row.deliverable);
    HostedMachine host(library);
    for (std::string const &a : row.attributes) {
      auto const [index, value] = parseAttribute(library.info(), a);
      host.setAttribute(index, value);
    }
    host.init();
    if (row.tracks > 0) host.setNumTracks(row.tracks);
    std::vector<ParameterChange> changes;
    for (std::string const &c : row.changes) changes.push_back(parseChange(library.info(), c));
    std::vector<float> block(2 * maxBlockFrames), out(2 * maxBlockFrames);
    bool const multi = library.info().Flags & MIF_MULTI_IO;
    long total = 0;
    for (int tick = 0; tick < 48; ++tick) {
      for (ParameterChange const &c : changes)
        if (c.tick == tick) c.track < 0 ? host.setGlobal(c.param, c.value) : host.setTrack(c.track, c.param, c.value);
      int const mode = tick < 40 ? WM_READWRITE : (tick % 2 ? WM_WRITE : WM_READ);
      int const offset = (tick * maxBlockFrames) % (input.frames() - maxBlockFrames);
      std::copy_n(input.samples.data() + 2 * offset, block.size(), block.data());
      long const inTick = allocationsDuring([&] { host.tick(); });
      if (!mayAllocate(row.deliverable, library.info(), changes, tick)) total += inTick;
      total += allocationsDuring([&] {
        if (multi) {
          float const *inputs[2] = {block.data(), tick % 3 ? nullptr : block.data()};
          float *outputs[1] = {out.data()};
          host.multiWork(inputs, outputs, maxBlockFrames);
        } else {
          host.work(block.data(), maxBlockFrames, mode);
          host.work(block.data(), 17, mode);
        }
      });
    }
    EXPECT_EQ(total, 0) << row.deliverable << " (" << row.label << ")";
  }
}

}  // namespace
