// INTERPOLATELINEAR
//
// Straight-line look-up of m values in a table of nt (x, y) pairs; no value outside the table.
//
// Arguments, in order:
//   table_x      in   double[nt]  independent values, non-decreasing; a repeated x is a vertical step
//   table_y      in   double[nt]  dependent values
//   x_values     in   double[m]   values to look up; an undefined value gives an undefined result and no
//                                 message
//   y_values     out  double[m]   results; undefined where a value could not be looked up. May be the
//                                 same array as x_values.
//   status_code  out  int32       0, or routine 25 with the last message met in the call
//   message      out  text        the text of the last message met; left as given when nothing is reported
//
// Within a segment, f = (x - x(lo)) / (x(lo+1) - x(lo)) and y = (y(lo+1) - y(lo)) f + y(lo).
//
// Status (all severity 4; the value concerned is undefined, the other values are still looked up):
//   message 14, severity 4 — m < 1: nothing is looked up and nothing is written. Text "No independent
//     variable for interpolation".
//   message 15, severity 4 — nt < 1, or nt = 1 and the value differs from table x(1). Text "Not enough x-y
//     pairs for interpolation". Also raised for a value that cannot be placed because the table x it meets is
//     not a number.
//   message 11, severity 4 — value below table x(1). Text "Independent variable, <x>, is below minimum table
//     value, <x(1)>".
//   message 12, severity 4 — value above table x(nt). Text "Independent variable, <x>, is above maximum table
//     value, <x(nt)>".
//   message 13, severity 4 — value on a repeated x whose two y differ. Text "Independent variable, <x>, has
//     two dependent values: <lower y> and <upper y>".
#include "tables/table_lookup.hpp"
#include "tables/tables.hpp"

namespace quorvale {

void INTERPOLATELINEAR(std::span<const double> table_x, std::span<const double> table_y,
                       std::span<const double> x_values, std::span<double> y_values,
                       std::int32_t& status_code, Text message) noexcept {
  using detail::Landing;
  detail::LookupReport report;
  detail::look_up_values(
      table_x, table_y, x_values, y_values, report,
      [tx = table_x.data(), ty = table_y.data(), table_x, table_y](
          Landing landing, double x, std::ptrdiff_t lo, std::ptrdiff_t hi, detail::LookupReport& report) {
        if (landing != Landing::inside) {
          return detail::bounded_landing(landing, x, table_x, table_y, lo, hi, report);
        }
        if (x == tx[lo]) return ty[lo];
        const double f = (x - tx[lo]) / (tx[hi] - tx[lo]);
        return (ty[hi] - ty[lo]) * f + ty[lo];
      });

  if (report.number != 0) detail::write_lookup_message(report, false, message);
  ENCODEERRORCODE(routine::InterpolateLinear, report.number, severity_for_message(report.number),
                  status_code);
}

}  // namespace quorvale
