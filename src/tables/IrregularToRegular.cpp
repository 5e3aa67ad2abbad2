// IRREGULARTOREGULAR
//
// Turns a series observed at irregular times into a regular series, by the rule its data type names.
//
// Arguments, in order:
//   data_type       in   text         "INST-VAL" or "INST-CUM" (instantaneous values or a mass curve: linear
//                                     in time), "PER-CUM" (amounts per period: each spread evenly over its
//                                     period and summed into the regular periods) or "PER-AVER" (averages
//                                     over each period: time-weighted average). Read on its first 8
//                                     characters ("PER-CUM" on 7); a shorter text counts as blank-padded.
//   base_day        in   int32        day number the point times refer to
//   times           in   int32[n]     point times, minutes after the start of base_day, non-decreasing; a
//                                     period value covers the time from the previous point to its own
//   values          in   double[n]    point values; undefined where a point has no value
//   interval        in   int32        regular interval, minutes; > 0 (0 or less is message 12: a period
//                                     of no length has no average, a negative one would run backwards)
//   start_day       in   int32        day number of the first regular ordinate
//   start_time      in   int32        minutes after midnight of the first regular ordinate
//   count           out  int32        number of regular ordinates produced: the capacity (at least 1 by
//                                     design; 0 when the caller gives no room)
//   regular_values  out  double[cap]  the regular series; ordinate k at start + (k - 1) x interval. For
//                                     period data it holds the amount or average of the interval ending
//                                     there. A period amount of no length (a point at the same time as
//                                     the one before it) goes whole into the regular period (S, E] that
//                                     holds its time, so that period amounts are never lost.
//   status_code     out  int32        0, or routine 28 with the message below
//   message         out  text         the text of the message; left as given when nothing is reported
//
// Regular ordinates outside the observed span, and those that need an undefined point, are undefined;
// that is not an error.
//
// Status:
//   message 11, severity 4 — unrecognised data type: count 1 and regular value 1 undefined. Text
//     "Unrecognized data type for time series: " followed by the keyword's 8 characters.
//   message 12, severity 4 — interval 0 or less: count 1 and regular value 1 undefined. Text "Time interval
//     for time series must be above 0 minutes:" followed by a blank and the interval given.
#include <algorithm>
#include <cstdint>

#include "tables/tables.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kUnrecognizedDataType = 11;
constexpr std::int32_t kIntervalNotPositive = 12;
constexpr std::size_t kKeywordLength = 8;

// The irregular points, 1-based as the rules are stated: time(i) is times[i - 1]. Times are widened to 64
// bits so that regular times far from the base day cannot overflow.
struct Points {
  std::span<const std::int32_t> times;
  std::span<const double> values;
  std::int64_t n;
  std::int64_t time(std::int64_t i) const noexcept { return times[static_cast<std::size_t>(i - 1)]; }
  double value(std::int64_t i) const noexcept { return values[static_cast<std::size_t>(i - 1)]; }
};

// Instantaneous values: linear interpolation in time between the points that bracket each regular time.
void instantaneous(const Points& p, std::int64_t first_time, std::int64_t interval,
                   std::span<double> regular) noexcept {
  // Bracket (j - 1, j) with times ta, tb and values va, vb. A point the caller did not give counts as an
  // undefined value at time ta (0 when there is no point at all).
  std::int64_t j = 2;
  std::int64_t ta = p.n >= 1 ? p.time(1) : 0;
  std::int64_t tb = p.n >= 2 ? p.time(2) : ta;
  double va = p.n >= 1 ? p.value(1) : UNDEFINED;
  double vb = p.n >= 2 ? p.value(2) : UNDEFINED;
  std::int64_t e = first_time;
  for (double& out : regular) {
    for (;;) {
      if (e < ta) {
        out = UNDEFINED;
      } else if (e == ta) {
        out = va;
      } else if (e < tb) {
        out = va != UNDEFINED && vb != UNDEFINED
                  ? va + (static_cast<double>(e - ta) * (vb - va)) / static_cast<double>(tb - ta)
                  : UNDEFINED;
      } else if (e == tb) {
        out = vb;
      } else if (j < p.n) {
        ta = tb;
        va = vb;
        ++j;
        tb = p.time(j);
        vb = p.value(j);
        continue;
      } else {
        out = UNDEFINED;
      }
      break;
    }
    e += interval;
  }
}

