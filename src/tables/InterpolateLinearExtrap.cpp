// INTERPOLATELINEAREXTRAP
//
// Straight-line look-up of m values in a table of nt (x, y) pairs; a value outside the table lies on the
// first or last segment extended.
//
// Arguments, in order:
//   table_x      in   double[nt]  independent values, non-decreasing
//   table_y      in   double[nt]  dependent values
//   x_values     in   double[m]   values to look up; an undefined value gives an undefined result and no
//                                 message
//   y_values     out  double[m]   results; undefined where a value could not be looked up. May be the
//                                 same array as x_values.
//   status_code  out  int32       0, or routine 26 with the last message met in the call
//   message      out  text        the text of the last message met; left as given when nothing is reported
//
// Within a segment and on the extended end segments, y is POINTONLINE of the segment's two pairs.
//
// Status (all severity 4; the value concerned is undefined, the other values are still looked up):
//   message 14, severity 4 — m < 1: nothing is looked up and nothing is written. Text "No independent
//     variable for interpolation".
//   message 15, severity 4 — nt < 1, or nt = 1 and the value differs from table x(1). Text "Not enough x-y
//     pairs for interpolation". Also raised for a value that cannot be placed because the table x it meets is
//     not a number.
//   message 13, severity 4 — value on a repeated x (whatever its two y), or beyond an end segment that is
//     vertical with two different y. Text "Independent variable, <x>, has two dependent values: <lower y> and
//     <upper y>".
#include "tables/table_lookup.hpp"
#include "tables/tables.hpp"

namespace quorvale {

void INTERPOLATELINEAREXTRAP(std::span<const double> table_x, std::span<const double> table_y,
                             std::span<const double> x_values, std::span<double> y_values,
                             std::int32_t& status_code, Text message) noexcept {
  using detail::Landing;
  detail::LookupReport report;
  const std::size_t nt = table_x.size() < table_y.size() ? table_x.size() : table_y.size();
  detail::look_up_values(
      table_x, table_y, x_values, y_values, report,
      [tx = table_x.data(), ty = table_y.data(), nt](Landing landing, double x, std::ptrdiff_t lo,
                                                     std::ptrdiff_t hi, detail::LookupReport& report) {
        double y = UNDEFINED;
        switch (landing) {
          case Landing::inside:
            y = x == tx[lo] ? ty[lo] : detail::point_on_line(tx[lo], ty[lo], tx[hi], ty[hi], x);
            break;
          case Landing::on_upper:
            if (tx[lo] != tx[hi]) {
              y = ty[hi];
            } else {
              report = {detail::kTwoDependentValues, x, ty[lo], ty[hi]};
            }
            break;
          case Landing::below:
            // The first segment extended.
            y = detail::point_on_line(tx[0], ty[0], tx[1], ty[1], x);
            if (y == UNDEFINED) report = {detail::kTwoDependentValues, x, ty[0], ty[1]};
            break;
          case Landing::above:
            // The last segment extended.
            y = detail::point_on_line(tx[nt - 2], ty[nt - 2], tx[nt - 1], ty[nt - 1], x);
            if (y == UNDEFINED) report = {detail::kTwoDependentValues, x, ty[nt - 2], ty[nt - 1]};
            break;
          case Landing::unplaceable:
            report = {detail::kNotEnoughPairs, x, 0.0, 0.0};
            break;
        }
        return y;
      });

  if (report.number != 0) detail::write_lookup_message(report, false, message);
  ENCODEERRORCODE(routine::InterpolateLinearExtrap, report.number, severity_for_message(report.number),
                  status_code);
}

}  // namespace quorvale
