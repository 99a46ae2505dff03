// machine-host as a user runs it: the forms of each command and its refusals.
#include <fstream>
#include <set>

#include "CommandLine.h"

namespace fs = std::filesystem;

namespace {

using CommandLine = MachineHostTest;

// A test machine (2 to 8 tracks) that shows what the host delivered: its latency
// is Scale · 1000 + tracks · 100 + Delay + the active tracks' Offsets + rate / 1000,
// its texts name the rate, Work adds the Offsets, Save returns Init's data.
std::string const probe = std::string("'") + PROBE_MACHINE + "'";

// A shell reads a word that starts with # as a comment, hence the quotes around '#128'; the #
// inside Drive=#100 needs none. The text 0.504 fits 128 / 254 = 0.5039, and the exact comparison
// also pins the blank after it.
TEST_F(CommandLine, DescribeAndAbout) {
  Outcome const one = run("describe 'Zandrik SoftClip' Hardness '#128'");
  EXPECT_EQ(one.exitCode, 0);
  EXPECT_EQ(one.out, "#128\t0.504 \n");
  Outcome const all = run("describe 'Zandrik SoftClip' 0 --all");
  EXPECT_EQ(all.exitCode, 0);
  // The 24 characters are two full lines of 10 and the first 4 of the third, so the listing must
  // start at #0 and go up by one. A step is 60 dB / 254 = 0.236 dB, which prints as 0.2 for #1.
  EXPECT_EQ(all.out.substr(0, 24), "#0\t0.0 dB\n#1\t0.2 dB\n#2\t0");
  EXPECT_NE(all.out.find("\n#254\t60.0 dB\n"), std::string::npos);
  Outcome const about = run("about 'Zandrik SoftClip'");
  EXPECT_EQ(about.exitCode, 0);
  // rfind with position 0 can match only at the very start, so this is a "starts with" test; the
  // build text after the prefix is left open.
  EXPECT_EQ(about.out.rfind("Zandrik SoftClip\nZandrik SoftClip v0.5\n\nbuild: ", 0), 0u) << about.out;
}

TEST_F(CommandLine, InfoAsJson) {
  Outcome const info = run("info 'Zandrik SoftClip' --json");
  EXPECT_EQ(info.exitCode, 0);
  // The pieces are matched as text, not parsed, so the one for "commands" also pins the line
  // breaks and the indent of two blanks per level. Changing the layout of the JSON fails here even
  // if its data stays the same.
  for (char const *piece : {"\"name\": \"Zandrik SoftClip\"", "\"short_name\": \"SoftClip\"", "\"version\": 60",
                            "\"flags\": 8192", "\"commands\": [\n    \"&About...\"\n  ]", "\"group\": \"global\"",
                            "\"type\": \"byte\"", "\"no_value\": 255", "\"attributes\": []"})
    EXPECT_NE(info.out.find(piece), std::string::npos) << piece;
}

TEST_F(CommandLine, InfoReportsTheLatencyAfterTheFirstTick) {
  struct Case {
    std::string arguments, says;
  };
  // Bare probe: Scale's default 1 gives 1000, the minimum of 2 tracks 200, Delay and Offsets 0,
  // and 44100 / 1000 is 44 in whole numbers, so 1244. With options: 3000 + 500 + 7 + 20 + 48 =
  // 3575, where track 4 is the last of five, as tracks count from 0. The newline right after the
  // number in the JSON cases keeps a longer number from matching and means that no comma follows.
  Case const cases[] = {
      {"info 'Zandrik SoftClip' --json", "\"latency\": 0\n"},
      {"info 'Zandrik Compressor' --json", "\"latency\": 0\n"},
      {"info 'Zandrik Expander' --json --set Ratio=#200", "\"latency\": 0\n"},
      {"info 'Zandrik Filter' --json --rate 48000 --attr 0=1 --set Freq=#100", "\"latency\": 0\n"},
      {"info 'Zandrik Filter'", "\nlatency: 0 samples\n"},
      {"info " + probe, "\nlatency: 1244 samples\n"},
      {"info " + probe + " --json --rate 48000 --tracks 5 --attr Scale=3 --set Delay=#7 --set 4.Offset=#20",
       "\"latency\": " + std::to_string(3000 + 500 + 7 + 20 + 48) + "\n"},
  };
  for (Case const &c : cases) {
    Outcome const info = run(c.arguments);
    EXPECT_EQ(info.exitCode, 0) << c.arguments << ": " << info.err;
    EXPECT_NE(info.out.find(c.says), std::string::npos) << c.arguments << ": " << info.out;
  }
}

// The probe learns its rate only in Init and holds 0 before that, so these texts come out right
// only if describe runs Init at the chosen rate before it asks for the text. The second call
// covers the default rate, a parameter given by index (1 is Offset) and a value in hex.
TEST_F(CommandLine, DescribeAtARate) {
  EXPECT_EQ(run("describe " + probe + " Delay '#12' --rate 22050").out, "#12\t12 at 22050 Hz\n");
  EXPECT_EQ(run("describe " + probe + " 1 0x7").out, "#7\t7 at 44100 Hz\n");
  // The filter's text for Freq must not depend on the rate: #100 reads the same at 96000 Hz as at
  // the default.
  Outcome const filter = run("describe 'Zandrik Filter' Freq '#100' --rate 96000");
  EXPECT_EQ(filter.exitCode, 0) << filter.err;
  EXPECT_EQ(filter.out, run("describe 'Zandrik Filter' Freq '#100'").out);
}

TEST_F(CommandLine, StateGoesInThroughInitAndOutThroughSave) {
  // The length 4 is passed because the bytes include a zero, at which a plain literal would end.
  // The first byte is the probe's count: 3 bytes follow here, while short.bin promises 5 and holds
  // only 2.
  std::ofstream(folder / "record.bin", std::ios::binary) << std::string("\3a\0\377", 4);
  std::ofstream(folder / "short.bin", std::ios::binary) << std::string("\5\1\2", 3);
  struct Case {
    std::string machine, stateIn, saved;
  };
  // For short.bin the probe takes the count 5, gets 1 and 2, and saves 5 1 2 0 0 0, six bytes in
  // all. Without --state-in it must see null data, since an empty record would make Save write a
  // count byte of 0.
  Case const cases[] = {
      {probe, path("record.bin"), std::string("\3a\0\377", 4)},
      {probe, path("short.bin"), std::string("\5\1\2\0\0\0", 6)},  // Init read zeros past the data
      {probe, "", ""},                                             // no data, nothing saved
      {"'Zandrik SoftClip'", path("record.bin"), ""},              // a machine that saves nothing
  };
  for (Case const &c : cases) {
    std::string const arguments = "run " + c.machine + " -o " + path("out.wav") + " --state-out " + path("state.out") +
                                  (c.stateIn.empty() ? "" : " --state-in " + c.stateIn);
    Outcome const done = run(arguments);
    EXPECT_EQ(done.exitCode, 0) << arguments << ": " << done.err;
    // The file must be there even when the machine saved nothing; it is then empty, as the two
    // cases with an empty saved text expect.
    ASSERT_TRUE(fs::exists(folder / "state.out")) << arguments;
    EXPECT_EQ(slurp(folder / "state.out"), c.saved) << arguments;
    EXPECT_FALSE(holdsTemporary());
    // Removed so that the check for existence in the next case cannot pass on this case's file.
    fs::remove(folder / "state.out");
  }
}

// Silence goes in, so what comes out is the sum of the Offsets alone. Offset=#2 without a track
// goes to track 0 only: were it meant for all three, the first level would be 2 + 2 + 5 = 9 and
// not 7. 2:1.Offset=#11 reaches track 1 at tick 2, which is frame 200 with ticks of 100 samples.
TEST_F(CommandLine, RunDrivesTracks) {
  writeWave(folder / "silent.wav", std::vector<float>(2 * 300, 0.0f), 44100);
  Outcome const done =
      run("run " + probe + " -i " + path("silent.wav") + " -o " + path("out.wav") +
          " --no-align --tick-samples 100 --tracks 3 --set Offset=#2 --set 2.Offset=#5 --set 2:1.Offset=#11");
  ASSERT_EQ(done.exitCode, 0) << done.err;
  std::vector<float> const out = readWave(folder / "out.wav");
  // 300 stereo frames make 600 values, as many as went in, so no tail is added. The check has to
  // stop the test, because the loop below indexes up to 599.
  ASSERT_EQ(out.size(), 600u);
  // Frames 199 and 200 lie on either side of tick 2, where the level goes from 7 to 18. Machines
  // work at a full scale of 32768 and the file at 1.0; dividing by a power of two is exact in
  // float, so plain equality holds.
  for (int frame : {0, 199, 200, 299}) {
    float const expected = (frame < 200 ? 2.0f + 5.0f : 2.0f + 5.0f + 11.0f) / 32768.0f;
    EXPECT_EQ(out[2 * frame], expected) << frame;
    EXPECT_EQ(out[2 * frame + 1], expected) << frame;
  }
}

TEST_F(CommandLine, RunWritesFloatWave) {
  Outcome const done = run("run 'Zandrik SoftClip' -o " + path("out.wav") + " --set Drive=#100 --set 3:Hardness=#200");
  EXPECT_EQ(done.exitCode, 0) << done.err;
  std::string const wave = slurp(folder / "out.wav");
  // 44 bytes is the size of the plain WAVE header, so there must be audio after it, and the index
  // 20 below stays in range. Byte 20 is the low byte of the format code when the fmt chunk comes
  // first.
  ASSERT_GT(wave.size(), 44u);
  EXPECT_EQ(wave.substr(0, 4), "RIFF");
  EXPECT_EQ(wave[20], 3) << "IEEE float format";
  EXPECT_FALSE(holdsTemporary());
}

// A refused command must leave no trace, even when only one of two outputs is at fault: with a
// good --state-out and a bad -o, state.bin must not appear either. Settings for later ticks are
// checked too, so 1:3.Offset with 3 tracks (0 to 2) fails although it is due only at tick 1.
TEST_F(CommandLine, BadInputIsRefusedWithoutOutput) {
  std::ofstream(folder / "junk.wav") << "not audio";
  fs::create_directory(folder / "sub");
  struct Case {
    std::string arguments, says;
  };
  // Each message names what is wrong and how; FILE(name) stands for the scratch
  // file's full name.
  Case const cases[] = {
      {"run 'Zandrik SoftClip' -o OUT --set Volume=#3",
       "Zandrik SoftClip has no parameter 'Volume' (parameters 'Drive', 'Hardness')"},
      {"run 'Zandrik SoftClip' -o OUT --set Drive=#255", "Drive takes #0 to #254 (0.0 dB to 60.0 dB), not '#255'"},
      {"run 'Zandrik SoftClip' -o OUT --set Drive=ten", "Drive has no value 'ten': it takes dB"},
      {"run 'Zandrik SoftClip' -o OUT --attr Speed=3",
       "Zandrik SoftClip has no attribute 'Speed' (it has no attributes)"},
      {"run 'Zandrik SoftClip' -o OUT -i " + path("junk.wav"), "cannot read 'FILE(junk.wav)': Format not recognised"},
      {"run 'Zandrik SoftClip' -o OUT -i " + path("absent.wav"),
       "cannot read 'FILE(absent.wav)': No such file or directory"},
      {"run 'Zandrik SoftClip' -o OUT --key " + path("junk.wav"), "Zandrik SoftClip has no side-chain input for --key"},
      {"run 'Zandrik SoftClip' -o OUT --block 0", "--block: '0' is not within 1 to 256"},
      {"run 'Zandrik SoftClip' -o OUT --tracks 3", "Zandrik SoftClip has no tracks"},
      {"run 'Zandrik SoftClip' -o OUT --rate fast", "--rate: 'fast' is not a whole number"},
      {"run 'Zandrik Nothing' -o OUT", "no machine 'Zandrik Nothing': not a file, nor a machine's name in"},
      {"run 'Zandrik SoftClip' -o " + path("no/such/folder/out.wav"),
       "cannot write 'FILE(no/such/folder/out.wav)': No such file or directory"},
      {"describe 'Zandrik SoftClip' Volume",
       "Zandrik SoftClip has no parameter 'Volume' (parameters 'Drive', 'Hardness')"},
      {"describe 'Zandrik SoftClip' Drive 3dB --rate 999", "--rate: '999' is not within 1000 to 768000"},
      {"describe 'Zandrik SoftClip' Drive 3dB --rate fast", "--rate: 'fast' is not a whole number"},
      {"run 'Zandrik SoftClip' -o OUT --state-in " + path("absent.bin"),
       "cannot read 'FILE(absent.bin)': No such file or directory"},
      {"run 'Zandrik SoftClip' -o OUT --state-in " + path("sub"), "cannot read 'FILE(sub)': it is a folder"},
      {"run 'Zandrik SoftClip' -o OUT --state-out " + path("no/such/folder/state.bin"),
       "cannot write 'FILE(no/such/folder/state.bin)': No such file or directory"},
      {"run 'Zandrik SoftClip' -o OUT --state-out " + path("sub"), "cannot write 'FILE(sub)': it is a folder"},
      {"run 'Zandrik SoftClip' -o OUT --state-out OUT", "'FILE(out.wav)' is given for two outputs"},
      {"run 'Zandrik SoftClip' -o " + path("sub") + " --state-out " + path("state.bin"),
       "cannot write 'FILE(sub)': it is a folder"},
      {"run 'Zandrik SoftClip' -o " + path("no/such/folder/out.wav") + " --state-out " + path("state.bin"),
       "cannot write 'FILE(no/such/folder/out.wav)': No such file or directory"},
      {"run " + probe + " -o OUT --state-out " + path("state.bin") + " --tracks 1",
       "Host Probe takes 2 to 8 tracks, not 1"},
      {"run " + probe + " -o OUT --tracks 9", "Host Probe takes 2 to 8 tracks, not 9"},
      {"run " + probe + " -o OUT --tracks 3 --set 1:3.Offset=#1",
       "Host Probe runs 3 tracks: no track 3 (--tracks sets the count)"},
      {"run " + probe + " -o OUT --set 8.Offset=#1", "Host Probe has no track 8"},
      {"run " + probe + " -o OUT --set 0.Delay=#1", "'Delay' is a global parameter and takes no track"},
      {"info 'Zandrik SoftClip' --tracks 2", "Zandrik SoftClip has no tracks"},
      {"info 'Zandrik SoftClip' --set 2:Drive=#3",
       "info delivers --set values at the first tick; '2:Drive=#3' names tick 2"},
      {"info 'Zandrik SoftClip' --set Drive=#300", "Drive takes #0 to #254 (0.0 dB to 60.0 dB), not '#300'"},
      {"info 'Zandrik SoftClip' --rate 999", "--rate: '999' is not within 1000 to 768000"},
      {"info " + probe + " --tracks 4 --set 4.Offset=#1",
       "Host Probe runs 4 tracks: no track 4 (--tracks sets the count)"},
      {"run 'Zandrik SoftClip' -o OUT --align --tail -1", "--tail: '-1' is not within 0 to 3600 seconds"},
  };
  for (Case const &c : cases) {
    std::string arguments = c.arguments;
    // The loop replaces each OUT, as one case names it twice. The search starts from the front
    // again every time, so the scratch folder's path must not contain OUT itself, or the loop
    // would not end.
    for (std::size_t at; (at = arguments.find("OUT")) != std::string::npos;) arguments.replace(at, 3, path("out.wav"));
    std::string says = c.says;
    // The 5 is the length of "FILE(". In "FILE(sub)" at 0 the bracket closes at 8, so the name is
    // the 3 characters from 5, and 9 characters are replaced.
    for (std::size_t at; (at = says.find("FILE(")) != std::string::npos;) {
      std::size_t const end = says.find(')', at);
      says.replace(at, end + 1 - at, (folder / says.substr(at + 5, end - at - 5)).string());
    }
    Outcome const refused = run(arguments);
    EXPECT_NE(refused.exitCode, 0) << c.arguments;
    EXPECT_NE(refused.err.find(says), std::string::npos) << c.arguments << ": " << refused.err;
    // A set, because a folder is listed in no fixed order. Comparing the whole content catches
    // temporaries under any name as well as finished outputs; a new input file made above must be
    // added here.
    std::set<std::string> left;
    for (auto const &entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"junk.wav", "sub", "stdout", "stderr"})) << c.arguments;
    // Some cases give sub as an output, so a temporary could also have been put inside it.
    EXPECT_TRUE(fs::is_empty(folder / "sub")) << c.arguments;
  }
}

