// EARTHDISTANCENOTZERO
//
// Great-circle distance as EARTHDISTANCE, never less than 0.001 km, for callers that divide by it.
//
// Arguments, in order:
//   latitude1   in   double  latitude of point 1, radians, north positive
//   longitude1  in   double  longitude of point 1, radians, east positive
//   latitude2   in   double  latitude of point 2, radians
//   longitude2  in   double  longitude of point 2, radians
//   distance    out  double  kilometres, at least 0.001 (identical points give 0.001)
//
// Status: none.
#include "units/units.hpp"

namespace quorvale {

void EARTHDISTANCENOTZERO(double latitude1, double longitude1, double latitude2, double longitude2,
                          double& distance) noexcept {
  EARTHDISTANCE(latitude1, longitude1, latitude2, longitude2, distance);
  if (distance < EARTH_DISTANCE_FLOOR) distance = EARTH_DISTANCE_FLOOR;
}

}  // namespace quorvale
