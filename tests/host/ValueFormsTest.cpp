// Parameter values written as the machines write them: the raw value each form
// chooses (the forms refused are among NamesCommand's refusals).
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
// halfway between 1199.9 Hz and 1200.1 Hz; -20.2 dB nearer -20.0 dB than -20.5 dB).
struct Form {
  char const *machine, *param, *typed;
  int raw;
  char const *text;
};
constexpr Form forms[] = {
    {"Zandrik ParamEQ", "Freq", "200Hz", 21546, "200.0 Hz"},  // the first of four "200.0 Hz"
    {"Zandrik ParamEQ", "Freq", "200 hz", 21546, "200.0 Hz"},
    {"Zandrik ParamEQ", "Freq", "1.2kHz", 38314, "1199.9 Hz"},
    {"Zandrik ParamEQ", "Freq", "22 KHZ", 65534, "22000.0 Hz"},
    {"Zandrik ParamEQ", "Freq", "20.0 Hz", 0, "20.0 Hz"},
    {"Zandrik ParamEQ", "Gain", "-6dB", 104, "-6.02 dB"},
    {"Zandrik ParamEQ", "Gain", "0 dB", 128, "0.00 dB"},
    {"Zandrik ParamEQ", "Filter Type", "LowPass", 3, "LowPass"},
    {"Zandrik ParamEQ", "Filter Type", "lowpass", 3, "LowPass"},
    {"Zandrik ParamEQ", "Inertia", "4ticks", 64, "4.00 ticks"},
    {"Zandrik ParamEQ", "Inertia", "4 Ticks", 64, "4.00 ticks"},
    {"Zandrik Compressor", "Threshold", "-20dB", 88, "-20.0 dB"},
    {"Zandrik Compressor", "Threshold", "-20.2 db", 88, "-20.0 dB"},
    {"Zandrik Compressor", "Attack", "10ms", 127, "10.0 ms"},
    {"Zandrik Compressor", "Attack", "0.01s", 127, "10.0 ms"},
    {"Zandrik Compressor", "Ratio", "1:4", 142, "1:4.01"},  // between 1:3.96 and 1:4.01
    {"Zandrik Compressor", "Ratio", "4:1", 142, "1:4.01"},
    {"Zandrik Compressor", "Ratio", "1:inf", 254, "1:inf"},
    {"Zandrik Freezer", "FrameLen", "36ms", 128, "36 ms (1584)"},  // the first of two "36 ms"
    {"Zandrik Freezer", "FrameLen", "5 ms", 0, "5 ms (220)"},
    {"Zandrik Freezer", "Dry", "-inf dB", 0, "-Inf. dB"},
    {"Zandrik Freezer", "Dry", "-Inf. dB", 0, "-Inf. dB"},
    {"Zandrik SoftClip", "Hardness", "0.5", 127, "0.500 "},
};

TEST_F(ValueForms, DescribeChoosesTheRawValueOfTheNearestText) {
  std::map<std::string, std::vector<std::string>> listings;
  for (Form const &f : forms) {
    std::string const parameter = std::string("'") + f.machine + "' '" + f.param + "'";
    SCOPED_TRACE(parameter + " " + f.typed);
    auto &listing = listings[parameter];
    if (listing.empty()) listing = linesOf(run("describe " + parameter).out);
    ASSERT_LT(std::size_t(f.raw), listing.size());
    EXPECT_EQ(listing[std::size_t(f.raw)], std::to_string(f.raw) + "\t" + f.text) << "the listing changed";
    Outcome const chosen = run("describe " + parameter + " '" + f.typed + "'");
    EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_EQ(chosen.out, std::to_string(f.raw) + "\t" + f.text + "\n");
  }
}

// run prints what it chose for each value given as a text, and delivers those
// raw values: the output is the one of the raw values given as numbers.
TEST_F(ValueForms, RunDeliversTheChosenRawValues) {
  std::string const machine = "run 'Zandrik ParamEQ' --tracks 4 --tail 0 ";
  Outcome const typed = run(machine + "-o " + path("typed.wav") +
                            " --set 0.Freq=200Hz --set '1.Filter Type=lowpass' --set 2:1.Freq=1.2kHz --set 1.Gain=-6dB"
                            " --set 0.Gain=200");
  ASSERT_EQ(typed.exitCode, 0) << typed.err;
  EXPECT_EQ(typed.err.substr(0, typed.err.find("machine-host: '")),
            "0.Freq=200Hz -> 21546 (200.0 Hz)\n1.Filter Type=lowpass -> 3 (LowPass)\n"
            "2:1.Freq=1.2kHz -> 38314 (1199.9 Hz)\n1.Gain=-6dB -> 104 (-6.02 dB)\n");
  Outcome const raw = run(machine + "-o " + path("raw.wav") +
                          " --set 0.Freq=21546 --set '1.Filter Type=3' --set 2:1.Freq=38314 --set 1.Gain=104"
                          " --set 0.Gain=200");
  ASSERT_EQ(raw.exitCode, 0) << raw.err;
  // The samples, not the files' bytes: a WAV's PEAK chunk holds the time it was written.
  EXPECT_EQ(readWave(folder / "typed.wav"), readWave(folder / "raw.wav"));
  Outcome const other = run(machine + "-o " + path("other.wav") + " --set 0.Freq=200Hz --set '1.Filter Type=HighPass'" +
                            " --set 2:1.Freq=1.2kHz --set 1.Gain=-6dB --set 0.Gain=200");
  EXPECT_NE(readWave(folder / "typed.wav"), readWave(folder / "other.wav")) << "the type made no difference";
  Outcome const quiet = run(machine + "-q -o " + path("quiet.wav") + " --set 0.Freq=200Hz");
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err.find("0.Freq=200Hz"), std::string::npos) << quiet.err;
}

}  // namespace
