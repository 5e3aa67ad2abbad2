// KWAVEMATCHTIME
//
// Resamples a series onto new times by linear interpolation and scales it to a volume.
//
// Arguments, in order:
//   new_count       in      int32      NN, ordinates of the new times
//   old_count       in      int32      NO, ordinates of the old series
//   values          in/out  double[]   the old values; receive the NN resampled, scaled values
//   work            out     double[]   NN working values
//   volume_to_keep  in      double     volume the resampled series is scaled to (value x seconds)
//   old_times       in/out  double[]   times of the old ordinates, seconds; receive the NN new times
//   new_times       in      double[]   the NN new times, seconds, increasing, new_times[0] = 0
// Counts are held within the sizes of the spans.
//
// The old series is read as starting at time 0 with its first value (old_times[0] is not read). New times
// beyond the last old ordinate take the value 0 and do not enter the volume. The scale is
// volume_to_keep / V, V the trapezoidal volume of the resampled values, or 1 when V is not positive.
// Reports nothing.
#include <algorithm>

#include "kwave/kwave.hpp"

namespace quorvale {

void KWAVEMATCHTIME(std::int32_t new_count, std::int32_t old_count, std::span<double> values,
                    std::span<double> work, double volume_to_keep, std::span<double> old_times,
                    std::span<const double> new_times) noexcept {
  const std::size_t capacity = std::min({values.size(), work.size(), old_times.size(), new_times.size()});
  const std::size_t nn = new_count > 0 ? std::min(static_cast<std::size_t>(new_count), capacity) : 0;
  const std::size_t no =
      old_count > 0 ? std::min(static_cast<std::size_t>(old_count), std::min(values.size(), old_times.size()))
                    : 0;
  if (nn == 0) return;

  work[0] = values[0];
  // The current old segment runs from (segment_start_time, segment_start_value) to old ordinate
  // segment_end, whose time is segment_end_time.
  std::size_t segment_end = 0;
  double segment_start_time = 0.0;
  double segment_start_value = values[0];
  double segment_end_time = 0.0;
  double slope = 0.0;
  double volume = 0.0;
  for (std::size_t i = 1; i < nn; ++i) {
    const double t = new_times[i];
    if (t > segment_end_time) {
      std::size_t j = segment_end + 1;
      while (j < no && old_times[j] < t) ++j;
      if (j >= no) {
        for (; i < nn; ++i) work[i] = 0.0;
        break;
      }
      segment_start_time = j - 1 == 0 ? 0.0 : old_times[j - 1];
      segment_start_value = values[j - 1];
      segment_end = j;
      segment_end_time = old_times[j];
      slope = (values[j] - segment_start_value) / (segment_end_time - segment_start_time);
    }
    work[i] = segment_start_value + (t - segment_start_time) * slope;
    volume += (new_times[i] - new_times[i - 1]) * (work[i] + work[i - 1]) / 2.0;
  }

  const double scale = volume > 0.0 ? volume_to_keep / volume : 1.0;
  for (std::size_t i = 0; i < nn; ++i) {
    old_times[i] = new_times[i];
    values[i] = scale * work[i];
  }
}

}  // namespace quorvale