// Amounts per period. A is the part of the current point's amount that lies before the start S of the
// current regular period, B the part before its end E; a point's amount is spread evenly over the time
// from the previous point to its own.
void period_cumulative(const Points& p, std::int64_t first_time, std::int64_t interval,
                       std::span<double> regular) noexcept {
  const std::size_t capacity = regular.size();
  if (capacity == 0) return;
  if (p.n < 1) {
    std::fill(regular.begin(), regular.end(), UNDEFINED);
    return;
  }
  std::int64_t e = first_time;
  std::int64_t s = e - interval;
  std::size_t k = 0;
  // Regular periods that start before the first point cannot be filled.
  while (s < p.time(1)) {
    regular[k] = UNDEFINED;
    s = e;
    e += interval;
    if (k + 1 == capacity) return;
    ++k;
  }

  std::int64_t j = 1;
  while (j < p.n && p.time(j) < s) ++j;
  bool undefined_seen = false;
  double a = 0.0;
  double b = 0.0;
  if (p.value(j) == UNDEFINED) {
    undefined_seen = true;
  } else if (s == p.time(j)) {
    a = 0.0;
    if (j < p.n) ++j;
  } else if (j == 1) {
    // Only a single point lies before S; the start of its period is not known.
    undefined_seen = true;
  } else {
    a = (static_cast<double>(s - p.time(j - 1)) * p.value(j)) /
        static_cast<double>(p.time(j) - p.time(j - 1));
  }

  const std::int64_t last_time = p.time(p.n);
  for (; k < capacity; ++k) {
    if (e > last_time) {
      regular[k] = UNDEFINED;
    } else {
      double sum = 0.0;
      // A point at the period's start ended the previous period and was counted there; one later in the
      // period is counted here, also when its period has no length (a repeated time).
      const std::int64_t period_start = s;
      while (p.time(j) >= s && p.time(j) < e) {
        if (!undefined_seen && period_start < p.time(j)) {
          if (p.value(j) != UNDEFINED) {
            sum += p.value(j) - a;
          } else {
            undefined_seen = true;
          }
        }
        s = p.time(j);
        a = 0.0;
        if (j == p.n) break;
        ++j;
      }
      if (p.value(j) == UNDEFINED) {
        undefined_seen = true;
      } else if (e == p.time(j)) {
        b = p.value(j);
        // Points repeating time E have periods of no length that end at E: their amounts belong to this
        // period. The next period starts at E and skips them.
        for (std::int64_t r = j + 1; r <= p.n && p.time(r) == e; ++r) {
          if (p.value(r) == UNDEFINED) {
            undefined_seen = true;
            break;
          }
          b += p.value(r);
        }
      } else if (j == 1) {
        undefined_seen = true;
      } else {
        b = p.value(j) + (static_cast<double>(e - p.time(j)) * p.value(j)) /
                             static_cast<double>(p.time(j) - p.time(j - 1));
      }
      if (undefined_seen) {
        regular[k] = UNDEFINED;
        undefined_seen = false;
      } else {
        regular[k] = sum + (b - a);
      }
    }
    s = e;
    e += interval;
    if (j > 1) a = s == p.time(j - 1) ? 0.0 : b;
  }
}

// Averages over each period: point j's value holds from time j - 1 to time j; each regular period gets the
// time-weighted average of the values over it.
void period_average(const Points& p, std::int64_t first_time, std::int64_t interval,
                    std::span<double> regular) noexcept {
  if (p.n < 1) {
    std::fill(regular.begin(), regular.end(), UNDEFINED);
    return;
  }
  const std::int64_t first_point = p.time(1);
  const std::int64_t last_point = p.time(p.n);
  std::int64_t e = first_time;
  std::int64_t s = e - interval;
  std::int64_t j = 1;
  for (double& out : regular) {
    double sum = 0.0;
    bool undefined = e > last_point || s < first_point || p.value(j) == UNDEFINED;
    if (!undefined) {
      while (j < p.n && p.time(j) < s) ++j;
      undefined = p.value(j) == UNDEFINED;
    }
    while (!undefined && p.time(j) < e) {
      sum += static_cast<double>(p.time(j) - s) * p.value(j);
      s = p.time(j);
      if (j == p.n) break;
      ++j;
      undefined = p.value(j) == UNDEFINED;
    }
    if (undefined) {
      out = UNDEFINED;
      if (s >= first_point && e + interval > p.time(j) && j < p.n) ++j;
    } else {
      out = (sum + static_cast<double>(e - s) * p.value(j)) / static_cast<double>(interval);
    }
    s = e;
    e += interval;
  }
}

}  // namespace

void IRREGULARTOREGULAR(std::string_view data_type, std::int32_t base_day,
                        std::span<const std::int32_t> times, std::span<const double> values,
                        std::int32_t interval, std::int32_t start_day, std::int32_t start_time,
                        std::int32_t& count, std::span<double> regular_values, std::int32_t& status_code,
                        Text message) noexcept {
  std::int32_t message_number = 0;
  const Points points{times, values, static_cast<std::int64_t>(std::min(times.size(), values.size()))};

  // The keyword's first 8 characters; a shorter text is read as blank-padded.
  char keyword[kKeywordLength];
  for (std::size_t i = 0; i < kKeywordLength; ++i) keyword[i] = i < data_type.size() ? data_type[i] : ' ';
  const std::string_view key(keyword, kKeywordLength);

  // Time of regular ordinate 1 on the clock of the point times.
  const std::int64_t first_time =
      (static_cast<std::int64_t>(start_day) - static_cast<std::int64_t>(base_day)) * 1440 + start_time;

  const bool known =
      key == "INST-VAL" || key == "INST-CUM" || key.substr(0, 7) == "PER-CUM" || key == "PER-AVER";
  if (known && interval <= 0) {
    message_number = kIntervalNotPositive;
    APPENDINTEGERTOSTRING("Time interval for time series must be above 0 minutes:", interval, "", message);
  } else if (key == "INST-VAL" || key == "INST-CUM") {
    instantaneous(points, first_time, interval, regular_values);
  } else if (key.substr(0, 7) == "PER-CUM") {
    period_cumulative(points, first_time, interval, regular_values);
  } else if (key == "PER-AVER") {
    period_average(points, first_time, interval, regular_values);
  } else {
    message_number = kUnrecognizedDataType;
    constexpr std::string_view lead = "Unrecognized data type for time series: ";
    char text[lead.size() + kKeywordLength];
    std::copy(lead.begin(), lead.end(), text);
    std::copy(key.begin(), key.end(), text + lead.size());
    message = std::string_view(text, sizeof text);
  }

  if (message_number != 0) {
    count = regular_values.empty() ? 0 : 1;
    if (!regular_values.empty()) regular_values[0] = UNDEFINED;
  } else {
    count = static_cast<std::int32_t>(regular_values.size());
  }
  ENCODEERRORCODE(routine::IrregularToRegular, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
