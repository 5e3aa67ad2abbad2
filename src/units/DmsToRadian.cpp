// DMSTORADIAN
//
// Converts an angle packed as the whole number DDDMMSS (degrees x 10000 + minutes x 100 + seconds) to
// radians. A negative packed value is a negative angle: integer division truncates toward zero and the
// remainder keeps the sign of the dividend, so every field carries the sign (-1234530 is -123 degrees,
// -45 minutes, -30 seconds). The fields are not range-checked: 99 minutes is 1.65 degrees.
//
// Arguments, in order:
//   packed_angle  in   int32   DDDMMSS, any 32-bit value
//   angle         out  double  radians
//
// Status: none.
#include "units/units.hpp"

namespace quorvale {

void DMSTORADIAN(std::int32_t packed_angle, double& angle) noexcept {
  constexpr double kPi = 3.141592653589793;
  const std::int32_t degrees_field = packed_angle / 10000;
  const std::int32_t minutes_field = (packed_angle - degrees_field * 10000) / 100;
  const std::int32_t seconds_field = packed_angle % 100;
  const double degrees = static_cast<double>(degrees_field) + static_cast<double>(minutes_field) / 60.0 +
                         static_cast<double>(seconds_field) / 3600.0;
  angle = degrees * kPi / 180.0;
}

}  // namespace quorvale
