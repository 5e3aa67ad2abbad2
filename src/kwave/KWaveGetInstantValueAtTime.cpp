// KWAVEGETINSTANTVALUEATTIME
//
// Value of an instantaneous variable-step series at a time, by a forward walk from a cursor, and the
// largest ordinate met on the way.
//
// Arguments, in order:
//   value           out     double     the value at t, linear between ordinates; 0 beyond the last ordinate
//   t               in      double     time, seconds from ordinate 0
//   values          in      double[N]  the series' values (discharges)
//   steps           in      double[N]  step lengths, seconds (steps[0] = 0); N = the smaller of the sizes
//   cursor          in/out  cursor     as for the cumulative lookup; a time before the cursor time restarts
//                                      the walk from ordinate 0 at time 0
//   largest_passed  out     double     the largest of 0, the ordinates walked past before t, and the value
//                                      at t; beyond the series, of every ordinate walked
//
// A step shorter than 1.0E-20 s at t gives that ordinate's own value and leaves the cursor on it.
// Reports nothing.
#include <algorithm>

#include "kwave/kwave.hpp"

namespace quorvale {

void KWAVEGETINSTANTVALUEATTIME(double& value, double t, std::span<const double> values,
                                std::span<const double> steps, KWaveCursor& cursor,
                                double& largest_passed) noexcept {
  largest_passed = 0.0;
  const std::size_t n = std::min(steps.size(), values.size());
  if (n == 0) {
    value = 0.0;
    return;
  }
  // Every caller in the library asks for non-decreasing times; an earlier time is answered all the same
  // by walking again from the start.
  if (t < cursor.time) cursor = KWaveCursor{};
  const std::size_t start = cursor.ordinate > 0 ? static_cast<std::size_t>(cursor.ordinate) : 0;
  double time = cursor.time;
  double last_step_start = time;
  bool walked = false;
  for (std::size_t j = start + 1; j < n; ++j) {
    const double largest_before = largest_passed;
    if (values[j] > largest_passed) largest_passed = values[j];
    const double step_start = time;
    time += steps[j];
    if (t <= time) {
      largest_passed = largest_before;
      if (steps[j] < 1.0E-20) {
        value = values[j];
        cursor.ordinate = static_cast<std::int32_t>(j);
        cursor.time = time;
      } else {
        value = values[j] - (values[j] - values[j - 1]) * (time - t) / steps[j];
        cursor.ordinate = static_cast<std::int32_t>(j - 1);
        cursor.time = step_start;
      }
      if (value > largest_passed) largest_passed = value;
      return;
    }
    last_step_start = step_start;
    walked = true;
  }
  value = 0.0;
  if (walked) {
    cursor.ordinate = static_cast<std::int32_t>(n - 2);
    cursor.time = last_step_start;
  }
}

}  // namespace quorvale
