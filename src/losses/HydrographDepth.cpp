// HYDROGRAPHDEPTH
//
// The volume of a hydrograph as a depth over its basin, by the trapezoidal rule, and its peak.
//
// Arguments, in order:
//   interval_minutes  in   int32      minutes between ordinates; not validated
//   basin_area        in   double     km2; above 0
//   flows             in   double[n]  hydrograph, m3/s, ordinate i at (i - 1) x interval; n >= 2
//   depth             out  double     volume over the basin, mm
//   peak_flow         out  double     the largest flow, m3/s
//   time_of_peak      out  int32      minutes from the first ordinate to the first of equal largest flows;
//                                     the undefined integer when that time does not fit 32 bits
//   status_code       out  int32      0, or routine 35 with the message below
//   message           out  text       the message of a report; left as given when nothing is reported
//
// Volume V = interval x 60 x (flow(1)/2 + flow(2) + ... + flow(n-1) + flow(n)/2) m3; depth = V / area / 1000.
//
// Status (checked in this order; on any of them depth and peak flow are undefined and the time of peak is
// the undefined integer):
//   message 11, severity 4 — n < 2. Text "Cannot compute hydrograph volume with less than 2 ordinates".
//   message 13, severity 4 — area <= 0 or not a number. Text "Basin area is zero or negative".
//   message 12, severity 4 — a flow is undefined. Text "Hydrograph contains undefined flows".
#include <limits>

#include "losses/losses.hpp"

namespace quorvale {
namespace {
constexpr std::int32_t kTooFewOrdinates = 11;
constexpr std::int32_t kUndefinedFlow = 12;
constexpr std::int32_t kInvalidArea = 13;
}  // namespace

void HYDROGRAPHDEPTH(std::int32_t interval_minutes, double basin_area, std::span<const double> flows,
                     double& depth, double& peak_flow, std::int32_t& time_of_peak, std::int32_t& status_code,
                     Text message) noexcept {
  const std::size_t n = flows.size();
  std::int32_t message_number = 0;
  double sum = 0.0;
  double peak = 0.0;
  std::size_t peak_index = 0;

  if (n < 2) {
    message_number = kTooFewOrdinates;
    message = "Cannot compute hydrograph volume with less than 2 ordinates";
  } else if (!(basin_area > 0.0)) {
    message_number = kInvalidArea;
    message = "Basin area is zero or negative";
  } else {
    // One pass: the trapezoidal sum and the peak, stopping at the first undefined flow.
    peak = flows[0];
    if (peak == UNDEFINED) message_number = kUndefinedFlow;
    sum = flows[0] / 2.0;
    for (std::size_t i = 1; message_number == 0 && i < n; ++i) {
      const double q = flows[i];
      if (q == UNDEFINED) {
        message_number = kUndefinedFlow;
        break;
      }
      sum = sum + (i + 1 < n ? q : q / 2.0);
      if (q > peak) {
        peak = q;
        peak_index = i;
      }
    }
    if (message_number != 0) message = "Hydrograph contains undefined flows";
  }

  if (message_number != 0) {
    depth = UNDEFINED;
    peak_flow = UNDEFINED;
    time_of_peak = UNDEFINED_INT;
  } else {
    const double volume = static_cast<double>(interval_minutes) * 60.0 * sum;  // m3
    depth = volume / basin_area / 1000.0;
    peak_flow = peak;
    const std::int64_t minutes = static_cast<std::int64_t>(peak_index) * interval_minutes;
    time_of_peak = minutes >= std::numeric_limits<std::int32_t>::min() &&
                           minutes <= std::numeric_limits<std::int32_t>::max()
                       ? static_cast<std::int32_t>(minutes)
                       : UNDEFINED_INT;
  }
  ENCODEERRORCODE(routine::HydrographDepth, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
