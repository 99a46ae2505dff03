// machine-host graph: the response window written as a picture, scripted
// gestures and the changes they send, warnings, refused input leaving no file.
#include <cstdlib>
#include <fstream>

#include "CommandLine.h"
#include "GdiPlusFlat.h"
#include "HostDesktop.h"

namespace fs = std::filesystem;

namespace {

class GraphCommandLine : public MachineHostTest {
 protected:
  // The changes the equaliser's window sent, one "[TRACK.]PARAM=#RAW" a line,
  // with the text printed after each ('   # TEXT') checked against the text
  // describe gives that raw value.
  std::string changes(Outcome const &done) {
    std::string settings;
    for (std::size_t at = 0; at < done.out.size();) {
      std::size_t const end = done.out.find('\n', at);
      std::string const line = done.out.substr(at, end - at);
      at = end == std::string::npos ? done.out.size() : end + 1;
      std::size_t const mark = line.find("   # "), dot = line.find('.'), equals = line.find('=');
      EXPECT_NE(mark, std::string::npos) << line;
      if (mark == std::string::npos) continue;
      std::string const param = line.substr(dot + 1, equals - dot - 1),
                        raw = line.substr(equals + 1, mark - equals - 1);
      Outcome const described = run("describe 'Zandrik ParamEQ' '" + param + "' '" + raw + "'");
      EXPECT_EQ(raw + "\t" + line.substr(mark + 5) + "\n", described.out) << line;
      settings += line.substr(0, mark) + "\n";
    }
    return settings;
  }
};

// The width and height in a PNG file's header.
std::pair<int, int> pngSize(fs::path const &file) {
  std::string const bytes = slurp(file);
  // Width and height sit at bytes 16 to 23 of a PNG, so 24 bytes are the least that can be read. A
  // missing signature or a shorter file gives 0 by 0, which fails the caller's size comparison
  // instead of reading past the end.
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto big = [&](std::size_t at) {
    // PNG stores numbers with the high byte first. The cast to uint8_t keeps a byte above 0x7F
    // from turning negative where char is signed: 398 is 00 00 01 8E, giving 256 + 142.
    return int((uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) | (uint8_t(bytes[at + 2]) << 8) |
               uint8_t(bytes[at + 3]));
  };
  return {big(16), big(20)};
}

// The lines machine-host wrote on standard error (a sanitizer's report aside).
std::string hostLines(std::string const &err) {
  std::string lines;
  for (std::size_t at = 0; at < err.size();) {
    // A last line without a newline makes find return npos; min then ends that line at the text's
    // end, and the step past it ends the loop.
    std::size_t const end = std::min(err.find('\n', at), err.size());
    // The prefix is 13 characters long. The newline is put back even where the text lacked one, so
    // expected strings can end in "\n" throughout.
    if (err.compare(at, 13, "machine-host:") == 0) lines += err.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return lines;
}

TEST_F(GraphCommandLine, PictureOfTheClientArea) {
  struct Case {
    char const *size;
    int width, height;
    bool held;
  };
  // The default window, sizes within the limits, and sizes held to them: the
  // outer 300x200 to 600x400 less the stand-in desktop's frame of 8 by 24.
  Case const cases[] = {{"", 398, 208, false},        {"500x300", 500, 300, false}, {"292x176", 292, 176, false},
                        {"592x376", 592, 376, false}, {"100x100", 292, 176, true},  {"900x900", 592, 376, true},
                        {"291x300", 292, 300, true},  {"400x377", 400, 376, true}};
  for (Case const &c : cases) {
    SCOPED_TRACE(c.size);
    std::string arguments = "graph 'Zandrik ParamEQ' -o " + path("g.png");
    if (*c.size) arguments += std::string(" --size ") + c.size;
    Outcome const done = run(arguments);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out, "") << "no gesture, no change";
    EXPECT_EQ(pngSize(folder / "g.png"), std::make_pair(c.width, c.height));
    EXPECT_FALSE(holdsTemporary());
    std::string const warning =
        c.held ? "machine-host: warning: --size " + std::string(c.size) +
                     " is beyond the window's limits (client areas of 292x176 to 592x376, 300x200 to 600x400 with "
                     "the frame); the picture is " +
                     std::to_string(c.width) + "x" + std::to_string(c.height) + "\n"
               : "";
    EXPECT_EQ(hostLines(done.err), warning);
  }
}

TEST_F(GraphCommandLine, GesturesPrintTheirChanges) {
  // Band 3 to the plot's top-left corner of the default window, then band 1's
  // wheel two notches up and its type one step up with the right button.
  Outcome const done = run("graph 'Zandrik ParamEQ' --set 1.Freq=#10000 -o " + path("g.png") +
                           " --drag 3:25,10 --wheel 1:2 --wheel 1:1:right");
  ASSERT_EQ(done.exitCode, 0) << done.err;
  EXPECT_EQ(changes(done), "3.Freq=#1\n3.Gain=#247\n1.Q=#130\n1.Filter Type=#1\n");
  EXPECT_EQ(hostLines(done.err), "") << "band 3 lies on top of bands 0 and 2; band 1 alone";
  EXPECT_TRUE(fs::exists(folder / "g.png"));
  // Dragged again from where the delivered values put it: one pixel left of
  // the plot's right edge, on its bottom line. Band 0 alone at its spot.
  Outcome const twice = run("graph 'Zandrik ParamEQ' --set 1.Freq=#10000 --set 2.Freq=#20000 --set 3.Freq=#50000 -o " +
                            path("g.png") + " --drag 0:25,10 --drag 0:384,188 --size 398x208");
  ASSERT_EQ(twice.exitCode, 0) << twice.err;
  EXPECT_EQ(changes(twice), "0.Freq=#1\n0.Gain=#247\n0.Freq=#64643\n0.Gain=#8\n");
}

// All bands at their defaults share one spot; band 3, drawn last, lies on top
// and takes every press and wheel there, as under a mouse. Dragged to the far
// top right, it sends the largest Freq and Gain.
TEST_F(GraphCommandLine, AGestureOnAStackedHandleSaysWhichBandTookIt) {
  struct Case {
    std::string gestures, changes;
    std::vector<std::string> warnings;
  };
  auto const took = [](std::string const &gesture, int aimed, int taker, char const *action) {
    std::string const a = std::to_string(aimed), t = std::to_string(taker);
    return "machine-host: warning: " + gesture + ": band " + a + "'s handle lies under band " + t + "'s, and band " +
           t + " took the " + action + ", as it would under a mouse: the changes are band " + t +
           "'s (set the bands apart first, e.g. with --set " + a + ".Freq=VALUE)\n";
  };
  Case const cases[] = {
      {"--drag 1:1000,-100", "3.Freq=#65534\n3.Gain=#254\n", {took("--drag 1:1000,-100", 1, 3, "press")}},
      {"--wheel 0:2", "3.Q=#130\n", {took("--wheel 0:2", 0, 3, "wheel")}},
      {"--drag 3:1000,-100 --wheel 0:1:right",
       "3.Freq=#65534\n3.Gain=#254\n2.Filter Type=#1\n",
       {took("--wheel 0:1:right", 0, 2, "wheel")}},
      {"--drag 3:1000,-100 --drag 3:25,10", "3.Freq=#65534\n3.Gain=#254\n3.Freq=#1\n3.Gain=#247\n", {}},
      {"--drag 0:25,10 --drag 1:384,188",
       "3.Freq=#1\n3.Gain=#247\n2.Freq=#64643\n2.Gain=#8\n",
       {took("--drag 0:25,10", 0, 3, "press"), took("--drag 1:384,188", 1, 2, "press")}},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.gestures);
    Outcome const done = run("graph 'Zandrik ParamEQ' -o " + path("g.png") + " " + c.gestures);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(changes(done), c.changes);
    std::string warnings;
    for (std::string const &w : c.warnings) warnings += w;
    EXPECT_EQ(hostLines(done.err), warnings);
    EXPECT_EQ(pngSize(folder / "g.png"), std::make_pair(398, 208));
  }
}

