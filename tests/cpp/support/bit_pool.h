// Values for tests that compare the bits of the vectorised kernels with the
// scalar rows: a fixed pool drawn from by a xorshift generator, and the bit
// comparison of two vectors.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

class BitPool {
 public:
  BitPool(std::vector<double> values, unsigned seed) : v_(std::move(values)), state_(seed) {}
  double next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return v_[state_ % v_.size()];
  }

 private:
  std::vector<double> v_;
  unsigned state_;
};

inline bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  // an empty vector may hold no storage at all, which memcmp must not see
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0);
}
