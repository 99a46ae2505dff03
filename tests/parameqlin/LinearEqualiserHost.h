// Zandrik ParamEQLin linked into the test program and driven through the
// stand-in host, so that a test can look at its engine and graph state.
#pragma once

#include <vector>

#include "ParamEQLin.h"
#include "TestHost.h"

namespace lin {
enum { pFreq = 0, pGain = 1, pQ = 2, pType = 3 };
int const pInertia = 0;
}  // namespace lin

struct LinearEqualiser : HostedMachine {
  explicit LinearEqualiser(int tracks = 4, int milliseconds = 50, MasterSettings const &master = {},
                           std::vector<uint8_t> const *saved = nullptr)
      : HostedMachine(paramEQLinInfo, &createMachine<mi>, master) {
    setAttribute(0, milliseconds);
    init(saved, tracks);
  }
  mi &eq() { return static_cast<mi &>(machine()); }
  ParamEQLinGraph &graph() { return eq().graph; }
  FirEngine &engine() { return eq().engine; }
  int blockLength() { return eq().blockLength; }

  // Work over `samples` (stereo, in place) in calls of the given frame counts,
  // taken in turn, all in `mode`.
  void workSplit(std::vector<float> &samples, std::vector<int> const &splits, int mode = WM_READWRITE) {
    int const frames = int(samples.size() / 2);
    std::size_t s = 0;
    for (int at = 0; at < frames;) {
      int const n = std::min(splits[s++ % splits.size()], frames - at);
      work(samples.data() + 2 * at, n, mode);
      at += n;
    }
  }
};