// A picture file as GDI+ reads it back: its size and opaque colours.
struct Picture {
  // Stays 0 by 0 when GDI+ does not start or cannot read the file, so callers must check the size
  // before using the pixels.
  int width = 0, height = 0;
  // Row by row from the top, as 0xRRGGBB: the pixel at (x, y) is at y * width + x.
  std::vector<uint32_t> rgb;
};

Picture decoded(fs::path const &file) {
  Picture picture;
  // GDI+ has to be running before any other of its functions is called.
  if (!startGdiPlus()) return picture;
  GpBitmap *bitmap = nullptr;
  if (GdipCreateBitmapFromFile(file.u16string().c_str(), &bitmap) != gdipOk) return picture;
  UINT width = 0, height = 0;
  GdipGetImageWidth(asImage(bitmap), &width);
  GdipGetImageHeight(asImage(bitmap), &height);
  picture.width = int(width), picture.height = int(height);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      GdipArgb colour = 0;
      GdipBitmapGetPixel(bitmap, x, y, &colour);
      // Dropping the alpha byte lets formats with and without alpha be compared by colour alone.
      picture.rgb.push_back(colour & 0xFFFFFFu);
    }
  GdipDisposeImage(asImage(bitmap));
  return picture;
}

// The distance is that of the worst channel, not a sum: 0x102030 against 0x122834 differs by 2, 8
// and 4, which gives 8.
int channelDistance(uint32_t a, uint32_t b) {
  int largest = 0;
  // Each channel becomes an int before the subtraction, since an unsigned difference would wrap
  // when b's channel is the larger.
  for (int shift : {0, 8, 16})
    largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return largest;
}

