// UNITGRAPHCLARK
//
// Clark unit hydrograph of a subbasin: a time-area curve translates one unit of excess to the outlet and a
// linear reservoir with storage coefficient R attenuates it. The result is the response to 1 mm of excess
// during one interval, ordinate i (0-based) at i intervals after the start of that interval.
//
// Arguments, in order:
//   interval_minutes       in   int32      time interval, minutes; > 0 (dt = interval / 60 hours)
//   time_of_concentration  in   double     Tc, hours, finite; below one interval it is raised to one
//   storage_coefficient    in   double     R, hours, finite; below half an interval it is raised to half
//   basin_area             in   double     km², > 0 and finite
//   basin_shape            in   int32      1: synthetic time-area curve; 0 or less: the caller's table
//   time_area              in   double[n]  cumulative contributing area at n equal steps from time 0 to Tc,
//                                          any unit (taken relative to its last value); n = number of table
//                                          points, used only when basin_shape <= 0
//   ordinate_count         out  int32      ordinates produced (1 on an error, 0 when the array is empty)
//   unit_hydrograph        out  double[s]  s = array size; ordinates in m³/s per mm. When the recession
//                                          ends before the array does, one 0 follows the last ordinate.
//   status_code            out  int32      0, or routine 8 (13 for an invalid basin shape) with a message
//   message                out  text       the message of a report; left as given when nothing is reported
//
// Method, with dt in hours, tc = Tc / dt and r = R / dt in intervals, and Qu = area / (3.6 dt) the flow that
// carries 1 mm over the basin in one interval:
//   nT = whole part of (tc + 1) time-area ordinates C(i) = Qu × A((i - 1) / tc), i = 1..nT, closed by
//   C(nT + 1) = Qu; translation hydrograph I(i) = C(i) - C(i - 1); linear reservoir with ca = 1 / (r + 0.5),
//   cb = 1 - ca: O2 = ca I(i) + cb O1, ordinate i = (O1 + O2) / 2, until 99.5 % of Qu has appeared; then
//   every ordinate is scaled by Qu / (sum of the ordinates), so the unit hydrograph holds exactly 1 mm.
// The time-area ordinates are built in the output array itself and differenced in place from the end, and
// the reservoir reads I(i) before it writes ordinate i there: nothing is allocated (the Snyder fit calls this
// routine up to thirty times).
//
// Status (the last one set is reported):
//   message 1, severity 2 — Tc below one interval: computed with Tc = one interval. Text "Time of
//     Concentration increased to one time interval: <dt> hr".
//   message 2, severity 2 — R below half an interval: computed with R = half an interval. Text "Clark storage
//     parameter increased to 0.5 time interval: <dt / 2> hr".
//   message 9, severity 2 — the array ended before 0.97 mm had appeared: the whole array is returned, scaled
//     to 1 mm. Text "Unit hydrograph volume is less than 0.97 basin-mm: <volume>".
//   message 11, severity 4 — interval <= 0, area not > 0 or Qu not finite, Tc or R not finite. Text "Invalid
//     Clark parameters: interval = <i>, Tc = <Tc>, R = <R>, area = <area>". Also when the ordinates cannot be
//     scaled to 1 mm because their sum is not a positive finite number (a time-area table whose last value is
//     not positive, or that holds non-finite values; an R so long that no flow appears within the array).
//     Text "Unit hydrograph volume cannot be scaled to 1 basin-mm: <volume>".
//   message 12, severity 4 — nT >= array size. Text "Unit hydrograph is longer than available array size:
//     <nT> <array size>".
//   message 13, severity 4 — basin shape <= 0 and no table point. Text "Accumulated time vs. basin area was
//     not specified".
//   routine 13, message 12, severity 4 — a basin shape above 1: the status code and text of
//     SYNTIMEACCUMBASINAREA, "Invalid value for basin shape: <shape>", are handed on.
// Every severity-4 result is one ordinate holding the undefined value (none when the array is empty). A
// volume that cannot be scaled leaves no working values behind: every ordinate the routine wrote (the
// translation hydrograph included, and the 0 after a completed hydrograph) is undefined.
#include <algorithm>
#include <cmath>
#include <limits>

