// Number texts of the message builders.
//
// A double is written by its decimal exponent e, found from the value rounded to 10 significant digits
// (so 999.99999999 counts as 1000, e = 3):
//   e < -3 or e > 7   scientific, one digit before the point and 4 after, "(1PE11.4)"  -> 1.2346E+08
//   -3 <= e <= 2      fixed point with 3 - e decimals in 9 columns, "(F9.d)"           -> 12.50
//   3 <= e <= 6       fixed point, no decimals, point written, 9 columns, "(F9.0)"      -> 1234.
//   e = 7             the same in 10 columns, "(F10.0)"                                 -> 12345678.
// Fixed-point texts then lose their trailing zeros up to the decimal point (12.50 -> 12.5, 10.00 -> 10.);
// a value too wide for its field is a field of asterisks. Zero of either sign is "0.0"; a NaN is "NaN"
// and an infinity "Infinity" or "-Infinity".
// Rounding is to nearest on the exact binary value, ties to even, as formatted output does it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/frame.hpp"

namespace quorvale {
namespace {

void set_text(NumberText& out, const char* text, std::size_t size) {
  if (size > sizeof out.field) size = sizeof out.field;
  std::memcpy(out.field, text, size);
  out.size = size;
}

// Decimal exponent of |value| after rounding to 10 significant digits (d.ddddddddd x 10^e).
int decimal_exponent(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.9e", value);
  const char* e = std::strchr(buffer, 'e');
  return e != nullptr ? std::atoi(e + 1) : 0;
}

// Scientific "(1PE11.4)": d.dddd, then E and a signed two-digit exponent; a three-digit exponent drops the
// E ("1.0000-100"). Always fits 11 columns.
void scientific(double value, NumberText& out) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.4E", value);
  char* e = std::strchr(buffer, 'E');
  if (e != nullptr && std::strlen(e + 2) > 2) std::memmove(e, e + 1, std::strlen(e + 1) + 1);
  set_text(out, buffer, std::strlen(buffer));
}

// Fixed point "(Fw.d)": asterisks when the text needs more than `width` columns.
void fixed(double value, int decimals, int width, NumberText& out) {
  char buffer[48];
  const int size = std::snprintf(buffer, sizeof buffer, decimals > 0 ? "%.*f" : "%.*f.", decimals, value);
  if (size < 0 || size > width) {
    std::memset(out.field, '*', static_cast<std::size_t>(width));
    out.size = static_cast<std::size_t>(width);
    return;
  }
  std::size_t n = static_cast<std::size_t>(size);
  // Trailing zeros go; the decimal point always stops the removal.
  while (n > 0 && buffer[n - 1] == '0') --n;
  set_text(out, buffer, n);
}

}  // namespace

NumberText double_number_text(double value) noexcept {
  NumberText out;
  if (value == 0.0) {
    set_text(out, "0.0", 3);
    return out;
  }
  if (std::isnan(value)) {
    // No format band applies to these; they are written as formatted output spells them.
    set_text(out, "NaN", 3);
    return out;
  }
  if (std::isinf(value)) {
    if (value > 0)
      set_text(out, "Infinity", 8);
    else
      set_text(out, "-Infinity", 9);
    return out;
  }
  const int e = decimal_exponent(value);
  if (e < -3 || e > 7) {
    scientific(value, out);
  } else if (e <= 2) {
    fixed(value, 3 - e, 9, out);
  } else if (e <= 6) {
    fixed(value, 0, 9, out);
  } else {
    fixed(value, 0, 10, out);
  }
  return out;
}

NumberText integer_number_text(std::int32_t value) noexcept {
  NumberText out;
  char buffer[16];
  const int size = std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(value));
  set_text(out, buffer, size > 0 ? static_cast<std::size_t>(size) : 0);
  return out;
}

}  // namespace quorvale
