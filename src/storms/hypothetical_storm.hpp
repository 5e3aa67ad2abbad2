// What the two frequency-based storms share: the input checks and unit conversions, the annual-series
// and area-reduction factors, and the alternating-block arrangement of the increments. Private to
// src/storms.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "frame/frame.hpp"
#include "tables/tables.hpp"
#include "units/units.hpp"

namespace quorvale::detail {

// Standard durations of the depth array: 5, 15, 60 minutes, 2, 3, 6, 12, 24 hours, 2, 4, 7, 10 days.
inline constexpr std::size_t kStandardDurations = 12;

inline constexpr std::int32_t kTruncated = 1;
inline constexpr std::int32_t kNoPositiveDepth = 11;
inline constexpr std::int32_t kDepthDecreases = 12;
inline constexpr std::int32_t kNegativeArea = 13;

// Area-reduction coefficient C against duration (minutes), read log-log; 30 minutes and shorter use 0.48.
inline constexpr std::array<double, 9> kReductionDuration{30.0,   60.0,   180.0,   360.0,  1440.0,
                                                          2880.0, 5760.0, 10080.0, 14400.0};
inline constexpr std::array<double, 9> kReductionCoefficient{0.48,  0.35,  0.22,  0.17, 0.09,
                                                             0.068, 0.055, 0.049, 0.044};
inline constexpr double kThirtyMinuteCoefficient = 0.48;

// Room for the messages of the table look-ups called on the way; they never reach the caller, whose
// message text stays as given unless the storm itself reports.
inline constexpr std::int32_t kInnerMessageLength = 160;

// The checked input in computing units.
struct StormInput {
  std::size_t count = 0;                     // depths used: the caller's n, at most 12
  std::size_t first_given = 0;               // 0-based index of the first positive depth
  double area_sq_mi = 0.0;                   // storm area, square miles
  double depth_in[kStandardDurations] = {};  // depths, inches
  double annual_factor = 1.0;                // f_T
};

// Partial-duration to annual-series factor by return period (years).
inline double annual_series_factor(std::int32_t return_period) noexcept {
  switch (return_period) {
    case 10:
      return 0.99;
    case 5:
      return 0.96;
    case 2:
      return 0.88;
    default:
      return 1.0;
  }
}

// Checks the area and the depths in the documented order and converts them to square miles and inches.
// Returns 0, or the message number of the first check that fails (its text written into message).
inline std::int32_t check_and_convert(std::int32_t return_period, double storm_area,
                                      std::span<const double> depths, StormInput& input,
                                      Text message) noexcept {
  if (storm_area < 0.0) {
    message = "Storm area is less than zero:";
    APPENDDOUBLETOSTRING(message, storm_area, " ", message);
    return kNegativeArea;
  }
  input.annual_factor = annual_series_factor(return_period);
  // Depths beyond the twelfth have no standard duration and are not read.
  input.count = depths.size() < kStandardDurations ? depths.size() : kStandardDurations;
  std::size_t first = 0;
  while (first < input.count && !(depths[first] > 0.0)) ++first;
  if (first == input.count) {
    message = "No positive depths for depth-duration data";
    return kNoPositiveDepth;
  }
  for (std::size_t i = first + 1; i < input.count; ++i) {
    if (depths[i] < depths[i - 1]) {
      message = "Depth decreases with duration:";
      APPENDDOUBLETOSTRING(message, depths[i - 1], " ", message);
      APPENDDOUBLETOSTRING(message, depths[i], " ", message);
      return kDepthDecreases;
    }
  }
  input.first_given = first;

  std::int32_t converted = 0;
  input.area_sq_mi = storm_area;
  CONVERTMETRICDOUBLETOENGLISH(std::span<double>(&input.area_sq_mi, 1), "SQ_KM", "SQ_MI", converted);
  for (std::size_t i = 0; i < input.count; ++i) input.depth_in[i] = depths[i];
  CONVERTMETRICDOUBLETOENGLISH(std::span<double>(input.depth_in, input.count), "MM", "INCHES", converted);
  return 0;
}

// The outputs of a rejected input: one ordinate holding the undefined value (none when the array is empty).
inline void write_rejected(std::span<double> hyetograph, std::int32_t& ordinate_count) noexcept {
  if (hyetograph.empty()) {
    ordinate_count = 0;
    return;
  }
  hyetograph[0] = UNDEFINED;
  ordinate_count = 1;
}

// Area-reduction factor for a storm of area_sq_mi at a duration whose coefficient is y.
inline double area_reduction_factor(double area_sq_mi, double y) noexcept {
  return 1.0 - (1.0 - std::exp(-0.015 * area_sq_mi)) * y;
}

// Coefficient C of the area-reduction table at a duration of 60 minutes or more.
inline double reduction_coefficient(double duration_minutes) noexcept {
  char work[kInnerMessageLength];
  std::int32_t status_code = 0;
  double y = UNDEFINED;
  INTERPOLATELOGLOG(kReductionDuration, kReductionCoefficient, duration_minutes, y, status_code,
                    Text(work, kInnerMessageLength));
  return y;
}

// Takes the increments of the cumulative-depth curve (inches, `cumulative(t)` for t in minutes) interval
// by interval and arranges them by the alternating-block rule around the peak, then converts the
// hyetograph to millimetres. Returns the message number: 0, or 1 when the storm is longer than the array.
//
// Ordinate 1 is the start of the storm (0); ordinate j >= 2 holds the depth of the interval ending there.
// The first increment lands at ordinate q + 2 (q = peak position x N / 100), the second just before it,
// the third just after it, and so on outward; when one side is full the rest go to the other side, and an
// increment whose ordinate lies outside 2..array size is dropped.
template <class Cumulative>
std::int32_t arrange_hyetograph(std::int32_t interval_minutes, std::int32_t peak_position,
                                double storm_minutes, const Cumulative& cumulative,
                                std::span<double> hyetograph, std::int32_t& ordinate_count,
                                Text message) noexcept {
  const std::int64_t array_size = static_cast<std::int64_t>(hyetograph.size());
  // Storm length in intervals, rounded; an interval of 0 or less gives no periods.
  std::int64_t periods = 0;
  if (interval_minutes > 0) {
    // Half up by adding 0.5 and truncating, as the storms have always rounded their length.
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    periods = static_cast<std::int64_t>(storm_minutes / static_cast<double>(interval_minutes) + 0.5);
  }

  std::int32_t message_number = 0;
  if (periods > array_size - 1) {
    message_number = kTruncated;
    message = "Storm is truncated from";
    APPENDINTEGERTOSTRING(message, static_cast<std::int32_t>(periods), " periods to", message);
    APPENDINTEGERTOSTRING(message, static_cast<std::int32_t>(array_size - 1), " periods", message);
  }

  // A peak position is a percentage of the storm length; one outside 0..100 is taken at the nearer end.
  const std::int64_t peak = peak_position < 0 ? 0 : (peak_position > 100 ? 100 : peak_position);
  const std::int64_t q = (peak * periods) / 100;
  // 1-based ordinate numbers, as the arrangement is stated; ordinate o is hyetograph[o - 1].
  std::int64_t right = q + 2;
  std::int64_t left = q + 1;
  const std::int64_t ordinates = periods + 1 < array_size ? periods + 1 : array_size;
  for (std::int64_t o = 1; o <= ordinates; ++o) hyetograph[static_cast<std::size_t>(o - 1)] = 0.0;

  double t = 0.0;
  double previous = 0.0;
  for (std::int64_t p = 1; p <= periods; ++p) {
    t += static_cast<double>(interval_minutes);
    if (t > storm_minutes) t = storm_minutes;
    const double g = cumulative(t);
    const double increment = g - previous;
    previous = g;
    std::int64_t o = 0;
    if (p % 2 == 1) {
      o = right <= ordinates ? right++ : left--;
    } else {
      o = left > 1 ? left-- : right++;
    }
    if (o > 1 && o <= array_size) hyetograph[static_cast<std::size_t>(o - 1)] = increment;
  }

  ordinate_count = static_cast<std::int32_t>(ordinates);
  std::int32_t converted = 0;
  CONVERTENGLISHDOUBLETOMETRIC(hyetograph.first(static_cast<std::size_t>(ordinates)), "INCHES", "MM",
                               converted);
  return message_number;
}

}  // namespace quorvale::detail
