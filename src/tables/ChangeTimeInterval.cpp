// CHANGETIMEINTERVAL
//
// Resamples a regular series to another interval by linear interpolation in time.
//
// Arguments, in order:
//   old_interval  in   double           interval of the old series (any time unit); > 0
//   new_interval  in   double           interval of the new series, same unit; > 0
//   old_series    in   double[old n]    the series to resample; undefined ordinates allowed
//   new_series    out  double[new n]    the resampled series; must not overlap old_series
//
// New ordinate j (1-based) stands at t = (j - 1) x new interval, accumulated as a running sum. With
// k = floor(t / old interval) + 1, old ordinate k lies at or before t and k + 1 after it:
//   new(j) = old(k) + ((t - (k - 1) x old interval) (old(k + 1) - old(k))) / old interval
// undefined when either old ordinate is. A t at or beyond the last old ordinate holds the last old value;
// the first new value is the first old one and the last new value the last old one, whatever its time.
// A t that cannot be placed on the old series (before it, or not a number) gives an undefined ordinate.
// With no old ordinate, every new ordinate is undefined. Reports nothing.
#include <cstdint>

#include "tables/tables.hpp"

namespace quorvale {

void CHANGETIMEINTERVAL(double old_interval, double new_interval, std::span<const double> old_series,
                        std::span<double> new_series) noexcept {
  const std::size_t old_count = old_series.size();
  const std::size_t new_count = new_series.size();
  if (new_count == 0) return;
  if (old_count == 0) {
    for (double& value : new_series) value = UNDEFINED;
    return;
  }
  const double* old_values = old_series.data();
  double* new_values = new_series.data();
  // k = t / old interval + 0.5 rounded to the nearest whole number, halves away from zero: k is at least 1
  // from q = 0.5 on, and at least old_count from q = old_count - 0.5 on.
  const double hold_from = static_cast<double>(old_count) - 0.5;

  new_values[0] = old_values[0];
  double t = 0.0;
  for (std::size_t j = 1; j + 1 < new_count; ++j) {
    t += new_interval;
    const double q = t / old_interval + 0.5;
    double value;
    if (!(q >= 0.5)) {
      value = UNDEFINED;
    } else if (q >= hold_from) {
      value = old_values[old_count - 1];
    } else {
      // q is below old_count here, so it converts exactly; the rounding of its fraction decides k.
      const auto whole = static_cast<std::int64_t>(q);
      const std::int64_t k = whole + (q - static_cast<double>(whole) >= 0.5 ? 1 : 0);
      const double before = old_values[k - 1];
      const double after = old_values[k];
      value = before == UNDEFINED || after == UNDEFINED
                  ? UNDEFINED
                  : before + ((t - static_cast<double>(k - 1) * old_interval) * (after - before)) / old_interval;
    }
    new_values[j] = value;
  }
  new_values[new_count - 1] = old_values[old_count - 1];
}

}  // namespace quorvale
