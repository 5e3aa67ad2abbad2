// SYNTIMEACCUMBASINAREA
//
// The synthetic time-area curve of the Clark unit hydrograph: the fraction of the basin that contributes
// within a travel time t × Tc.
//
// Arguments, in order:
//   basin_shape     in   int32   1 is the only shape defined
//   relative_time   in   double  t = travel time / time of concentration, dimensionless; 0 to 1
//   area_fraction   out  double  cumulative contributing area as a fraction of the basin, 0 to 1; the
//                                undefined value for an invalid shape
//   status_code     out  int32   0, or routine 13 with the message below
//   message         out  text    the message of a report; left as given when nothing is reported
//
// With c = 1.41421356 (the square root of 2 to nine digits, as the curve has always been tabulated):
//   A = c t^1.5             for 0 < t < 0.5
//   A = 1 - c (1 - t)^1.5   for 0.5 <= t < 1
// and 0 at or below t = 0, 1 at or above t = 1; the two halves meet at A = 0.5 when t = 0.5.
//
// Status:
//   message 12, severity 4 — basin shape other than 1: area_fraction undefined. Text "Invalid value for basin
//     shape: <shape>".
//   message 1, severity 2 — t below 0 or above 1 (or not a number): the fraction is still given (0 below, 1
//     above, 0 for a NaN). Text "Time is less than zero, or greater than time of concentration".
#include <cmath>

#include "unitgraph/unitgraph.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kTimeOutsideCurve = 1;
constexpr std::int32_t kInvalidShape = 12;
constexpr double kSqrt2 = 1.41421356;

}  // namespace

void SYNTIMEACCUMBASINAREA(std::int32_t basin_shape, double relative_time, double& area_fraction,
                           std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  const double t = relative_time;
  if (basin_shape != 1) {
    message_number = kInvalidShape;
    message = "Invalid value for basin shape:";
    APPENDINTEGERTOSTRING(message, basin_shape, " ", message);
    area_fraction = UNDEFINED;
  } else {
    if (t >= 1.0) {
      area_fraction = 1.0;
    } else if (t >= 0.5) {
      area_fraction = 1.0 - kSqrt2 * std::pow(1.0 - t, 1.5);
    } else if (t > 0.0) {
      area_fraction = kSqrt2 * std::pow(t, 1.5);
    } else {
      area_fraction = 0.0;
    }
    // Negated so that a NaN time is reported too.
    if (!(t >= 0.0 && t <= 1.0)) {
      message_number = kTimeOutsideCurve;
      message = "Time is less than zero, or greater than time of concentration";
    }
  }
  ENCODEERRORCODE(routine::SynTimeAccumBasinArea, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
