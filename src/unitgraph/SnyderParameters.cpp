// SNYDERPARAMETERS
//
// Measures Snyder's standard lag and peaking coefficient Cp on a unit hydrograph.
//
// Arguments, in order:
//   interval_minutes  in   int32      time interval of the unit hydrograph, minutes (dt = interval / 60 h)
//   basin_area        in   double     km²
//   unit_hydrograph   in   double[n]  ordinates in m³/s per mm, ordinate i (0-based) at i intervals; n >= 2
//   snyder_lag        out  double     standard lag, hours; undefined on failure
//   snyder_cp         out  double     peaking coefficient; undefined on failure
//   status_code       out  int32      0, or routine 12 with the message below
//   message           out  text       the message of a report; left as given when nothing is reported
//
// The peak position tpk (intervals from the start) is placed between the largest ordinate Up (the first of
// equal ones, index imax, 1-based) and its neighbours U- and U+ (an ordinate beyond the last counts as 0):
//   imax <= 2:  tpk = 1.5 - 0.5 (U2 - U3) / U2         (peak taken around ordinate 2, ordinate 1 as 0)
//   U- < U+:    tpk = (imax - 1) + 0.5 - 0.5 (Up - U+) / (Up - U-)
//   U- > U+:    tpk = (imax - 1) - 0.5 + 0.5 (Up - U-) / (Up - U+)
//   U- = U+:    tpk = imax - 1
// Cp = (tpk - 0.5) × Up / Qu with Qu = area / (3.6 dt). The lag of this unit hydrograph of duration dt,
// measured from the middle of the excess, is (tpk - 0.5) dt; Snyder's standard lag follows from it as
// (lag of duration dt - dt / 4) × 22/21, the factor taken as 1.048: lag = (tpk - 0.75) × dt × 1.048.
//
// Status:
//   message 11, severity 4 — n <= 1, an undefined ordinate, or a lag or Cp that is not a finite number (a
//     peak whose position cannot be formed, such as a peak in ordinate 1 followed by U2 = 0): lag and Cp
//     undefined. Text "Unit hydrograph contains undefined ordinates".
#include <cmath>

#include "unitgraph/unitgraph.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kUndefinedOrdinates = 11;

}  // namespace

void SNYDERPARAMETERS(std::int32_t interval_minutes, double basin_area,
                      std::span<const double> unit_hydrograph, double& snyder_lag, double& snyder_cp,
                      std::int32_t& status_code, Text message) noexcept {
  const std::size_t n = unit_hydrograph.size();
  // 1-based ordinate, 0 beyond the last one.
  const auto ordinate = [&](std::size_t i) { return i >= 1 && i <= n ? unit_hydrograph[i - 1] : 0.0; };
  const auto fail = [&] {
    set_undefined(snyder_lag, snyder_cp);
    report_status(routine::SnyderParameters, kUndefinedOrdinates,
                  "Unit hydrograph contains undefined ordinates", message, status_code);
  };

  if (n <= 1 || ordinate(1) == UNDEFINED) return fail();
  double peak = ordinate(1);
  std::size_t imax = 1;
  for (std::size_t i = 1; i <= n; ++i) {
    const double value = ordinate(i);
    if (value == UNDEFINED) return fail();
    if (value > peak) {
      peak = value;
      imax = i;
    }
  }

  double tpk = 0.0;
  if (imax <= 2) {
    const double u2 = ordinate(2);
    const double u3 = ordinate(3);
    tpk = 1.5 - 0.5 * (u2 - u3) / u2;
  } else {
    const double before = ordinate(imax - 1);
    const double after = ordinate(imax + 1);
    const double position = static_cast<double>(imax - 1);
    if (before < after) {
      tpk = position + 0.5 - 0.5 * (peak - after) / (peak - before);
    } else if (before > after) {
      tpk = position - 0.5 + 0.5 * (peak - before) / (peak - after);
    } else {
      tpk = position;
    }
  }

  const double dt = static_cast<double>(interval_minutes) / 60.0;
  const double qu = basin_area / (3.6 * dt);
  const double cp = (tpk - 0.5) * peak / qu;
  const double lag = (tpk - 0.75) * dt * 1.048;
  if (!std::isfinite(cp) || !std::isfinite(lag)) {
    fail();
    return;
  }
  snyder_cp = cp;
  snyder_lag = lag;
  ENCODEERRORCODE(routine::SnyderParameters, 0, SEVERITY_NONE, status_code);
}

}  // namespace quorvale
