// STANDARDPROJECTSTORM
//
// The 96-hour standard project storm: four days of four 6-hour blocks each. Each day holds a fixed share
// of the index precipitation, each 6-hour block a share of the day that depends on the index
// precipitation, and the third block of every day is concentrated by a fixed distribution (and, for
// sub-hourly intervals, its fourth hour by another). The other blocks are uniform.
//
// Arguments, in order:
//   interval_minutes     in   int32    minutes; one of 360, 180, 120, 60, 30, 20, 15, 12, 10, 6, 5
//   index_precipitation  in   double   mm; at least 6 inches (used in inches)
//   index_multiplier     in   double   factor on the index precipitation (1 keeps it); not checked
//   basin_area           in   double   km2 (used in square miles); not checked
//   concentrated         in   logical  true selects the more concentrated set for the third block
//   ordinate_count       out  int32    16 x NI + 1 (NI = 360 / interval); 2 on an error (fewer when the
//                                      array is shorter)
//   hyetograph           out  double[array size]  mm per interval; ordinate 1 = 0 (storm start),
//                                      ordinate j >= 2 the depth of the interval ending there
//   status_code          out  int32    0, or routine 3 with the message below
//   message              out  text     the message of a report; left as given when nothing is reported
//
// Day shares (percent of the index precipitation P, in inches): 3.5; 15.5; 182.15 - 14.3537 ln(A + 80),
// A the area in square miles; 6.0. Block shares of a day: S3 = 13.42 / (P + 11)^0.93,
// S2 = 0.055 (P - 6)^0.51, S4 = (1 - S3 - S2) 0.5 + 0.0165, S1 = S4 - 0.033 (they sum to 1). A full
// storm holds P x multiplier x (sum of the day shares) / 100.
//
// Status (severity 4; ordinate 1 = 0 and ordinate 2 = the undefined value). The checks run in this order
// and each that fires replaces the message of the one before:
//   message 11, severity 4 — the 96-hour storm (5760 / interval + 1 ordinates) is longer than the array. Text
//     "Number of precipitation ordinates, <count>, for SPS", a line feed, "is greater than array dimension,
//     <array size> "
//   message 12, severity 4 — interval not one of the valid ones. Text "Invalid time interval for SPS:
//     <interval> minutes"
//   message 13, severity 4 — index precipitation below 6 inches (or not a number). Text "Index precipitation
//     is less than 6 inches for SPS: <P in inches> inches"
#include <array>
#include <cmath>

#include "storms/storms.hpp"
#include "units/units.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kArrayTooShort = 11;
constexpr std::int32_t kInvalidInterval = 12;
constexpr std::int32_t kIndexTooSmall = 13;

constexpr std::array<std::int32_t, 11> kValidIntervals{360, 180, 120, 60, 30, 20, 15, 12, 10, 6, 5};

// Fractions of the third block, by intervals per block; 6 or more intervals use the hourly set.
constexpr double kBlock3One[1] = {1.0};
constexpr double kBlock3TwoConcentrated[2] = {0.2, 0.8};
constexpr double kBlock3Two[2] = {0.33, 0.67};
constexpr double kBlock3ThreeConcentrated[3] = {0.19, 0.69, 0.12};
constexpr double kBlock3Three[3] = {0.26, 0.53, 0.21};
constexpr double kBlock3HourlyConcentrated[6] = {0.04, 0.08, 0.19, 0.5, 0.11, 0.08};
constexpr double kBlock3Hourly[6] = {0.1, 0.12, 0.15, 0.38, 0.14, 0.11};

// Fractions of the fourth hour of the third block, by sub-hourly interval (both flags).
constexpr double kFourthHour30[2] = {0.24, 0.76};
constexpr double kFourthHour20[3] = {0.24, 0.62, 0.14};
constexpr double kFourthHour15[4] = {0.1, 0.23, 0.53, 0.14};
constexpr double kFourthHour12[5] = {0.1, 0.21, 0.47, 0.14, 0.08};
constexpr double kFourthHour10[6] = {0.06, 0.1, 0.2, 0.42, 0.14, 0.08};
constexpr double kFourthHour6[10] = {0.04, 0.05, 0.06, 0.09, 0.18, 0.29, 0.12, 0.08, 0.05, 0.04};
constexpr double kFourthHour5[12] = {0.03, 0.04, 0.05, 0.06, 0.09, 0.17, 0.25, 0.11, 0.08, 0.05, 0.04, 0.03};

bool valid_interval(std::int32_t interval) noexcept {
  for (std::int32_t valid : kValidIntervals) {
    if (interval == valid) return true;
  }
  return false;
}

const double* block3_set(std::int32_t per_block, bool concentrated) noexcept {
  switch (per_block) {
    case 1:
      return kBlock3One;
    case 2:
      return concentrated ? kBlock3TwoConcentrated : kBlock3Two;
    case 3:
      return concentrated ? kBlock3ThreeConcentrated : kBlock3Three;
    default:
      return concentrated ? kBlock3HourlyConcentrated : kBlock3Hourly;
  }
}

