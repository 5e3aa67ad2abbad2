// KWAVEVARIABLETOCONSTANTINTERVAL
//
// Puts a variable-step series on a regular interval by linear interpolation.
//
// Arguments, in order:
//   interval  in   double      regular interval delta_c, seconds, > 0
//   values    in   double[NV]  the variable-step values
//   steps     in   double[NV]  their step lengths, seconds (steps[0] = 0); NV = the smaller of the sizes
//   result    out  double[NR]  the value at k x delta_c for k = 0..NR-1; ordinates past the end of the
//                              variable-step series are 0
//
// The time run since the last regular ordinate is rounded to whole seconds at the last variable step, so
// that a series whose steps add up to a multiple of delta_c within rounding ends on a regular ordinate.
// Reports nothing.
#include <algorithm>
#include <cmath>

#include "kwave/kwave.hpp"

namespace quorvale {

void KWAVEVARIABLETOCONSTANTINTERVAL(double interval, std::span<const double> values,
                                     std::span<const double> steps, std::span<double> result) noexcept {
  const std::size_t nr = result.size();
  const std::size_t nv = std::min(values.size(), steps.size());
  if (nr == 0) return;
  std::size_t written = 0;
  if (nv > 0 && interval > 0.0) {
    result[0] = values[0];
    written = 1;
    double since_last = 0.0;  // time since the last regular ordinate, seconds
    std::size_t last_regular = 0;
    for (std::size_t i = 1; i < nv && written < nr; ++i) {
      const double before = since_last;
      since_last = since_last + steps[i];
      if (i == nv - 1) since_last = std::trunc(since_last + 0.5);
      if (!(since_last >= interval)) continue;
      const double count = std::trunc(since_last / interval);
      const double rate = steps[i] > 0.0 ? (values[i] - values[i - 1]) / steps[i] : 0.0;
      std::size_t k = last_regular + 1;
      result[k] = values[i - 1] + (interval - before) * rate;
      // Further regular ordinates within this step, as many as fit.
      const double room = static_cast<double>(nr - 1 - last_regular);
      const double further = std::min(count, room);
      for (double c = 1.0; c < further; c += 1.0) {
        ++k;
        result[k] = result[k - 1] + rate * interval;
      }
      written = k + 1;
      if (count > room) break;
      since_last = since_last - count * interval;
      last_regular = k;
    }
  }
  for (std::size_t k = written; k < nr; ++k) result[k] = 0.0;
}

}  // namespace quorvale
