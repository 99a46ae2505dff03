// Every machine under input a careless host might send: raw slot bytes outside
// the parameter ranges, empty and odd-sized blocks, every work mode, samples far
// beyond full scale. Nothing may crash or overrun (the sanitizer build watches
// memory and undefined behaviour), and once the host sends sane values again,
// finite input gives finite output. Infinite and non-number samples, and finite
// ones whose square overflows, come last: a machine's recursive state starts
// again from silence after them, so finite input sounds finite once more and a
// ring-out ends. Value texts are complete for every valid value and stay within
// their buffers for any value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <regex>

#include "TestHost.h"

namespace {

// Raw bytes into the slot records, as a faulty host could write them.
void scribble(HostedMachine &host, std::mt19937 &random) {
  CMachineInfo const &info = host.info();
  int bytes = 0;
  for (int i = 0; i < info.numGlobalParameters; ++i) bytes += info.Parameters[i]->Type == pt_word ? 2 : 1;
  auto *slots = static_cast<uint8_t *>(host.machine().GlobalVals);
  for (int i = 0; i < bytes; ++i) slots[i] = uint8_t(random());
  int trackBytes = 0;
  for (int i = 0; i < info.numTrackParameters; ++i)
    trackBytes += info.Parameters[info.numGlobalParameters + i]->Type == pt_word ? 2 : 1;
  auto *tracks = static_cast<uint8_t *>(host.machine().TrackVals);
  for (int i = 0; i < trackBytes * info.maxTracks; ++i) tracks[i] = uint8_t(random());
}

// Sane values for every global parameter, staged through the host.
void sensible(HostedMachine &host, std::mt19937 &random) {
  CMachineInfo const &info = host.info();
  for (int i = 0; i < info.numGlobalParameters; ++i) {
    CMachineParameter const &p = *info.Parameters[i];
    int const lo = lowestValue(p), hi = highestValue(p);
    host.setGlobal(i, lo + int(random() % unsigned(hi - lo + 1)));
  }
  for (int t = 0; t < host.numTracks(); ++t) {
    for (int i = 0; i < info.numTrackParameters; ++i) {
      CMachineParameter const &p = *info.Parameters[info.numGlobalParameters + i];
      int const lo = lowestValue(p), hi = highestValue(p);
      host.setTrack(t, i, lo + int(random() % unsigned(hi - lo + 1)));
    }
  }
}

bool process(HostedMachine &host, std::vector<float> &block, int frames, int mode) {
  if (host.info().Flags & MIF_MULTI_IO) {
    std::vector<float> out(block.size());
    float const *inputs[2] = {block.data(), mode == WM_READ ? block.data() : nullptr};
    float *outputs[1] = {out.data()};
    host.multiWork(inputs, outputs, frames);
    if (outputs[0])
      std::copy(out.begin(), out.end(), block.begin());
    else
      std::fill(block.begin(), block.end(), 0.0f);
    return true;
  }
  return host.work(block.data(), frames, mode);
}

void noise(std::vector<float> &block, std::mt19937 &random) {
  for (float &v : block) v = float(int(random() % 65536) - 32768);
}

// A stereo effect's tail after its input stops: finite samples, and within a
// second of audio a WM_WRITE call that reports silence. (A multi-IO machine has
// no tail of its own.)
void expectRingOutEnds(HostedMachine &host, int rate) {
  if (host.info().Flags & MIF_MULTI_IO) return;
  std::vector<float> block(2 * maxBlockFrames);
  int calls = 0;
  while (host.work(block.data(), maxBlockFrames, WM_WRITE)) {
    for (float v : block) ASSERT_TRUE(std::isfinite(v)) << "tail call " << calls;
    ASSERT_LT(++calls, rate / maxBlockFrames) << "the tail does not end";
  }
}

TEST(HostileHost, SurvivesAndRecovers) {
  for (std::string const &name : everyDeliverable()) {
    SCOPED_TRACE(name);
    std::mt19937 random(1234);
    for (int rate : {8000, 44100, 192000}) {
      MasterSettings master;
      master.samplesPerSec = rate;
      HostedMachine host(deliverable(name), master);
      for (int a = 0; a < host.info().numAttributes; ++a) {
        CMachineAttribute const &attr = *host.info().Attributes[a];
        host.setAttribute(a, random() % 2 ? attr.MinValue : attr.MaxValue);
      }
      host.init();
      std::vector<float> block(2 * maxBlockFrames);
      float const extremes[] = {1e6f, -1e6f, 1e-40f, -1e-40f, 0.0f};
      for (int tick = 0; tick < 40; ++tick) {
        host.tick();
        if (tick > 0) scribble(host, random);
        if (tick > 0) host.machine().Tick();
        // Any track count, also outside the machine's range.
        if (host.info().maxTracks > 0 && tick % 9 == 4) host.machine().SetNumTracks(int(random() % 40) - 10);
        for (int call = 0; call < 6; ++call) {
          int const frames = call == 0 ? 0 : int(random() % (maxBlockFrames + 1));
          noise(block, random);
          block[random() % block.size()] = extremes[random() % std::size(extremes)];
          process(host, block, frames, int(random() % 4));
        }
      }
      // Sane values again: a rest of silence and sound must come out finite.
      sensible(host, random);
      host.tick();
      for (int i = 0; i < 40000 / maxBlockFrames; ++i) {
        std::fill(block.begin(), block.end(), 0.0f);
        process(host, block, maxBlockFrames, WM_READWRITE);
      }
      for (int call = 0; call < 20; ++call) {
        sensible(host, random);
        host.tick();
        noise(block, random);
        process(host, block, maxBlockFrames, WM_READWRITE);
        for (float v : block) ASSERT_TRUE(std::isfinite(v)) << rate << " Hz, call " << call;
      }
      // One frame of each in both channels, in every mode.
      for (float special : {INFINITY, -INFINITY, NAN, 1e30f, -3e38f}) {
        SCOPED_TRACE(::testing::Message() << rate << " Hz after " << special);
        for (int mode = 0; mode < 4; ++mode) {
          noise(block, random);
          std::size_t const frame = random() % maxBlockFrames;
          block[2 * frame] = block[2 * frame + 1] = special;
          process(host, block, maxBlockFrames, mode);
        }
        expectRingOutEnds(host, rate);
        // A machine with a delay plays the bad frame out once, that much later.
        int const latency = host.extension() ? host.extension()->GetLatency() : 0;
        for (int frames = 0; frames <= latency; frames += maxBlockFrames) {
          noise(block, random);
          process(host, block, maxBlockFrames, WM_READWRITE);
        }
        for (int call = 0; call < 8; ++call) {
          noise(block, random);
          process(host, block, maxBlockFrames, WM_READWRITE);
          for (float v : block) ASSERT_TRUE(std::isfinite(v)) << "call " << call;
        }
      }
    }
  }
}

// The complete text of each parameter: the number with every decimal its value
// shows and the unit, or one of its words. A text cut at the end of a buffer
// loses its last characters and no longer has this form.
struct TextForm {
  char const *machine, *parameter, *form;
};
TextForm const textForms[] = {
    {"Zandrik SoftClip", "Drive", R"([0-9]+\.[0-9] dB)"},
    {"Zandrik SoftClip", "Hardness", R"([01]\.[0-9]{3} )"},
    {"Zandrik Compressor", "Ratio", R"(1:([0-9]+\.[0-9]{2}|inf))"},
    {"Zandrik Expander", "Ratio", R"(1:[0-9]+\.[0-9]{2})"},
    {"Zandrik 2p Filter", "Freq", R"([0-9]{2,4}\.[0-9]{1,3} Hz|[0-9]{1,2}\.[0-9]{3,4} kHz)"},
    {"Zandrik 2p Filter", "Q", R"(-?[0-9]+\.[0-9]{2} dB)"},
    {"Zandrik 2p Filter", "Inertia", R"([0-9]+\.[0-9]{2} ticks)"},
    {"Zandrik 2p Filter", "Filter Type", "LowPass|BandPass|HighPass|AllPass"},
    {"Zandrik ParamEQ", "Inertia", R"([0-9]+\.[0-9]{2} ticks)"},
    {"Zandrik ParamEQ", "Freq", R"([0-9]+\.[0-9] Hz)"},
    {"Zandrik ParamEQ", "Gain", R"(-?[0-9]+\.[0-9]{2} dB)"},
    {"Zandrik ParamEQ", "Q", R"([0-9]+\.[0-9]{2})"},
    {"Zandrik ParamEQ", "Filter Type", "PeakEQ|LowShelf|HighShelf|LowPass|HighPass"},
    {"Zandrik ParamEQLin", "Inertia", R"([0-9]+\.[0-9]{2} ticks)"},
    {"Zandrik ParamEQLin", "Freq", R"([0-9]{2,4}\.[0-9]{1,3} Hz|[0-9]{1,2}\.[0-9]{4} kHz)"},
    {"Zandrik ParamEQLin", "Gain", R"(-?[0-9]+\.[0-9] dB)"},
    {"Zandrik ParamEQLin", "Q", R"([0-9]+\.[0-9]{1,3} )"},
    {"Zandrik ParamEQLin", "Filter Type", "PeakEQ|LowShelf|HighShelf|LowPass|HighPass"},
    {"Zandrik Freezer", "Freeze", "0|1"},
    {"Zandrik Freezer", "FrameLen", R"([0-9]+ ms \([0-9]+\))"},
    {"Zandrik Freezer", "Drift", R"([01]\.[0-9]{3} )"},
    {"Zandrik Freezer", "Melt", R"([01]\.[0-9]{3} )"},
    {"Zandrik Freezer", "Dry", R"(-Inf\. dB|-?[0-9]+(\.[0-9]+)? dB)"},
    {"Zandrik Freezer", "DryThru", R"(-Inf\. dB|-?[0-9]+(\.[0-9]+)? dB)"},
    {"Zandrik Freezer", "Freezed", R"(-Inf\. dB|-?[0-9]+(\.[0-9]+)? dB)"},
};
// The parameters both dynamics machines share.
TextForm const dynamicsForms[] = {
    {"", "Threshold", R"(-?[0-9]+\.[0-9] dB)"}, {"", "Knee", "Hard|Soft"},
    {"", "Attack", R"([0-9]+\.[0-9]{1,2} ms)"}, {"", "Release", R"([0-9]+\.[0-9] ms)"},
    {"", "Out Gain", R"(-?[0-9]+\.[0-9] dB)"},
};

char const *textForm(std::string const &machine, std::string const &parameter) {
  for (TextForm const &f : textForms)
    if (machine == f.machine && parameter == f.parameter) return f.form;
  if (machine == "Zandrik Compressor" || machine == "Zandrik Expander")
    for (TextForm const &f : dynamicsForms)
      if (parameter == f.parameter) return f.form;
  return nullptr;
}

// A host without a scratch buffer (GetAuxBuffer returning null) hears the same.
struct NoScratchHost : HostedMachine {
  using HostedMachine::HostedMachine;
  float *GetAuxBuffer() override { return nullptr; }
};

TEST(HostileHost, NoScratchBufferChangesNothing) {
  for (std::string const &name : everyDeliverable()) {
    if (deliverable(name).info().Flags & MIF_MULTI_IO) continue;  // MultiWork needs no scratch
    SCOPED_TRACE(name);
    InitialisedMachine with(name);
    NoScratchHost without(deliverable(name));
    without.init();
    with.tick();
    without.tick();
    std::mt19937 random(99);
    std::vector<float> block(2 * 700);
    for (int call = 0; call < 12; ++call) {
      noise(block, random);
      std::vector<float> other = block;
      int const mode = call < 9 ? WM_READWRITE : WM_WRITE;
      int const frames = call % 3 == 1 ? 700 : 256;
      ASSERT_EQ(with.work(block.data(), frames, mode), without.work(other.data(), frames, mode));
      ASSERT_EQ(firstMismatch(block, other), -1) << "call " << call;
    }
  }
}

// The highest rate the stand-in host offers with every attribute at its largest:
// the longest filters, frames and transforms a machine can be asked for.
TEST(HostileHost, LargestSizesAtTheHighestRate) {
  for (std::string const &name : everyDeliverable()) {
    SCOPED_TRACE(name);
    MasterSettings master;
    master.samplesPerSec = 768000;
    HostedMachine host(deliverable(name), master);
    for (int a = 0; a < host.info().numAttributes; ++a) host.setAttribute(a, host.info().Attributes[a]->MaxValue);
    host.init();
    host.tick();
    std::vector<float> block(2 * maxBlockFrames);
    std::mt19937 random(5);
    for (int call = 0; call < 4; ++call) {
      noise(block, random);
      process(host, block, maxBlockFrames, WM_READWRITE);
      for (float v : block) ASSERT_TRUE(std::isfinite(v));
    }
  }
}

TEST(HostileHost, TextOfEveryValidValueIsComplete) {
  for (std::string const &name : everyDeliverable()) {
    InitialisedMachine host(name);
    CMachineInfo const &info = host.info();
    for (int param = 0; param < info.numGlobalParameters + info.numTrackParameters; ++param) {
      CMachineParameter const &p = *info.Parameters[param];
      char const *const form = textForm(info.Name, p.Name);
      ASSERT_NE(form, nullptr) << info.Name << ": no complete form listed for \"" << p.Name << "\"";
      std::regex const complete(form);
      for (int value = lowestValue(p); value <= highestValue(p); ++value) {
        char const *text = host.describe(param, value);
        ASSERT_NE(text, nullptr) << info.Name << " " << p.Name << " " << value;
        ASSERT_TRUE(std::regex_match(text, complete))
            << info.Name << " " << p.Name << " " << value << ": \"" << text << "\"";
      }
    }
  }
}

// Any value and any index, in range or not: a terminated text of sane length.
// Writing past a text buffer is caught by the sanitizer build.
TEST(HostileHost, TextsForAnyValueFitTheirBuffers) {
  for (std::string const &name : everyDeliverable()) {
    InitialisedMachine host(name);
    int const count = host.info().numGlobalParameters + host.info().numTrackParameters;
    for (int param = -2; param < count + 2; ++param) {
      for (int value = -70000; value <= 70000; value += param >= 0 && param < count ? 1 : 997) {
        char const *text = host.describe(param, value);
        ASSERT_NE(text, nullptr) << name << " " << param << " " << value;
        ASSERT_LT(std::strlen(text), 32u) << name << " " << param << " " << value << ": " << text;
      }
    }
  }
}

}  // namespace
