// A machine's saved data as the host hands it to Init and takes it from Save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MachineInterface.h"

// Reads the bytes of a song record; reading past the end yields zeros, as from
// an empty record. Counts the bytes the machine asked for.
class SavedDataReader final : public CMachineDataInput {
 public:
  SavedDataReader(uint8_t const *data, std::size_t size) : data_(data), size_(size) {}
  void Read(void *buffer, int bytes) override;
  int requested() const { return requested_; }

 private:
  uint8_t const *data_;
  std::size_t size_;
  std::size_t position_ = 0;
  int requested_ = 0;
};

class SavedDataWriter final : public CMachineDataOutput {
 public:
  void Write(void const *buffer, int bytes) override;
  std::vector<uint8_t> data;
};
