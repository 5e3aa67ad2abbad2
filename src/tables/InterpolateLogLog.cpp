// INTERPOLATELOGLOG
//
// Look-up of one value on the straight line between the natural logarithms of a table's pairs.
//
// Arguments, in order:
//   table_x      in   double[nt]  independent values, non-decreasing; those of the segment used must be > 0
//   table_y      in   double[nt]  dependent values; those of the segment used must be > 0
//   x            in   double      value to look up; > 0 unless it equals a table x
//   y            out  double      result; undefined when it cannot be computed
//   status_code  out  int32       0, or routine 27 with the message below
//   message      out  text        the text of the message; left as given when nothing is reported
//
// Within a segment (lo, j):
//   y = exp( ((ln y(j) - ln y(lo)) (ln x - ln x(lo))) / (ln x(j) - ln x(lo)) + ln y(lo) )
// An exact hit on a table x returns its y without logarithms.
//
// Status (all severity 4, y undefined):
//   message 11, severity 4 — x below table x(1). Text "Independent variable, <x>, is below minimum table
//     value, <x(1)>".
//   message 12, severity 4 — x above table x(nt). Text "Independent variable, <x>, is above maximum table
//     value, <x(nt)>".
//   message 13, severity 4 — x on a repeated table x whose two y differ. Text "Independent variable, <x>, has
//     two dependent values: <lower y> and <upper y>".
//   message 14, severity 4 — zero or negative among x and the two pairs of the segment. Text "Zero or
//     negative value in log-log interpolation".
//   message 15, severity 4 — fewer than two pairs (a one-pair table still answers the value equal to its x),
//     or a table x met by the search that is not a number. Text "Not enough x-y pairs for interpolation".
// An undefined x is looked up as the number it is.
#include <cmath>

#include "tables/table_lookup.hpp"
#include "tables/tables.hpp"

namespace quorvale {

void INTERPOLATELOGLOG(std::span<const double> table_x, std::span<const double> table_y, double x, double& y,
                       std::int32_t& status_code, Text message) noexcept {
  using detail::Landing;
  detail::LookupReport report;
  const std::size_t nt = table_x.size() < table_y.size() ? table_x.size() : table_y.size();

  y = UNDEFINED;
  if (nt < 2) {
    // The halving search needs a segment; a table of one pair answers only its own x.
    if (nt == 1 && x == table_x[0]) {
      y = table_y[0];
    } else {
      report.number = detail::kNotEnoughPairs;
    }
  } else {
    const double* tx = table_x.data();
    const double* ty = table_y.data();
    detail::SegmentSearch search(tx, static_cast<std::ptrdiff_t>(nt));
    const Landing landing = search.find(x);
    // 0-based indices of the segment's lower and upper ends.
    const std::ptrdiff_t lo = search.lo() - 1;
    const std::ptrdiff_t hi = lo + 1;
    if (landing != Landing::inside) {
      y = detail::bounded_landing(landing, x, table_x.first(nt), table_y.first(nt), lo, hi, report);
    } else if (x == tx[lo]) {
      y = ty[lo];
    } else if (ty[lo] <= 0.0 || ty[hi] <= 0.0 || x <= 0.0 || tx[hi] <= 0.0 || tx[lo] <= 0.0) {
      report.number = detail::kLogOfNonPositive;
    } else {
      const double log_y_lo = std::log(ty[lo]);
      const double log_x_lo = std::log(tx[lo]);
      const double log_y =
          ((std::log(ty[hi]) - log_y_lo) * (std::log(x) - log_x_lo)) / (std::log(tx[hi]) - log_x_lo) +
          log_y_lo;
      y = std::exp(log_y);
    }
  }

  if (report.number != 0) detail::write_lookup_message(report, true, message);
  ENCODEERRORCODE(routine::InterpolateLogLog, report.number, severity_for_message(report.number),
                  status_code);
}

}  // namespace quorvale
