// The fuzz harness drives the exported routines with arbitrary counts, values and text lengths. Each
// subsystem file registers its targets with QV_FUZZ_TARGET; the first input byte picks the target (in
// name order), the rest is read through an Input.
#pragma once

#include <algorithm>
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
      case 0:
        return 0;
      case 1:
        return -static_cast<std::int32_t>(byte());
      case 2:
        return std::numeric_limits<std::int32_t>::min();
      default:
        return static_cast<std::int32_t>(u32() % static_cast<std::uint32_t>(limit + 1));
    }
  }
  // Any 32-bit integer, with the interesting ones more likely.
  std::int32_t integer() {
    const std::uint8_t kind = byte();
    switch (kind % 6) {
      case 0:
        return 0;
      case 1:
        return static_cast<std::int32_t>(byte()) - 128;
      case 2:
        return std::numeric_limits<std::int32_t>::min();
      case 3:
        return std::numeric_limits<std::int32_t>::max();
      default:
        return static_cast<std::int32_t>(u32());
    }
  }
  // A double: ordinary magnitudes, the special values and the undefined value.
  double real() {
    const std::uint8_t kind = byte();
    switch (kind % 12) {
      case 0:
        return 0.0;
      case 1:
        return -0.0;
      case 2:
        return std::numeric_limits<double>::quiet_NaN();
      case 3:
        return std::numeric_limits<double>::infinity();
      case 4:
        return -std::numeric_limits<double>::infinity();
      case 5:
        return QUORVALE_UNDEFINED;
      case 6:
        return std::numeric_limits<double>::max();
      case 7:
        return std::numeric_limits<double>::denorm_min();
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
    if constexpr (std::is_floating_point_v<T>)
      return static_cast<T>(-5.5e33);
    else
      return static_cast<T>(0x5A5A5A5A);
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

// ---- Oracles ---------------------------------------------------------------------------------------------
// A call whose numeric inputs are all finite and that reports nothing or only a warning must not hand the
// caller NaN or infinity in an output it wrote, nor an output of the wrong sign where the routine fixes it,
// nor a count outside 0 and the caller's array size. A finding prints what broke and aborts, so that the
// fuzzer stops and keeps the input. QUORVALE_UNDEFINED is a finite value with a meaning of its own: it is
// allowed wherever a routine may say "no value", and a sign test passes over it.

// Prints "oracle: <target>: <what>" and aborts.
[[noreturn]] void finding(const char* target, const char* what);

// The severity part of a status code: 4 and up is an error, whose outputs are the failure outputs.
inline bool is_error(std::int32_t status) {
  return (status & 7) >= 4;
}

// Collects the numeric inputs of one call; all() says whether every one was finite and of an ordinary
// magnitude: 0, or from 1e-100 to `bound`. Exclusion, for every routine: values beyond 1e100 (or nonzero
// below 1e-100, whose quotients overflow) make intermediate products and quotients overflow, and no
// routine has a message for an overflow; such inputs are outside the oracle until the routines report
// them (a known gap, not a finding the oracle looks for). A routine without a status may need a smaller
// bound still, given where it is used. The undefined value is an ordinate without a value: in an array it
// is an ordinary input (the routines pass it on as undefined), as a single parameter (an area, a K) it is
// no parameter value at all, and such calls are outside the oracle.
inline constexpr double kOrdinaryMagnitude = 1e100;
class FiniteInputs {
 public:
  explicit FiniteInputs(double bound = kOrdinaryMagnitude) : bound_(std::min(bound, kOrdinaryMagnitude)) {}
  FiniteInputs& operator()(double v) {
    ok_ = ok_ && v != QUORVALE_UNDEFINED && ordinary(v);
    return *this;
  }
  template <class T>
  FiniteInputs& operator()(const T* p, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
      const double v = static_cast<double>(p[i]);
      ok_ = ok_ && (v == QUORVALE_UNDEFINED || ordinary(v));
    }
    return *this;
  }
  bool all() const { return ok_; }

 private:
  bool ordinary(double v) const {
    const double a = std::fabs(v);
    return std::isfinite(v) && a <= bound_ && (a == 0.0 || a >= 1e-100);
  }
  double bound_;
  bool ok_ = true;
};

template <class T>
void expect_finite(const char* target, const char* what, const T* p, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(static_cast<double>(p[i]))) finding(target, what);
  }
}
// Not negative (minus zero is zero), and not NaN; the undefined value passes.
template <class T>
void expect_not_negative(const char* target, const char* what, const T* p, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    const double v = static_cast<double>(p[i]);
    if (v == QUORVALE_UNDEFINED) continue;
    if (std::isnan(v) || v < 0.0) finding(target, what);
  }
}
template <class T>
bool any_undefined(const T* p, std::int32_t n) {
  for (std::int32_t i = 0; i < n; ++i) {
    if (static_cast<double>(p[i]) == QUORVALE_UNDEFINED) return true;
  }
  return false;
}
inline void expect_count(const char* target, std::int32_t count, std::int32_t capacity) {
  if (count < 0 || count > (capacity > 0 ? capacity : 0))
    finding(target, "count outside 0 and the array size");
}
// |expected - actual| within tolerance x scale, scale the sum of the magnitudes the balance is made of, or
// within 1e-290 absolute: subnormal flows and storages carry too few digits for a relative test.
inline void expect_balance(const char* target, const char* what, double expected, double actual, double scale,
                           double tolerance) {
  const double difference = std::fabs(expected - actual);
  if (!(difference <= tolerance * scale || difference <= 1e-290)) finding(target, what);
}

using TargetFn = void (*)(Input&);
struct Target {
  const char* name;
  TargetFn fn;
};
int register_target(const char* name, TargetFn fn);
void run_one(const std::uint8_t* data, std::size_t size);

}  // namespace qvfuzz

#define QV_FUZZ_TARGET(name)                                   \
  static void qvfuzz_target_##name(qvfuzz::Input& in);         \
  [[maybe_unused]] static const int qvfuzz_registered_##name = \
      qvfuzz::register_target(#name, &qvfuzz_target_##name);   \
  static void qvfuzz_target_##name(qvfuzz::Input& in)
