/*
 * Loads deliverables and checks what they describe, compute and show. Libraries stay in a cache
 * for the whole program, while the message box checks share one record, which a handler fills and
 * which has to be reset before the commands under test.
 */
#include "TestHost.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>

#include "Showcase.h"

#if !defined(_WIN32)
#include "Desktop.h"
#endif

MachineLibrary const &deliverable(std::string const &name) {
  static std::map<std::string, std::unique_ptr<MachineLibrary>> loaded;
  auto &slot = loaded[name];
  // Only the first request for a name loads the library; entries are never erased, so returned
  // references hold until the program ends.
  if (!slot)
    slot = std::make_unique<MachineLibrary>(MachineLibrary::programFolder() / (name + MachineLibrary::extension()));
  return *slot;
}

std::vector<std::string> everyDeliverable() {
  // The set sorts the names and merges showcases that share a deliverable.
  std::set<std::string> names;
  for (Showcase const &row : showcases()) names.insert(row.deliverable);
  return {names.begin(), names.end()};
}

void expectDescription(CMachineInfo const &info, ExpectedDescription const &expected) {
  EXPECT_EQ(info.Type, MT_EFFECT);
  EXPECT_STREQ(info.Name, expected.name);
  EXPECT_STREQ(info.ShortName, expected.shortName);
  EXPECT_EQ(info.Version, expected.version);
  EXPECT_EQ(info.Flags, expected.flags);
  EXPECT_EQ(info.minTracks, expected.minTracks);
  EXPECT_EQ(info.maxTracks, expected.maxTracks);
  EXPECT_STREQ(info.Commands, expected.commands);
  EXPECT_EQ(info.pLI, nullptr);
  // The fatal checks leave this function before a null pointer is read or an index passes the
  // machine's own count; the caller still carries on.
  ASSERT_NE(info.Author, nullptr);
  EXPECT_GT(std::strlen(info.Author), 0u);
  ASSERT_EQ(info.numGlobalParameters, int(expected.globals.size()));
  ASSERT_EQ(info.numTrackParameters, int(expected.tracks.size()));
  std::vector<CMachineParameter> all = expected.globals;
  all.insert(all.end(), expected.tracks.begin(), expected.tracks.end());
  // One index runs through both groups: with 2 globals, Parameters[2] is the first track
  // parameter.
  for (std::size_t i = 0; i < all.size(); ++i) {
    CMachineParameter const &p = *info.Parameters[i];
    CMachineParameter const &e = all[i];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(p.Type, e.Type);
    EXPECT_STREQ(p.Name, e.Name);
    EXPECT_STREQ(p.Description, e.Description);
    EXPECT_EQ(p.MinValue, e.MinValue);
    EXPECT_EQ(p.MaxValue, e.MaxValue);
    EXPECT_EQ(p.NoValue, e.NoValue);
    EXPECT_EQ(p.Flags, e.Flags);
    EXPECT_EQ(p.DefValue, e.DefValue);
  }
  ASSERT_EQ(info.numAttributes, int(expected.attributes.size()));
  EXPECT_EQ(info.Attributes == nullptr, expected.attributes.empty());
  for (std::size_t i = 0; i < expected.attributes.size(); ++i) {
    CMachineAttribute const &a = *info.Attributes[i];
    CMachineAttribute const &e = expected.attributes[i];
    EXPECT_STREQ(a.Name, e.Name);
    EXPECT_EQ(a.MinValue, e.MinValue);
    EXPECT_EQ(a.MaxValue, e.MaxValue);
    EXPECT_EQ(a.DefValue, e.DefValue);
  }
}

void workInBlocks(HostedMachine &host, std::vector<float> &samples, int mode) {
  int const frames = int(samples.size() / 2);
  // With blocks of 256, 600 frames go out as 256, 256 and 88; the offset doubles because each
  // frame holds two floats.
  for (int start = 0; start < frames; start += maxBlockFrames)
    host.work(samples.data() + 2 * start, std::min(maxBlockFrames, frames - start), mode);
}

long long firstMismatch(std::vector<float> const &actual, std::vector<float> const &expected) {
  // Unequal lengths give the shorter one, without comparing contents: 8 against 10 samples returns
  // 8.
  if (actual.size() != expected.size()) return (long long)std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (bitsOf(actual[i]) != bitsOf(expected[i])) return (long long)i;
  return -1;
}

#if !defined(_WIN32)
namespace {
MessageBoxRecord record;
// Each call overwrites the texts and style, so only the count tells of earlier boxes.
int capture(void *, char const *text, char const *caption, unsigned style) {
  ++record.calls;
  record.text = text;
  record.caption = caption;
  record.style = style;
  return 1;
}
}  // namespace

MessageBoxRecord const &lastMessageBox() { return record; }
void resetMessageBoxes() {
  record = {};
  // Until this has run, capture is not installed by this code and the record stays empty.
  setMessageBoxHandler(capture);
}

void expectAboutBox(HostedMachine &host, std::string const &name, std::string const &version, unsigned style,
                    std::string const &credit) {
  resetMessageBoxes();
  // These come before command 0, while the count must still be zero.
  for (int k : {1, 2, -1, 7}) host.command(k);
  EXPECT_EQ(lastMessageBox().calls, 0) << "only command 0 shows a box";
  host.command(0);
  ASSERT_EQ(lastMessageBox().calls, 1);
  EXPECT_EQ(lastMessageBox().caption, name);
  EXPECT_EQ(lastMessageBox().style, style);
  // Escaped dots match only themselves, so "v0.5" does not accept "v0x5".
  std::string const heading = std::regex_replace(name + " " + version, std::regex("[.]"), "\\.");
  std::string const ending =
      credit.empty() ? "" : "\n" + std::regex_replace(credit, std::regex("[.()]"), "\\$&") + "\n";
  // The day may start with a space, as __DATE__ pads it; regex_match demands that the whole text
  // fits.
  std::regex const layout(heading + "\n\nbuild: [A-Z][a-z]{2} [ 123][0-9] [0-9]{4}\n\n[^\n]+\n[^\n]+\n" + ending);
  EXPECT_TRUE(std::regex_match(lastMessageBox().text, layout)) << lastMessageBox().text;
}
#endif
