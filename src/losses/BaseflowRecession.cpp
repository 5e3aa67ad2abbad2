// BASEFLOWRECESSION
//
// Adds a recession baseflow to a direct-runoff hydrograph. The baseflow decays by the factor
// r = k^(-interval / 1440) per interval, k being the ratio of a recession flow to the flow one day later.
// Once the total flow falls below a threshold, the total itself follows the recession from the previous
// total, and the baseflow is taken back to what makes the total equal to that recession flow.
//
// Arguments, in order:
//   interval_minutes   in      int32      minutes between ordinates; not validated
//   recession_constant in      double     k, above 1 for a falling recession (1 keeps the baseflow
//                                         constant); not validated
//   baseflow_at_start  in      double     baseflow at ordinate 1 (flow unit of the runoff)
//   baseflow_at_end    out     double     baseflow at the last ordinate (the start value when n < 1)
//   threshold_ratio    in      double     above 0: the threshold is this ratio times the running peak of the
//                                         total flow; 0 or less (or not a number): the threshold flow is used
//   running_peak       in/out  double     peak of the total flow, carried between calls (ratio mode; it is
//                                         reset to 0 at every ordinate without direct runoff)
//   threshold_flow     in      double     fixed threshold (flow mode); also the threshold a crossed
//                                         recession returns to
//   direct_runoff      in      double[n]  direct-runoff hydrograph
//   baseflow           out     double[n]  baseflow at each ordinate
//   total_flow         out     double[n]  baseflow + direct runoff, or the recession flow
//
// No status: an undefined direct-runoff ordinate makes that ordinate and every later one of the call
// undefined in both outputs (the baseflow itself keeps decaying). Ordinate 1 is the start of the series: its
// total is the start baseflow plus the direct runoff, with no decay and no threshold test. To continue a
// hydrograph in a next call, start that call with this call's last ordinate again.
#include <cmath>

#include "losses/losses.hpp"

namespace quorvale {

void BASEFLOWRECESSION(std::int32_t interval_minutes, double recession_constant, double baseflow_at_start,
                       double& baseflow_at_end, double threshold_ratio, double& running_peak,
                       double threshold_flow, std::span<const double> direct_runoff,
                       std::span<double> baseflow, std::span<double> total_flow) noexcept {
  const double r = std::pow(recession_constant, -static_cast<double>(interval_minutes) / 1440.0);
  const bool ratio_mode = threshold_ratio > 0.0;
  double b = baseflow_at_start;
  double t = threshold_flow;
  double peak = running_peak;
  std::size_t n = direct_runoff.size();
  if (baseflow.size() < n) n = baseflow.size();
  if (total_flow.size() < n) n = total_flow.size();

  if (n > 0) {
    const double direct = direct_runoff[0];
    double q_previous = UNDEFINED;  // total of the ordinate before
    if (direct == UNDEFINED) {
      total_flow[0] = UNDEFINED;
      baseflow[0] = UNDEFINED;
    } else {
      const double q = b + direct;
      total_flow[0] = q;
      baseflow[0] = q - direct;
      q_previous = q;
    }

    for (std::size_t i = 1; i < n; ++i) {
      b = r * b;
      const double d = direct_runoff[i];
      if (d == UNDEFINED || q_previous == UNDEFINED) {
        total_flow[i] = UNDEFINED;
        baseflow[i] = UNDEFINED;
        q_previous = UNDEFINED;
        continue;
      }
      double q = b + d;

      if (ratio_mode) {
        // A new event starts its own peak.
        if (d <= 0.0) peak = 0.0;
        peak = q > peak ? q : peak;
        t = threshold_ratio * peak;
      } else if (q > threshold_flow) {
        t = threshold_flow;
      }

      if (q < t) {
        if (q_previous <= t) {
          t = r * q_previous;
        } else {
          // The total crosses the threshold within this interval, at the fraction f of it; the recession acts
          // over the rest of the interval.
          const double drop = q_previous - q;
          const double f = drop <= 0.0001 ? 1.0 : (q_previous - t) / drop;
          t = std::pow(r, 1.0 - f) * t;
        }
        if (q < t) {
          q = t;
          b = t - d;
        } else {
          t = threshold_flow;
        }
      }

      baseflow[i] = b;
      total_flow[i] = q;
      q_previous = q;
    }
  }

  baseflow_at_end = b;
  running_peak = peak;
}

}  // namespace quorvale
