/*
 * Works out where each parameter sits in a machine's packed records and writes values there. The
 * constructor lays out the offsets once; the writing methods apply them to the record pointers of
 * the instance they are given.
 */
#include "SlotRecords.h"

namespace {

int slotSize(CMachineParameter const &p) { return p.Type == pt_word ? 2 : 1; }

}  // namespace

SlotRecords::SlotRecords(CMachineInfo const &info) : maxTracks_(info.maxTracks) {
  int offset = 0;
  for (int i = 0; i < info.numGlobalParameters; ++i) {
    globals_.push_back({offset, info.Parameters[i]});
    offset += slotSize(*info.Parameters[i]);
  }
  // Track parameters follow the globals in info.Parameters. trackRecordSize_ is the next free
  // offset and ends as the stride between tracks: word, byte, word gives offsets 0, 2, 3 and a
  // stride of 5.
  for (int i = 0; i < info.numTrackParameters; ++i) {
    CMachineParameter const *p = info.Parameters[info.numGlobalParameters + i];
    tracks_.push_back({trackRecordSize_, p});
    trackRecordSize_ += slotSize(*p);
  }
}

void SlotRecords::write(uint8_t *record, Slot const &slot, int value) {
  record[slot.offset] = uint8_t(value & 0xff);
  if (slotSize(*slot.param) == 2) record[slot.offset + 1] = uint8_t((value >> 8) & 0xff);
}

void SlotRecords::fill(CMachineInterface &machine, bool defaults) const {
  auto *globals = static_cast<uint8_t *>(machine.GlobalVals);
  auto *tracks = static_cast<uint8_t *>(machine.TrackVals);
  for (Slot const &s : globals_) write(globals, s, defaults ? s.param->DefValue : s.param->NoValue);
  // Covers all maxTracks_ records, however many tracks a run uses.
  for (int t = 0; t < maxTracks_; ++t)
    for (Slot const &s : tracks_)
      write(tracks + t * trackRecordSize_, s, defaults ? s.param->DefValue : s.param->NoValue);
}

void SlotRecords::writeGlobal(CMachineInterface &machine, int param, int value) const {
  write(static_cast<uint8_t *>(machine.GlobalVals), globals_[std::size_t(param)], value);
}

void SlotRecords::writeTrack(CMachineInterface &machine, int track, int param, int value) const {
  write(static_cast<uint8_t *>(machine.TrackVals) + track * trackRecordSize_, tracks_[std::size_t(param)], value);
}
