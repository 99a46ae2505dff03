#include "Showcase.h"

#include "MachineLibrary.h"

std::vector<Showcase> const &showcases() {
  static std::vector<Showcase> const rows = {
      {"Zandrik SoftClip", "softclip-drive", {"Drive=80", "Hardness=0", "20:Hardness=254", "40:Drive=160"}, {}},
      {"Zandrik Compressor", "compressor-self",
       {"Threshold=104", "Ratio=160", "Knee=0", "Attack=60", "Release=120", "Out Gain=44", "6:Knee=1", "12:Ratio=254"},
       {}},
      {"Zandrik Compressor", "compressor-keyed", {"Threshold=80", "Ratio=200", "Release=150", "Out Gain=40"}, {}, true},
      {"Zandrik Expander", "expander-self", {"Threshold=100", "Ratio=127", "Knee=1", "Attack=20", "8:Knee=0"}, {}},
      {"Zandrik Expander", "expander-keyed", {"Threshold=110", "Ratio=180", "Knee=0", "Release=100"}, {}, true},
      {"Zandrik Filter", "filter-sweep",
       {"Freq=12000", "Q=40", "Inertia=96", "Filter Type=0", "3:Freq=62000", "9:Freq=30000", "12:Inertia=0",
        "12:Freq=50000"},
       {"Resolution (samples)=16"}},
      {"Zandrik Filter", "filter-types",
       {"Freq=40000", "Q=40", "Inertia=32", "Filter Type=1", "2:Freq=56000", "4:Filter Type=2", "7:Filter Type=3",
        "10:Q=56", "10:Filter Type=0"},
       {}},
      {"Zandrik Freezer", "freezer-drift",
       {"2:Freeze=1", "5:Melt=64", "7:Drift=40", "9:DryThru=64", "11:Freeze=1", "13:Freezed=112"}, {}},
      {"Zandrik Freezer", "freezer-frames",
       {"FrameLen=0", "Drift=0", "3:Freeze=1", "6:FrameLen=254", "7:Freeze=1", "10:Melt=128", "12:Freeze=0",
        "13:Dry=64"},
       {}},
  };
  return rows;
}

StereoSignal sideChainKey(StereoSignal const &input) {
  StereoSignal key = input;
  for (std::size_t i = 0; i + 1 < key.samples.size(); i += 2) key.samples[i] = key.samples[i + 1];
  return key;
}

StereoSignal renderShowcase(Showcase const &row, StereoSignal const &input, int samplesPerSec) {
  MachineLibrary const library(MachineLibrary::programFolder() / (row.deliverable + MachineLibrary::extension()));
  RunSettings settings;
  settings.master.samplesPerSec = samplesPerSec;
  for (std::string const &c : row.changes) settings.changes.push_back(parseChange(library.info(), c));
  for (std::string const &a : row.attributes) settings.attributes.push_back(parseAttribute(library.info(), a));
  StereoSignal const key = row.sideChain ? sideChainKey(input) : StereoSignal{};
  return render(library, settings, input, row.sideChain ? &key : nullptr);
}
