// P arrays of N floats in one zero-filled allocation, with a pointer to each.
// The pointers, not the arrays, are what moves when a history ages.
#pragma once

#include <memory>

class SpectrumTable {
 public:
  // Frees what was held and makes `rows` zeroed arrays of `length` floats.
  void make(int rows, int length) {
    rows_.reset();
    storage_.reset();
    storage_ = std::make_unique<float[]>(std::size_t(rows) * std::size_t(length));
    rows_ = std::make_unique<float *[]>(std::size_t(rows));
    for (int k = 0; k < rows; ++k) rows_[k] = storage_.get() + std::size_t(k) * std::size_t(length);
  }
  void clear() {
    rows_.reset();
    storage_.reset();
  }

  float *operator[](int k) const { return rows_[k]; }
  float **rows() const { return rows_.get(); }

 private:
  std::unique_ptr<float[]> storage_;
  std::unique_ptr<float *[]> rows_;
};
