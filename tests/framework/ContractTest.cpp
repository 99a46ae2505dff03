// The host reaches every operation by its position in the virtual table, so the
// positions are the contract. A pointer to a virtual member records its table
// offset (plus one) in this compiler's ABI, which lets the test read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "MachineInterface.h"

namespace {

template <typename Member>
std::size_t slotOf(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(std::size_t));
  std::size_t words[2];
  std::memcpy(words, &member, sizeof words);
  EXPECT_EQ(words[0] % sizeof(void *), 1u) << "not a virtual member";
  return (words[0] - 1) / sizeof(void *);
}

TEST(Contract, MachineInterfaceSlots) {
  using M = CMachineInterface;
  std::size_t const slots[] = {slotOf(&M::destroy),
                               slotOf(&M::Init),
                               slotOf(&M::Tick),
                               slotOf(&M::Work),
                               slotOf(&M::WorkMonoToStereo),
                               slotOf(&M::Stop),
                               slotOf(&M::Save),
                               slotOf(&M::AttributesChanged),
                               slotOf(&M::Command),
                               slotOf(&M::SetNumTracks),
                               slotOf(&M::MuteTrack),
                               slotOf(&M::IsTrackMuted),
                               slotOf(&M::MidiNote),
                               slotOf(&M::Event),
                               slotOf(&M::DescribeValue),
                               slotOf(&M::GetEnvelopeInfos),
                               slotOf(&M::PlayWave),
                               slotOf(&M::StopWave),
                               slotOf(&M::GetWaveEnvPlayPos)};
  for (std::size_t i = 0; i < std::size(slots); ++i) EXPECT_EQ(slots[i], i);
}

TEST(Contract, ExtensionAndCallbackSlots) {
  using X = CMachineInterfaceEx;
  std::size_t const ex[] = {slotOf(&X::hideWindows), slotOf(&X::GetLatency), slotOf(&X::MultiWork),
                            slotOf(&X::GetChannelName), slotOf(&X::ImplementsFunction)};
  for (std::size_t i = 0; i < std::size(ex); ++i) EXPECT_EQ(ex[i], i);
  using C = CMICallbacks;
  std::size_t const cb[] = {slotOf(&C::GetAuxBuffer),         slotOf(&C::SetMachineInterfaceEx),
                            slotOf(&C::GetThisMachine),       slotOf(&C::ControlChange),
                            slotOf(&C::SetEventHandler),      slotOf(&C::GetMachineName),
                            slotOf(&C::SendControlChanges),   slotOf(&C::GetMainWindow),
                            slotOf(&C::SetInputChannelCount), slotOf(&C::SetOutputChannelCount)};
  for (std::size_t i = 0; i < std::size(cb); ++i) EXPECT_EQ(cb[i], i);
}

#if UINTPTR_MAX == 0xffffffffu
// Pointer fields are 32-bit in the Windows build only, where the records must
// match the host's layout field for field.
TEST(Contract, RecordsAreThirtyTwoBitFields) {
  EXPECT_EQ(sizeof(CMachineInfo), 15u * 4);
  EXPECT_EQ(sizeof(CMachineParameter), 8u * 4);
  EXPECT_EQ(sizeof(CMachineAttribute), 4u * 4);
  EXPECT_EQ(sizeof(CMasterInfo), 6u * 4);
  CMachineInterface machine;
  auto const offset = [&](void const *field) {
    return std::size_t(static_cast<char const *>(field) - reinterpret_cast<char const *>(&machine));
  };
  EXPECT_EQ(offset(&machine.GlobalVals), 4u) << "the fields follow the table pointer";
  EXPECT_EQ(offset(&machine.pCB), 20u);
}
#endif

}  // namespace
