// RESERVOIRCAPACITY
//
// Capacity (storage below each elevation) of a reservoir from its surface areas, by the conic-frustum
// formula between consecutive rising elevations: S(i) = S(i-1) + (E(i) - E(i-1)) (A(i) + A(i-1) +
// sqrt(A(i) A(i-1))) / 3, exact for areas that grow as the square of the height above an apex.
//
// Arguments, in order:
//   elevations     in   double[N]  elevations, from the lowest upward
//   surface_areas  in   double[N]  surface area at each elevation, length^2; >= 0
//   capacities     out  double[N]  storage below each elevation, length^3; capacity 1 is 0
//   status_code    out  int32      0, or routine 32 with the message below
//   message        out  text       the message of a report; left as given when nothing is reported
// N is the common size of the three spans (the smallest, should they differ); N < 1 writes nothing.
//
// A point whose elevation does not rise above the previous one takes the previous capacity; its area is
// neither tested nor used.
//
// Status:
//   message 11, severity 4 or 0 — a surface area < 0 at the first point or at a rising point. Text "Reservoir
//     area
//     is negative: <A>"; a later negative area replaces the text. Every rising point from the failure on has
//     an undefined capacity and sets severity 4; when no rising point follows, the status carries message 11
//     with severity 0.
#include <algorithm>
#include <cmath>

#include "hydraulics/hydraulics.hpp"

namespace quorvale {
namespace {
constexpr std::int32_t kNegativeArea = 11;
}  // namespace

void RESERVOIRCAPACITY(std::span<const double> elevations, std::span<const double> surface_areas,
                       std::span<double> capacities, std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  std::int32_t severity = 0;
  const std::size_t points = std::min({elevations.size(), surface_areas.size(), capacities.size()});

  auto negative_area = [&](double area) {
    message_number = kNegativeArea;
    message = "Reservoir area is negative:";
    APPENDDOUBLETOSTRING(message, area, " ", message);
  };

  if (points > 0) {
    capacities[0] = 0.0;
    double previous_capacity = 0.0;
    double previous_area = surface_areas[0];
    double previous_elevation = elevations[0];
    if (surface_areas[0] < 0.0) negative_area(surface_areas[0]);
    for (std::size_t i = 1; i < points; ++i) {
      double capacity = previous_capacity;
      if (elevations[i] > previous_elevation) {
        const double area = surface_areas[i];
        if (area < 0.0) negative_area(area);
        if (message_number == kNegativeArea) {
          capacity = UNDEFINED;
          severity = SEVERITY_ERROR;
        } else {
          capacity = previous_capacity + (elevations[i] - previous_elevation) *
                                             (area + previous_area + std::sqrt(area * previous_area)) / 3.0;
        }
        previous_area = area;
      }
      capacities[i] = capacity;
      previous_capacity = capacity;
      previous_elevation = elevations[i];
    }
  }
  ENCODEERRORCODE(routine::ReservoirCapacity, message_number, severity, status_code);
}

}  // namespace quorvale
