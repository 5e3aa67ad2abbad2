// UNITGRAPHSCS
//
// SCS unit hydrograph of a subbasin from its lag: the SCS dimensionless unit hydrograph (33 points of q/qp
// against t/Tp, National Engineering Handbook, Section 4, Hydrology, Table 16.1) scaled to the time to peak
// Tp and the peak flow qp. The result is the response to 1 mm of excess during one interval, ordinate i
// (0-based) at i intervals after the start of that interval.
//
// Arguments, in order:
//   interval_minutes  in   int32      time interval, minutes; > 0 (dt = interval / 60 hours)
//   lag               in   double     subbasin lag, hours, finite
//   basin_area        in   double     km², > 0 and finite
//   ordinate_count    out  int32      ordinates produced (1 on an error, 0 when the array is empty)
//   unit_hydrograph   out  double[s]  s = array size; ordinates in m³/s per mm
//   status_code       out  int32      0, or routine 10 with the message below
//   message           out  text       the message of a report; left as given when nothing is reported
//
// Method: Tp = dt / 2 + lag, at least dt; qp = area × 0.208333 / Tp (m³/s per mm; 0.208333 = 1 / 4.8, the
// SCS peak-rate factor in metric units); n = whole part of (5 Tp / dt + 2) ordinates, covering the table out
// to t/Tp = 5 and one beyond; ordinate i = qp × q/qp(min(t / Tp, 5)) with t advanced by repeated addition of
// dt; then every ordinate is scaled by Qu / (sum of the ordinates), Qu = area / (3.6 dt), so the unit
// hydrograph holds exactly 1 mm.
//
// Status (all warnings keep the unit hydrograph; the last one set is reported):
//   message 4, severity 2 — 0.29 × lag < dt. Text "Control specifications time interval is greater than 0.29
//     * subbasin lag; reduce time interval".
//   message 5, severity 2 — n > array size: array size ordinates. Text "Unitgraph truncated from <n>
//     ordinates to <array size> ordinates."
//   message 9, severity 2 — less than 0.97 mm before the volume correction. Text "Unit hydrograph volume is
//     less than 0.97 basin-mm: <volume>".
//   message 11, severity 4 — interval <= 0, area not > 0 or Qu not finite, lag not finite. Text "Invalid SCS
//     parameters: interval = <i>, lag = <lag>, area = <area>". Also when the ordinates sum to nothing that
//     can be scaled to 1 mm (an array of one ordinate, which holds only the zero at t = 0; a lag so long that
//     every ordinate underflows). Text "Unit hydrograph volume cannot be scaled to 1 basin-mm: <volume>". One
//     undefined ordinate (none when the array is empty).
#include <cmath>
#include <limits>

#include "tables/tables.hpp"
#include "unitgraph/unitgraph.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kIntervalTooLong = 4;
constexpr std::int32_t kTruncated = 5;
constexpr std::int32_t kVolumeShort = 9;
constexpr std::int32_t kInvalidParameters = 11;

// The SCS dimensionless unit hydrograph: t/Tp and q/qp.
constexpr double kTimeRatio[33] = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,
                                   1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.2,
                                   2.4, 2.6, 2.8, 3.0, 3.2, 3.4, 3.6, 3.8, 4.0, 4.5, 5.0};
constexpr double kFlowRatio[33] = {0.0,   0.03,  0.1,   0.19,  0.31, 0.47,  0.66,  0.82,  0.93,  0.99,  1.0,
                                   0.99,  0.93,  0.86,  0.78,  0.68, 0.56,  0.46,  0.39,  0.33,  0.28,  0.207,
                                   0.147, 0.107, 0.077, 0.055, 0.04, 0.029, 0.021, 0.015, 0.011, 0.005, 0.0};