#include "unitgraph/unitgraph.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kTcRaised = 1;
constexpr std::int32_t kStorageRaised = 2;
constexpr std::int32_t kVolumeShort = 9;
constexpr std::int32_t kInvalidParameters = 11;
constexpr std::int32_t kArrayTooShort = 12;
constexpr std::int32_t kNoTimeArea = 13;

// The outputs of every severity-4 failure: one undefined ordinate.
void set_failed(std::span<double> unit_hydrograph, std::int32_t& ordinate_count) noexcept {
  if (unit_hydrograph.empty()) {
    ordinate_count = 0;
    return;
  }
  unit_hydrograph[0] = UNDEFINED;
  ordinate_count = 1;
}

// A whole count held in a double, for a message: clamped to the integer range.
std::int32_t count_for_message(double count) noexcept {
  constexpr double kLargest = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  return count >= kLargest ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(count);
}

}  // namespace

void UNITGRAPHCLARK(std::int32_t interval_minutes, double time_of_concentration, double storage_coefficient,
                    double basin_area, std::int32_t basin_shape, std::span<const double> time_area,
                    std::int32_t& ordinate_count, std::span<double> unit_hydrograph,
                    std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  const auto finish = [&] {
    ENCODEERRORCODE(routine::UnitgraphClark, message_number, severity_for_message(message_number),
                    status_code);
  };
  const std::size_t array_size = unit_hydrograph.size();
  const double dt = static_cast<double>(interval_minutes) / 60.0;
  const double qu = basin_area / (3.6 * dt);

  // Negated comparisons so that a NaN fails them.
  if (!(dt > 0.0) || !(basin_area > 0.0) || !std::isfinite(qu) || !std::isfinite(time_of_concentration) ||
      !std::isfinite(storage_coefficient)) {
    message_number = kInvalidParameters;
    message = "Invalid Clark parameters: interval =";
    APPENDINTEGERTOSTRING(message, interval_minutes, ", Tc = ", message);
    APPENDDOUBLETOSTRING(message, time_of_concentration, ", R = ", message);
    APPENDDOUBLETOSTRING(message, storage_coefficient, ", area = ", message);
    APPENDDOUBLETOSTRING(message, basin_area, " ", message);
    set_failed(unit_hydrograph, ordinate_count);
    finish();
    return;
  }

  double tc = time_of_concentration / dt;
  double r = storage_coefficient / dt;
  double time_area_count = std::trunc(tc + 1.0);  // nT, kept in a double until it is known to fit
  if (time_area_count < 2.0) {
    tc = 1.0;
    time_area_count = 2.0;
    message_number = kTcRaised;
    message = "Time of Concentration increased to one time interval: ";
    APPENDDOUBLETOSTRING(message, dt, " hr", message);
  }
  if (r < 0.5) {
    r = 0.5;
    message_number = kStorageRaised;
    message = "Clark storage parameter increased to 0.5 time interval: ";
    APPENDDOUBLETOSTRING(message, 0.5 * dt, " hr", message);
  }
  if (time_area_count >= static_cast<double>(array_size)) {
    message_number = kArrayTooShort;
    message = "Unit hydrograph is longer than available array size:";
    APPENDINTEGERTOSTRING(message, count_for_message(time_area_count), " ", message);
    APPENDINTEGERTOSTRING(message, static_cast<std::int32_t>(array_size), " ", message);
    set_failed(unit_hydrograph, ordinate_count);
    finish();
    return;
  }
  const std::size_t nt = static_cast<std::size_t>(time_area_count);  // 2 <= nT < array size

  // Cumulative time-area ordinates C(1..nT) into unit_hydrograph[0..nT-1].
  if (basin_shape >= 1) {
    if (basin_shape != 1) {
      // The synthetic curve knows no other shape: its own failure, under its own routine number, is the
      // result.
      double unused_fraction = 0.0;
      SYNTIMEACCUMBASINAREA(basin_shape, 0.0, unused_fraction, status_code, message);
      set_failed(unit_hydrograph, ordinate_count);
      return;
    }
    for (std::size_t i = 1; i <= nt; ++i) {
      double fraction = 0.0;
      std::int32_t curve_status = 0;
      SYNTIMEACCUMBASINAREA(basin_shape, static_cast<double>(i - 1) / tc, fraction, curve_status, Text());
      unit_hydrograph[i - 1] = qu * fraction;
    }
  } else if (time_area.empty()) {
    message_number = kNoTimeArea;
    message = "Accumulated time vs. basin area was not specified";
    set_failed(unit_hydrograph, ordinate_count);
    finish();
    return;
  } else {
    // The table's n points span 0 to Tc, so one interval is (n - 1) / tc table steps. Table point j is
    // 1-based here, time_area[j - 1].
    const std::size_t n = time_area.size();
    const double factor = qu / time_area[n - 1];
    const double steps_per_interval = static_cast<double>(n - 1) / tc;
    for (std::size_t i = 1; i <= nt; ++i) {
      const double position = static_cast<double>(i - 1) * steps_per_interval;
      const double j = std::trunc(position + 1.0);
      if (j < static_cast<double>(n)) {
        const std::size_t lower = static_cast<std::size_t>(j);
        const double w = position - (j - 1.0);
        unit_hydrograph[i - 1] = ((1.0 - w) * time_area[lower - 1] + w * time_area[lower]) * factor;
      } else {
        unit_hydrograph[i - 1] = factor * time_area[n - 1];
      }
    }
  }

  // The whole basin contributes one interval after the last time-area ordinate: C(nT + 1) = Qu.
  const std::size_t m = nt + 1;
  unit_hydrograph[m - 1] = qu;
  // Translation hydrograph I(i) = C(i) - C(i - 1), from the end so that each C(i - 1) is still there.
  for (std::size_t i = m; i >= 2; --i)
    unit_hydrograph[i - 1] = unit_hydrograph[i - 1] - unit_hydrograph[i - 2];

  // Linear reservoir routing of I, written over I itself (I(i) is read before ordinate i is stored).
  const double ca = 1.0 / (r + 0.5);
  const double cb = 1.0 - ca;
  double o1 = unit_hydrograph[0] / r;
  unit_hydrograph[0] = o1;
  double volume = o1;
  std::size_t count = array_size;
  bool complete = false;
  for (std::size_t i = 2; i <= array_size; ++i) {
    const double o2 = i <= m ? ca * unit_hydrograph[i - 1] + cb * o1 : cb * o1;
    const double ordinate = (o1 + o2) / 2.0;
    unit_hydrograph[i - 1] = ordinate;
    volume = volume + ordinate;
    if (volume > 0.995 * qu) {
      count = i;
      if (i < array_size) unit_hydrograph[i] = 0.0;
      complete = true;
      break;
    }
    o1 = o2;
  }

  const double scale = qu / volume;
  if (!(volume > 0.0) || !std::isfinite(volume) || !std::isfinite(scale)) {
    message_number = kInvalidParameters;
    message = "Unit hydrograph volume cannot be scaled to 1 basin-mm:";
    APPENDDOUBLETOSTRING(message, volume / qu, " ", message);
    const std::size_t written =
        std::max(complete && count < array_size ? count + 1 : count, std::min(m, array_size));
    for (std::size_t i = 0; i < written; ++i) unit_hydrograph[i] = UNDEFINED;
    ordinate_count = 1;
    finish();
    return;
  }
  if (!complete && volume / qu < 0.97) {
    message_number = kVolumeShort;
    message = "Unit hydrograph volume is less than 0.97 basin-mm:";
    APPENDDOUBLETOSTRING(message, volume / qu, " ", message);
  }
  // Volume correction: the unit hydrograph holds exactly 1 mm.
  for (std::size_t i = 0; i < count; ++i) unit_hydrograph[i] = unit_hydrograph[i] * scale;
  ordinate_count = static_cast<std::int32_t>(count);
  finish();
}

}  // namespace quorvale
