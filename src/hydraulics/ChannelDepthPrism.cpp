// CHANNELDEPTHPRISM
//
// Normal depth of a trapezoidal channel by Newton iteration on Manning's formula, with the flow area, top
// width and wave celerity at that depth.
//
// Arguments, in order:
//   slope                 in   double  channel slope S; > 0
//   mannings_n            in   double  n; > 0
//   bottom_width          in   double  B, length unit (metres with flows in m3/s)
//   side_slope            in   double  z, horizontal run per unit rise on each side; >= 0 (0: a rectangle)
//   flow                  in   double  Q; <= 0 gives depth, area and celerity 0 and a top width of B,
//                                      without further tests
//   first_depth_estimate  in   double  starting depth; <= 0 (or not finite) starts from Q / 1.5 / 2
//   depth                 out  double  normal depth y
//   flow_area             out  double  A = (B + z y) y
//   top_width             out  double  T = B + 2 z y
//   celerity              out  double  dQ/dA = V (5 T P - 4 s A) / (3 T P), V = K0 (A / P)^(2/3)
//   status_code           out  int32   0, or routine 22 with the message below
//   message               out  text    the message of a report; left as given when nothing is reported
//
// With s = sqrt(z^2 + 1), P = B + 2 y s and K0 = sqrt(S) / n, Manning's flow is Q(y) = K0 A^(5/3) / P^(2/3)
// (exponents as single-precision constants). Newton stops when the step is at most 0.01. A step that would
// reach the bed or below goes halfway from the estimate to the bed instead, so every estimate stays above
// it.
//
// Status:
//   message 11, severity 4 — n <= 0 (or not a number): all four outputs undefined. Text "Manning's n is zero
//     or negative: <n>"
//   message 12, severity 4 — z < 0 (or not a number): all four undefined. Text "Channel side slope is
//     negative: <z>"
//   message 13, severity 4 — S <= 0 (or not a number): all four undefined. Text "Channel slope is zero or
//     negative: <S>"
//   message 14, severity 4 — z = 0 and B <= 0 (or not a number), a rectangle without width: all four
//     undefined. Text "Rectangular channel bottom width is zero or negative: <B>"
//   message 1, severity 2 — not converged in 20 Newton steps, or no finite step could be formed: the last
//     estimate stands. Text "Interative solution for channel depth failed to converge"
#include <cmath>

#include "hydraulics/hydraulics.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kSideSlopeNegative = 12;
constexpr std::int32_t kRectangleWithoutWidth = 14;
constexpr double kFirstEstimateVelocity = 1.5;

// Single-precision 5/3 and 2/3.
constexpr double kFiveThirds = 1.6666666269302368;
constexpr double kTwoThirds = 0.6666666865348816;

}  // namespace

void CHANNELDEPTHPRISM(double slope, double mannings_n, double bottom_width, double side_slope, double flow,
                       double first_depth_estimate, double& depth, double& flow_area, double& top_width,
                       double& celerity, std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  const double n = mannings_n;
  const double b = bottom_width;
  const double z = side_slope;
  const double q = flow;

  const detail::DepthResults results{depth, flow_area, top_width, celerity};
  if (q <= 0.0) return detail::depth_without_flow(b, results, status_code);
  if (!(n > 0.0)) {
    return detail::reject_depth_input(routine::ChannelDepthPrism, detail::kRoughnessNotPositive,
                                      "Manning's n is zero or negative:", n, results, status_code, message);
  }
  if (!(z >= 0.0)) {
    return detail::reject_depth_input(routine::ChannelDepthPrism, kSideSlopeNegative,
                                      "Channel side slope is negative:", z, results, status_code, message);
  }
  if (!(slope > 0.0)) {
    return detail::reject_depth_input(routine::ChannelDepthPrism, detail::kSlopeNotPositive,
                                      "Channel slope is zero or negative:", slope, results, status_code,
                                      message);
  }
  if (z == 0.0 && !(b > 0.0)) {
    // Vertical sides and no bottom: no section holds the flow, and Newton has nothing to iterate on.
    return detail::reject_depth_input(routine::ChannelDepthPrism, kRectangleWithoutWidth,
                                      "Rectangular channel bottom width is zero or negative:", b, results,
                                      status_code, message);
  }

  const double k0 = 1.0 / n * std::sqrt(slope);
  const double s = std::sqrt(z * z + 1.0);
  double y = first_depth_estimate > 0.0 && std::isfinite(first_depth_estimate)
                 ? first_depth_estimate
                 : q / kFirstEstimateVelocity / 2.0;
  depth = y;
  for (int step = 0;;) {
    const double a = (b + z * y) * y;
    const double t = b + 2.0 * z * y;
    const double p = b + 2.0 * y * s;
    flow_area = a;
    // The powers take nearly all of the routine's time; the flow and its derivative share two of them.
    // Each is the same call on the same operands as before, so every result keeps its bits.
    const double a_five_thirds = std::pow(a, kFiveThirds);
    const double p_two_thirds = std::pow(p, kTwoThirds);
    const double f = k0 * a_five_thirds / p_two_thirds - q;
    const double df = k0 * (kFiveThirds * std::pow(a, kTwoThirds) * t / p_two_thirds -
                            kTwoThirds * (2.0 * s) * a_five_thirds / std::pow(p, kFiveThirds));
    double next = y - f / df;
    if (std::isnan(next)) {
      // No finite step (a section without width, or an area without a value): the estimate stands.
      message_number = detail::kDepthNotConverged;
      break;
    }
    if (next <= 0.0) next = 0.5 * y;
    if (std::isinf(next)) {
      message_number = detail::kDepthNotConverged;
      break;
    }
    if (detail::newton_depth_taken(next, y, depth, step, message_number)) break;
  }
  if (message_number == detail::kDepthNotConverged)
    message = "Interative solution for channel depth failed to converge";

  y = depth;
  const double a = (z * y + b) * y;
  const double t = 2.0 * z * y + b;
  const double p = 2.0 * y * s + b;
  flow_area = a;
  top_width = t;
  const double v = k0 * std::pow(a / p, kTwoThirds);
  celerity =
      v * (10.0 * z * b * y + 16.0 * z * s * (y * y) + 5.0 * (b * b) + 6.0 * b * s * y) / (3.0 * t * p);
  ENCODEERRORCODE(routine::ChannelDepthPrism, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
