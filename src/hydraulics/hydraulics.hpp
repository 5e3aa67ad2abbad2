// Channel hydraulics: uniform-flow area, conveyance, flow, depth and wave celerity of eight-point natural
// sections, circular conduits and trapezoids, and the storage-outflow and reservoir tables built on them.
//
// Manning's formula is used without a unit coefficient (K = A R^(2/3) / n, Q = K sqrt(S)), so lengths,
// areas and flows are in one consistent system in which that coefficient is 1 (m, m2, m3/s).
//
// An eight-point cross-section is three arrays passed together: 8 stations, 8 ground elevations and the
// three Manning's n of the left overbank, the main channel and the right overbank. Points 3 and 6 (indices
// 2 and 5 here) are the bank points. Depths are measured above the invert, the lowest of the 8 elevations.
//
// Every routine reports through a status code and a message text as its last two arguments; results that
// cannot be computed hold UNDEFINED.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "frame/frame.hpp"

namespace quorvale {

// Points of an eight-point cross-section, and its three roughness values.
inline constexpr std::size_t SECTION_POINTS = 8;
inline constexpr std::size_t SECTION_ROUGHNESS = 3;

using SectionStations = std::span<const double, SECTION_POINTS>;
using SectionElevations = std::span<const double, SECTION_POINTS>;
using SectionRoughness = std::span<const double, SECTION_ROUGHNESS>;

namespace detail {
// The invert of an eight-point section: the smallest of its elevations.
double section_invert(SectionElevations elevations) noexcept;
// The second depth of the difference quotient dQ/dA at `depth`: depth + 0.01, or depth - 0.01 when a
// section point lies from the water surface up to 0.01 above it (the quotient is never taken across a break
// of the section above the surface).
double celerity_step_depth(SectionElevations elevations, double invert, double depth) noexcept;

// What the circle and trapezoid depth routines share: their Newton iteration's limits, the message numbers
// they have in common, and their exits.
inline constexpr std::int32_t kDepthNotConverged = 1;
inline constexpr std::int32_t kRoughnessNotPositive = 11;
inline constexpr std::int32_t kSlopeNotPositive = 13;
inline constexpr int kMaximumNewtonSteps = 20;
inline constexpr double kNewtonDepthTolerance = 0.01;

// Takes the Newton estimate `next` as the depth: true when the iteration is over, because the step was at
// most the tolerance or because it was the last step allowed (message 1 then).
inline bool newton_depth_taken(double next, double& y, double& depth, int& step,
                               std::int32_t& message_number) noexcept {
  depth = next;
  if (std::fabs(next - y) <= kNewtonDepthTolerance) return true;
  y = next;
  ++step;
  if (step >= kMaximumNewtonSteps) {
    message_number = kDepthNotConverged;
    return true;
  }
  return false;
}

// The four results of the circle and trapezoid depth routines.
struct DepthResults {
  double& depth;
  double& flow_area;
  double& top_width;
  double& celerity;
};

// Their exit for a parameter out of range (messages 11 to 13): all four results undefined, the message
// "<text> <value>".
inline void reject_depth_input(std::int32_t routine_number, std::int32_t message_number,
                               std::string_view text, double value, const DepthResults& results,
                               std::int32_t& status_code, Text message) noexcept {
  set_undefined(results.depth, results.flow_area, results.top_width, results.celerity);
  report_status(routine_number, message_number, text, value, message, status_code);
}

// Their exit for a flow of zero or less, taken before any parameter is checked: no depth, area or celerity,
// the top width the section has at its invert, and no report.
inline void depth_without_flow(double top_width_at_invert, const DepthResults& results,
                               std::int32_t& status_code) noexcept {
  results.depth = 0.0;
  results.flow_area = 0.0;
  results.top_width = top_width_at_invert;
  results.celerity = 0.0;
  status_code = 0;
}
}  // namespace detail

// Flow area, Manning conveyance and top width of an eight-point section at a water-surface elevation.
// Status: 12 stations out of order (all three outputs UNDEFINED); 11 a wet subsection has n <= 0
// (conveyance UNDEFINED, area and top width computed).
void CONVEYANCE8POINT(double water_surface_elevation, SectionStations stations, SectionElevations elevations,
                      SectionRoughness mannings_n, double& flow_area, double& conveyance, double& top_width,
                      std::int32_t& status_code, Text message) noexcept;

// Normal flow, flow area, top width and wave celerity dQ/dA of an eight-point section at a depth above the
// invert. Depth <= 0 gives four zeros. Status: 13 slope < 0; or the status of CONVEYANCE8POINT (routine 24)
// when it failed.
void CHANNELFLOW8POINT(double slope, SectionStations stations, SectionElevations elevations,
                       SectionRoughness mannings_n, double depth, double& flow, double& flow_area,
                       double& top_width, double& celerity, std::int32_t& status_code, Text message) noexcept;

// Normal depth above the invert for a flow in an eight-point section, with the flow area, top width and
// wave celerity at that depth. first_depth_estimate <= 0 lets the routine choose. Flow <= 0 gives four
// zeros. Status: 13 slope <= 0; 11 an n <= 0; the status of CONVEYANCE8POINT (routine 24) when it failed;
// 1 (warning) not converged in 20 passes, results from the last estimate.
void CHANNELDEPTH8POINT(double slope, SectionStations stations, SectionElevations elevations,
                        SectionRoughness mannings_n, double flow, double first_depth_estimate, double& depth,
                        double& flow_area, double& top_width, double& celerity, std::int32_t& status_code,
                        Text message) noexcept;

// Normal depth of a part-full circular conduit of a diameter, with the flow area, top width and wave
// celerity; the area follows the kinematic-wave law Q = alpha A^1.25. Flow <= 0 gives four zeros.
// Status: 11 n <= 0; 12 diameter <= 0; 13 slope <= 0; 2 (warning) area above 0.65 D^2, depth held at
// 0.771 D; 1 (warning) not converged in 20 Newton steps.
void CHANNELDEPTHCIRCLE(double slope, double mannings_n, double diameter, double flow, double& depth,
                        double& flow_area, double& top_width, double& celerity, std::int32_t& status_code,
                        Text message) noexcept;

// Normal depth of a trapezoid (bottom width, side slope z horizontal per unit rise; z = 0 is a rectangle),
// with the flow area, top width and wave celerity. first_depth_estimate <= 0 lets the routine choose.
// Flow <= 0 gives depth, area and celerity 0 and a top width equal to the bottom width.
// Status: 11 n <= 0; 12 z < 0; 13 slope <= 0; 1 (warning) not converged in 20 Newton steps.
void CHANNELDEPTHPRISM(double slope, double mannings_n, double bottom_width, double side_slope, double flow,
                       double first_depth_estimate, double& depth, double& flow_area, double& top_width,
                       double& celerity, std::int32_t& status_code, Text message) noexcept;

// Storage-outflow-elevation table of a channel reach from its eight-point section: N rows in equal
// elevation steps from the invert up to the crest (or to top_elevation_wanted when that lies strictly
// between invert and crest); storage = flow area x reach length, outflow = normal flow. N is the common
// size of the three output spans (the smallest, should they differ); N < 1 writes nothing.
// Status (routine 33): 11 or 12 from a failed conveyance evaluation, 13 slope <= 0; storage and outflow are
// UNDEFINED from the failing row on.
void STORAGEOUTFLOW8POINT(double reach_length, double slope, SectionStations stations,
                          SectionElevations elevations, SectionRoughness mannings_n,
                          double top_elevation_wanted, std::span<double> storage, std::span<double> outflow,
                          std::span<double> elevation, std::int32_t& status_code, Text message) noexcept;

// Capacity (storage below each elevation) of a reservoir from its surface areas at N elevations, by the
// conic-frustum formula. N is the common size of the three spans (the smallest, should they differ);
// N < 1 writes nothing. Status: 11 a negative area; capacities UNDEFINED at rising points from there on.
void RESERVOIRCAPACITY(std::span<const double> elevations, std::span<const double> surface_areas,
                       std::span<double> capacities, std::int32_t& status_code, Text message) noexcept;

}  // namespace quorvale
