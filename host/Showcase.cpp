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
      // Six bands: a low shelf, a narrow peak and a high pass glide over half a tick
      // and more, a band falls idle at 0 dB and comes back, the type changes
      // mid-glide, and "Inertia" 0 makes the last changes land at once.
      {"Zandrik ParamEQ", "parameq-glides",
       {"Inertia=24", "0.Freq=12000", "0.Gain=190", "0.Filter Type=1", "1.Freq=36000", "1.Gain=60", "1.Q=200",
        "2.Freq=58000", "2.Q=150", "2.Filter Type=4", "3.Freq=44000", "3.Gain=170", "4.Gain=128",
        "5.Freq=28000", "5.Gain=90", "5.Q=90", "5.Filter Type=2", "3:1.Freq=52000", "3:0.Gain=100",
        "6:Inertia=64", "6:2.Freq=30000", "6:3.Gain=128", "9:1.Filter Type=0", "9:1.Gain=220",
        "12:3.Gain=60", "12:4.Freq=20000", "12:4.Gain=200", "15:Inertia=0", "15:5.Filter Type=3",
        "15:0.Freq=20000"},
       {"Resolution (samples)=4"}, false, 6},
      // Five linear-phase bands at 20 ms: a shelf, a peak and a high pass glide
      // over two ticks and more, a type changes mid-glide, a band returns to
      // 0 dB (inactive), and "Inertia" 0 makes the last change land at once.
      {"Zandrik ParamEQLin", "parameqlin-glides",
       {"Inertia=32", "0.Freq=12000", "0.Gain=200", "0.Filter Type=1", "1.Freq=36000", "1.Gain=60", "1.Q=200",
        "2.Freq=58000", "2.Q=150", "2.Filter Type=4", "3.Freq=44000", "3.Gain=170", "4:1.Freq=50000",
        "4:0.Gain=90", "8:Inertia=64", "8:2.Freq=40000", "8:3.Gain=128", "11:1.Filter Type=3", "11:1.Q=100",
        "14:Inertia=0", "14:0.Freq=20000"},
       {"Filter Length (ms)=20"}, false, 5},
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
  settings.tracks = row.tracks;
  for (std::string const &c : row.changes) settings.changes.push_back(parseChange(library.info(), c));
  for (std::string const &a : row.attributes) settings.attributes.push_back(parseAttribute(library.info(), a));
  StereoSignal const key = row.sideChain ? sideChainKey(input) : StereoSignal{};
  return render(library, settings, input, row.sideChain ? &key : nullptr);
}
