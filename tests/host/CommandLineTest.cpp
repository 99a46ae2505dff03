// machine-host as a user runs it: the forms of each command and its refusals.
#include <fstream>

#include "CommandLine.h"

namespace fs = std::filesystem;

namespace {

using CommandLine = MachineHostTest;

TEST_F(CommandLine, DescribeAndAbout) {
  Outcome const one = run("describe 'Zandrik SoftClip' Hardness 128");
  EXPECT_EQ(one.exitCode, 0);
  EXPECT_EQ(one.out, "0.504 \n");
  Outcome const all = run("describe 'Zandrik SoftClip' 0");
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_EQ(all.out.substr(0, 21), "0\t0.0 dB\n1\t0.2 dB\n2\t0");
  EXPECT_NE(all.out.find("\n254\t60.0 dB\n"), std::string::npos);
  Outcome const about = run("about 'Zandrik SoftClip'");
  EXPECT_EQ(about.exitCode, 0);
  EXPECT_EQ(about.out.rfind("Zandrik SoftClip\nZandrik SoftClip v0.5\n\nbuild: ", 0), 0u) << about.out;
}

TEST_F(CommandLine, InfoAsJson) {
  Outcome const info = run("info 'Zandrik SoftClip' --json");
  EXPECT_EQ(info.exitCode, 0);
  for (char const *piece : {"\"name\": \"Zandrik SoftClip\"", "\"short_name\": \"SoftClip\"", "\"version\": 60",
                            "\"flags\": 8192", "\"commands\": [\n    \"&About...\"\n  ]", "\"group\": \"global\"",
                            "\"type\": \"byte\"", "\"no_value\": 255", "\"attributes\": []"})
    EXPECT_NE(info.out.find(piece), std::string::npos) << piece;
}

TEST_F(CommandLine, RunWritesFloatWave) {
  Outcome const done = run("run 'Zandrik SoftClip' -o " + path("out.wav") + " --set Drive=100 --set 3:Hardness=200");
  EXPECT_EQ(done.exitCode, 0) << done.err;
  std::string const wave = slurp(folder / "out.wav");
  ASSERT_GT(wave.size(), 44u);
  EXPECT_EQ(wave.substr(0, 4), "RIFF");
  EXPECT_EQ(wave[20], 3) << "IEEE float format";
  EXPECT_FALSE(fs::exists(folder / "out.wav.partial"));
}

TEST_F(CommandLine, BadInputIsRefusedWithoutOutput) {
  std::ofstream(folder / "junk.wav") << "not audio";
  struct Case { std::string arguments, says; };
  Case const cases[] = {
      {"run 'Zandrik SoftClip' -o OUT --set Volume=3", "no parameter 'Volume'"},
      {"run 'Zandrik SoftClip' -o OUT --set Drive=255", "takes 0 to 254"},
      {"run 'Zandrik SoftClip' -o OUT --set Drive=ten", "expected a whole number"},
      {"run 'Zandrik SoftClip' -o OUT --attr Speed=3", "no attribute 'Speed'"},
      {"run 'Zandrik SoftClip' -o OUT -i " + path("junk.wav"), "cannot read"},
      {"run 'Zandrik SoftClip' -o OUT -i " + path("absent.wav"), "cannot read"},
      {"run 'Zandrik SoftClip' -o OUT --key " + path("junk.wav"), "no side-chain input"},
      {"run 'Zandrik SoftClip' -o OUT --block 0", "--block"},
      {"run 'Zandrik SoftClip' -o OUT --tracks 3", "has no tracks"},
      {"run 'Zandrik SoftClip' -o OUT --rate fast", "--rate"},
      {"run 'Zandrik Nothing' -o OUT", "no machine 'Zandrik Nothing'"},
      {"run 'Zandrik SoftClip' -o " + path("no/such/folder/out.wav"), "cannot write"},
      {"describe 'Zandrik SoftClip' Volume", "no parameter 'Volume'"},
  };
  for (Case const &c : cases) {
    std::string arguments = c.arguments;
    if (std::size_t at = arguments.find("OUT"); at != std::string::npos) arguments.replace(at, 3, path("out.wav"));
    Outcome const refused = run(arguments);
    EXPECT_NE(refused.exitCode, 0) << c.arguments;
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << c.arguments << ": " << refused.err;
    EXPECT_FALSE(fs::exists(folder / "out.wav")) << c.arguments;
    EXPECT_FALSE(fs::exists(folder / "out.wav.partial")) << c.arguments;
  }
}

}  // namespace
