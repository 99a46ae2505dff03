// Parameter values written as a musician writes them, and raw values in their
// explicit forms: the raw value (and tick) each form chooses, and the refusals.
#include <map>

#include "CommandLine.h"

namespace {

using ValueForms = MachineHostTest;

// The lines of text, one a line.
std::vector<std::string> linesOf(std::string const &text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t const end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The raw values are read off describe's listing of every text of the parameter:
// the lowest raw value of the text nearest the form in its unit (1.2 kHz lies
// halfway between 1199.9 Hz and 1200.1 Hz; -19.75 dB halfway between -20.0 dB
// and -19.5 dB). A plain number is in the unit of the parameter's texts.
struct Form {
  char const *machine, *param, *typed;
  int raw;
  char const *text;
};
constexpr Form forms[] = {
    // Plain numbers in each unit family.
    {"Zandrik ParamEQ", "Q", "4", 192, "4.00"},
    {"Zandrik ParamEQ", "Gain", "6", 152, "6.02 dB"},
    {"Zandrik ParamEQ", "Freq", "10000", 58156, "10000.3 Hz"},
    {"Zandrik ParamEQ", "Freq", "30", 3779, "30.0 Hz"},  // the first of 31 "30.0 Hz"
    {"Zandrik ParamEQ", "Freq", "30.04", 3779, "30.0 Hz"},
    {"Zandrik ParamEQ", "Inertia", "2", 32, "2.00 ticks"},
    {"Zandrik Compressor", "Threshold", "-20", 88, "-20.0 dB"},
    {"Zandrik Compressor", "Threshold", "-19.75", 88, "-20.0 dB"},  // a tie goes to the lower raw value
    {"Zandrik Compressor", "Threshold", "-19.74", 89, "-19.5 dB"},
    {"Zandrik Compressor", "Ratio", "4", 142, "1:4.01"},  // between 1:3.96 and 1:4.01
    {"Zandrik Compressor", "Attack", "10", 127, "10.0 ms"},
    {"Zandrik Freezer", "Dry", "-inf", 0, "-Inf. dB"},
    {"Zandrik Freezer", "FrameLen", "36", 128, "36 ms (1584)"},  // the first of two "36 ms"
    {"Zandrik SoftClip", "Drive", "12", 51, "12.0 dB"},
    {"Zandrik SoftClip", "Hardness", "0.5", 127, "0.500 "},
    // With units.
    {"Zandrik ParamEQ", "Freq", "200Hz", 21546, "200.0 Hz"},  // the first of four "200.0 Hz"
    {"Zandrik ParamEQ", "Freq", "1.2kHz", 38314, "1199.9 Hz"},
    {"Zandrik ParamEQ", "Freq", "22 KHZ", 65534, "22000.0 Hz"},
    {"Zandrik ParamEQ", "Gain", "-6dB", 104, "-6.02 dB"},
    {"Zandrik ParamEQ", "Inertia", "4 Ticks", 64, "4.00 ticks"},
    {"Zandrik Compressor", "Attack", "0.01s", 127, "10.0 ms"},
    {"Zandrik Compressor", "Ratio", "1:4", 142, "1:4.01"},
    {"Zandrik Compressor", "Ratio", "4:1", 142, "1:4.01"},
    {"Zandrik Compressor", "Ratio", "1:inf", 254, "1:inf"},
    {"Zandrik Compressor", "Ratio", "inf:1", 254, "1:inf"},
    {"Zandrik Compressor", "Ratio", "+INF : 1", 254, "1:inf"},
    {"Zandrik Freezer", "Dry", "-Inf. dB", 0, "-Inf. dB"},
    {"Zandrik Freezer", "FrameLen", "5 ms", 0, "5 ms (220)"},
    // Raw values, and a line graph prints.
    {"Zandrik ParamEQ", "Freq", "#200", 200, "20.4 Hz"},
    {"Zandrik ParamEQ", "Freq", "0xC8", 200, "20.4 Hz"},
    {"Zandrik ParamEQ", "Freq", "#49517   # 3972.7 Hz", 49517, "3972.7 Hz"},
    {"Zandrik SoftClip", "Hardness", "#0", 0, "0.000 "},
    // Words in any case, a switch's words, an enumeration's index.
    {"Zandrik ParamEQ", "Filter Type", "lowpass", 3, "LowPass"},
    {"Zandrik ParamEQ", "Filter Type", "3", 3, "LowPass"},
    {"Zandrik ParamEQ", "Filter Type", "0", 0, "PeakEQ"},
    {"Zandrik Compressor", "Knee", "HARD", 0, "Hard"},
    {"Zandrik Compressor", "Knee", "on", 1, "Soft"},
    {"Zandrik Compressor", "Knee", "1", 1, "Soft"},
    {"Zandrik Freezer", "Freeze", "On", 1, "1"},
    {"Zandrik Freezer", "Freeze", "yes", 1, "1"},
    {"Zandrik Freezer", "Freeze", "false", 0, "0"},
    {"Zandrik Freezer", "Freeze", "1", 1, "1"},
};

TEST_F(ValueForms, DescribeChoosesTheRawValueOfTheNearestText) {
  std::map<std::string, std::vector<std::string>> listings;
  for (Form const &f : forms) {
    std::string const parameter = std::string("'") + f.machine + "' '" + f.param + "'";
    SCOPED_TRACE(parameter + " " + f.typed);
    auto &listing = listings[parameter];
    if (listing.empty()) listing = linesOf(run("describe " + parameter + " --all").out);
    ASSERT_LT(std::size_t(f.raw), listing.size());
    EXPECT_EQ(listing[std::size_t(f.raw)], "#" + std::to_string(f.raw) + "\t" + f.text) << "the listing changed";
    Outcome const chosen = run("describe " + parameter + " -- '" + f.typed + "'");
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_EQ(chosen.out, "#" + std::to_string(f.raw) + "\t" + f.text + "\n");
  }
}

TEST_F(ValueForms, RefusalsSayWhatTheParameterTakes) {
  struct Case {
    std::string arguments, says;
  };
  Case const cases[] = {
      {"describe comp Threshold -- -80", "Threshold takes -64.0 dB to 16.0 dB, not -80"},
      {"describe expander Ratio -- 1:inf", "Ratio takes 1:1.00 to 1:30.00, not 1:inf"},
      {"describe expander Ratio -- inf:1", "Ratio takes 1:1.00 to 1:30.00, not inf:1"},
      {"describe comp Threshold -- -20Hz", "Threshold takes dB, not Hz ('-20Hz')"},
      {"describe comp Threshold -- -20parsecs", "unknown unit in '-20parsecs': Threshold takes dB"},
      {"describe parameq Freq '#70000'", "Freq takes #0 to #65534 (20.0 Hz to 22000.0 Hz), not '#70000'"},
      {"describe parameq Freq 0x10000", "Freq takes #0 to #65534 (20.0 Hz to 22000.0 Hz), not '0x10000'"},
      {"describe parameq Freq '#2k'", "bad raw value '#2k': expected a whole number after #"},
      {"describe parameq Freq 0xG", "bad raw value '0xG': expected hexadecimal digits after 0x"},
      {"describe parameq 'Filter Type' bandpass",
       "Filter Type has no value 'bandpass' (its values: PeakEQ, LowShelf, HighShelf, LowPass, HighPass)"},
      {"describe parameq 'Filter Type' 5",
       "Filter Type has no value '5': its values are PeakEQ, LowShelf, HighShelf, LowPass, HighPass, or their index 0 "
       "to 4"},
      {"describe freezer Freeze maybe", "Freeze has no value 'maybe': it takes plain numbers"},
      {"describe comp Knee '#2'", "Knee takes #0 to #1 (Hard to Soft), not '#2'"},
      {"info parameq --set 1.5:0.Gain=0", "bad --set '1.5:0.Gain=0': expected a whole number from 0 as the tick"},
      {"info parameq --set -1s:0.Gain=0", "bad --set '-1s:0.Gain=0': expected a time from 0 s, not '-1s'"},
      {"info parameq --set 1s:0.Gain=0", "info delivers --set values at the first tick; '1s:0.Gain=0' names tick 8"},
      {"info parameqlin --attr 'Filter Length=100Hz'",
       "bad --attr 'Filter Length=100Hz': Filter Length (ms) takes ms, not Hz"},
      {"info parameqlin --attr 'Filter Length=10.5'",
       "bad --attr 'Filter Length=10.5': Filter Length (ms) takes whole numbers of ms, not '10.5'"},
      {"info parameqlin --attr 'Filter Length=1s'", "attribute 'Filter Length (ms)' takes 5 to 200, not 1000"},
      {"info parameqlin --attr 'Length=100'",
       "Zandrik ParamEQLin has no attribute 'Length' (attributes 'Filter Length (ms)')"},
  };
  for (Case const &c : cases) {
    Outcome const refused = run(c.arguments);
    EXPECT_EQ(refused.exitCode, 1) << c.arguments;
    EXPECT_EQ(refused.err.rfind("machine-host: " + c.says, 0), 0u) << c.arguments << ": " << refused.err;
  }
}

// Attributes by their name without the unit or by a prefix, in any case, with
// a value in their unit: the latency ParamEQLin reports follows its length.
TEST_F(ValueForms, AttributesTakeNamesWithoutTheUnitAndValuesInIt) {
  auto const latency = [&](std::string const &attribute) {
    Outcome const info = run("info parameqlin --attr '" + attribute + "'");
    EXPECT_EQ(info.exitCode, 0) << attribute << ": " << info.err;
    return info.out.substr(info.out.rfind("latency: "));
  };
  std::string const hundred = latency("Filter Length (ms)=100");
  EXPECT_NE(hundred, latency("Filter Length (ms)=50")) << "the length makes no difference";
  for (char const *same :
       {"Filter Length=100ms", "filter length=0.1 s", "FILT=100", "Filter Length=100", "0=100", "Filter Length=#100"})
    EXPECT_EQ(latency(same), hundred) << same;
}

// A time names the tick that holds it: at 44100 Hz, 120 BPM and 4 ticks per
// beat a tick is 5512 frames, so 1.5 s (frame 66150) is in tick 12, 250 ms
// (frame 11025) in tick 2; with ticks of 1000 frames 250 ms is in tick 11.
TEST_F(ValueForms, TimesChooseTheTickThatHoldsThem) {
  struct Case {
    std::string timing, time, tick;
    char const *says;
  };
  Case const cases[] = {
      {"", "1.5s", "12", "1.5s:Drive=12 -> tick 12, #51 (12.0 dB)\n"},
      {"", "250ms", "2", "250ms:Drive=12 -> tick 2, #51 (12.0 dB)\n"},
      {"--tick-samples 1000 ", "250ms", "11", "250ms:Drive=12 -> tick 11, #51 (12.0 dB)\n"},
      {"--tick-samples 1000 ", "0.0111 s", "0", "0.0111 s:Drive=12 -> tick 0, #51 (12.0 dB)\n"},
  };
  std::string const machine = "run 'Zandrik SoftClip' --tail 0 ";
  for (Case const &c : cases) {
    SCOPED_TRACE(c.timing + c.time);
    Outcome const timed = run(machine + c.timing + "-o " + path("timed.wav") + " --set '" + c.time + ":Drive=12'");
    ASSERT_EQ(timed.exitCode, 0) << timed.err;
    EXPECT_EQ(timed.err.substr(0, timed.err.find("machine-host: '")), c.says);
    Outcome const ticked = run(machine + c.timing + "-q -o " + path("ticked.wav") + " --set " + c.tick + ":Drive=12");
    ASSERT_EQ(ticked.exitCode, 0) << ticked.err;
    EXPECT_EQ(readWave(folder / "timed.wav"), readWave(folder / "ticked.wav"));
  }
  Outcome const other = run(machine + "-q -o " + path("other.wav") + " --set 13:Drive=12");
  EXPECT_NE(readWave(folder / "other.wav"), readWave(folder / "ticked.wav")) << "the tick made no difference";
}

// run prints what it chose for each value, and delivers those raw values: plain
// numbers, values with units and the raw values give the same output.
TEST_F(ValueForms, RunDeliversTheChosenRawValues) {
  std::string const machine = "run 'Zandrik ParamEQ' --tracks 4 --tail 0 ";
  Outcome const plain = run(machine + "-o " + path("plain.wav") +
                            " --set 0.Freq=200 --set '1.Filter Type=3' --set 2:1.Freq=1200 --set 1.Gain=-6"
                            " --set 0.Gain=18 --set 3.Q=4");
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.err.substr(0, plain.err.find("machine-host: '")),
            "0.Freq=200 -> #21546 (200.0 Hz)\n1.Filter Type=3 -> #3 (LowPass)\n"
            "2:1.Freq=1200 -> #38314 (1199.9 Hz)\n1.Gain=-6 -> #104 (-6.02 dB)\n0.Gain=18 -> #200 (18.06 dB)\n"
            "3.Q=4 -> #192 (4.00)\n");
  Outcome const units = run(machine + "-q -o " + path("units.wav") +
                            " --set 0.Freq=200Hz --set '1.Filter Type=lowpass' --set 2:1.Freq=1.2kHz --set 1.Gain=-6dB"
                            " --set 0.Gain=18dB --set 3.Q=4.00");
  Outcome const raw = run(machine + "-q -o " + path("raw.wav") +
                          " --set 0.Freq=#21546 --set '1.Filter Type=#3' --set 2:1.Freq=#38314 --set 1.Gain=0x68"
                          " --set 0.Gain=#200 --set 3.Q=#192");
  ASSERT_EQ(units.exitCode, 0) << units.err;
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_EQ(units.err, "");
  // The samples, not the files' bytes: a WAV's PEAK chunk holds the time it was written.
  EXPECT_EQ(readWave(folder / "plain.wav"), readWave(folder / "units.wav"));
  EXPECT_EQ(readWave(folder / "plain.wav"), readWave(folder / "raw.wav"));
  Outcome const other = run(machine + "-q -o " + path("other.wav") + " --set 0.Freq=200 --set '1.Filter Type=4'" +
                            " --set 2:1.Freq=1200 --set 1.Gain=-6 --set 0.Gain=18 --set 3.Q=4");
  EXPECT_NE(readWave(folder / "plain.wav"), readWave(folder / "other.wav")) << "the type made no difference";
}

}  // namespace
