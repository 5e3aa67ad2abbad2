// CHANNELDEPTHCIRCLE
//
// Normal depth of a circular conduit flowing part full. The flow area follows the kinematic-wave law of the
// conduit, Q = alpha A^m with alpha = (0.503 / n) sqrt(S) D^(1/6) and m = 1.25, and the depth follows from
// the area by Newton iteration on the circular-segment geometry.
//
// Arguments, in order:
//   slope        in   double  channel slope S; > 0
//   mannings_n   in   double  n; > 0
//   diameter     in   double  D, length unit (metres with flows in m3/s); > 0
//   flow         in   double  Q; <= 0 gives depth, area, top width and celerity 0 without further tests
//   depth        out  double  normal depth above the invert, 0 < depth < D
//   flow_area    out  double  A = (Q / alpha)^0.8
//   top_width    out  double  T = 2 sqrt(2 r y - y^2) at the depth y, r = D / 2
//   celerity     out  double  dQ/dA = 1.25 alpha A^0.25
//   status_code  out  int32   0, or routine 21 with the message below
//   message      out  text    the message of a report; left as given when nothing is reported
//
// Segment geometry at depth y: A(y) = pi r^2 / 2 - r^2 asin((r - y) / r) - (r - y) sqrt(r^2 - (r - y)^2),
// dA/dy = T(y), with pi taken as 3.14159. Newton starts at 0.3 D and stops when the step is at most 0.01.
// A step that would leave the conduit goes halfway from the estimate to the wall (the invert or the crown)
// instead, so every estimate stays inside it.
//
// Status:
//   message 11, severity 4 — n <= 0 (or not a number): all four outputs undefined. Text "Manning's n is zero
//     or negative: <n>"
//   message 12, severity 4 — D <= 0 (or not a number): all four undefined. Text "Channel diameter is zero or
//     negative: <D>"
//   message 13, severity 4 — S <= 0 (or not a number): all four undefined. Text "Channel slope is zero or
//     negative: <S>"
//   message 2, severity 2 — A > 0.65 D^2, the limit of part-full flow: depth 0.771 D (where the segment area
//     is 0.65 D^2), top width at that depth, area and celerity from the power law. Text "Flow area is greater
//     than 0.65 * diameter-squared." and on a second line "Depth and top width are assumed to be constant."
//   message 1, severity 2 — not converged in 20 Newton steps, or no finite step could be formed: the last
//     estimate stands. Text "Interative solution for channel depth failed to converge"
#include <cmath>

#include "hydraulics/hydraulics.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kFullPipe = 2;
constexpr std::int32_t kDiameterNotPositive = 12;

constexpr double kPi = 3.14159;
// Single-precision 1/6 and 1/m = 0.8 of the kinematic-wave law.
constexpr double kOneSixth = 0.1666666716337204;
constexpr double kInverseExponent = 0.800000011920929;
constexpr double kExponent = 1.25;
// Limit of part-full flow: area 0.65 D^2 at depth 0.771 D.
constexpr double kFullAreaFactor = 0.65;
constexpr double kFullDepthFactor = 0.771;

double segment_area(double r, double y) noexcept {
  return kPi * (r * r) / 2.0 - (r * r) * std::asin((r - y) / r) -
         (r - y) * std::sqrt(r * r - (r - y) * (r - y));
}

double segment_top_width(double r, double y) noexcept {
  return 2.0 * std::sqrt(2.0 * r * y - y * y);
}

}  // namespace

void CHANNELDEPTHCIRCLE(double slope, double mannings_n, double diameter, double flow, double& depth,
                        double& flow_area, double& top_width, double& celerity, std::int32_t& status_code,
                        Text message) noexcept {
  std::int32_t message_number = 0;
  const double n = mannings_n;
  const double d = diameter;
  const double q = flow;

  const detail::DepthResults results{depth, flow_area, top_width, celerity};
  if (q <= 0.0) return detail::depth_without_flow(0.0, results, status_code);
  if (!(n > 0.0)) {
    return detail::reject_depth_input(routine::ChannelDepthCircle, detail::kRoughnessNotPositive,
                                      "Manning's n is zero or negative:", n, results, status_code, message);
  }
  if (!(d > 0.0)) {
    return detail::reject_depth_input(routine::ChannelDepthCircle, kDiameterNotPositive,
                                      "Channel diameter is zero or negative:", d, results, status_code,
                                      message);
  }
  if (!(slope > 0.0)) {
    return detail::reject_depth_input(routine::ChannelDepthCircle, detail::kSlopeNotPositive,
                                      "Channel slope is zero or negative:", slope, results, status_code,
                                      message);
  }

  const double alpha = (0.503 / n) * std::sqrt(slope) * std::pow(d, kOneSixth);
  const double r = 0.5 * d;
  const double area = std::pow(q / alpha, kInverseExponent);
  flow_area = area;

  double y = 0.0;
  if (area > kFullAreaFactor * (d * d)) {
    y = kFullDepthFactor * d;
    depth = y;
    message_number = kFullPipe;
    message = "Flow area is greater than 0.65 * diameter-squared.";
    APPENDLINETOSTRING(message, "Depth and top width are assumed to be constant.", message);
  } else {
    y = 0.3 * d;
    depth = y;
    for (int step = 0;;) {
      double next = y - (segment_area(r, y) - area) / segment_top_width(r, y);
      if (std::isnan(next)) {
        // No finite step (the target area is not a number): the estimate stands.
        message_number = detail::kDepthNotConverged;
        break;
      }
      if (next <= 0.0) {
        next = 0.5 * y;
      } else if (next >= d) {
        next = 0.5 * (y + d);
      }
      if (detail::newton_depth_taken(next, y, depth, step, message_number)) break;
    }
    y = depth;
    if (message_number == detail::kDepthNotConverged)
      message = "Interative solution for channel depth failed to converge";
  }

  top_width = segment_top_width(r, y);
  celerity = kExponent * alpha * std::pow(area, 0.25);
  ENCODEERRORCODE(routine::ChannelDepthCircle, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
