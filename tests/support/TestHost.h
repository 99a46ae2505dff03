// Helpers for tests that load the built deliverables as the host does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Bits.h"
#include "HostedMachine.h"
#include "MachineLibrary.h"
#include "Session.h"

// The deliverable of that name from the build folder, loaded once per program.
MachineLibrary const &deliverable(std::string const &name);
// The names of all deliverables (those the showcases name), in order.
std::vector<std::string> everyDeliverable();

// A hosted instance after Init (and AttributesChanged / SetNumTracks as the host does).
struct InitialisedMachine : HostedMachine {
  explicit InitialisedMachine(std::string const &name, MasterSettings const &settings = {})
      : HostedMachine(deliverable(name), settings) {
    init();
  }
};

// Work over all of `samples` (stereo interleaved, in place) in calls of at most
// 256 frames, all in `mode`.
void workInBlocks(HostedMachine &host, std::vector<float> &samples, int mode);

// What a machine's static description must hold. Type is always MT_EFFECT and
// pLI null; parameters are listed globals first, then track parameters.
struct ExpectedDescription {
  char const *name, *shortName;
  int version, flags, minTracks, maxTracks;
  char const *commands;
  std::vector<CMachineParameter> globals, tracks;
  std::vector<CMachineAttribute> attributes;
};
void expectDescription(CMachineInfo const &info, ExpectedDescription const &expected);

// Index of the first sample whose bits differ, or -1 when all agree.
long long firstMismatch(std::vector<float> const &actual, std::vector<float> const &expected);

// One Work call of `mode` over a copy of `input` on the hosted machine and on a
// reference model (anything with bool work(float *, int frames, int mode)):
// both must return the same and write the same bits.
template <class Reference>
::testing::AssertionResult workAlike(HostedMachine &host, Reference &reference, std::vector<float> const &input,
                                     int mode) {
  std::vector<float> actual = input, expected = input;
  int const frames = int(input.size() / 2);
  bool const returned = host.work(actual.data(), frames, mode);
  bool const wanted = reference.work(expected.data(), frames, mode);
  if (returned != wanted) return ::testing::AssertionFailure() << "returned " << returned << ", expected " << wanted;
  if (long long const at = firstMismatch(actual, expected); at >= 0)
    return ::testing::AssertionFailure() << "sample " << at << ": " << actual[std::size_t(at)] << ", expected "
                                         << expected[std::size_t(at)];
  return ::testing::AssertionSuccess();
}

#if !defined(_WIN32)
// What the last message box the machines asked for showed (native stand-in only).
struct MessageBoxRecord {
  int calls = 0;
  std::string text, caption;
  unsigned style = 0;
};
MessageBoxRecord const &lastMessageBox();
void resetMessageBoxes();

// Command 0 shows the About box of `name` at `version` ("v0.5") with `style`,
// ending in an empty line and `credit` where one is given; other command
// numbers show nothing.
void expectAboutBox(HostedMachine &host, std::string const &name, std::string const &version, unsigned style,
                    std::string const &credit = "");
#endif
