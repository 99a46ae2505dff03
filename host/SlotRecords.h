// The packed parameter records a machine reads in Tick: one byte per byte or
// switch slot, two bytes little-endian per word slot; the globals, then one
// record per track, at the machine's GlobalVals and TrackVals.
#pragma once

#include <cstdint>
#include <vector>

#include "MachineInterface.h"

class SlotRecords {
 public:
  explicit SlotRecords(CMachineInfo const &info);

  // Every slot of every track: its parameter's default (the first tick carries
  // a value in every slot) or NoValue ("unchanged").
  void fill(CMachineInterface &machine, bool defaults) const;
  void writeGlobal(CMachineInterface &machine, int param, int value) const;
  void writeTrack(CMachineInterface &machine, int track, int param, int value) const;

  CMachineParameter const &global(int param) const { return *globals_[std::size_t(param)].param; }
  CMachineParameter const &track(int param) const { return *tracks_[std::size_t(param)].param; }

 private:
  struct Slot {
    int offset;
    CMachineParameter const *param;
  };
  static void write(uint8_t *record, Slot const &slot, int value);

  std::vector<Slot> globals_, tracks_;
  int trackRecordSize_ = 0;
  int maxTracks_ = 0;
};
