// The fuzz harness drives the exported routines with arbitrary counts, values and text lengths. Each
// subsystem file registers its targets with QV_FUZZ_TARGET; the first input byte picks the target (in
// name order), the rest is read through an Input.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "quorvale/quorvale.h"

namespace qvfuzz {

// Reads typed values from the fuzzer's bytes; returns zeros once the bytes run out.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return v;
  }
  // A count: mostly small, sometimes zero, negative or at the edges of the type, never above `limit`.
  std::int32_t count(std::int32_t limit) {
    const std::uint8_t kind = byte();
    switch (kind % 8) {
      case 0: return 0;
      case 1: return -static_cast<std::int32_t>(byte());
      case 2: return std::numeric_limits<std::int32_t>::min();
      default: return static_cast<std::int32_t>(u32() % static_cast<std::uint32_t>(limit + 1));
    }
  }
  // Any 32-bit integer, with the interesting ones more likely.
  std::int32_t integer() {
    const std::uint8_t kind = byte();
    switch (kind % 6) {
      case 0: return 0;
      case 1: return static_cast<std::int32_t>(byte()) - 128;
      case 2: return std::numeric_limits<std::int32_t>::min();
      case 3: return std::numeric_limits<std::int32_t>::max();
      default: return static_cast<std::int32_t>(u32());
    }
  }
  // A double: ordinary magnitudes, the special values and the undefined value.
  double real() {
    const std::uint8_t kind = byte();
    switch (kind % 12) {
      case 0: return 0.0;
      case 1: return -0.0;
      case 2: return std::numeric_limits<double>::quiet_NaN();
      case 3: return std::numeric_limits<double>::infinity();
      case 4: return -std::numeric_limits<double>::infinity();
      case 5: return QUORVALE_UNDEFINED;
      case 6: return std::numeric_limits<double>::max();
      case 7: return std::numeric_limits<double>::denorm_min();
      case 8: {  // any bit pattern
        std::uint64_t bits = static_cast<std::uint64_t>(u32()) | (static_cast<std::uint64_t>(u32()) << 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      default: {  // a plausible hydrological magnitude, either sign
        const double mantissa = static_cast<double>(u32()) / 4294967296.0;
        const int exponent = static_cast<int>(byte() % 16) - 6;
        return (kind & 1 ? -1.0 : 1.0) * mantissa * std::pow(10.0, exponent);
      }
    }
  }
  // A small positive double, for parameters a routine needs in a usual range.
  double positive(double scale) { return (static_cast<double>(u32()) / 4294967296.0) * scale; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// A caller's array between guard values; check() aborts when a guard changed.
template <class T>
class Buffer {
 public:
  static constexpr std::size_t kGuard = 16;
  explicit Buffer(std::int32_t n, Input* fill = nullptr) : n_(n > 0 ? static_cast<std::size_t>(n) : 0) {
    storage_.assign(n_ + 2 * kGuard, guard_value());
    for (std::size_t i = 0; i < n_; ++i) {
      if constexpr (std::is_floating_point_v<T>) {
        storage_[kGuard + i] = fill ? static_cast<T>(fill->real()) : T{};
      } else {
        storage_[kGuard + i] = fill ? static_cast<T>(fill->integer()) : T{};
      }
    }
  }
  T* data() { return storage_.data() + kGuard; }
  void check() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (!same(storage_[i]) || !same(storage_[kGuard + n_ + i])) std::abort();
    }
  }

 private:
  static T guard_value() {
    if constexpr (std::is_floating_point_v<T>) return static_cast<T>(-5.5e33);
    else return static_cast<T>(0x5A5A5A5A);
  }
  static bool same(const T& v) {
    const T g = guard_value();
    return std::memcmp(&v, &g, sizeof(T)) == 0;
  }
  std::size_t n_;
  std::vector<T> storage_;
};

// A text between guard characters; its length may be 0.
class TextBuffer {
 public:
  explicit TextBuffer(std::int32_t n) : n_(n > 0 ? static_cast<std::size_t>(n) : 0), storage_(n_ + 32, '~') {
    std::memset(storage_.data() + 16, ' ', n_);
  }
  char* data() { return storage_.data() + 16; }
  std::int32_t length() const { return static_cast<std::int32_t>(n_); }
  void check() const {
    for (std::size_t i = 0; i < 16; ++i) {
      if (storage_[i] != '~' || storage_[16 + n_ + i] != '~') std::abort();
    }
  }

 private:
  std::size_t n_;
  std::vector<char> storage_;
};

using TargetFn = void (*)(Input&);
struct Target {
  const char* name;
  TargetFn fn;
};
int register_target(const char* name, TargetFn fn);
void run_one(const std::uint8_t* data, std::size_t size);

}  // namespace qvfuzz

#define QV_FUZZ_TARGET(name)                                              \
  static void qvfuzz_target_##name(qvfuzz::Input& in);                    \
  [[maybe_unused]] static const int qvfuzz_registered_##name =            \
      qvfuzz::register_target(#name, &qvfuzz_target_##name);              \
  static void qvfuzz_target_##name(qvfuzz::Input& in)
