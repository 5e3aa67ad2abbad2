// KWAVEGETCUMULATIVEVALUEATTIME
//
// Value of a cumulative variable-step series at a time, by a forward walk from a cursor.
//
// Arguments, in order:
//   value       out     double     the cumulative value at t, linear between ordinates; the last value when
//                                  t lies beyond the series (0 for an empty series)
//   t           in      double     time, seconds from ordinate 0; not before the cursor time
//   steps       in      double[N]  step lengths, seconds (steps[0] = 0)
//   cumulative  in      double[N]  accumulated values (N = the smaller of the two sizes)
//   cursor      in/out  cursor     the ordinate at or before the last time asked and its time; starts at
//                                  ordinate 0, time 0, and is left on the ordinate that begins the step
//                                  holding t (on ordinate N - 2 when t lies beyond the series)
//
// A step shorter than 1.0E-20 s at t gives that ordinate's own value and leaves the cursor on it.
// Reports nothing.
#include <algorithm>

#include "kwave/kwave.hpp"

namespace quorvale {

void KWAVEGETCUMULATIVEVALUEATTIME(double& value, double t, std::span<const double> steps,
                                   std::span<const double> cumulative, KWaveCursor& cursor) noexcept {
  const std::size_t n = std::min(steps.size(), cumulative.size());
  if (n == 0) {
    value = 0.0;
    return;
  }
  const std::size_t start = cursor.ordinate > 0 ? static_cast<std::size_t>(cursor.ordinate) : 0;
  double time = cursor.time;
  double last_step_start = time;
  bool walked = false;
  for (std::size_t j = start + 1; j < n; ++j) {
    const double step_start = time;
    time += steps[j];
    if (t <= time) {
      if (steps[j] < 1.0E-20) {
        value = cumulative[j];
        cursor.ordinate = static_cast<std::int32_t>(j);
        cursor.time = time;
        return;
      }
      cursor.ordinate = static_cast<std::int32_t>(j - 1);
      cursor.time = step_start;
      value = cumulative[j - 1] + (cumulative[j] - cumulative[j - 1]) * (t - cursor.time) / steps[j];
      return;
    }
    last_step_start = step_start;
    walked = true;
  }
  value = cumulative[n - 1];
  if (walked) {
    cursor.ordinate = static_cast<std::int32_t>(n - 2);
    cursor.time = last_step_start;
  }
}

}  // namespace quorvale
