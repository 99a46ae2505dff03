// machine-host graph: the response window written as PNG, scripted gestures and
// the changes they send, refused input leaving no file.
#include <fstream>

#include "CommandLine.h"

namespace fs = std::filesystem;

namespace {

using GraphCommandLine = MachineHostTest;

// The width and height in a PNG file's header.
std::pair<int, int> pngSize(fs::path const &file) {
  std::string const bytes = slurp(file);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto big = [&](std::size_t at) {
    return int((uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) | (uint8_t(bytes[at + 2]) << 8) |
               uint8_t(bytes[at + 3]));
  };
  return {big(16), big(20)};
}

TEST_F(GraphCommandLine, PictureOfTheClientArea) {
  struct Case {
    char const *size;
    int width, height;
  };
  // The default window, a size within the limits, and sizes held to them.
  Case const cases[] = {{"", 398, 208}, {"500x300", 500, 300}, {"100x100", 292, 176}, {"900x900", 592, 376}};
  for (Case const &c : cases) {
    SCOPED_TRACE(c.size);
    std::string arguments = "graph 'Zandrik ParamEQ' -o " + path("g.png");
    if (*c.size) arguments += std::string(" --size ") + c.size;
    Outcome const done = run(arguments);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out, "") << "no gesture, no change";
    EXPECT_EQ(pngSize(folder / "g.png"), std::make_pair(c.width, c.height));
    EXPECT_FALSE(fs::exists(folder / "g.png.partial"));
  }
}

TEST_F(GraphCommandLine, GesturesPrintTheirChanges) {
  // Band 3 to the plot's top-left corner of the default window, then band 1's
  // wheel two notches up and its type one step up with the right button.
  Outcome const done = run("graph 'Zandrik ParamEQ' --set 1.Freq=10000 -o " + path("g.png") +
                           " --drag 3:25,10 --wheel 1:2 --wheel 1:1:right");
  ASSERT_EQ(done.exitCode, 0) << done.err;
  EXPECT_EQ(done.out, "3.Freq=1\n3.Gain=247\n1.Q=130\n1.Filter Type=1\n");
  EXPECT_TRUE(fs::exists(folder / "g.png"));
  // Dragged again from where the delivered values put it: one pixel left of
  // the plot's right edge, on its bottom line. Band 0 alone at its spot.
  Outcome const twice = run("graph 'Zandrik ParamEQ' --set 1.Freq=10000 --set 2.Freq=20000 --set 3.Freq=50000 -o " +
                            path("g.png") + " --drag 0:25,10 --drag 0:384,188 --size 398x208");
  ASSERT_EQ(twice.exitCode, 0) << twice.err;
  EXPECT_EQ(twice.out, "0.Freq=1\n0.Gain=247\n0.Freq=64643\n0.Gain=8\n");
}

TEST_F(GraphCommandLine, BadInputLeavesNoPicture) {
  struct Case {
    std::string arguments, message;
  };
  Case const cases[] = {
      {"graph 'Zandrik ParamEQ' --drag 4:10,10", "names band 4"},
      {"graph 'Zandrik ParamEQ' --drag 1:10", "expected BAND:X,Y"},
      {"graph 'Zandrik ParamEQ' --wheel 1:2:left", "expected BAND:NOTCHES"},
      {"graph 'Zandrik ParamEQ' --size 300", "expected WxH"},
      {"graph 'Zandrik SoftClip'", "opened no window"},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.arguments);
    Outcome const done = run(c.arguments + " -o " + path("g.png"));
    EXPECT_NE(done.exitCode, 0);
    EXPECT_NE(done.err.find(c.message), std::string::npos) << done.err;
    EXPECT_FALSE(fs::exists(folder / "g.png"));
    EXPECT_FALSE(fs::exists(folder / "g.png.partial"));
  }
  Outcome const folderOut = run("graph 'Zandrik ParamEQ' -o " + folder.string());
  EXPECT_NE(folderOut.exitCode, 0);
  EXPECT_NE(folderOut.err.find("it is a folder"), std::string::npos) << folderOut.err;
}

}  // namespace
