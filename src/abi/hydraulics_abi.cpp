// Exported entry points of the channel hydraulics routines.
#include "abi/abi.hpp"
#include "hydraulics/hydraulics.hpp"

using quorvale::caller_array;
using quorvale::Text;

namespace {
// The arrays of an eight-point section have fixed lengths.
quorvale::SectionStations points(const double* values) noexcept {
  // The caller passes no length for these arrays, so 8 is a promise it has to keep: a shorter
  // array would be viewed past its end. The helper must stay noexcept, because the static_assert
  // in QV_ENTRY also covers the conversions written into the call.
  return quorvale::SectionStations(values, 8);
}
quorvale::SectionRoughness roughness(const double* values) noexcept {
  // Three n values serve a whole section. As in points(), the count is fixed here and cannot be
  // checked against the caller's array.
  return quorvale::SectionRoughness(values, 3);
}
}  // namespace

extern "C" QUORVALE_API void QUORVALE_CALL CONVEYANCE8POINT(const double* water_surface_elevation,
                                                            const double* stations, const double* elevations,
                                                            const double* mannings_n, double* flow_area,
                                                            double* conveyance, double* top_width,
                                                            int32_t* status_code, char* message,
                                                            int32_t message_length) {
  // The scalar inputs, the results and the status are all dereferenced while the call is made,
  // before the routine can check anything, so none of those pointers may be null.
  QV_ENTRY(quorvale::CONVEYANCE8POINT(*water_surface_elevation, points(stations), points(elevations),
                                      roughness(mannings_n), *flow_area, *conveyance, *top_width,
                                      *status_code, Text(message, message_length)));
}
// The directive binds the alias to the plain symbol name, so the function has to stay extern "C"
// and be defined in this file. Ten argument words make the final name _CONVEYANCE8POINT@40.
QV_DECORATED_ALIAS(CONVEYANCE8POINT)

extern "C" QUORVALE_API void QUORVALE_CALL CHANNELFLOW8POINT(
    const double* slope, const double* stations, const double* elevations, const double* mannings_n,
    const double* depth, double* flow, double* flow_area, double* top_width, double* celerity,
    int32_t* status_code, char* message, int32_t message_length) {
  // Depth is an input and flow a result here, the reverse of CHANNELDEPTH8POINT. In the C
  // prototype only the const tells the two apart.
  QV_ENTRY(quorvale::CHANNELFLOW8POINT(*slope, points(stations), points(elevations), roughness(mannings_n),
                                       *depth, *flow, *flow_area, *top_width, *celerity, *status_code,
                                       Text(message, message_length)));
}
QV_DECORATED_ALIAS(CHANNELFLOW8POINT)

extern "C" QUORVALE_API void QUORVALE_CALL CHANNELDEPTH8POINT(
    const double* slope, const double* stations, const double* elevations, const double* mannings_n,
    const double* flow, const double* first_depth_estimate, double* depth, double* flow_area,
    double* top_width, double* celerity, int32_t* status_code, char* message, int32_t message_length) {
  // Neighbouring inputs such as flow and first_depth_estimate have the same type, so swapping them
  // would still compile; check the order against the routine's declaration when changing this
  // call.
  QV_ENTRY(quorvale::CHANNELDEPTH8POINT(*slope, points(stations), points(elevations), roughness(mannings_n),
                                        *flow, *first_depth_estimate, *depth, *flow_area, *top_width,
                                        *celerity, *status_code, Text(message, message_length)));
}
QV_DECORATED_ALIAS(CHANNELDEPTH8POINT)

extern "C" QUORVALE_API void QUORVALE_CALL CHANNELDEPTHCIRCLE(const double* slope, const double* mannings_n,
                                                              const double* diameter, const double* flow,
                                                              double* depth, double* flow_area,
                                                              double* top_width, double* celerity,
                                                              int32_t* status_code, char* message,
                                                              int32_t message_length) {
  // mannings_n points to a single value here, so it is dereferenced instead of being viewed as
  // three through roughness(). Unlike the other two depth routines, this one takes no first depth
  // estimate.
  QV_ENTRY(quorvale::CHANNELDEPTHCIRCLE(*slope, *mannings_n, *diameter, *flow, *depth, *flow_area, *top_width,
                                        *celerity, *status_code, Text(message, message_length)));
}
QV_DECORATED_ALIAS(CHANNELDEPTHCIRCLE)

extern "C" QUORVALE_API void QUORVALE_CALL CHANNELDEPTHPRISM(
    const double* slope, const double* mannings_n, const double* bottom_width, const double* side_slope,
    const double* flow, const double* first_depth_estimate, double* depth, double* flow_area,
    double* top_width, double* celerity, int32_t* status_code, char* message, int32_t message_length) {
  // Here too mannings_n is one value. The section is described by bottom_width and side_slope
  // alone, so no fixed-length array is involved.
  QV_ENTRY(quorvale::CHANNELDEPTHPRISM(*slope, *mannings_n, *bottom_width, *side_slope, *flow,
                                       *first_depth_estimate, *depth, *flow_area, *top_width, *celerity,
                                       *status_code, Text(message, message_length)));
}
// Thirteen argument words, as for CHANNELDEPTH8POINT, so both names end in @52.
QV_DECORATED_ALIAS(CHANNELDEPTHPRISM)

extern "C" QUORVALE_API void QUORVALE_CALL RESERVOIRCAPACITY(const int32_t* point_count,
                                                             const double* elevations,
                                                             const double* surface_areas, double* capacities,
                                                             int32_t* status_code, char* message,
                                                             int32_t message_length) {
  // point_count reaches the routine only as the length of the three arrays. A count of 10
  // therefore requires ten readable elevations, ten readable areas and room for ten capacities.
  QV_ENTRY(quorvale::RESERVOIRCAPACITY(
      caller_array(elevations, *point_count), caller_array(surface_areas, *point_count),
      caller_array(capacities, *point_count), *status_code, Text(message, message_length)));
}
QV_DECORATED_ALIAS(RESERVOIRCAPACITY)
