// CHANNELDEPTH8POINT
//
// Normal depth of a flow in an eight-point cross-section, by a safeguarded secant iteration on the
// residual f(d) = Q - sqrt(S) K(invert + d), with the flow area, top width and wave celerity at that depth.
//
// Arguments, in order:
//   slope                 in   double     channel slope; > 0
//   stations              in   double[8]  eight-point section (see CONVEYANCE8POINT)
//   elevations            in   double[8]
//   mannings_n            in   double[3]  all three > 0 (tested whether wet or not)
//   flow                  in   double     Q, length^3 per second; <= 0 gives depth, area, top width and
//                                         celerity 0 without further tests
//   first_depth_estimate  in   double     starting depth above the invert; <= 0 (or not finite) lets the
//                                         routine start from the depth that carries Q at 1.5 length units per
//                                         second across the bank-to-bank width, Q / 1.5 / |x(6) - x(3)|
//   depth                 out  double     normal depth above the invert
//   flow_area             out  double     length^2
//   top_width             out  double     length
//   celerity              out  double     dQ/dA, from a second evaluation 0.01 above (or below) the depth
//   status_code           out  int32      0, or routine 20 (or 24) with the message below
//   message               out  text       the message of a report; left as given when nothing is reported
//
// Iteration: from d1 and d2 = 1.1 d1, a new estimate d3 bisects the pair when it brackets the root and one
// depth is more than twice the other, and is the secant step otherwise. The iteration stops when d3 is
// within 0.005 of d1 or d2, after at most 20 passes; each pass costs one conveyance evaluation, so a call
// costs at most 24 (two to start, two to finish). An estimate is kept above the invert: where the secant
// has no finite step or would reach the invert, the pair is bisected when it brackets the root, and
// otherwise the depth is doubled (both residuals positive: too little flow) or halved (both negative); such
// a search step is never taken for convergence, however small it is.
//
// Status:
//   message 13, severity 4 — slope <= 0 (or not a number): all four outputs undefined. Text "Channel slope is
//     zero or negative: <S>"
//   message 11, severity 4 — the first n <= 0 (or not a number) of the three: all four undefined. Text
//     "Manning's n is zero or negative: <n>"
//   routine 24, message 12, severity 4 — stations out of order: all four undefined; CONVEYANCE8POINT's status
//     code and message.
//   message 1, severity 2 — not converged in 20 passes, or no usable estimate could be formed: the results of
//     the last estimate. Text "Interative solution for channel depth failed to converge"
#include <cmath>

#include "hydraulics/hydraulics.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kNotConverged = 1;
constexpr std::int32_t kRoughnessNotPositive = 11;
constexpr std::int32_t kSlopeNotPositive = 13;
constexpr int kMaximumPasses = 20;
constexpr double kDepthTolerance = 0.005;
// Velocity of the first estimate, length per second.
constexpr double kFirstEstimateVelocity = 1.5;

// Width that the first estimate spreads the flow over: the bank-to-bank width (stations may run either
// way), else the width of the whole section, else a unit width.
double first_estimate_width(SectionStations x) noexcept {
  const double banks = std::fabs(x[5] - x[2]);
  if (banks > 0.0) return banks;
  const double whole = std::fabs(x[7] - x[0]);
  if (whole > 0.0) return whole;
  return 1.0;
}

}  // namespace

