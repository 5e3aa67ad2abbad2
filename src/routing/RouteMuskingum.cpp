// ROUTEMUSKINGUM
//
// Routes an inflow hydrograph through a reach by the Muskingum method. The reach is split into N equal
// sub-reaches, each with storage constant K' = K / N; the hydrograph is routed through the first, the
// result through the second, and so on.
//
// Arguments, in order:
//   interval_minutes  in   int32        minutes between ordinates; > 0 (hours = minutes / 60)
//   k_hours           in   double       storage (travel-time) constant of the whole reach, hours; > 0, finite
//   x                 in   double       weighting factor, dimensionless, 0 to 0.5 inclusive
//   sub_reach_count   in   int32        N, number of equal sub-reaches; >= 1
//   initial_outflows  in   double[N]    outflow of sub-reach j at the first ordinate (flow unit of inflow)
//   final_outflows    out  double[N]    outflow of sub-reach j at the last ordinate (initial outflow when
//                                       there is one ordinate); feed it back as initial_outflows to route a
//                                       long record in consecutive blocks
//   inflow            in   double[n]    upstream hydrograph, any flow unit; read only before it is routed
//   outflow           out  double[n]    routed hydrograph at the downstream end; may be the inflow itself
//   status_code       out  int32        0, or routine 14 with the message below
//   message           out  text         the message of a report; left as given when nothing is reported
//
// Coefficients, with dt = interval / 60 and D = 2 K' (1 - x) + dt:
//   C1 = 2 dt / D,  C2 = (dt - 2 K' x) / D
//   O(i) = (C2 I(i) + (C1 - C2) I(i-1)) + (1 - C1) O(i-1)
// C2 weighs the current inflow, C1 - C2 the previous inflow, 1 - C1 the previous outflow.
//
// Status:
//   message 12, severity 4  x outside 0 to 0.5, N <= 0, interval <= 0, K <= 0, or any of x, K not a finite
//                           number (coefficients that cannot be formed): outflow and final outflows are all
//                           undefined. Text "Invalid Muskingum parameters: K = <K>, x = <x>, Number of
//                           reaches = <N>".
//   message 1, severity 2   C1 > 1 (dt > 2 K' (1 - x)) or C2 < 0 (dt < 2 K' x): routed all the same. Text
//                           "Muskingum routing is unstable with the given parameters."
// An undefined ordinate is not an error: that outflow is undefined, and so is every later ordinate of the
// same sub-reach and of all sub-reaches downstream. With n < 1 no ordinate is read or written, and the
// final outflows are the initial outflows.
#include <cmath>

#include "routing/routing.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kInvalidParameters = 12;
constexpr std::int32_t kUnstable = 1;

// One step of one sub-reach; an undefined operand makes the outflow undefined.
inline double muskingum_step(double c2, double c1_minus_c2, double one_minus_c1, double previous_inflow,
                             double current_inflow, double previous_outflow) noexcept {
  const double routed = (c2 * current_inflow + c1_minus_c2 * previous_inflow) + one_minus_c1 * previous_outflow;
  const bool undefined =
      (previous_inflow == UNDEFINED) | (current_inflow == UNDEFINED) | (previous_outflow == UNDEFINED);
  return undefined ? UNDEFINED : routed;
}

}  // namespace

void route_muskingum_sub_reaches_plain(double c1, double c2, std::span<const double> initial_outflows,
                                       std::span<double> final_outflows, const double* inflow, double* outflow,
                                       std::size_t n) noexcept {
  const double c1_minus_c2 = c1 - c2;
  const double one_minus_c1 = 1.0 - c1;
  const std::size_t sub_reaches = initial_outflows.size();
  if (n == 0) {
    for (std::size_t j = 0; j < sub_reaches; ++j) final_outflows[j] = initial_outflows[j];
    return;
  }
  if (outflow != inflow) {
    for (std::size_t i = 0; i < n; ++i) outflow[i] = inflow[i];
  }
  for (std::size_t j = 0; j < sub_reaches; ++j) {
    double previous_inflow = outflow[0];
    double previous_outflow = initial_outflows[j];
    outflow[0] = initial_outflows[j];
    for (std::size_t i = 1; i < n; ++i) {
      const double current_inflow = outflow[i];
      outflow[i] =
          muskingum_step(c2, c1_minus_c2, one_minus_c1, previous_inflow, current_inflow, previous_outflow);
      previous_inflow = current_inflow;
      previous_outflow = outflow[i];
    }
    final_outflows[j] = previous_outflow;
  }
}

