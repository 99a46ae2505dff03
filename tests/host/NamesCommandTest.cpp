// machine-host with names as people type them, and what info, describe and
// list report of the machines.
#include <nlohmann/json.hpp>

#include "CommandLine.h"

namespace {

using NamesCommand = MachineHostTest;

// The message itself (a sanitizer may report on the lines after it).
std::string firstLine(std::string const &text) { return text.substr(0, text.find('\n')); }

// Every machine beside the program as the listings show it.
char const *const everyMachine[] = {"\n  Zandrik Compressor (Compressor)\n",
                                    "\n  Zandrik Expander (Expander)\n",
                                    "\n  Zandrik Filter (Zandrik 2p Filter, 2p Filter)\n",
                                    "\n  Zandrik Freezer (Freezer)\n",
                                    "\n  Zandrik ParamEQ (ParamEQ)\n",
                                    "\n  Zandrik ParamEQLin (ParamEQLin)\n",
                                    "\n  Zandrik SoftClip (SoftClip)"};

// A machine answers to its own name, its short name and its file's name, in any case and with or
// without .so. A whole name wins over a mere start, so paramEQ finds ParamEQ although ParamEQLin
// starts with it too; a start such as comp is enough when it fits just one machine.
TEST_F(NamesCommand, MachinesAreFoundByTheNamesPeopleType) {
  struct Case {
    // This is the name the machine gives itself, which can differ from its file's: Zandrik
    // Filter.so reports Zandrik 2p Filter.
    std::string typed, machine;  // the machine info describes
  };
  Case const cases[] = {
      {"Zandrik SoftClip", "Zandrik SoftClip"},
      {"zandrik softclip", "Zandrik SoftClip"},
      {"SOFTCLIP", "Zandrik SoftClip"},
      {"Zandrik 2p Filter", "Zandrik 2p Filter"},
      {"2p filter", "Zandrik 2p Filter"},
      {"Filter", "Zandrik 2p Filter"},
      {"zandrik filter", "Zandrik 2p Filter"},
      {"paramEQ", "Zandrik ParamEQ"},  // not ParamEQLin
      {"Zandrik ParamEQLin.so", "Zandrik ParamEQLin"},
      {"comp", "Zandrik Compressor"},  // the start of one machine's names
      {PROBE_MACHINE, "Host Probe"},   // a path
  };
  for (Case const &c : cases) {
    Outcome const info = run("info '" + c.typed + "'");
    // The " (" after the name is part of the check: without it, "Zandrik ParamEQ" would also
    // accept the output for ParamEQLin.
    EXPECT_EQ(info.exitCode, 0) << c.typed << ": " << info.err;
    EXPECT_EQ(info.out.rfind(c.machine + " (", 0), 0u) << c.typed << ": " << info.out;
  }
}

// Typed text may be shorter than a name but not longer, so softclip2 fits nothing. A path that
// leads nowhere is refused as typed, even though its last part is the file name of a real machine.
TEST_F(NamesCommand, AnUnknownOrAmbiguousNameListsTheMachines) {
  struct Case {
    std::string typed, says;
  };
  Case const cases[] = {
      {"Nothing", "no machine 'Nothing': not a file, nor a machine's name in "},
      {"./no/such/Zandrik SoftClip.so", "no machine './no/such/Zandrik SoftClip.so'"},
      {"softclip2", "no machine 'softclip2'"},
      {"param",
       "machine 'param' is ambiguous: it fits\n  Zandrik ParamEQ (ParamEQ)\n  Zandrik ParamEQLin (ParamEQLin)\n"},
  };
  for (Case const &c : cases) {
    Outcome const refused = run("about '" + c.typed + "'");
    // Exactly 1, with nothing on standard output: the message and the list both go to standard
    // error, so a script reading the output gets no half answer.
    EXPECT_EQ(refused.exitCode, 1) << c.typed;
    EXPECT_EQ(refused.out, "") << c.typed;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << c.typed << ": " << refused.err;
    // The ambiguous case must list every machine too, not just those that fit. Its first lines
    // already contain both ParamEQ entries, so there the other five are what proves the full list.
    for (char const *machine : everyMachine)
      EXPECT_NE(refused.err.find(machine), std::string::npos) << c.typed << " lists" << machine << refused.err;
  }
}

TEST_F(NamesCommand, ListAndVersion) {
  Outcome const list = run("list");
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // The whole table is compared, so a new machine or a longer name changes the expected text. Each
  // column is as wide as its longest entry plus two blanks: 18 + 2 = 20 for the names. Rows follow
  // the file names, which is why Zandrik 2p Filter stands between Expander and Freezer and not at
  // the top.
  EXPECT_EQ(list.out,
            "name                short name  type    file\n"
            "Zandrik Compressor  Compressor  effect  Zandrik Compressor.so\n"
            "Zandrik Expander    Expander    effect  Zandrik Expander.so\n"
            "Zandrik 2p Filter   2p Filter   effect  Zandrik Filter.so\n"
            "Zandrik Freezer     Freezer     effect  Zandrik Freezer.so\n"
            "Zandrik ParamEQ     ParamEQ     effect  Zandrik ParamEQ.so\n"
            "Zandrik ParamEQLin  ParamEQLin  effect  Zandrik ParamEQLin.so\n"
            "Zandrik SoftClip    SoftClip    effect  Zandrik SoftClip.so\n");
  Outcome const version = run("--version");
  EXPECT_EQ(version.exitCode, 0) << version.err;
  // Only the start and the final newline are fixed, so a new version number does not break the
  // test.
  EXPECT_EQ(version.out.rfind("machine-host ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
}

// Each refusal names the part of the argument that is wrong, or lists what the
// machine has.
TEST_F(NamesCommand, ParseErrorsNameTheWrongPart) {
  struct Case {
    std::string arguments, says;
  };
  // The tick ends at the colon and is split off before the track: in 1.5:Threshold the dot belongs
  // to the tick, so the message blames 1.5 and does not take 1 as a track. Names match in any
  // case, but messages spell them as the machine does, so knee=#2 is answered with Knee. An
  // unknown name gets the list of those that exist, with track parameters apart from global ones.
  Case const cases[] = {
      {"run comp -o " + path("out.wav") + " --set 1.5:Threshold=#10",
       "bad --set '1.5:Threshold=#10': expected a whole number from 0 as the tick (or a time in s or ms), not '1.5'"},
      {"info comp --set -2:Ratio=#3",
       "bad --set '-2:Ratio=#3': expected a whole number from 0 as the tick (or a time in s or ms), not '-2'"},
      {"info parameq --set 1x.Gain=#3",
       "bad --set '1x.Gain=#3': expected a whole number from 0 as the track, not '1x'"},
      {"info comp --set Ratio=1.5Hz", "Ratio takes ratios (1:x), not Hz ('1.5Hz')"},
      {"info comp --set Ratio", "bad --set 'Ratio': expected [TICK:][TRACK.]PARAM=VALUE"},
      {"info comp --set Volume=#1",
       "Zandrik Compressor has no parameter 'Volume' (parameters 'Threshold', 'Ratio', 'Knee', 'Attack', 'Release', "
       "'Out Gain')"},
      {"info parameq --set 2.Volume=#1",
       "Zandrik ParamEQ has no parameter 'Volume' (parameters 'Inertia'; track parameters 'Freq', 'Gain', 'Q', "
       "'Filter Type')"},
      {"info comp --set knee=#2", "Knee takes #0 to #1 (Hard to Soft), not '#2'"},  // any case, a switch's range
      {"info parameq --set '1.filter type=5'",
       "Filter Type has no value '5': its values are PeakEQ, LowShelf, HighShelf, LowPass, HighPass, or their index 0 "
       "to 4"},
      {"info parameq --attr Speed=1", "Zandrik ParamEQ has no attribute 'Speed' (attributes 'Resolution (samples)')"},
      {"info softclip --attr Speed=1", "Zandrik SoftClip has no attribute 'Speed' (it has no attributes)"},
      {"info filter --attr 'Resolution (samples)=x'",
       "bad --attr 'Resolution (samples)=x': expected a whole number of samples, not 'x'"},
      {"info filter --attr 'resolution (SAMPLES)=0'", "attribute 'Resolution (samples)' takes 1 to 256, not 0"},
      {"info filter --attr Resolution", "bad --attr 'Resolution': expected NAME=VALUE"},
      {"describe softclip Volume", "Zandrik SoftClip has no parameter 'Volume' (parameters 'Drive', 'Hardness')"},
      {"describe softclip Drive x", "Drive has no value 'x': it takes dB"},
      // Values as texts: beyond the range of the texts, in a unit they do not have, a word none is.

  };
  for (Case const &c : cases) {
    Outcome const refused = run(c.arguments);
    EXPECT_EQ(refused.exitCode, 1) << c.arguments;
    // The whole first line is compared, not searched, so the wording and the "machine-host: " in
    // front are both fixed. A message expected here has to fit on one line, since firstLine cuts
    // at the first newline.
    EXPECT_EQ(firstLine(refused.err), "machine-host: " + c.says) << c.arguments;
  }
  // One check after the loop is enough, as only the first case names an output file.
  EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));
}

// describe takes the raw values run takes: a switch's 0 and 1 (not its
// record's -1), a byte's range without its "no value".
TEST_F(NamesCommand, DescribeRefusesWhatRunRefuses) {
  // The edges come in pairs: Threshold takes #160 and refuses #161, Knee takes #1 but neither #-1
  // nor #2. For Drive and Freeze, #255 is the byte that means no value, so it is refused although
  // it fits in the byte.
  struct Case {
    std::string machine, param, value;
    bool taken;
  };
  Case const cases[] = {
      {"comp", "Knee", "#-1", false},      {"comp", "Knee", "#2", false},        {"comp", "knee", "#1", true},
      {"comp", "Threshold", "#160", true}, {"comp", "Threshold", "#161", false}, {"softclip", "Drive", "#255", false},
      {"softclip", "Drive", "#0", true},   {"freezer", "Freeze", "0", true},     {"freezer", "Freeze", "#255", false},
      {"comp", "Threshold", "16dB", true}, {"comp", "Threshold", "17", false},   {"freezer", "Freeze", "2", false},
  };
  for (Case const &c : cases) {
    std::string const setting = c.param + "=" + c.value;
    // The -- ends the options, so the value after it is taken as it stands, whatever it starts
    // with.
    Outcome const described = run("describe " + c.machine + " " + c.param + " -- '" + c.value + "'");
    Outcome const ran = run("run " + c.machine + " -o " + path("out.wav") + " --set '" + setting + "'");
    EXPECT_EQ(described.exitCode, c.taken ? 0 : 1) << c.machine << " " << setting << ": " << described.err;
    // Comparing run with describe, and not only each with the table, keeps the two commands in
    // step: a value accepted by one and refused by the other fails here.
    EXPECT_EQ(ran.exitCode, described.exitCode) << c.machine << " " << setting << ": " << ran.err;
    if (!c.taken) {
      // Only the first lines are compared, so the two commands must word a refusal alike but may
      // add different text below it.
      EXPECT_EQ(firstLine(described.err), firstLine(ran.err)) << c.machine << " " << setting;
    }
  }
}

TEST_F(NamesCommand, InfoGivesChannelsFlagsAndTheRangesRunTakes) {
  // A braced list becomes a JSON array, so {"stereo"} stands for ["stereo"] and a single entry is
  // still expected as a list. min and max are the raw values run accepts: Knee shows 0 to 1, and
  // Freq ends at 65534 because 65535 means no value.
  struct Case {
    std::string machine;
    nlohmann::json inputs, outputs;
    int flags;
    nlohmann::json flagNames;
    std::string param;
    int min, max, paramFlags;
    nlohmann::json paramFlagNames;
  };
  // The flags are sums of bits: 6 for Freq is MPF_STATE (2) plus MPF_TICK_ON_EDIT (4), and
  // flag_names must spell out each bit in that order. JSON holds them as plain numbers, so 0x2000
  // arrives as 8192.
  Case const cases[] = {
      {"comp", {"Input", "Level"}, {"Output"}, 0x4000, {"MIF_MULTI_IO"}, "Knee", 0, 1, 2, {"MPF_STATE"}},
      {"2p filter", {"stereo"}, {"stereo"}, 0x2000, {"MIF_STEREO_EFFECT"}, "Filter Type", 0, 3, 2, {"MPF_STATE"}},
      {"parameq",
       {"stereo"},
       {"stereo"},
       0x2000,
       {"MIF_STEREO_EFFECT"},
       "Freq",
       0,
       65534,
       6,
       {"MPF_STATE", "MPF_TICK_ON_EDIT"}},
      {"freezer", {"stereo"}, {"stereo"}, 0x2000, {"MIF_STEREO_EFFECT"}, "Freeze", 0, 1, 2, {"MPF_STATE"}},
  };
  for (Case const &c : cases) {
    Outcome const info = run("info '" + c.machine + "' --json");
    // Must stop the test on failure, as parse throws on text that is not JSON.
    ASSERT_EQ(info.exitCode, 0) << c.machine << ": " << info.err;
    nlohmann::json const j = nlohmann::json::parse(info.out);
    EXPECT_EQ(j["inputs"], c.inputs) << c.machine;
    EXPECT_EQ(j["outputs"], c.outputs) << c.machine;
    EXPECT_EQ(j["flags"], c.flags) << c.machine;
    EXPECT_EQ(j["flag_names"], c.flagNames) << c.machine;
    auto const p = std::find_if(j["parameters"].begin(), j["parameters"].end(),
                                [&](nlohmann::json const &q) { return q["name"] == c.param; });
    // Also has to stop, since the lines below read through p, which must not be done at the end of
    // the list.
    ASSERT_NE(p, j["parameters"].end()) << c.machine << " " << c.param;
    EXPECT_EQ((*p)["min"], c.min) << c.machine << " " << c.param;
    EXPECT_EQ((*p)["max"], c.max) << c.machine << " " << c.param;
    EXPECT_EQ((*p)["flags"], c.paramFlags) << c.machine << " " << c.param;
    EXPECT_EQ((*p)["flag_names"], c.paramFlagNames) << c.machine << " " << c.param;
  }
  // The text form shows flags in hex and each value with its raw number in brackets, while the
  // JSON gives bare numbers; both must state the same range.
  Outcome const text = run("info comp");
  for (char const *piece : {" flags 0x4000 (MIF_MULTI_IO)\n",
                            "\"Knee\" (Knee (0 = hard, 1 = soft)) Hard [#0] to Soft [#1], default Soft [#1], none #255",
                            "inputs: \"Input\" \"Level\"\n"})
    EXPECT_NE(text.out.find(piece), std::string::npos) << piece << "\n" << text.out;
  // The default fits a logarithmic scale: #32768 is just past the middle of 0 to 65534, and 20 ·
  // 1100^(32768 / 65534) = 663.4 Hz, where a linear scale would give about 11010 Hz.
  Outcome const plain = run("info parameq");
  for (char const *piece :
       {"\"Freq\" (Frequency) 20.0 Hz [#0] to 22000.0 Hz [#65534], default 663.4 Hz [#32768], none #65535, flags 6 "
        "(MPF_STATE, MPF_TICK_ON_EDIT)\n",
        "inputs: \"stereo\"\n"})
    EXPECT_NE(plain.out.find(piece), std::string::npos) << piece << "\n" << plain.out;
}

}  // namespace
