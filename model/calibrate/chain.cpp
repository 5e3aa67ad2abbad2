/*
 * Checks the shape of the whole input before any fitting, then goes down the chain twice. The
 * first pass builds each reach's inflow from the gauge above, derives its local factor and fits
 * it; the second carries one series from the top through all the fitted reaches, so it can start
 * only when every fit is done. A failure in either pass returns at once with a status and a
 * message but no reaches, dropping the fits made so far.
 */
#include "calibrate/chain.hpp"

#include <algorithm>
#include <cmath>

namespace quorvale::calibrate {
namespace {

ChainFit refuse(std::string message) {
  ChainFit f;
  f.status = FitStatus::invalid_input;
  f.message = std::move(message);
  return f;
}

// The series with its gaps filled by linear interpolation between the values around them, the ends held
// at the nearest value; empty when it has no value at all.
std::vector<double> filled(std::span<const double> q) {
  std::vector<double> out(q.begin(), q.end());
  // q.size() stands for "none yet", as no index can equal it. If it is still there after the loop,
  // the series has no value, which covers an empty q as well.
  std::size_t previous = q.size();  // index of the last value seen
  for (std::size_t i = 0; i < q.size(); ++i) {
    if (!gof::has_value(q[i])) continue;
    if (previous == q.size()) {
      for (std::size_t j = 0; j < i; ++j) out[j] = q[i];
    } else {
      for (std::size_t j = previous + 1; j < i; ++j) {
        // For 2, gap, gap, 8 the weights are 1/3 and 2/3, which fill in 4 and 6.
        const double w = static_cast<double>(j - previous) / static_cast<double>(i - previous);
        out[j] = q[previous] + w * (q[i] - q[previous]);
      }
    }
    previous = i;
  }
  if (previous == q.size()) return {};
  for (std::size_t j = previous + 1; j < q.size(); ++j) out[j] = q[previous];
  return out;
}

// Reaches count from 0 in the code and from 1 in messages.
std::string name_of(std::size_t r) {
  return "reach " + std::to_string(r + 1);
}

}  // namespace

ChainFit fit_muskingum_chain(const ChainInput& input, const MuskingumFitOptions& options) {
  const std::size_t m = input.observed.size();
  const std::size_t n = input.inflow.size();
  if (m == 0) return refuse("A chain needs an observed series at the downstream end of at least one reach.");
  if (input.reaches.size() != m) {
    return refuse("The chain has " + std::to_string(m) + " reaches (observed series) but " +
                  std::to_string(input.reaches.size()) + " sub-reach counts; give one count per reach.");
  }
  for (std::size_t r = 0; r < m; ++r) {
    if (input.observed[r].size() != n) {
      return refuse("The observed series of " + name_of(r) + " has " +
                    std::to_string(input.observed[r].size()) + " ordinates and the inflow " +
                    std::to_string(n) + "; give every series at the same times.");
    }
  }
  if (!input.areas.empty() && input.areas.size() != m + 1) {
    return refuse("Give " + std::to_string(m + 1) +
                  " drainage areas (the upstream gauge and each downstream gauge), or none; " +
                  std::to_string(input.areas.size()) + " were given.");
  }
  for (double a : input.areas) {
    // The negated test also refuses NaN, for which a > 0.0 is false. Positive areas keep the
    // divisor of the local factor above zero.
    if (!(a > 0.0 && std::isfinite(a))) return refuse("Every drainage area must be a positive number.");
  }
  for (const ChainTributary& t : input.tributaries) {
    if (t.reach >= m) {
      return refuse("A tributary joins reach " + std::to_string(t.reach + 1) + ", but the chain has " +
                    std::to_string(m) + " reaches.");
    }
    if (t.flow.size() != n) {
      return refuse("A tributary of " + name_of(t.reach) + " has " + std::to_string(t.flow.size()) +
                    " ordinates and the inflow " + std::to_string(n) + ".");
    }
    for (std::size_t i = 0; i < n; ++i) {
      // Tributaries do not go through filled(), so a gap would pass straight into the summed
      // inflow.
      if (!gof::has_value(t.flow[i])) {
        return refuse("The tributary of " + name_of(t.reach) + " has no value at ordinate " +
                      std::to_string(i + 1) + "; a tributary needs a value at every time.");
      }
    }
    if (!input.areas.empty() && !(t.area && *t.area > 0.0)) {
      return refuse("With drainage areas, every tributary needs its area too (the one of " +
                    name_of(t.reach) + " has none).");
    }
  }

  ChainFit result;
  result.status = FitStatus::ok;
  for (std::size_t r = 0; r < m; ++r) {
    ChainReachFit reach;
    std::vector<double> upstream;
    if (r == 0) {
      upstream.assign(input.inflow.begin(), input.inflow.end());
    } else {
      upstream = filled(input.observed[r - 1]);
      if (upstream.empty()) return refuse("The gauge above " + name_of(r) + " has no observed value.");
    }
    double tributary_area = 0.0;
    for (const ChainTributary& t : input.tributaries) {
      if (t.reach != r) continue;
      for (std::size_t i = 0; i < n; ++i) upstream[i] += t.flow[i];
      tributary_area += t.area.value_or(0.0);
    }
    if (!input.areas.empty()) {
      // With areas of 100 above and 160 below and a tributary of 20, this is 40 / 120, so the
      // inflow is scaled by 4/3.
      reach.local_factor =
          (input.areas[r + 1] - input.areas[r] - tributary_area) / (input.areas[r] + tributary_area);
      reach.local_from_areas = true;
    } else {
      double observed_volume = 0.0, inflow_volume = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        // Skipped in both sums, so that the two volumes cover the same ordinates. Volumes of 1100
        // observed and 1000 inflow give a factor of 0.1.
        if (!gof::has_value(input.observed[r][i])) continue;
        observed_volume += input.observed[r][i];
        inflow_volume += upstream[i];
      }
      reach.local_factor = inflow_volume != 0.0 ? (observed_volume - inflow_volume) / inflow_volume : 0.0;
    }
    // Below -1 the scale 1 + f would reverse the sign of the flow. The area formula equals the
    // area below over the gauged area, less 1, and stays above -1, so this limit acts on factors
    // from volumes.
    reach.local_factor = std::max(reach.local_factor, -1.0);
    reach.inflow = upstream;
    for (double& q : reach.inflow) q *= 1.0 + reach.local_factor;

    MuskingumFitOptions o = options;
    o.reaches = input.reaches[r];
    o.max_reaches = 0;
    // The target is the observed series as given, gaps included; its filled form serves only as
    // the inflow of the next reach.
    reach.fit = fit_muskingum(reach.inflow, input.observed[r], o);
    result.routings += reach.fit.routings;
    if (reach.fit.status != FitStatus::ok) {
      ChainFit failed = refuse(name_of(r) + ": " + reach.fit.message);
      // refuse() sets invalid_input, so the fit's own status, such as cancelled, is put back.
      failed.status = reach.fit.status;
      return failed;
    }
    result.reaches.push_back(std::move(reach));
  }

