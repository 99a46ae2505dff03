/*
 * Feeds a machine its saved bytes, with zeros once they run out, and collects the bytes it writes
 * in one growing buffer.
 */
#include "SavedData.h"

void SavedDataReader::Read(void *buffer, int bytes) {
  auto *out = static_cast<uint8_t *>(buffer);
  if (bytes > 0) requested_ += bytes;
  for (int i = 0; i < bytes; ++i) out[i] = position_ < size_ ? data_[position_++] : 0;
}

void SavedDataWriter::Write(void const *buffer, int bytes) {
  if (bytes <= 0) return;
  auto const *in = static_cast<uint8_t const *>(buffer);
  data.insert(data.end(), in, in + bytes);
}
