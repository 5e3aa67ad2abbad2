// UNITGRAPHSNYDER
//
// A unit hydrograph that honours Snyder's lag and peaking coefficient: the Clark parameters Tc and R are
// fitted, by plain ratio scaling of both at once, until the Clark unit hydrograph shows Snyder's lag and Cp
// within one per cent.
//
// Arguments, in order:
//   interval_minutes       in   int32      time interval, minutes (dt = interval / 60 hours)
//   snyder_lag             in   double     Snyder's standard lag tp, hours
//   snyder_cp              in   double     Snyder's peaking coefficient; > 0
//   basin_area             in   double     km²
//   basin_shape            in   int32      passed to UNITGRAPHCLARK: 1 synthetic time-area curve, <= 0 table
//   time_area              in   double[n]  passed to UNITGRAPHCLARK (n = number of table points)
//   ordinate_count         out  int32      ordinates produced
//   unit_hydrograph        out  double[s]  s = array size; the Clark unit hydrograph of the last pass, m³/s
//                                          per mm
//   time_of_concentration  out  double     fitted Clark Tc, hours (the working value of the fit; not written
//                                          when Cp is rejected)
//   storage_coefficient    out  double     fitted Clark R, hours (likewise)
//   status_code            out  int32      0, or routine 9 with the message below
//   message                out  text       the message of a report; the Clark passes may write their
//                                          warnings into it even when the fit ends with nothing to report
//
// Fit: start from Tc = R = tp; each pass builds the Clark unit hydrograph, measures its lag tpe and Cpe with
// SNYDERPARAMETERS, and, when a = Cp / Cpe lies outside 0.99..1.01, sets R = R / a (at least dt / 2); when
// b = tp / tpe lies outside 0.99..1.01, sets Tc = Tc × b (at least dt). A pass that changes neither ends the
// fit. At most 30 passes; after the last, Tc and R hold one more adjustment than the unit hydrograph.
//
// Status:
//   message 14, severity 4 — Cp <= 0 or not a number: one undefined ordinate, Tc and R not written. Text
//     "Snyder Cp is less than or equal to zero: <Cp>".
//   Clark's message, severity 4 (11, 12 or 13)  the fit stops at once with the Clark outputs and text.
//   Clark's message, severity 2 (1, 2 or 9)  converged; the warning of the last Clark pass.
//   message 6, severity 2 — no agreement after 30 passes: the last unit hydrograph. Text "Clark unit
//     hydrograph does not converge to Snyder parameters", a line feed, then "     Estimated Snyder Lag =
//     <tpe>, Cp = <Cpe>".
// An invalid basin shape above 1 ends the fit with the time-area curve's message 12, here under routine 9.
#include "unitgraph/unitgraph.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kNotConverged = 6;
constexpr std::int32_t kInvalidCp = 14;
constexpr int kMaximumPasses = 30;

bool outside_one_percent(double ratio) noexcept {
  return ratio < 0.99 || ratio > 1.01;
}

}  // namespace

void UNITGRAPHSNYDER(std::int32_t interval_minutes, double snyder_lag, double snyder_cp, double basin_area,
                     std::int32_t basin_shape, std::span<const double> time_area,
                     std::int32_t& ordinate_count, std::span<double> unit_hydrograph,
                     double& time_of_concentration, double& storage_coefficient, std::int32_t& status_code,
                     Text message) noexcept {
  // Negated so that a NaN is rejected as well.
  if (!(snyder_cp > 0.0)) {
    message = "Snyder Cp is less than or equal to zero:";
    APPENDDOUBLETOSTRING(message, snyder_cp, " ", message);
    if (!unit_hydrograph.empty()) {
      unit_hydrograph[0] = UNDEFINED;
      ordinate_count = 1;
    } else {
      ordinate_count = 0;
    }
    ENCODEERRORCODE(routine::UnitgraphSnyder, kInvalidCp, SEVERITY_ERROR, status_code);
    return;
  }

  const double dt = static_cast<double>(interval_minutes) / 60.0;
  time_of_concentration = snyder_lag;
  storage_coefficient = snyder_lag;
  double estimated_lag = 0.0;
  double estimated_cp = 0.0;

  for (int pass = 1; pass <= kMaximumPasses; ++pass) {
    bool converged = true;
    std::int32_t clark_status = 0;
    UNITGRAPHCLARK(interval_minutes, time_of_concentration, storage_coefficient, basin_area, basin_shape,
                   time_area, ordinate_count, unit_hydrograph, clark_status, message);
    std::int32_t clark_message = 0;
    std::int32_t clark_severity = 0;
    DECODEERRORCODE(clark_status, Text(), clark_message, clark_severity);
    if (clark_severity >= SEVERITY_ERROR) {
      ENCODEERRORCODE(routine::UnitgraphSnyder, clark_message, clark_severity, status_code);
      return;
    }

    // Its status is not needed: a failed measurement gives undefined values, which fail both ratio tests.
    std::int32_t measure_status = 0;
    const std::size_t produced = ordinate_count > 0 ? static_cast<std::size_t>(ordinate_count) : 0;
    SNYDERPARAMETERS(interval_minutes, basin_area, unit_hydrograph.first(produced), estimated_lag,
                     estimated_cp, measure_status, Text());

    const double a = snyder_cp / estimated_cp;
    if (outside_one_percent(a)) {
      storage_coefficient = storage_coefficient / a;
      if (storage_coefficient < 0.5 * dt) storage_coefficient = 0.5 * dt;
      converged = false;
    }
    const double b = snyder_lag / estimated_lag;
    if (outside_one_percent(b)) {
      time_of_concentration = time_of_concentration * b;
      if (time_of_concentration < dt) time_of_concentration = dt;
      converged = false;
    }
    if (converged) {
      ENCODEERRORCODE(routine::UnitgraphSnyder, clark_message, clark_severity, status_code);
      return;
    }
  }

  message = "Clark unit hydrograph does not converge to Snyder parameters";
  APPENDLINETOSTRING(message, "     Estimated Snyder Lag = ", message);
  APPENDDOUBLETOSTRING(message, estimated_lag, ", Cp = ", message);
  APPENDDOUBLETOSTRING(message, estimated_cp, " ", message);
  ENCODEERRORCODE(routine::UnitgraphSnyder, kNotConverged, SEVERITY_WARNING, status_code);
}

}  // namespace quorvale