// The output's extension, in any case, chooses GDI+'s encoder: the file starts
// as its format's files do and reads back as the PNG of the same window
// (exactly for the lossless formats, the nearest of 256 colours for GIF,
// near for JPEG).
TEST_F(GraphCommandLine, ThePictureFormatFollowsTheName) {
  std::string const window =
      "graph 'Zandrik ParamEQ' --tracks 5 --set 0.Freq=#20000 --set 0.Gain=#220 "
      "--set 1.Freq=#45000 --set '1.Filter Type=3' --set 2.Gain=#40 --set 2.Freq=#30000 -o ";
  ASSERT_EQ(run(window + path("reference.png")).exitCode, 0);
  Picture const reference = decoded(folder / "reference.png");
  ASSERT_EQ(reference.width, 398);
  ASSERT_EQ(reference.height, 208);
  enum Likeness { exact, nearest, near };
  struct Case {
    char const *name;
    std::string starts;
    Likeness likeness;
  };
  Case const cases[] = {{"g.PNG", "\x89PNG\r\n", exact},
                        {"g.jpg", "\xFF\xD8\xFF", near},
                        {"g.Jpeg", "\xFF\xD8\xFF", near},
                        {"g.bmp", "BM", exact},
                        {"g.gif", "GIF8", nearest},
                        {"g.tif", std::string("II*\0", 4), exact},
                        {"g.TIFF", std::string("II*\0", 4), exact}};
  for (Case const &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome const done = run(window + path(c.name));
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(slurp(folder / c.name).substr(0, c.starts.size()), c.starts);
    EXPECT_FALSE(holdsTemporary());
    Picture const picture = decoded(folder / c.name);
    ASSERT_EQ(picture.width, reference.width);
    ASSERT_EQ(picture.height, reference.height);
    std::size_t differing = 0;
    long long total = 0;
    int largest = 0;
    for (std::size_t i = 0; i < picture.rgb.size(); ++i) {
      int const d = channelDistance(picture.rgb[i], reference.rgb[i]);
      differing += d != 0;
      total += d;
      largest = std::max(largest, d);
    }
    double const mean = double(total) / double(picture.rgb.size());
    if (c.likeness == exact) {
      EXPECT_EQ(differing, 0u);
    }
    if (c.likeness == nearest) {
      EXPECT_LT(differing, picture.rgb.size() / 50) << "the picture's few main colours are kept";
      EXPECT_LT(largest, 64) << "every colour is near one of the palette's";
    }
    if (c.likeness == near) {
      EXPECT_LT(mean, 3.5) << "JPEG at quality 95 (at 75, its default, GDI+ loses more than 4 here)";
    }
  }
}

