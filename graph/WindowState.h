// The window-state record both equalisers save with the song, 10 bytes,
// little-endian: the format byte 1, the window's x, y, width and height as
// signed 16-bit values (a wider placement keeps its low 16 bits), and 1 if the
// window was open when saved, else 0.
//
// The host's data input has no size. A record is read as the format byte and,
// only if that byte is 1, the other nine bytes in one Read into a zeroed
// buffer; nothing else is ever read. What the host gives is taken as all there
// is: a host returns zeros (or nothing) past the end of the saved data, so a
// record cut short shows as a width or height that is not positive, which no
// window has. Such a record, like one with another format byte, leaves the
// defaults.
#pragma once

#include <array>
#include <cstdint>

#include "GraphState.h"
#include "MachineInterface.h"

constexpr int windowStateSize = 10;
constexpr uint8_t windowStateFormat = 1;

using WindowStateRecord = std::array<uint8_t, windowStateSize>;

namespace windowstate {

inline void put16(uint8_t *at, int value) {
  at[0] = uint8_t(value & 0xff);
  at[1] = uint8_t((value >> 8) & 0xff);
}

inline int get16(uint8_t const *at) { return int(int16_t(uint16_t(at[0] | (at[1] << 8)))); }

}  // namespace windowstate

template <typename Placement, int N>
WindowStateRecord windowStateRecord(GraphState<Placement, N> const &graph) {
  WindowStateRecord r{};
  r[0] = windowStateFormat;
  windowstate::put16(&r[1], int(graph.windowX));
  windowstate::put16(&r[3], int(graph.windowY));
  windowstate::put16(&r[5], int(graph.windowWidth));
  windowstate::put16(&r[7], int(graph.windowHeight));
  r[9] = graph.window.load() != nullptr ? 1 : 0;
  return r;
}

template <typename Placement, int N>
void saveWindowState(CMachineDataOutput *out, GraphState<Placement, N> const &graph) {
  if (!out) return;
  WindowStateRecord const r = windowStateRecord(graph);
  out->Write(r.data(), windowStateSize);
}

// Reads a saved record into the placement; true when it says the window was open.
template <typename Placement, int N>
bool loadWindowState(CMachineDataInput *in, GraphState<Placement, N> &graph) {
  if (!in) return false;
  uint8_t format = 0;
  in->Read(&format, 1);
  if (format != windowStateFormat) return false;
  uint8_t rest[windowStateSize - 1] = {};
  in->Read(rest, int(sizeof rest));
  int const width = windowstate::get16(&rest[4]);
  int const height = windowstate::get16(&rest[6]);
  if (width <= 0 || height <= 0) return false;
  graph.windowX = Placement(windowstate::get16(&rest[0]));
  graph.windowY = Placement(windowstate::get16(&rest[2]));
  graph.windowWidth = Placement(width);
  graph.windowHeight = Placement(height);
  return rest[8] != 0;
}
