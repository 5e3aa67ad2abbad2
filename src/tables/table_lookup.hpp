// The segment search and the messages shared by the three table look-ups (InterpolateLinear,
// InterpolateLinearExtrap, InterpolateLogLog). Private to src/tables.
//
// Positions are 1-based table positions, as the look-up rules are stated: lo is the lower end of the
// candidate segment and lo + 1 its upper end, so table x(i) is table_x[i - 1].
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/frame.hpp"

namespace quorvale::detail {

// Where a value landed.
enum class Landing : std::uint8_t {
  inside,       // table x(lo) <= x < table x(lo + 1)
  on_upper,     // x equals table x(lo + 1)
  below,        // x below table x(1)
  above,        // x above table x(nt)
  unplaceable,  // table x(lo + 1) is not a number, so x cannot be ordered against it
};

// Message numbers of the look-ups.
inline constexpr std::int32_t kBelowMinimum = 11;
inline constexpr std::int32_t kAboveMaximum = 12;
inline constexpr std::int32_t kTwoDependentValues = 13;
inline constexpr std::int32_t kNoIndependentVariable = 14;  // linear look-ups
inline constexpr std::int32_t kLogOfNonPositive = 14;       // log-log look-up
inline constexpr std::int32_t kNotEnoughPairs = 15;

// Searches a table of nt >= 2 non-decreasing x. The first value is found by halving; each later value
// walks from where the previous search ended: one pair at a time down while x is below the lower end, up
// while x is above the upper end. Increasing values thus cost one halving search plus one step per pair
// passed.
//
// Values in no particular order would walk a third of the table each. Once the walks have passed more
// pairs than the table holds, the table is checked once: when its x are non-decreasing with no NaN
// among them, the walk's answer is the first upper end not below x (walking up) or the last lower end not
// above x (walking down), which a gallop from the last position (1, 2, 4, ... pairs away) and a halving
// search of the bracket find in a number of steps logarithmic in the distance. Same segment, same landing
// and same position for the next value as the walk, so results do not depend on the search. A table out
// of order (which the walk still handles in its own way) keeps the walk.
class SegmentSearch {
 public:
  SegmentSearch(const double* table_x, std::ptrdiff_t nt) noexcept : x_(table_x), nt_(nt) {}

  std::ptrdiff_t lo() const noexcept { return lo_; }

  Landing find(double x) noexcept {
    if (!started_) {
      started_ = true;
      return search<true>(x);
    }
    return search<false>(x);
  }

 private:
  enum class Order : std::uint8_t { unknown, sorted, unsorted };

  double at(std::ptrdiff_t position) const noexcept { return x_[position - 1]; }

  // One pair passed by a walk; once they are more than the table holds, the table's order is checked.
  void count_step() noexcept {
    if (--steps_left_ == 0) order_ = table_is_sorted() ? Order::sorted : Order::unsorted;
  }

  [[gnu::noinline]] bool table_is_sorted() const noexcept {
    bool sorted = true;
    // Negated comparison: a NaN breaks the order too.
    for (std::ptrdiff_t i = 1; i < nt_; ++i) sorted &= at(i) <= at(i + 1);
    return sorted;
  }

  template <bool halving>
  Landing search(double x) noexcept {
    std::ptrdiff_t hi = nt_;
    if constexpr (halving) lo_ = nt_ / 2;
    for (;;) {
      const std::ptrdiff_t j = lo_ + 1;
      const double xj = at(j);
      if (x < xj) {
        if (at(lo_) <= x) return Landing::inside;
        if (lo_ < 2) return Landing::below;
        if constexpr (halving) {
          hi = lo_;
          lo_ = lo_ / 2;
        } else {
          // A value that does not land on the segment of the last one: gallop where that is safe.
          if (order_ == Order::sorted) return gallop(x);
          --lo_;
          count_step();
        }
      } else if (x == xj) {
        return Landing::on_upper;
      } else if (xj != xj) {
        // Moving on past a NaN could come back to it for ever; the value has no place in this table.
        return Landing::unplaceable;
      } else if (j >= nt_) {
        return Landing::above;
      } else {
        if constexpr (halving) {
          lo_ = lo_ + (hi - lo_) / 2;
        } else {
          if (order_ == Order::sorted) return gallop(x);
          ++lo_;
          count_step();
        }
      }
    }
  }