TEST_F(GraphCommandLine, BadInputLeavesNoPicture) {
  struct Case {
    std::string arguments, output, message;
  };
  Case const cases[] = {
      {"graph 'Zandrik ParamEQ' --drag 4:10,10", "g.png",
       "--drag names band 4; the machine runs 4 (--tracks sets the count)"},
      {"graph 'Zandrik ParamEQ' --wheel 16:1 --tracks 16", "g.png",
       "--wheel names band 16; the machine runs 16 (--tracks sets the count)"},
      {"graph 'Zandrik ParamEQ' --drag 1:10", "g.png", "bad --drag '1:10': expected BAND:X,Y"},
      {"graph 'Zandrik ParamEQ' --drag 1:10,up", "g.png", "bad y in --drag '1:10,up' 'up': expected a whole number"},
      {"graph 'Zandrik ParamEQ' --wheel 1:2:left", "g.png",
       "bad --wheel '1:2:left': expected BAND:NOTCHES or BAND:NOTCHES:right"},
      {"graph 'Zandrik ParamEQ' --wheel 1:300", "g.png", "bad --wheel '1:300': at most 273 notches a turn"},
      {"graph 'Zandrik ParamEQ' --size 300", "g.png", "bad --size '300': expected WxH, e.g. 398x208"},
      {"graph 'Zandrik ParamEQ' --size 0x200", "g.png", "bad --size '0x200': width and height 1 to 4096"},
      {"graph 'Zandrik SoftClip'", "g.png", "Zandrik SoftClip has no graph window (its commands: '&About...')"},
      {"graph 'Zandrik Freezer'", "g.png", "Zandrik Freezer has no graph window (its commands: '&About...')"},
      {"graph 'Zandrik Freezer'", "g.webp",
       "unknown picture format 'webp' of '" + (folder / "g.webp").string() +
           "': graph writes .png, .jpg or .jpeg, .bmp, .gif, .tif or .tiff"},
      {"graph 'Zandrik ParamEQ' --wait 100", "g.SVG",
       "unknown picture format 'svg' of '" + (folder / "g.SVG").string() +
           "': graph writes .png, .jpg or .jpeg, .bmp, .gif, .tif or .tiff"},
      {"graph 'Zandrik ParamEQ'", "g",
       "'" + (folder / "g").string() +
           "' has no extension to choose the picture format by (.png, .jpg or .jpeg, .bmp, .gif, .tif or .tiff)"},
      {"graph 'Zandrik ParamEQ' --ticks 0", "g.png", "--ticks: '0' is not within 1 to 100000"},
      {"graph 'Zandrik ParamEQ' --show --wait 1", "g.png", "--wait excludes --show"},
      {"graph 'Zandrik ParamEQ' --show", "g.png",
       "cannot show Zandrik ParamEQ's window: ZANDRIK_DESKTOP_OFFSCREEN is set, which keeps every window off screen"},
  };
  // No window of these reaches a display, whatever DISPLAY says.
  setenv("ZANDRIK_DESKTOP_OFFSCREEN", "1", 1);
  for (Case const &c : cases) {
    SCOPED_TRACE(c.arguments + " -o " + c.output);
    Outcome const done = run(c.arguments + " -o " + path(c.output.c_str()));
    EXPECT_NE(done.exitCode, 0);
    EXPECT_NE(done.err.find(c.message), std::string::npos) << done.err;
    EXPECT_EQ(done.out, "");
    EXPECT_TRUE(fs::is_empty(folder / "stdout") && !fs::exists(folder / c.output) && !holdsTemporary());
  }
  unsetenv("ZANDRIK_DESKTOP_OFFSCREEN");
  Outcome const noOutput = run("graph 'Zandrik ParamEQ' --drag 0:25,10");
  EXPECT_NE(noOutput.exitCode, 0);
  EXPECT_EQ(hostLines(noOutput.err),
            "machine-host: no output file given (-o FILE.png), and no --show to leave the window to the user\n");
  EXPECT_EQ(noOutput.out, "");
  fs::create_directory(folder / "sub.png");
  Outcome const intoFolder = run("graph 'Zandrik ParamEQ' -o " + path("sub.png"));
  EXPECT_NE(intoFolder.exitCode, 0);
  EXPECT_EQ(hostLines(intoFolder.err),
            "machine-host: cannot write '" + (folder / "sub.png").string() + "': it is a folder\n");
  EXPECT_TRUE(fs::is_empty(folder / "sub.png"));
}

}  // namespace