void CHANNELDEPTH8POINT(double slope, SectionStations stations, SectionElevations elevations,
                        SectionRoughness mannings_n, double flow, double first_depth_estimate, double& depth,
                        double& flow_area, double& top_width, double& celerity, std::int32_t& status_code,
                        Text message) noexcept {
  status_code = 0;
  std::int32_t message_number = 0;
  std::int32_t severity = 0;
  const double q = flow;

  const detail::DepthResults results{depth, flow_area, top_width, celerity};
  if (q <= 0.0) return detail::depth_without_flow(0.0, results, status_code);
  if (!(slope > 0.0)) {
    return detail::reject_depth_input(routine::ChannelDepth8Point, kSlopeNotPositive,
                                      "Channel slope is zero or negative:", slope, results, status_code,
                                      message);
  }
  for (std::size_t i = 0; i < SECTION_ROUGHNESS; ++i) {
    if (!(mannings_n[i] > 0.0)) {
      return detail::reject_depth_input(routine::ChannelDepth8Point, kRoughnessNotPositive,
                                        "Manning's n is zero or negative:", mannings_n[i], results,
                                        status_code, message);
    }
  }

  const double invert = detail::section_invert(elevations);
  const double root_slope = std::sqrt(slope);
  double conveyance = 0.0;
  // Residual at a depth; the conveyance evaluations write the caller's status code (0 once the section
  // has passed the first one) and, on failure, its message text.
  auto residual = [&](double d) {
    CONVEYANCE8POINT(invert + d, stations, elevations, mannings_n, flow_area, conveyance, top_width,
                     status_code, message);
    return q - root_slope * conveyance;
  };

  double d1 = first_depth_estimate > 0.0 && std::isfinite(first_depth_estimate)
                  ? first_depth_estimate
                  : q / kFirstEstimateVelocity / first_estimate_width(stations);
  double f1 = residual(d1);
  DECODEERRORCODE(status_code, Text(), message_number, severity);
  if (message_number >= 11) {
    // The conveyance evaluation's own status code and message stand.
    return set_undefined(depth, flow_area, top_width, celerity);
  }
  double d2 = 1.1 * d1;
  double f2 = residual(d2);

  double d3 = d2;
  bool no_estimate = !std::isfinite(d1);
  for (int pass = 1; !no_estimate; ++pass) {
    if (f1 * f2 < 0.0 && (2.0 * d2 < d1 || 2.0 * d1 < d2)) {
      d3 = (d1 + d2) / 2.0;
    } else {
      d3 = d2 - f2 * (d2 - d1) / (f2 - f1);
    }
    // A depth doubled or halved by the safeguard is a search step, not a sign of convergence.
    bool search_step = false;
    if (!(d3 > 0.0) || !std::isfinite(d3)) {
      // The secant has no finite step, or it reaches the invert.
      if (f1 * f2 < 0.0) {
        d3 = (d1 + d2) / 2.0;
      } else if (f1 > 0.0 && f2 > 0.0) {
        d3 = 2.0 * std::fmax(d1, d2);
        search_step = true;
      } else if (f1 < 0.0 && f2 < 0.0) {
        d3 = 0.5 * std::fmin(d1, d2);
        search_step = true;
      } else if (f2 == 0.0) {
        d3 = d2;
      } else if (f1 == 0.0) {
        d3 = d1;
      } else {
        // A residual without a value: nothing to steer by.
        d3 = d2;
        no_estimate = true;
        break;
      }
      if (!std::isfinite(d3)) {
        d3 = d2;
        no_estimate = true;
        break;
      }
    }
    if (!search_step && (std::fabs(d3 - d1) <= kDepthTolerance || std::fabs(d3 - d2) <= kDepthTolerance))
      break;

    const double f3 = residual(d3);
    if (f1 * f2 < 0.0) {
      // A bracket is held: d3 replaces the end whose residual has its sign.
      if (f3 * f2 < 0.0) {
        d1 = d3;
        f1 = f3;
      } else {
        d2 = d3;
        f2 = f3;
      }
    } else {
      // No bracket yet: keep the better of the two estimates as d1 and go on from d3.
      if (std::fabs(f2) < std::fabs(f1)) {
        d1 = d2;
        f1 = f2;
      }
      d2 = d3;
      f2 = f3;
    }
    if (pass >= kMaximumPasses) {
      message_number = kNotConverged;
      break;
    }
  }
  if (no_estimate) message_number = kNotConverged;

  // Finish at the last estimate. These evaluations report into a private status code and a one-character
  // message, so that nothing they might say reaches the caller.
  depth = d3;
  std::int32_t private_status = 0;
  char private_text[1];
  const Text private_message(private_text, 1);
  CONVEYANCE8POINT(invert + depth, stations, elevations, mannings_n, flow_area, conveyance, top_width,
                   private_status, private_message);
  const double finish_flow = root_slope * conveyance;
  const double step_depth = detail::celerity_step_depth(elevations, invert, depth);
  double step_area = 0.0;
  double step_conveyance = 0.0;
  double step_top_width = 0.0;
  CONVEYANCE8POINT(invert + step_depth, stations, elevations, mannings_n, step_area, step_conveyance,
                   step_top_width, private_status, private_message);
  if (step_area != flow_area) {
    celerity = (root_slope * step_conveyance - finish_flow) / (step_area - flow_area);
  } else {
    // Nothing wet on either side of the step: the estimate carries no flow, so it is no usable depth.
    celerity = 0.0;
    message_number = kNotConverged;
  }

  if (message_number == kNotConverged) {
    severity = SEVERITY_WARNING;
    message = "Interative solution for channel depth failed to converge";
  }
  if (status_code == 0) ENCODEERRORCODE(routine::ChannelDepth8Point, message_number, severity, status_code);
}

}  // namespace quorvale
