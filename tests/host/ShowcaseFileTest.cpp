// The showcase files: their rows, the line a malformed one names, and the
// levels the demo writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "Showcase.h"

namespace fs = std::filesystem;

namespace {

// Checks showcase rows from text to rendered audio. Text given to parseShowcases becomes Showcase
// rows, and loadShowcases does the same for a folder of files; both report bad input by throwing
// HostError. The later tests pass rows to renderShowcase with a generated test signal and compare
// sample levels, on a scale where 32768 is full.
TEST(ShowcaseFile, RowsInFlagTerms) {
  // The text mixes a CRLF ending, indentation and a trailing space on purpose. The expected values
  // have lost these but keep their inner spaces: "  set 0.Filter Type=1 " becomes "0.Filter
  // Type=1".
  std::vector<Showcase> const rows = parseShowcases(
      "# a comment\n\nshowcase eq-a Zandrik ParamEQ\r\n  tracks 6\n  attr Resolution (samples)=4\n"
      "  set 0.Filter Type=1 \n  set 3:Inertia=0\n input -12 dB\nshowcase keyed Zandrik Compressor\nkey side-chain\n"
      "about level\n",
      "test.txt");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "eq-a");
  EXPECT_EQ(rows[0].deliverable, "Zandrik ParamEQ");
  EXPECT_EQ(rows[0].tracks, 6);
  EXPECT_EQ(rows[0].attributes, (std::vector<std::string>{"Resolution (samples)=4"}));
  EXPECT_EQ(rows[0].changes, (std::vector<std::string>{"0.Filter Type=1", "3:Inertia=0"}));
  EXPECT_FALSE(rows[0].sideChain);
  EXPECT_EQ(rows[0].inputDecibels, -12);
  EXPECT_FALSE(rows[0].aboutLevel);
  EXPECT_EQ(rows[1].label, "keyed");
  EXPECT_EQ(rows[1].deliverable, "Zandrik Compressor");
  EXPECT_TRUE(rows[1].sideChain);
  // The first row set 6 tracks and -12 dB; 0 here and for the level below shows that a new
  // 'showcase' line starts from the defaults and inherits nothing.
  EXPECT_EQ(rows[1].tracks, 0);
  EXPECT_TRUE(rows[1].changes.empty());
  EXPECT_EQ(rows[1].inputDecibels, 0);
  EXPECT_TRUE(rows[1].aboutLevel);
}

TEST(ShowcaseFile, MalformedLinesAreNamed) {
  struct Case {
    char const *text, *says;
  };
  Case const cases[] = {
      {"set Drive=3\n", "f.txt line 1: 'set' before the first 'showcase' line"},
      {"showcase a/b Zandrik SoftClip\n", "f.txt line 1: expected 'showcase LABEL DELIVERABLE'"},
      {"\nshowcase only-a-label\n", "f.txt line 2: expected 'showcase LABEL DELIVERABLE'"},
      {"showcase a Zandrik SoftClip\nset\n", "f.txt line 2: 'set' without a value"},
      {"showcase a Zandrik SoftClip\n# note\ntracks many\n", "f.txt line 3: bad track count 'many'"},
      {"showcase a Zandrik SoftClip\nkey left\n", "f.txt line 2: unknown line 'key left'"},
      {"showcase a Zandrik SoftClip\ndrive 3\n", "f.txt line 2: unknown line 'drive 3'"},
      {"showcase a Zandrik SoftClip\ninput -6\n", "f.txt line 2: expected 'input DB dB', not 'input -6'"},
      {"showcase a Zandrik SoftClip\ninput -6 dBFS\n", "f.txt line 2: expected 'input DB dB'"},
      {"showcase a Zandrik SoftClip\ninput -1.5 dB\n", "f.txt line 2: bad input level '-1.5'"},
      {"showcase a Zandrik SoftClip\nabout drive\n", "f.txt line 2: unknown line 'about drive'"},
  };
  for (Case const &c : cases) {
    try {
      parseShowcases(c.text, "f.txt");
      ADD_FAILURE() << c.text << " parsed";
    } catch (HostError const &e) {
      // Only the start of the message is compared, so a case may leave out its end, as the 'dBFS'
      // one does.
      EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
    }
  }
}

TEST(ShowcaseFile, AFolderGivesEveryFilesRowsWithDistinctLabels) {
  // The process id keeps test processes running at the same time out of each other's folder.
  fs::path const folder = fs::temp_directory_path() / ("zandrik-showcases-" + std::to_string(getpid()));
  fs::create_directories(folder);
  EXPECT_THROW(loadShowcases(folder), HostError) << "no rows";
  // b.txt is written before a.txt, so the order expected below follows the file names, not the
  // order of creation. Each temporary stream closes at the end of its statement, so the text is on
  // disk before the folder is read.
  std::ofstream(folder / "b.txt") << "showcase second Zandrik Expander\n";
  std::ofstream(folder / "a.txt") << "showcase first Zandrik Compressor\n";
  std::ofstream(folder / "notes.md") << "showcase ignored Zandrik SoftClip\n";
  std::vector<Showcase> const rows = loadShowcases(folder);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "first");
  EXPECT_EQ(rows[1].label, "second");
  // The label repeats one from a.txt: labels must differ across the whole folder, not just within
  // a file.
  std::ofstream(folder / "c.txt") << "showcase first Zandrik Filter\n";
  EXPECT_THROW(loadShowcases(folder), HostError) << "a label twice";
  fs::remove_all(folder);
}

float peakOf(StereoSignal const &signal) {
  float peak = 0.0f;
  // The absolute value makes negative peaks count too; an empty signal gives 0.
  for (float v : signal.samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

// At its defaults the two-pole filter is linear (low-pass at 22 kHz, Q 0 dB), so
// an input 6 dB down comes out 6 dB down: 10^(-6/20) = 0.501187.
TEST(ShowcaseFile, TheInputLevelScalesTheInput) {
  StereoSignal const input = testSignal(44100, 0.5);
  Showcase row;
  row.deliverable = "Zandrik Filter";
  row.label = "level";
  StereoSignal const full = renderShowcase(row, input, 44100);
  // Only the level changes between the two renders, so any difference in the output comes from it.
  row.inputDecibels = -6;
  StereoSignal const softer = renderShowcase(row, input, 44100);
  // The tail (rung out to silence) may end sooner; the input's span is compared.
  ASSERT_GE(softer.samples.size(), input.samples.size());
  ASSERT_GE(full.samples.size(), input.samples.size());
  // Near silence would pass the comparison below whatever the scaling. At a peak of 5000 the
  // softer render must be near 2506, far outside the tolerance of 1 if the level were ignored.
  ASSERT_GT(peakOf(full), 5000.0f);
  for (std::size_t i = 0; i < input.samples.size(); ++i)
    ASSERT_NEAR(softer.samples[i], 0.501187f * full.samples[i], 1.0f) << "sample " << i;
}

// The demo's files play in any player without clipping, except where a
// showcase is about level itself.
TEST(ShowcaseFile, EveryShowcaseStaysWithinFullScaleUnlessAboutLevel) {
  StereoSignal const input = testSignal(44100);
  for (Showcase const &row : showcases()) {
    if (row.aboutLevel) continue;
    // A failed expectation does not stop the loop, so one run names each row that is too loud.
    EXPECT_LE(peakOf(renderShowcase(row, input, 44100)), 32768.0f) << row.label;
  }
}

}  // namespace
