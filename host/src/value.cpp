/*
 * Moves row values between the variant that stores them, calendar dates and the plain types a
 * caller asks for. A DateTime is a count of whole seconds from 1970, and both text forms are built
 * from the calendar fields that civil() derives. The to_ functions try the alternatives they
 * accept and otherwise end in cannot_convert, which throws HostError, so a NULL is refused and
 * never becomes zero.
 */
#include "quorvale/host/value.hpp"

#include <cmath>
#include <cstdio>

#include "common/time.hpp"

namespace quorvale::host {
namespace {

// The texts complete a sentence that names the field and row: "Field X of row 7 holds NULL where ...".
[[noreturn]] void cannot_convert(const Value& value, std::string_view wanted) {
  std::string what(value.kind());
  // Text is quoted, cut after 40 bytes, to keep the message short; other values are named by their
  // kind alone.
  if (const auto* text = std::get_if<std::string>(&value.storage())) {
    what = text->size() <= 40 ? "the text \"" + *text + "\"" : "the text \"" + text->substr(0, 40) + "...\"";
  }
  throw HostError("holds " + what + " where " + std::string(wanted) + " is expected");
}

}  // namespace

DateTime DateTime::from_civil(int year, int month, int day, int hour, int minute, int second) {
  return DateTime{common::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
                      86400 +
                  hour * 3600 + minute * 60 + second};
}

DateTime::Civil DateTime::civil() const {
  // Floor division, so that times before 1970 fall on the right day.
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // The remainder takes the sign of seconds: -1 gives day 0 and rest -1, corrected here to day -1
  // and 86399, which is 23:59:59 on 1969-12-31.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  Civil c{};
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  common::civil_from_days(days, year, month, day);
  c.year = static_cast<int>(year);
  c.month = static_cast<int>(month);
  c.day = static_cast<int>(day);
  c.hour = static_cast<int>(rest / 3600);
  c.minute = static_cast<int>(rest / 60 % 60);
  c.second = static_cast<int>(rest % 60);
  return c;
}

std::string DateTime::to_gpkg_text() const {
  const Civil c = civil();
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buffer;
}

std::string DateTime::to_gpkg_date_text() const {
  const Civil c = civil();
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buffer;
}

std::optional<DateTime> DateTime::parse(std::string_view s) {
  const auto t = common::parse_iso8601(s);
  if (!t) return std::nullopt;
  // Whole seconds: a fraction is dropped (floor), as the fields of a row hold none.
  const std::int64_t ms = t->milliseconds;
  // Integer division cuts toward zero, so negative times are rounded up in magnitude first: -1500
  // ms gives -(2499 / 1000) = -2, while -1000 ms stays -1.
  return DateTime{ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000)};
}

std::string_view Value::kind() const {
  switch (v_.index()) {
    case 0:
      return "NULL";
    case 1:
      return "an integer";
    case 2:
      return "a number";
    case 3:
      return "text";
    default:
      return "a date-time";
  }
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 (lower -3) gives -2. NaN fails
// each comparison and comes out as NaN.
double round_half_even(double value) {
  const double lower = std::floor(value);
  const double fraction = value - lower;
  if (fraction < 0.5) return lower;
  if (fraction > 0.5) return lower + 1.0;
  return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

std::int32_t to_int32(const Value& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value.storage())) {
    if (*i < INT32_MIN || *i > INT32_MAX) {
      throw HostError("holds " + std::to_string(*i) + ", out of the range of a 32-bit integer");
    }
    return static_cast<std::int32_t>(*i);
  }
  if (const auto* d = std::get_if<double>(&value.storage())) {
    const double r = round_half_even(*d);
    // The range is tested after rounding, since 2147483647.5 rounds up to 2147483648 and must be
    // refused. The negated form also catches NaN, which could not be cast.
    if (!(r >= INT32_MIN && r <= INT32_MAX)) {
      throw HostError("holds a number out of the range of a 32-bit integer");
    }
    return static_cast<std::int32_t>(r);
  }
  cannot_convert(value, "a number");
}

double to_double(const Value& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value.storage())) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&value.storage())) return *d;
  cannot_convert(value, "a number");
}

DateTime to_datetime(const Value& value) {
  if (const auto* t = std::get_if<DateTime>(&value.storage())) return *t;
  cannot_convert(value, "a date-time");
}

}  // namespace quorvale::host
