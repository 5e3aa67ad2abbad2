// Guarded buffers for tests: a caller array or text surrounded by guard values, so that a test can check
// that a routine wrote nothing outside the length it was given.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::test {

inline constexpr std::size_t kGuard = 8;
// Largest buffer a test makes; a larger size is a fault of the test (a negative count cast to size_t).
inline constexpr std::size_t kMostElements = std::size_t{1} << 28;

inline std::size_t checked_size(std::size_t n) {
  if (n > kMostElements) throw std::length_error("guarded buffer too large");
  return n;
}

template <class T>
class Guarded {
 public:
  explicit Guarded(std::size_t n, T fill = T{}, T guard = sentinel())
      : storage_(checked_size(n) + 2 * kGuard, guard), n_(n), guard_(guard) {
    for (std::size_t i = 0; i < n; ++i) storage_[kGuard + i] = fill;
  }
  Guarded(std::initializer_list<T> values, T guard = sentinel())
      : storage_(values.size() + 2 * kGuard, guard), n_(values.size()), guard_(guard) {
    std::size_t i = 0;
    for (const T& v : values) storage_[kGuard + i++] = v;
  }
  static T sentinel() {
    if constexpr (std::is_floating_point_v<T>)
      return static_cast<T>(-7.77e33);
    else
      return static_cast<T>(-777777);
  }
  T* data() { return storage_.data() + kGuard; }
  const T* data() const { return storage_.data() + kGuard; }
  T& operator[](std::size_t i) { return storage_[kGuard + i]; }
  const T& operator[](std::size_t i) const { return storage_[kGuard + i]; }
  std::size_t size() const { return n_; }
  std::vector<T> values() const { return {data(), data() + n_}; }
  // True when every guard value is intact.
  bool guards_intact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (!same(storage_[i], guard_) || !same(storage_[kGuard + n_ + i], guard_)) return false;
    }
    return true;
  }

 private:
  static bool same(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof(T)) == 0; }
  std::vector<T> storage_;
  std::size_t n_;
  T guard_;
};

// A fixed-length text of a given length between guard characters.
class GuardedText {
 public:
  explicit GuardedText(std::size_t n, std::string_view initial = {})
      : storage_(checked_size(n) + 2 * kGuard, '#'), n_(n) {
    std::fill_n(storage_.begin() + kGuard, n_, ' ');
    if (!initial.empty()) std::memcpy(storage_.data() + kGuard, initial.data(), std::min(n, initial.size()));
  }
  char* data() { return storage_.data() + kGuard; }
  std::int32_t length() const { return static_cast<std::int32_t>(n_); }
  std::string str() const { return std::string(storage_.data() + kGuard, n_); }
  // The text without trailing blanks.
  std::string trimmed() const {
    std::string s = str();
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  bool guards_intact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (storage_[i] != '#' || storage_[kGuard + n_ + i] != '#') return false;
    }
    return true;
  }

 private:
  std::string storage_;
  std::size_t n_;
};

// Blank-pad a text to n characters (the expected content of a fixed-length text).
inline std::string padded(std::string_view s, std::size_t n) {
  std::string out(s.substr(0, std::min(n, s.size())));
  out.resize(n, ' ');
  return out;
}

}  // namespace quorvale::test