void set_failed(std::span<double> unit_hydrograph, std::size_t written,
                std::int32_t& ordinate_count) noexcept {
  for (std::size_t i = 0; i < written; ++i) unit_hydrograph[i] = UNDEFINED;
  if (unit_hydrograph.empty()) {
    ordinate_count = 0;
    return;
  }
  unit_hydrograph[0] = UNDEFINED;
  ordinate_count = 1;
}

}  // namespace

void UNITGRAPHSCS(std::int32_t interval_minutes, double lag, double basin_area, std::int32_t& ordinate_count,
                  std::span<double> unit_hydrograph, std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  const auto finish = [&] {
    ENCODEERRORCODE(routine::UnitgraphSCS, message_number, severity_for_message(message_number), status_code);
  };
  const std::size_t array_size = unit_hydrograph.size();
  const double dt = static_cast<double>(interval_minutes) / 60.0;
  const double qu = basin_area / (3.6 * dt);

  // Negated comparisons so that a NaN fails them.
  if (!(dt > 0.0) || !(basin_area > 0.0) || !std::isfinite(qu) || !std::isfinite(lag)) {
    message_number = kInvalidParameters;
    message = "Invalid SCS parameters: interval =";
    APPENDINTEGERTOSTRING(message, interval_minutes, ", lag = ", message);
    APPENDDOUBLETOSTRING(message, lag, ", area = ", message);
    APPENDDOUBLETOSTRING(message, basin_area, " ", message);
    set_failed(unit_hydrograph, 0, ordinate_count);
    finish();
    return;
  }

  if (0.29 * lag < dt) {
    message_number = kIntervalTooLong;
    message =
        "Control specifications time interval is greater than 0.29 * subbasin lag; reduce time interval";
  }
  double tp = dt / 2.0 + lag;
  if (tp < dt) tp = dt;
  const double qp = basin_area * 0.208333 / tp;

  const double full_length = std::trunc(5.0 * tp / dt + 2.0);  // whole part, kept in a double until it fits
  std::size_t n = array_size;
  if (full_length > static_cast<double>(array_size)) {
    constexpr double kLargest = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    message_number = kTruncated;
    message = "Unitgraph truncated from";
    APPENDINTEGERTOSTRING(message,
                          full_length >= kLargest ? std::numeric_limits<std::int32_t>::max()
                                                  : static_cast<std::int32_t>(full_length),
                          " ordinates to", message);
    APPENDINTEGERTOSTRING(message, static_cast<std::int32_t>(array_size), " ordinates.", message);
  } else {
    n = static_cast<std::size_t>(full_length);
  }

  // t/Tp of every ordinate, looked up in place; the table ends at t/Tp = 5, where q/qp is 0.
  const std::span<double> ordinates = unit_hydrograph.first(n);
  double t = -dt;
  for (double& x : ordinates) {
    t = t + dt;
    x = t / tp;
    if (x > 5.0) x = 5.0;
  }
  std::int32_t lookup_status = 0;
  INTERPOLATELINEAR(kTimeRatio, kFlowRatio, ordinates, ordinates, lookup_status, message);
  double volume = 0.0;
  for (double& ordinate : ordinates) {
    ordinate = qp * ordinate;
    volume = volume + ordinate;
  }

  const double scale = qu / volume;
  if (!(volume > 0.0) || !std::isfinite(volume) || !std::isfinite(scale)) {
    message_number = kInvalidParameters;
    message = "Unit hydrograph volume cannot be scaled to 1 basin-mm:";
    APPENDDOUBLETOSTRING(message, volume / qu, " ", message);
    set_failed(unit_hydrograph, n, ordinate_count);
    finish();
    return;
  }
  if (volume / qu < 0.97) {
    message_number = kVolumeShort;
    message = "Unit hydrograph volume is less than 0.97 basin-mm:";
    APPENDDOUBLETOSTRING(message, volume / qu, " ", message);
  }
  // Volume correction: the unit hydrograph holds exactly 1 mm.
  for (double& ordinate : ordinates) ordinate = ordinate * scale;
  ordinate_count = static_cast<std::int32_t>(n);
  finish();
}

}  // namespace quorvale