const double* fourth_hour_set(std::int32_t interval) noexcept {
  switch (interval) {
    case 30:
      return kFourthHour30;
    case 20:
      return kFourthHour20;
    case 15:
      return kFourthHour15;
    case 12:
      return kFourthHour12;
    case 10:
      return kFourthHour10;
    case 6:
      return kFourthHour6;
    case 5:
      return kFourthHour5;
    default:
      return nullptr;
  }
}

}  // namespace

void STANDARDPROJECTSTORM(std::int32_t interval_minutes, double index_precipitation, double index_multiplier,
                          double basin_area, bool concentrated, std::int32_t& ordinate_count,
                          std::span<double> hyetograph, std::int32_t& status_code, Text message) noexcept {
  const std::int32_t array_size = static_cast<std::int32_t>(hyetograph.size());
  std::int32_t message_number = 0;
  if (!hyetograph.empty()) hyetograph[0] = 0.0;

  double P = index_precipitation;
  double A = basin_area;
  std::int32_t converted = 0;
  CONVERTMETRICDOUBLETOENGLISH(std::span<double>(&P, 1), "MM", "INCHES", converted);
  CONVERTMETRICDOUBLETOENGLISH(std::span<double>(&A, 1), "SQ_KM", "SQ_MI", converted);

  // The ordinate count of a 96-hour storm is known only for a positive interval; an interval of 0 or less
  // is rejected by the interval check below, whose message replaces this one.
  if (interval_minutes > 0) {
    const std::int32_t needed = 5760 / interval_minutes + 1;
    if (needed > array_size) {
      message_number = kArrayTooShort;
      message = "Number of precipitation ordinates,";
      APPENDINTEGERTOSTRING(message, needed, ", for SPS", message);
      APPENDLINETOSTRING(message, "is greater than array dimension,", message);
      APPENDINTEGERTOSTRING(message, array_size, " ", message);
    }
  }
  if (!valid_interval(interval_minutes)) {
    message_number = kInvalidInterval;
    message = "Invalid time interval for SPS:";
    APPENDINTEGERTOSTRING(message, interval_minutes, " minutes", message);
  }
  // Negated so that an index that is not a number is rejected too.
  if (!(P >= 6.0)) {
    message_number = kIndexTooSmall;
    message = "Index precipitation is less than 6 inches for SPS:";
    APPENDDOUBLETOSTRING(message, P, " inches", message);
  }
  if (message_number != 0) {
    if (hyetograph.size() >= 2) hyetograph[1] = UNDEFINED;
    ordinate_count = array_size < 2 ? array_size : 2;
    ENCODEERRORCODE(routine::StandardProjectStorm, message_number, severity_for_message(message_number),
                    status_code);
    return;
  }

  const std::int32_t per_block = 360 / interval_minutes;                // NI
  const std::int32_t per_hour = per_block / 6 > 0 ? per_block / 6 : 1;  // m
  const double day_share[4] = {3.5, 15.5, 182.15 - 14.3537 * std::log(A + 80.0), 6.0};
  const double s3 = 13.42 / std::pow(P + 11.0, 0.93);
  const double s2 = 0.055 * std::pow(P - 6.0, 0.51);
  const double s4 = (1.0 - s3 - s2) * 0.5 + 0.0165;
  const double s1 = s4 - 0.033;
  const double block_share[4] = {s1, s2, s3, s4};
  const double* R = block3_set(per_block, concentrated);
  const double* Q = fourth_hour_set(interval_minutes);

  // Percent day shares to fractions.
  const double base = P * 0.01 * index_multiplier;
  // 0-based ordinate index; ordinate 1 (index 0) is the storm start.
  std::size_t o = 0;
  for (int day = 0; day < 4; ++day) {
    for (int block = 0; block < 4; ++block) {
      const double B = base * day_share[day] * block_share[block];
      for (std::int32_t k = 1; k <= per_block; ++k) {
        ++o;
        double depth = 0.0;
        if (block != 2) {
          depth = B * interval_minutes / 360.0;
        } else if (per_block <= 6) {
          depth = B * R[k - 1];
        } else {
          const std::int32_t hour = (k - 1) / per_hour + 1;
          // The fourth hour starts after 3 m intervals of the block.
          depth = hour == 4 ? B * R[3] * Q[k - 3 * per_hour - 1] : B * R[hour - 1] / per_hour;
        }
        hyetograph[o] = depth;
      }
    }
  }

  ordinate_count = static_cast<std::int32_t>(o + 1);
  CONVERTENGLISHDOUBLETOMETRIC(hyetograph.first(o + 1), "INCHES", "MM", converted);
  ENCODEERRORCODE(routine::StandardProjectStorm, 0, SEVERITY_NONE, status_code);
}

}  // namespace quorvale
