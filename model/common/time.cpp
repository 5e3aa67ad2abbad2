/*
 * Converts between ISO-8601 text and counts from 1970, using integer arithmetic only. Parsing
 * moves one cursor through the text, checks the fields against the calendar and turns the date
 * into days; formatting splits seconds into days and a remainder and turns the days back into a
 * date. Both directions count years from 1 March, which puts the leap day last, and round
 * divisions down so that times before 1970 work.
 */
#include "common/time.hpp"

#include <cstdio>

namespace quorvale::common {

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first: year -1 gives era -1 and
  // year 399 of it.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the days before the month: 31 for April, 61
  // for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the days from 0000-03-01 to 1970-01-01.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing; the last term keeps the era's final day, 146096, in
  // year 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool is_leap_year(std::int64_t y) noexcept {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(std::int64_t y, unsigned m) noexcept {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12) return 0;
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

std::int64_t Time::seconds() const noexcept {
  // Negative values are rounded as their mirror image, so -500 ms gives -1.
  return milliseconds >= 0 ? (milliseconds + 500) / 1000 : -((-milliseconds + 500) / 1000);
}

std::optional<Time> parse_iso8601(std::string_view text) noexcept {
  std::size_t p = 0;
  const std::size_t n = text.size();
  auto digits = [&](int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i, ++p) {
      if (p >= n || text[p] < '0' || text[p] > '9') return false;
      value = value * 10 + (text[p] - '0');
    }
    return true;
  };
  // Moves the cursor only on a match, so it can also probe for optional parts.
  auto expect = [&](char c) {
    if (p < n && text[p] == c) {
      ++p;
      return true;
    }
    return false;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') || !digits(2, day))
    return std::nullopt;
  // A month outside 1 to 12 has 0 days, so this refuses it too.
  if (day < 1 || static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)))
    return std::nullopt;
  Time t;
  if (p < n && (text[p] == 'T' || text[p] == 't' || text[p] == ' ')) {
    ++p;
    if (!digits(2, hour) || !expect(':') || !digits(2, minute)) return std::nullopt;
    if (expect(':')) {
      if (!digits(2, second)) return std::nullopt;
      if (expect('.') || expect(',')) {
        const std::size_t start = p;
        int place = 100;
        while (p < n && text[p] >= '0' && text[p] <= '9') {
          millis += (text[p] - '0') * place;
          // After three digits the place is 0, so further digits are read but add nothing: .4999
          // gives 499.
          place /= 10;
          ++p;
        }
        if (p == start) return std::nullopt;
      }
    }
    // 24:00 is not a time of this grammar: a series names the next day's 00:00.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (expect('Z') || expect('z')) {
      t.has_offset = true;
    } else if (p < n && (text[p] == '+' || text[p] == '-')) {
      const int sign = text[p] == '-' ? -1 : 1;
      ++p;
      int oh = 0, om = 0;
      if (!digits(2, oh)) return std::nullopt;
      if (expect(':')) {
        if (!digits(2, om)) return std::nullopt;
      } else if (p < n && !digits(2, om)) {
        return std::nullopt;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      t.has_offset = true;
      // The minute may now be negative or above 59; the sum below carries it into the hour or day,
      // so 02:00+02:00 becomes 120 - 120 = 0.
      minute -= sign * (oh * 60 + om);  // local time minus the offset is UTC
    }
  }
  if (p != n) return std::nullopt;
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  t.milliseconds = ((days * 24 + hour) * 60 + minute) * 60000LL + second * 1000LL + millis;
  return t;
}

std::string format_iso8601(std::int64_t t, bool zone) {
  // Rounds down: -3600 gives day -1 and a remainder of 82800, which is 23:00.
  const std::int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  const std::int64_t rest = t - days * 86400;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld%s", static_cast<long long>(y),
                m, d, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60), zone ? "Z" : "");
  return buffer;
}

}  // namespace quorvale::common
