// The showcase files: their rows, and the line a malformed one names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "Showcase.h"

namespace fs = std::filesystem;

namespace {

// The rows are parsed from one string that mixes a comment, a blank line, a CRLF ending,
// indentation and a trailing space. A row runs from its 'showcase' line to the next one, and the
// lines between fill it in.
TEST(ShowcaseFile, RowsInFlagTerms) {
  std::vector<Showcase> const rows = parseShowcases(
      "# a comment\n\nshowcase eq-a Zandrik ParamEQ\r\n  tracks 6\n  attr Resolution (samples)=4\n"
      "  set 0.Filter Type=1 \n  set 3:Inertia=0\nshowcase keyed Zandrik Compressor\nkey side-chain\n",
      "test.txt");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "eq-a");
  EXPECT_EQ(rows[0].deliverable, "Zandrik ParamEQ");
  EXPECT_EQ(rows[0].tracks, 6);
  EXPECT_EQ(rows[0].attributes, (std::vector<std::string>{"Resolution (samples)=4"}));
  // The space after "Type=1" is gone, but the one inside "Filter Type" stays. Changes keep file
  // order and both spellings, '.' and ':'.
  EXPECT_EQ(rows[0].changes, (std::vector<std::string>{"0.Filter Type=1", "3:Inertia=0"}));
  EXPECT_FALSE(rows[0].sideChain);
  EXPECT_EQ(rows[1].label, "keyed");
  EXPECT_EQ(rows[1].deliverable, "Zandrik Compressor");
  EXPECT_TRUE(rows[1].sideChain);
  // 0 stands for no 'tracks' line; the first row's 6 must not carry over.
  EXPECT_EQ(rows[1].tracks, 0);
  EXPECT_TRUE(rows[1].changes.empty());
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
  };
  for (Case const &c : cases) {
    try {
      parseShowcases(c.text, "f.txt");
      ADD_FAILURE() << c.text << " parsed";
    } catch (HostError const &e) {
      // rfind from position 0 matches only a prefix, so the message may go on after the expected
      // text.
      EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
    }
  }
}

TEST(ShowcaseFile, AFolderGivesEveryFilesRowsWithDistinctLabels) {
  // The process id keeps test processes running at once out of each other's folder.
  fs::path const folder = fs::temp_directory_path() / ("zandrik-showcases-" + std::to_string(getpid()));
  fs::create_directories(folder);
  EXPECT_THROW(loadShowcases(folder), HostError) << "no rows";
  // b.txt is written before a.txt, so the expected order below can't come from creation order.
  // Each temporary stream closes at its semicolon, which puts the text on disk before the load.
  std::ofstream(folder / "b.txt") << "showcase second Zandrik Expander\n";
  std::ofstream(folder / "a.txt") << "showcase first Zandrik Compressor\n";
  std::ofstream(folder / "notes.md") << "showcase ignored Zandrik SoftClip\n";
  std::vector<Showcase> const rows = loadShowcases(folder);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "first");
  EXPECT_EQ(rows[1].label, "second");
  // This label is already in a.txt, so labels must be distinct across files, not just within one.
  std::ofstream(folder / "c.txt") << "showcase first Zandrik Filter\n";
  EXPECT_THROW(loadShowcases(folder), HostError) << "a label twice";
  fs::remove_all(folder);
}

}  // namespace
