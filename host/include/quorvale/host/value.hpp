// Field values of the host's tables: a small variant of null, integer, double, text and date-time, with the
// conversions a caller relies on (to a 32-bit integer, to a double, to a date-time).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace quorvale::host {

// Every failure of a host operation: an open, a search, a read, a write, a conversion. The text is the
// error's description, written for the user.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A clock time to the second, without a time zone: seconds since 1970-01-01 00:00:00 of the same clock.
// Tables hold the clock times of their station; nothing converts them to or from the local time zone.
struct DateTime {
  std::int64_t seconds = 0;

  struct Civil {
    int year, month, day, hour, minute, second;
  };

  // Days from 1970-01-01 by the proleptic Gregorian calendar, so any year from -9999 to 9999 converts.
  static DateTime from_civil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
  Civil civil() const;

  // GeoPackage DATETIME text, "YYYY-MM-DDTHH:MM:SS.000Z".
  std::string to_gpkg_text() const;
  // GeoPackage DATE text, "YYYY-MM-DD".
  std::string to_gpkg_date_text() const;
  // Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM[:SS[.fff]]" with 'T' or a blank between date and time, and an
  // optional zone "Z" or "+HH:MM"/"-HH:MM" (an offset is taken off, giving the time at zero offset).
  // Fractions of a second are dropped. Nothing when the text is not such a date-time or names a day that
  // does not exist.
  static std::optional<DateTime> parse(std::string_view text);

  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

struct Null {
  friend bool operator==(const Null&, const Null&) = default;
};

class Value {
 public:
  using Storage = std::variant<Null, std::int64_t, double, std::string, DateTime>;

  Value() = default;
  Value(Null) {}
  Value(int v) : v_(std::int64_t{v}) {}
  Value(std::int64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(DateTime v) : v_(v) {}

  bool is_null() const { return std::holds_alternative<Null>(v_); }
  bool is_integer() const { return std::holds_alternative<std::int64_t>(v_); }
  bool is_double() const { return std::holds_alternative<double>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }
  bool is_datetime() const { return std::holds_alternative<DateTime>(v_); }

  const Storage& storage() const { return v_; }
  // The kind of value, for messages: "NULL", "an integer", "a number", "text", "a date-time".
  std::string_view kind() const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Storage v_;
};

// Conversions. Each throws HostError naming what the value holds when it cannot be converted: NULL, text,
// a date-time where a number is expected, a number out of range.
//
// To a 32-bit integer: an integer within range as it is; a double rounded to the nearest whole number,
// halves to the even one (2.5 gives 2, 3.5 gives 4).
std::int32_t to_int32(const Value& value);
double to_double(const Value& value);
DateTime to_datetime(const Value& value);

// Rounds to the nearest whole number, halves to the even one, whatever the floating-point environment.
double round_half_even(double value);

}  // namespace quorvale::host