  // Smallest J in [first, last] with x <= x(J), given x <= x(last); no branch on the data.
  std::ptrdiff_t first_not_below(double x, std::ptrdiff_t first, std::ptrdiff_t last) const noexcept {
    std::ptrdiff_t base = first;
    std::ptrdiff_t length = last - first + 1;
    while (length > 1) {
      const std::ptrdiff_t half = length / 2;
      base = x > at(base + half - 1) ? base + half : base;
      length -= half;
    }
    return base;
  }

  // Largest I in [first, last] with x(I) <= x, given x(first) <= x; no branch on the data.
  std::ptrdiff_t last_not_above(double x, std::ptrdiff_t first, std::ptrdiff_t last) const noexcept {
    std::ptrdiff_t base = first;
    std::ptrdiff_t length = last - first + 1;
    while (length > 1) {
      const std::ptrdiff_t half = length / 2;
      base = at(base + half) <= x ? base + half : base;
      length -= half;
    }
    return base;
  }

  // The walk's answer on a sorted table without NaN, from the position lo_ it has reached.
  [[gnu::noinline]] Landing gallop(double x) noexcept {
    if (x != x) {
      // A NaN is below and above nothing: the walk goes up to the last segment.
      lo_ = nt_ - 1;
      return Landing::above;
    }
    if (x < at(lo_ + 1)) {
      if (at(lo_) <= x) return Landing::inside;
      // Down: x(known_above) > x.
      std::ptrdiff_t known_above = lo_;
      std::ptrdiff_t step = 1;
      for (;;) {
        const std::ptrdiff_t probe = known_above - step;
        if (probe < 1) {
          if (!(at(1) <= x)) {
            lo_ = 1;
            return Landing::below;
          }
          lo_ = last_not_above(x, 1, known_above - 1);
          return Landing::inside;
        }
        if (at(probe) <= x) {
          lo_ = last_not_above(x, probe, known_above - 1);
          return Landing::inside;
        }
        known_above = probe;
        step *= 2;
      }
    }
    // Up: x >= x(lo + 1); known_below is the last position with x > x(known_below), or lo where x equals
    // x(lo + 1).
    std::ptrdiff_t known_below = lo_;
    std::ptrdiff_t step = 1;
    std::ptrdiff_t upper;
    for (;;) {
      const std::ptrdiff_t probe = known_below + step;
      if (probe >= nt_) {
        if (x > at(nt_)) {
          lo_ = nt_ - 1;
          return Landing::above;
        }
        upper = first_not_below(x, known_below + 1, nt_);
        break;
      }
      if (!(x > at(probe))) {
        upper = first_not_below(x, known_below + 1, probe);
        break;
      }
      known_below = probe;
      step *= 2;
    }
    lo_ = upper - 1;
    return x == at(upper) ? Landing::on_upper : Landing::inside;
  }

