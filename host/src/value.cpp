/*
 * Converts between calendar dates and seconds since 1970, reads and writes date-time texts, and
 * turns a stored value into the C++ type that a caller asks for. DateTime holds one count of UTC
 * seconds, and both directions of the calendar arithmetic go through a day count whose years begin
 * in March. parse() checks the text and its ranges before it calls from_civil(), which does no
 * checking of its own. The to_ functions look at which alternative the value holds and throw a
 * HostError for one they do not accept. Its text is the end of a sentence, so a caller has to put
 * the field and row in front.
 */
#include "quorvale/host/value.hpp"

#include <cmath>
#include <cstdio>

namespace quorvale::host {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (eras of 400 years of 146097 days).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last in
  // the counting year. For 2003-03-04 the result is era 5, yoe 3, doy 3, doe 1098, and so day
  // 12115.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to get the floor: year -1
  // gives -400 / 400 = -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant is the day count from 0000-03-01 to 1970-01-01, so that 1970-01-01 comes out as
  // 0.
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. On day 1460, the first leap day of the era,
  // 1460 - 1 = 1459 gives year 3; without the correction it would give year 4.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

bool is_leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, since it indexes the table.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `width` decimal digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, int width, int& out) {
  // On failure neither pos nor out changes; both are set after the last digit has passed.
  if (pos + width > s.size()) return false;
  int v = 0;
  for (int i = 0; i < width; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += width;
  out = v;
  return true;
}

// Moves pos only on a match, so a caller can try one character after another, as parse() does with
// 'T' and a space.
bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// The texts complete a sentence that names the field and row: "Field X of row 7 holds NULL where ...".
[[noreturn]] void cannot_convert(const Value& value, std::string_view wanted) {
  std::string what(value.kind());
  if (const auto* text = std::get_if<std::string>(&value.storage())) {
    what = text->size() <= 40 ? "the text \"" + *text + "\"" : "the text \"" + text->substr(0, 40) + "...\"";
  }
  throw HostError("holds " + what + " where " + std::string(wanted) + " is expected");
}

}  // namespace

DateTime DateTime::from_civil(int year, int month, int day, int hour, int minute, int second) {
  return DateTime{days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second};
}

DateTime::Civil DateTime::civil() const {
  // Floor division, so that times before 1970 fall on the right day.
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // One second before 1970 has days 0 and rest -1, which becomes day -1 and rest 86399: 1969-12-31
  // 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  Civil c{};
  civil_from_days(days, c.year, c.month, c.day);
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

// Accepts a date alone, which means midnight, or a date and time with optional seconds, fraction
// and zone. A text without a zone is taken as UTC, and a fraction is dropped, not rounded.
std::optional<DateTime> DateTime::parse(std::string_view s) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(s, pos, 4, year) || !expect(s, pos, '-') || !digits(s, pos, 2, month) || !expect(s, pos, '-') ||
      !digits(s, pos, 2, day)) {
    return std::nullopt;
  }
  // The month is tested first because days_in_month() uses it as an index.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  std::int64_t offset_seconds = 0;
  if (pos < s.size()) {
    if (!expect(s, pos, 'T') && !expect(s, pos, ' ')) return std::nullopt;
    if (!digits(s, pos, 2, hour) || !expect(s, pos, ':') || !digits(s, pos, 2, minute)) return std::nullopt;
    if (expect(s, pos, ':')) {
      if (!digits(s, pos, 2, second)) return std::nullopt;
      if (expect(s, pos, '.')) {
        const std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        if (pos == start) return std::nullopt;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (expect(s, pos, 'Z')) {
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
      const int sign = s[pos] == '+' ? 1 : -1;
      ++pos;
      int oh = 0, om = 0;
      if (!digits(s, pos, 2, oh) || !expect(s, pos, ':') || !digits(s, pos, 2, om) || oh > 23 || om > 59) {
        return std::nullopt;
      }
      offset_seconds = sign * (oh * 3600 + om * 60);
    }
  }
  // Text left over after a complete date-time makes the whole text invalid.
  if (pos != s.size()) return std::nullopt;
  DateTime t = from_civil(year, month, day, hour, minute, second);
  // Local time minus its offset is UTC: 12:00+02:00 has an offset of 7200 seconds and becomes
  // 10:00.
  t.seconds -= offset_seconds;
  return t;
}

// The cases follow the order of the alternatives in the variant, so a change to that order has to
// be made here too.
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

// A tie goes to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 has the odd floor -3 and
// gives -2.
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
    // Written as a negated test so that NaN, which fails both comparisons, is refused before the
    // cast. The check follows the rounding because 2147483647.5 rounds up out of the range.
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

// Text is refused here even if parse() could read it.
DateTime to_datetime(const Value& value) {
  if (const auto* t = std::get_if<DateTime>(&value.storage())) return *t;
  cannot_convert(value, "a date-time");
}

}  // namespace quorvale::host
