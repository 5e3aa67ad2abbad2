// FREQBASEDHYPSTORM1
//
// Frequency-based hypothetical storm whose cumulative-depth curve is the log-log interpolation between
// the reduced depths themselves, with an added point at 1 minute, instead of a fitted parabola. Everything
// else (checks, reduction, storm length, truncation, arrangement, conversions) is as FREQBASEDHYPSTORM.
//
// Arguments, in order:
//   interval_minutes  in   int32      time interval, minutes; an interval of 0 or less gives no periods
//   return_period     in   int32      years; 10, 5 and 2 select the annual-series factors 0.99, 0.96 and
//                                     0.88, any other value 1.0
//   storm_area        in   double     km2, >= 0 (used in square miles)
//   depths            in   double[n]  point depths, mm, element i for standard duration i: 5, 15, 60 min,
//                                     2, 3, 6, 12, 24 h, 2, 4, 7, 10 days. Leading depths of 0 or less are
//                                     durations not given; from the first positive one on the depths must
//                                     not decrease. Only the first 12 are read.
//   peak_position     in   int32      percent of the storm length at which the largest increment stands,
//                                     0 to 100 (values outside are taken as 0 or 100)
//   ordinate_count    out  int32      ordinates produced: min(N + 1, array size)
//   hyetograph        out  double[array size]  mm per interval; ordinate 1 = 0 (storm start), ordinate
//                                     j >= 2 the depth of the interval ending there
//   status_code       out  int32      0, or routine 2 with the message below
//   message           out  text       the message of a report; left as given when nothing is reported
//
// Internal durations k = 1..15 (minutes): 1, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440, 2880, 5760,
// 10080, 14400. Depth i >= 3 stands at k = i + 3; D(10) = 0.41 D(5) + 0.59 D(15), D(30) = 0.51 D(15) +
// 0.49 D(60). Durations shorter than the first given one get depths in proportion to duration, so the
// 1-minute point always exists. The last internal duration is that of the last depth given.
//
// Area reduction: D = (1 - (1 - exp(-0.015 A)) C) D f_T, A in square miles, C = 0.48 up to 30 minutes and
// the log-log table of area-reduction coefficients from 60 minutes on.
//
// Status: as FREQBASEDHYPSTORM, with routine number 2.
//   message 13, severity 4 — storm area < 0. Text "Storm area is less than zero: <area> "
//   message 11, severity 4 — no positive depth. Text "No positive depths for depth-duration data"
//   message 12, severity 4 — a depth smaller than the one before it. Text "Depth decreases with duration:
//     <previous depth> <depth> " For these three: one ordinate, the undefined value (none for an empty
//     array).
//   message 1, severity 2 — the storm is longer than the array. Text "Storm is truncated from <N> periods to
//     <array size - 1> periods"; the increments that find no place are dropped.
#include <cmath>

#include "storms/hypothetical_storm.hpp"
#include "storms/storms.hpp"

namespace quorvale {
namespace {

constexpr std::size_t kInternalDurations = 15;
constexpr double kDuration[kInternalDurations] = {
    1.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 180.0, 360.0, 720.0, 1440.0, 2880.0, 5760.0, 10080.0, 14400.0};

// 0-based internal index of 0-based standard duration i: 5 min at 1, 15 min at 3, 60 min on at i + 3.
constexpr std::size_t internal_index(std::size_t i) noexcept {
  return i == 0 ? 1 : (i == 1 ? 3 : i + 3);
}

struct InterpolatedCurve {
  std::span<const double> durations;
  std::span<const double> depths;

  double operator()(double t) const noexcept {
    char work[detail::kInnerMessageLength];
    std::int32_t status_code = 0;
    double g = UNDEFINED;
    INTERPOLATELOGLOG(durations, depths, t, g, status_code, Text(work, detail::kInnerMessageLength));
    return g;
  }
};

}  // namespace

void FREQBASEDHYPSTORM1(std::int32_t interval_minutes, std::int32_t return_period, double storm_area,
                        std::span<const double> depths, std::int32_t peak_position,
                        std::int32_t& ordinate_count, std::span<double> hyetograph, std::int32_t& status_code,
                        Text message) noexcept {
  detail::StormInput input;
  std::int32_t message_number = detail::check_and_convert(return_period, storm_area, depths, input, message);
  if (message_number != 0) {
    detail::write_rejected(hyetograph, ordinate_count);
    ENCODEERRORCODE(routine::FreqBasedHypStorm1, message_number, severity_for_message(message_number),
                    status_code);
    return;
  }

  const double* P = input.depth_in;
  const std::size_t k0 = internal_index(input.first_given);
  const std::size_t last = internal_index(input.count - 1);
  double D[kInternalDurations] = {};
  const double ratio = P[input.first_given] / kDuration[k0];
  for (std::size_t k = 0; k < k0; ++k) D[k] = ratio * kDuration[k];
  if (k0 == 1) {
    D[1] = P[0];
    if (last >= 2) D[2] = 0.41 * P[0] + 0.59 * P[1];
  }
  if (k0 <= 3 && last >= 3) {
    D[3] = P[1];
    if (last >= 4) D[4] = 0.51 * P[1] + 0.49 * P[2];
  }
  for (std::size_t k = k0 > 5 ? k0 : 5; k <= last; ++k) D[k] = P[k - 3];

  for (std::size_t k = 0; k <= last; ++k) {
    const double y = k <= 4 ? detail::kThirtyMinuteCoefficient : detail::reduction_coefficient(kDuration[k]);
    const double factor = detail::area_reduction_factor(input.area_sq_mi, y);
    D[k] = factor * D[k] * input.annual_factor;
  }

  const InterpolatedCurve curve{std::span<const double>(kDuration, last + 1),
                                std::span<const double>(D, last + 1)};
  message_number = detail::arrange_hyetograph(interval_minutes, peak_position, kDuration[last], curve,
                                              hyetograph, ordinate_count, message);
  ENCODEERRORCODE(routine::FreqBasedHypStorm1, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
