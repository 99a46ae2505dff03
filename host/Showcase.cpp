#include "Showcase.h"

std::vector<Showcase> const &showcases() {
  static std::vector<Showcase> const rows = {
      {"Zandrik SoftClip", "softclip-drive", {"Drive=80", "Hardness=0", "20:Hardness=254", "40:Drive=160"}, {}},
      {"Zandrik Compressor", "compressor-self",
       {"Threshold=104", "Ratio=160", "Knee=0", "Attack=60", "Release=120", "Out Gain=44", "6:Knee=1", "12:Ratio=254"},
       {}},
      {"Zandrik Compressor", "compressor-keyed", {"Threshold=80", "Ratio=200", "Release=150", "Out Gain=40"}, {}, true},
      {"Zandrik Expander", "expander-self", {"Threshold=100", "Ratio=127", "Knee=1", "Attack=20", "8:Knee=0"}, {}},
      {"Zandrik Expander", "expander-keyed", {"Threshold=110", "Ratio=180", "Knee=0", "Release=100"}, {}, true},
  };
  return rows;
}

StereoSignal sideChainKey(StereoSignal const &input) {
  StereoSignal key = input;
  for (std::size_t i = 0; i + 1 < key.samples.size(); i += 2) key.samples[i] = key.samples[i + 1];
  return key;
}
