// EARTHDISTANCE
//
// Great-circle distance between two points on a spherical earth of radius 6370 km, by the spherical law of
// cosines on the colatitudes: cos c = cos a cos b + sin a sin b cos(dlambda), distance = 6370 c.
//
// Arguments, in order:
//   latitude1   in   double  latitude of point 1, radians, north positive
//   longitude1  in   double  longitude of point 1, radians, east positive
//   latitude2   in   double  latitude of point 2, radians
//   longitude2  in   double  longitude of point 2, radians
//   distance    out  double  kilometres; exactly 0 for identical points
//
// For nearly identical points the rounded cosine can come out a little above 1 (or, for nearly antipodal
// points, below -1), where the arccosine has no value; it is held to [-1, 1], so such points are 0 (or half
// the circumference) apart instead of NaN.
//
// Status: none.
#include <cmath>

#include "units/units.hpp"

namespace quorvale {

void EARTHDISTANCE(double latitude1, double longitude1, double latitude2, double longitude2,
                   double& distance) noexcept {
  if (latitude1 == latitude2 && longitude1 == longitude2) {
    distance = 0.0;
    return;
  }
  // pi / 2 as the decimal 1.570796326794897, two units in the last place above the double nearest pi / 2.
  constexpr double kHalfPi = 1.570796326794897;
  const double colatitude1 = kHalfPi - latitude1;
  const double colatitude2 = kHalfPi - latitude2;
  const double delta_longitude = longitude2 - longitude1;
  double cos_c = std::cos(colatitude1) * std::cos(colatitude2) +
                 std::sin(colatitude1) * std::sin(colatitude2) * std::cos(delta_longitude);
  if (cos_c > 1.0) cos_c = 1.0;
  if (cos_c < -1.0) cos_c = -1.0;
  distance = EARTH_RADIUS * std::acos(cos_c);
}

}  // namespace quorvale
