// CONVEYANCE8POINT
//
// Flow area, Manning conveyance and top width of an eight-point cross-section at a water-surface elevation.
//
// Arguments, in order:
//   water_surface_elevation  in   double     elevation of the water surface, length unit of the section
//   stations                 in   double[8]  horizontal position of points 1 to 8; moving away from point 1
//                                            without turning back (|x(j) - x(1)| never decreasing); equal
//                                            stations (a vertical wall) allowed, either direction allowed
//   elevations               in   double[8]  ground elevation at each station
//   mannings_n               in   double[3]  n of the left overbank (segments 1-2, 2-3), the main channel
//                                            (3-4, 4-5, 5-6) and the right overbank (6-7, 7-8); > 0 where wet
//   flow_area                out  double     wetted area, length^2
//   conveyance               out  double     K = sum over the subsections of A R^(2/3) / n, R = A / P; the
//                                            flow is K sqrt(S) (Manning's formula with a unit coefficient
//                                            of 1)
//   top_width                out  double     width of the water surface
//   status_code              out  int32      0, or routine 24 with the message below
//   message                  out  text       the message of a report; left as given when nothing is reported
//
// Status:
//   message 12, severity 4 — stations out of order at point j: area, conveyance and top width undefined. Text
//     "Cross-section stations are out of order: <x(j-1)>, <x(j)>"
//   message 11, severity 4 — a wet subsection has n <= 0 (or n is not a number): conveyance undefined, area
//     and top width computed. Text "Manning's n is zero or negative: <n>"; the last failing subsection's text
//     stands. A dry subsection's n is never tested.
#include <cmath>

#include "hydraulics/hydraulics.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kRoughnessNotPositive = 11;
constexpr std::int32_t kStationsOutOfOrder = 12;

// Two-thirds as a single-precision constant, the exponent of the hydraulic radius in Manning's formula.
constexpr double kTwoThirds = 0.6666666865348816;

// A subsection ends at point 3, 6 or 8 (0-based 2, 5, 7): the left overbank, the main channel, the right
// overbank.
constexpr bool ends_subsection(std::size_t point) noexcept {
  return point == 2 || point == 5 || point == 7;
}

}  // namespace

void CONVEYANCE8POINT(double water_surface_elevation, SectionStations stations, SectionElevations elevations,
                      SectionRoughness mannings_n, double& flow_area, double& conveyance, double& top_width,
                      std::int32_t& status_code, Text message) noexcept {
  const double w = water_surface_elevation;
  const std::span<const double, 8> x = stations;
  const std::span<const double, 8> y = elevations;
  std::int32_t message_number = 0;
  double subsection_area[SECTION_ROUGHNESS] = {0.0, 0.0, 0.0};
  double subsection_conveyance[SECTION_ROUGHNESS] = {0.0, 0.0, 0.0};
  double wetted_perimeter = 0.0;
  std::size_t subsection = 0;
  top_width = 0.0;

  // Segment j runs from point j - 1 to point j (0-based points 0 to 7).
  for (std::size_t j = 1; j < SECTION_POINTS; ++j) {
    if (std::fabs(x[j] - x[0]) < std::fabs(x[j - 1] - x[0])) {
      message = "Cross-section stations are out of order:";
      APPENDDOUBLETOSTRING(message, x[j - 1], ", ", message);
      APPENDDOUBLETOSTRING(message, x[j], " ", message);
      set_undefined(flow_area, conveyance, top_width);
      return ENCODEERRORCODE(routine::Conveyance8Point, kStationsOutOfOrder, SEVERITY_ERROR, status_code);
    }

    // Wetted part of the segment, from (xa, ya) at water depth da to (xb, yb) at depth db.
    double xa = 0.0, ya = 0.0, da = 0.0;
    double xb = 0.0, yb = 0.0, db = 0.0;
    if (w > y[j - 1]) {
      xa = x[j - 1];
      ya = y[j - 1];
      da = w - ya;
      if (w > y[j]) {
        xb = x[j];
        yb = y[j];
        db = w - y[j];
      } else {
        // The segment rises out of the water; y[j] >= w > y[j - 1], so the division is by a positive rise.
        db = 0.0;
        yb = w;
        xb = x[j - 1] + (w - y[j - 1]) * (x[j] - x[j - 1]) / (y[j] - y[j - 1]);
      }
    } else if (w > y[j]) {
      // The segment descends into the water; y[j - 1] >= w > y[j].
      da = 0.0;
      ya = w;
      xa = x[j] - (y[j] - w) * (x[j] - x[j - 1]) / (y[j] - y[j - 1]);
      xb = x[j];
      yb = y[j];
      db = w - y[j];
    }

    if (da + db > 0.0) {
      const double width = std::fabs(xb - xa);
      subsection_area[subsection] += 0.5 * (da + db) * width;
      // A vertical wet wall adds its wetted height here and nothing to area or width.
      wetted_perimeter += std::sqrt((xa - xb) * (xa - xb) + (ya - yb) * (ya - yb));
      top_width += width;
    }

    if (ends_subsection(j)) {
      if (wetted_perimeter > 0.0) {
        const double n = mannings_n[subsection];
        if (n > 0.0) {
          const double a = subsection_area[subsection];
          subsection_conveyance[subsection] = 1.0 / n * a * std::pow(a / wetted_perimeter, kTwoThirds);
        } else {
          message_number = kRoughnessNotPositive;
          message = "Manning's n is zero or negative:";
          APPENDDOUBLETOSTRING(message, n, " ", message);
        }
      }
      ++subsection;
      wetted_perimeter = 0.0;
    }
  }

  flow_area = subsection_area[0] + subsection_area[1] + subsection_area[2];
  conveyance = message_number == kRoughnessNotPositive
                   ? UNDEFINED
                   : subsection_conveyance[0] + subsection_conveyance[1] + subsection_conveyance[2];
  ENCODEERRORCODE(routine::Conveyance8Point, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
