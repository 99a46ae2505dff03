// P arrays of N floats in one zero-filled allocation, with a pointer to each.
// The pointers, not the arrays, are what moves when a history ages.
//
// Each array starts on a cache line, and arrays lie one cache line further
// apart than their length needs: sums that read the same bin of every array at
// once would otherwise find all of them in the same few cache sets (arrays of
// 512 floats, 2 KiB, share their sets every 4 KiB) and keep evicting each
// other.
#pragma once

#include <cstdint>
#include <memory>

class SpectrumTable {
 public:
  static constexpr int lineFloats = 16;  // 64 bytes

  // Frees what was held and makes `rows` zeroed arrays of `length` floats.
  void make(int rows, int length) {
    rows_.reset();
    storage_.reset();
    std::size_t const stride = (std::size_t(length) + lineFloats - 1) / lineFloats * lineFloats + lineFloats;
    storage_ = std::make_unique<float[]>(std::size_t(rows) * stride + lineFloats);
    rows_ = std::make_unique<float *[]>(std::size_t(rows));
    float *const first = storage_.get() + misalignment(storage_.get());
    for (int k = 0; k < rows; ++k) rows_[k] = first + std::size_t(k) * stride;
  }
  void clear() {
    rows_.reset();
    storage_.reset();
  }

  float *operator[](int k) const { return rows_[k]; }
  float **rows() const { return rows_.get(); }

 private:
  // Floats from p to the next cache line boundary.
  static std::size_t misalignment(float const *p) {
    std::uintptr_t const bytes = reinterpret_cast<std::uintptr_t>(p) % (lineFloats * sizeof(float));
    return bytes == 0 ? 0 : (lineFloats * sizeof(float) - bytes) / sizeof(float);
  }

  std::unique_ptr<float[]> storage_;
  std::unique_ptr<float *[]> rows_;
};