  // The whole chain from the top with the fitted parameters.
  std::vector<double> q(input.inflow.begin(), input.inflow.end());
  // q enters each turn as the outflow of the reach above. Tributaries must be added before the
  // scaling, as in the first pass, because the local factor is relative to their sum with the main
  // flow.
  for (std::size_t r = 0; r < m; ++r) {
    ChainReachFit& reach = result.reaches[r];
    for (const ChainTributary& t : input.tributaries) {
      if (t.reach != r) continue;
      for (std::size_t i = 0; i < n; ++i) q[i] += t.flow[i];
    }
    for (double& v : q) v *= 1.0 + reach.local_factor;
    std::string message;
    bool unstable = false;
    auto routed = route_muskingum(q, options.interval_minutes, reach.fit.k_hours, reach.fit.x,
                                  reach.fit.reaches, options.initial_outflow, &message, &unstable);
    ++result.routings;
    if (!routed) return refuse(name_of(r) + ": routing the chain failed: " + message);
    reach.chain_routed = std::move(*routed);
    reach.chain_statistics = gof::goodness_of_fit(reach.chain_routed, input.observed[r]);
    // Copied, not moved: chain_routed stays in the result while q is changed for the next reach.
    q = reach.chain_routed;
  }
  return result;
}

}  // namespace quorvale::calibrate