  const double* x_;
  std::ptrdiff_t nt_;
  std::ptrdiff_t lo_ = 1;
  std::ptrdiff_t steps_left_ = nt_ + 1;  // pairs the walks may pass before the order is checked
  Order order_ = Order::unknown;
  bool started_ = false;
};

// The report of a look-up: the message number and the values its text names. Only the last report of a
// call reaches the caller, so the text is written once, at the end.
struct LookupReport {
  std::int32_t number = 0;
  double x = 0.0;
  double first = 0.0;   // table x bound (messages 11, 12) or the lower y (message 13)
  double second = 0.0;  // the upper y (message 13)
};

// The two linear look-ups on a table of fewer than two pairs: a one-pair table answers only its own x,
// an empty table nothing. An undefined value gives an undefined result without a report.
inline void look_up_without_segment(std::span<const double> table_x, std::span<const double> table_y,
                                    std::span<const double> x_values, std::span<double> y_values,
                                    LookupReport& report) noexcept {
  for (std::size_t k = 0; k < x_values.size(); ++k) {
    const double x = x_values[k];
    if (x == UNDEFINED) {
      y_values[k] = UNDEFINED;
    } else if (!table_x.empty() && x == table_x[0]) {
      y_values[k] = table_y[0];
    } else {
      y_values[k] = UNDEFINED;
      report.number = kNotEnoughPairs;
    }
  }
}

// The walk the two linear look-ups share: m values against a table of nt pairs, an undefined value giving
// an undefined result without a report. Rule places one value on the segment SegmentSearch found; it is
// called as rule(landing, x, lo, hi, report) with 0-based indices lo, hi = lo + 1 of the segment's ends
// and returns the value (UNDEFINED after writing a report). Only the last report of the call stands.
template <class Rule>
void look_up_values(std::span<const double> table_x, std::span<const double> table_y,
                    std::span<const double> x_values, std::span<double> y_values, LookupReport& report,
                    Rule rule) noexcept {
  const std::size_t nt = table_x.size() < table_y.size() ? table_x.size() : table_y.size();
  const std::size_t m = x_values.size() < y_values.size() ? x_values.size() : y_values.size();
  if (m < 1) {
    report.number = kNoIndependentVariable;
    return;
  }
  if (nt < 2) {
    look_up_without_segment(table_x.first(nt), table_y.first(nt), x_values.first(m), y_values, report);
    return;
  }
  SegmentSearch search(table_x.data(), static_cast<std::ptrdiff_t>(nt));
  for (std::size_t k = 0; k < m; ++k) {
    const double x = x_values[k];
    if (x == UNDEFINED) {
      y_values[k] = UNDEFINED;
      continue;
    }
    const Landing landing = search.find(x);
    const std::ptrdiff_t lo = search.lo() - 1;
    y_values[k] = rule(landing, x, lo, lo + 1, report);
  }
}

// The landings on which a look-up that does not extrapolate answers alike (InterpolateLinear and
// InterpolateLogLog): an exact hit on an upper end, a value outside the table, a value that cannot be
// placed. Returns the value for on_upper (UNDEFINED where a report is written) and UNDEFINED otherwise.
inline double bounded_landing(Landing landing, double x, std::span<const double> table_x,
                              std::span<const double> table_y, std::ptrdiff_t lo, std::ptrdiff_t hi,
                              LookupReport& report) noexcept {
  const std::size_t nt = table_x.size() < table_y.size() ? table_x.size() : table_y.size();
  switch (landing) {
    case Landing::on_upper:
      if (table_x[lo] != table_x[hi] || table_y[lo] == table_y[hi]) return table_y[hi];
      report = {kTwoDependentValues, x, table_y[lo], table_y[hi]};
      break;
    case Landing::below:
      report = {kBelowMinimum, x, table_x[0], 0.0};
      break;
    case Landing::above:
      report = {kAboveMaximum, x, table_x[nt - 1], 0.0};
      break;
    case Landing::unplaceable:
      report = {kNotEnoughPairs, x, 0.0, 0.0};
      break;
    case Landing::inside:
      break;
  }
  return UNDEFINED;
}

// Writes the message text of a look-up report (number not 0). log_log picks the meaning of number 14.
inline void write_lookup_message(const LookupReport& report, bool log_log, Text message) noexcept {
  switch (report.number) {
    case kBelowMinimum:
      message = "Independent variable,";
      APPENDDOUBLETOSTRING(message, report.x, ", is below minimum table value,", message);
      APPENDDOUBLETOSTRING(message, report.first, " ", message);
      break;
    case kAboveMaximum:
      message = "Independent variable,";
      APPENDDOUBLETOSTRING(message, report.x, ", is above maximum table value,", message);
      APPENDDOUBLETOSTRING(message, report.first, " ", message);
      break;
    case kTwoDependentValues:
      message = "Independent variable,";
      APPENDDOUBLETOSTRING(message, report.x, ", has two dependent values:", message);
      APPENDDOUBLETOSTRING(message, report.first, " and", message);
      APPENDDOUBLETOSTRING(message, report.second, " ", message);
      break;
    case 14:
      message = log_log ? "Zero or negative value in log-log interpolation"
                        : "No independent variable for interpolation";
      break;
    case kNotEnoughPairs:
      message = "Not enough x-y pairs for interpolation";
      break;
    default:
      break;
  }
}

// Value at x of the line through (x1, y1) and (x2, y2), as POINTONLINE computes it.
inline double point_on_line(double x1, double y1, double x2, double y2, double x) noexcept {
  if (x1 != x2) return ((x - x2) * (y2 - y1)) / (x2 - x1) + y2;
  if (y1 == y2) return y1;
  return UNDEFINED;
}

}  // namespace quorvale::detail