// The fast form. Sub-reach j at ordinate i needs only sub-reach j-1 at ordinate i and itself at i-1, so the
// sub-reaches advance together along anti-diagonals: at wave step s, sub-reach j computes ordinate s - j.
// The steps of different sub-reaches are independent, which hides the latency of each sub-reach's chain of
// multiply-adds; every ordinate is computed with exactly the arithmetic of the plain form.
//
// Per sub-reach state: previous inflow and previous outflow. The inflow of sub-reach j at ordinate 0 is
// the initial outflow of sub-reach j-1 (the sub-reach above starts from its initial outflow), and the
// hydrograph's own first ordinate for the first sub-reach.
void route_muskingum_sub_reaches(double c1, double c2, std::span<const double> initial_outflows,
                                 std::span<double> final_outflows, const double* inflow, double* outflow,
                                 std::size_t n) noexcept {
  const std::size_t sub_reaches = initial_outflows.size();
  ScratchArray<double> state;
  if (sub_reaches <= 1 || n <= 2 || !state.allocate(2 * static_cast<std::int64_t>(sub_reaches))) {
    route_muskingum_sub_reaches_plain(c1, c2, initial_outflows, final_outflows, inflow, outflow, n);
    return;
  }
  const double c1_minus_c2 = c1 - c2;
  const double one_minus_c1 = 1.0 - c1;
  double* previous_inflow = state.data();
  double* previous_outflow = state.data() + sub_reaches;
  previous_inflow[0] = inflow[0];
  for (std::size_t j = 1; j < sub_reaches; ++j) previous_inflow[j] = initial_outflows[j - 1];
  for (std::size_t j = 0; j < sub_reaches; ++j) previous_outflow[j] = initial_outflows[j];

  const std::size_t last_lane = sub_reaches - 1;
  // Wave step s for sub-reaches first..last (those whose ordinate s - j lies in 1..n-1). Sub-reaches run
  // upward so that each reads the previous step's outflow of the one above before it is overwritten.
  auto wave_step = [&](std::size_t s, std::size_t first, std::size_t last) {
    double carry = first == 0 ? inflow[s] : previous_outflow[first - 1];
    for (std::size_t j = first; j <= last; ++j) {
      const double current_inflow = carry;
      carry = previous_outflow[j];
      const double routed = muskingum_step(c2, c1_minus_c2, one_minus_c1, previous_inflow[j], current_inflow,
                                           previous_outflow[j]);
      previous_inflow[j] = current_inflow;
      previous_outflow[j] = routed;
    }
    // The last sub-reach's new ordinate is the routed hydrograph. The ordinate written (s - last_lane) is
    // never ahead of the inflow ordinate read (s), so in-place routing is safe.
    if (last == last_lane) outflow[s - last_lane] = previous_outflow[last_lane];
  };

  const std::size_t last_step = (n - 1) + last_lane;
  for (std::size_t s = 1; s <= last_step; ++s) {
    const std::size_t first = s > n - 1 ? s - (n - 1) : 0;  // ordinate s - j <= n - 1
    const std::size_t last = s - 1 < last_lane ? s - 1 : last_lane;  // ordinate s - j >= 1
    wave_step(s, first, last);
  }
  outflow[0] = initial_outflows[last_lane];
  for (std::size_t j = 0; j < sub_reaches; ++j) final_outflows[j] = previous_outflow[j];
}

void ROUTEMUSKINGUM(std::int32_t interval_minutes, double k_hours, double x, std::int32_t sub_reach_count,
                    std::span<const double> initial_outflows, std::span<double> final_outflows,
                    std::span<const double> inflow, std::span<double> outflow, std::int32_t& status_code,
                    Text message) noexcept {
  std::int32_t message_number = 0;
  const double dt = static_cast<double>(interval_minutes) / 60.0;
  double c1 = 0.0;
  double c2 = 0.0;

  // Negated comparisons so that a NaN fails them.
  bool invalid = !(x <= 0.5) || !(x >= 0.0) || sub_reach_count <= 0 || !(dt > 0.0) || !(k_hours > 0.0) ||
                 !std::isfinite(k_hours);
  if (!invalid) {
    const double k_sub = k_hours / static_cast<double>(sub_reach_count);
    const double d = 2.0 * k_sub * (1.0 - x) + dt;
    c1 = 2.0 * dt / d;
    c2 = (dt - 2.0 * k_sub * x) / d;
    // A K so large that the coefficients overflow cannot be routed either.
    invalid = !std::isfinite(c1) || !std::isfinite(c2);
  }

  if (invalid) {
    message_number = kInvalidParameters;
    message = "Invalid Muskingum parameters: K = ";
    APPENDDOUBLETOSTRING(message, k_hours, ", x = ", message);
    APPENDDOUBLETOSTRING(message, x, ", Number of reaches = ", message);
    APPENDINTEGERTOSTRING(message, sub_reach_count, " ", message);
    for (double& value : outflow) value = UNDEFINED;
    for (double& value : final_outflows) value = UNDEFINED;
  } else {
    if (c1 > 1.0 || c2 < 0.0) {
      message_number = kUnstable;
      message = "Muskingum routing is unstable with the given parameters.";
    }
    route_muskingum_sub_reaches(c1, c2, initial_outflows, final_outflows, inflow.data(), outflow.data(),
                                inflow.size());
  }
  ENCODEERRORCODE(routine::RouteMuskingum, message_number, severity_for_message(message_number), status_code);
}

}  // namespace quorvale