// The demo writes one file per showcase and names those a player would clip:
// only the soft clipper's, whose showcase is about level.
TEST_F(CommandLine, DemoNamesTheFilesBeyondFullScale) {
  Outcome const demo = run("demo " + path("demo"));
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  for (char const *file :
       {"compressor-self", "compressor-keyed", "expander-self", "expander-keyed", "filter-sweep", "filter-types",
        "freezer-drift", "freezer-frames", "parameq-glides", "parameqlin-glides", "softclip-drive"})
    EXPECT_TRUE(fs::is_regular_file(folder / "demo" / (std::string(file) + ".wav"))) << file;
  std::string const heading = "a player clips these files where they go beyond full scale:\n";
  std::size_t const at = demo.out.find(heading);
  // Must stop the test: with npos the position computed below would be meaningless.
  ASSERT_NE(at, std::string::npos) << demo.out;
  std::string const listed = demo.out.substr(at + heading.size());
  EXPECT_EQ(listed.rfind("  softclip-drive.wav: peak +0.0", 0), 0u) << listed;
  std::size_t const end = listed.find('\n');
  // The remark has 30 characters and its newline makes 31, so this reads the end of the first
  // listed line without fixing the peak's further digits.
  EXPECT_EQ(listed.substr(end - 30, 31), "(this showcase is about level)\n") << listed;
  // The closing "written to " must follow directly, which shows that the soft clipper's file is
  // the only one listed.
  EXPECT_EQ(listed.substr(end + 1, 11), "written to ") << "one file beyond full scale: " << listed;
}

}  // namespace
