// KWAVECOMBINETIME
//
// Brings two variable-step series onto one common time grid, each keeping its own volume.
//
// Arguments, in order:
//   shortest_step    in      double     delta_min, seconds: ordinates of the longer series closer than this
//                                       to their predecessor are skipped; a merged time within half of it
//                                       of the end closes the grid
//   declared_length  in      int32      capacity of every array (held within the sizes of the spans)
//   count_a          in/out  int32      NA, ordinates of series A; receives NC
//   count_b          in/out  int32      NB, ordinates of series B; receives NC
//   count_c          out     int32      NC, ordinates of the common grid
//   values_a         in/out  double[]   series A; receives A on the common grid, scaled to volume_a
//   values_b         in/out  double[]   series B, likewise
//   work             out     double[]   working values
//   volume_a         in      double     volume series A keeps (value x seconds)
//   volume_b         in      double     volume series B keeps
//   steps_a          in/out  double[]   step lengths of A, seconds; receive the common steps
//   steps_b          in/out  double[]   step lengths of B, likewise
//   steps_c          out     double[]   the common step lengths
//   message_number   in/out  int32      set to 0 at entry; 6 when the grid does not fit
//   message          out     text       the overflow's text
//
// Status (message numbers handed back to the calling routine, which packs them with these severities):
//   message 6, severity 2 — the common grid needs more than declared_length ordinates: "Programmer Error:
//     Array is too small for combined overland flow hydrographs." and the line "Resulting overland flow
//     hydrograph is truncated."; the grid is cut there and both series are still resampled onto it.
#include <algorithm>
#include <cmath>

#include "kwave/kwave.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kGridTooSmall = 6;

std::size_t clamp_count(std::int32_t count, std::size_t capacity) noexcept {
  return count > 0 ? std::min(static_cast<std::size_t>(count), capacity) : 0;
}

}  // namespace

void KWAVECOMBINETIME(double shortest_step, std::int32_t declared_length, std::int32_t& count_a,
                      std::int32_t& count_b, std::int32_t& count_c, std::span<double> values_a,
                      std::span<double> values_b, std::span<double> work, double volume_a, double volume_b,
                      std::span<double> steps_a, std::span<double> steps_b, std::span<double> steps_c,
                      std::int32_t& message_number, Text message) noexcept {
  message_number = 0;
  const std::size_t capacity =
      clamp_count(declared_length, std::min({values_a.size(), values_b.size(), work.size(), steps_a.size(),
                                             steps_b.size(), steps_c.size()}));
  const std::size_t na = clamp_count(count_a, capacity);
  const std::size_t nb = clamp_count(count_b, capacity);
  if (capacity == 0) {
    count_a = count_b = count_c = 0;
    return;
  }

  // Step lengths to times, in place.
  for (std::size_t i = 1; i < na; ++i) steps_a[i] += steps_a[i - 1];
  for (std::size_t i = 1; i < nb; ++i) steps_b[i] += steps_b[i - 1];
  double end_time = na > 0 ? steps_a[na - 1] : 0.0;
  if (nb > 0 && steps_b[nb - 1] > end_time) end_time = steps_b[nb - 1];

  steps_c[0] = 0.0;
  std::size_t last = 0;  // index of the last grid ordinate written
  bool overflow = false;
  auto take = [&](double t) {
    if (last + 1 >= capacity) {
      overflow = true;
      return false;
    }
    steps_c[++last] = t;
    return true;
  };

  std::size_t ia = 1;
  std::size_t ib = 1;
  while (ia < na && ib < nb) {
    const double ta = steps_a[ia];
    const double tb = steps_b[ib];
    double t;
    if (std::fabs(ta - tb) <= 1.0E-10) {
      t = ta;
      ++ia;
      ++ib;
    } else if (ta < tb) {
      t = ta;
      ++ia;
    } else {
      t = tb;
      ++ib;
    }
    if (!take(t)) break;
    if (end_time - t <= shortest_step / 2.0) {
      // The end closes the grid; when t is the end itself the duplicate goes with the zero step below.
      take(end_time);
      ia = na;
      ib = nb;
      break;
    }
  }

  if (!overflow) {
    // One series is finished: the other's remaining times, thinned to at least delta_min apart, the last of
    // them moved to that series' end.
    const bool tail_a = ia < na;
    const bool tail_b = ib < nb;
    if (tail_a || tail_b) {
      std::span<double> times = tail_a ? steps_a : steps_b;
      const std::size_t n = tail_a ? na : nb;
      std::size_t i = tail_a ? ia : ib;
      bool took = false;
      for (; i < n; ++i) {
        if (times[i] - steps_c[last] < shortest_step) continue;
        if (!take(times[i])) break;
        took = true;
      }
      if (!overflow) {
        if (took || last > 0) {
          steps_c[last] = times[n - 1];
        } else {
          take(times[n - 1]);
        }
      }
    }
  }

  if (overflow) {
    message_number = kGridTooSmall;
    message = "Programmer Error: Array is too small for combined overland flow hydrographs.";
    APPENDLINETOSTRING(message, "Resulting overland flow hydrograph is truncated.", message);
  }

  std::size_t nc = last + 1;
  const auto new_count = static_cast<std::int32_t>(nc);
  const std::span<double> a = values_a.first(capacity);
  const std::span<double> b = values_b.first(capacity);
  const std::span<double> w = work.first(capacity);
  const std::span<const double> grid = steps_c.first(capacity);
  KWAVEMATCHTIME(new_count, static_cast<std::int32_t>(na), a, w, volume_a, steps_a.first(capacity), grid);
  KWAVEMATCHTIME(new_count, static_cast<std::int32_t>(nb), b, w, volume_b, steps_b.first(capacity), grid);

  // Times back to step lengths, from the end down so that each difference reads two times; a grid step of
  // 0 or less (the end time taken twice) ends the grid before it.
  for (std::size_t i = nc - 1; i >= 1; --i) {
    steps_a[i] -= steps_a[i - 1];
    steps_b[i] -= steps_b[i - 1];
    steps_c[i] -= steps_c[i - 1];
    if (steps_c[i] <= 0.0) nc = i;
  }
  count_a = count_b = count_c = static_cast<std::int32_t>(nc);
}

}  // namespace quorvale
