// CHANNELFLOW8POINT
//
// Normal (uniform) flow of an eight-point cross-section at a depth, with the flow area, top width and the
// kinematic wave celerity dQ/dA.
//
// Arguments, in order:
//   slope        in   double     channel (friction) slope, length per length; >= 0 (0 gives flow 0)
//   stations     in   double[8]  eight-point section (see CONVEYANCE8POINT)
//   elevations   in   double[8]
//   mannings_n   in   double[3]
//   depth        in   double     depth above the invert (the lowest elevation), length unit of the section;
//                                <= 0 gives flow, area, top width and celerity 0 without further tests
//   flow         out  double     Q = sqrt(S) K, length^3 per second when lengths are metres
//   flow_area    out  double     length^2
//   top_width    out  double     length
//   celerity     out  double     dQ/dA from a second evaluation 0.01 above the depth (0.01 below it when a
//                                section point lies within 0.01 above the surface); 0 when the area does not
//                                change over that step (no water surface to carry a wave)
//   status_code  out  int32      0, or routine 23 (or 24) with the message below
//   message      out  text       the message of a report; left as given when nothing is reported
//
// Status:
//   message 13, severity 4 — slope < 0 (or not a number): all four outputs undefined. Text "Channel Slope is
//     negative: <S>"
//   routine 24, message 11 or 12, severity 4 — a conveyance evaluation failed (a wet subsection with n <= 0,
//     stations out of order): all four outputs undefined; the status code and message are CONVEYANCE8POINT's
//     own.
#include <cmath>

#include "hydraulics/hydraulics.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kSlopeNegative = 13;

// Step of the difference quotient for the celerity, length unit of the section.
constexpr double kCelerityStep = 0.01;

}  // namespace

namespace detail {

double section_invert(SectionElevations elevations) noexcept {
  double invert = elevations[0];
  for (std::size_t j = 1; j < SECTION_POINTS; ++j) {
    if (elevations[j] < invert) invert = elevations[j];
  }
  return invert;
}

double celerity_step_depth(SectionElevations elevations, double invert, double depth) noexcept {
  const double surface = invert + depth;
  for (std::size_t j = 0; j < SECTION_POINTS; ++j) {
    if (surface <= elevations[j] && elevations[j] <= surface + kCelerityStep) return depth - kCelerityStep;
  }
  return depth + kCelerityStep;
}

}  // namespace detail

void CHANNELFLOW8POINT(double slope, SectionStations stations, SectionElevations elevations,
                       SectionRoughness mannings_n, double depth, double& flow, double& flow_area,
                       double& top_width, double& celerity, std::int32_t& status_code,
                       Text message) noexcept {
  status_code = 0;
  std::int32_t message_number = 0;
  std::int32_t severity = 0;

  auto undefined_results = [&] {
    flow = UNDEFINED;
    flow_area = UNDEFINED;
    top_width = UNDEFINED;
    celerity = UNDEFINED;
  };

  if (depth <= 0.0) {
    flow = 0.0;
    flow_area = 0.0;
    top_width = 0.0;
    celerity = 0.0;
  } else if (!(slope >= 0.0)) {
    message_number = kSlopeNegative;
    severity = SEVERITY_ERROR;
    message = "Channel Slope is negative:";
    APPENDDOUBLETOSTRING(message, slope, " ", message);
    undefined_results();
  } else {
    const double invert = detail::section_invert(elevations);
    double conveyance = 0.0;
    CONVEYANCE8POINT(invert + depth, stations, elevations, mannings_n, flow_area, conveyance, top_width,
                     status_code, message);
    DECODEERRORCODE(status_code, Text(), message_number, severity);
    if (message_number >= 11) {
      undefined_results();
      return;
    }
    const double root_slope = std::sqrt(slope);
    flow = root_slope * conveyance;

    const double step_depth = detail::celerity_step_depth(elevations, invert, depth);
    double step_area = 0.0;
    double step_conveyance = 0.0;
    double step_top_width = 0.0;
    CONVEYANCE8POINT(invert + step_depth, stations, elevations, mannings_n, step_area, step_conveyance,
                     step_top_width, status_code, message);
    DECODEERRORCODE(status_code, Text(), message_number, severity);
    if (message_number >= 11) {
      undefined_results();
      return;
    }
    // Equal areas happen only where nothing is wet on either side of the step (or the step is lost in the
    // rounding of a huge elevation); the quotient has no value there and no wave travels.
    celerity = step_area != flow_area ? (root_slope * step_conveyance - flow) / (step_area - flow_area) : 0.0;
  }
  if (status_code == 0) ENCODEERRORCODE(routine::ChannelFlow8Point, message_number, severity, status_code);
}

}  // namespace quorvale
