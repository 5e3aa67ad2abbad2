#include "gof.hpp"

#include <algorithm>
#include <cmath>

namespace quorvale::gof {
namespace {

// A statistic that overflowed is no more a number than one that could not be formed.
std::optional<double> finite_or_empty(double v) {
  if (std::isfinite(v)) return v;
  return std::nullopt;
}

}  // namespace

Statistics goodness_of_fit(std::span<const double> simulated, std::span<const double> observed) noexcept {
  Statistics st;
  const std::size_t common = std::min(simulated.size(), observed.size());
  const std::size_t longer = std::max(simulated.size(), observed.size());

  // First pass: count, sums for the means, the ranges (to tell a constant series exactly, which a
  // variance computed in floating point cannot) and the peaks.
  std::size_t n = 0;
  double sum_s = 0.0, sum_o = 0.0;
  double min_s = 0.0, max_s = 0.0, min_o = 0.0, max_o = 0.0;
  std::size_t peak_s_at = 0, peak_o_at = 0;
  for (std::size_t i = 0; i < common; ++i) {
    const double s = simulated[i];
    const double o = observed[i];
    if (!has_value(s) || !has_value(o)) continue;
    if (n == 0) {
      min_s = max_s = s;
      min_o = max_o = o;
      peak_s_at = peak_o_at = i;
    } else {
      if (s > max_s) {
        max_s = s;
        peak_s_at = i;
      }
      if (o > max_o) {
        max_o = o;
        peak_o_at = i;
      }
      min_s = std::min(min_s, s);
      min_o = std::min(min_o, o);
    }
    sum_s += s;
    sum_o += o;
    ++n;
  }
  st.paired_count = n;
  st.skipped_count = longer - n;
  if (n == 0) return st;

  const double count = static_cast<double>(n);
  const double mean_s = sum_s / count;
  const double mean_o = sum_o / count;
  const bool constant_s = min_s == max_s;
  const bool constant_o = min_o == max_o;

  // Second pass: sums of deviations from the means (the two-pass form keeps the variances accurate for
  // flows far above zero).
  double sse = 0.0, sum_error = 0.0, ss_o = 0.0, ss_s = 0.0, cross = 0.0;
  for (std::size_t i = 0; i < common; ++i) {
    const double s = simulated[i];
    const double o = observed[i];
    if (!has_value(s) || !has_value(o)) continue;
    const double e = s - o;
    sse += e * e;
    sum_error += e;
    const double ds = constant_s ? 0.0 : s - mean_s;
    const double d_o = constant_o ? 0.0 : o - mean_o;
    ss_o += d_o * d_o;
    ss_s += ds * ds;
    cross += ds * d_o;
  }

  st.rmse = finite_or_empty(std::sqrt(sse / count));
  if (!constant_o && ss_o > 0.0) {
    st.nse = finite_or_empty(1.0 - sse / ss_o);
    // sd(s) / sd(o): the 1/n of both standard deviations cancels.
    st.kge_alpha = finite_or_empty(std::sqrt(ss_s) / std::sqrt(ss_o));
    if (!constant_s && ss_s > 0.0) {
      const double r = cross / (std::sqrt(ss_s) * std::sqrt(ss_o));
      // Rounding can carry a perfect correlation a hair past 1.
      if (std::isfinite(r)) st.kge_r = std::clamp(r, -1.0, 1.0);
    }
  }
  if (mean_o != 0.0) st.kge_beta = finite_or_empty(mean_s / mean_o);
  if (st.kge_r && st.kge_alpha && st.kge_beta) {
    const double dr = *st.kge_r - 1.0;
    const double da = *st.kge_alpha - 1.0;
    const double db = *st.kge_beta - 1.0;
    st.kge = finite_or_empty(1.0 - std::sqrt(dr * dr + da * da + db * db));
  }
  // gamma = (sd(s) / mean(s)) / (sd(o) / mean(o)); the 1/n of the standard deviations cancels.
  if (st.kge_alpha && mean_s != 0.0 && mean_o != 0.0) {
    st.kge_2012_gamma = finite_or_empty(*st.kge_alpha * mean_o / mean_s);
  }
  if (st.kge_r && st.kge_beta && st.kge_2012_gamma) {
    const double dr = *st.kge_r - 1.0;
    const double db = *st.kge_beta - 1.0;
    const double dg = *st.kge_2012_gamma - 1.0;
    st.kge_2012 = finite_or_empty(1.0 - std::sqrt(dr * dr + db * db + dg * dg));
  }
  if (sum_o != 0.0) st.percent_bias = finite_or_empty(100.0 * sum_error / sum_o);

  st.peak_simulated = max_s;
  st.peak_observed = max_o;
  st.peak_simulated_index = peak_s_at;
  st.peak_observed_index = peak_o_at;
  if (max_o != 0.0) st.peak_flow_error_percent = finite_or_empty(100.0 * (max_s - max_o) / max_o);
  st.peak_timing_error_intervals = static_cast<double>(peak_s_at) - static_cast<double>(peak_o_at);
  return st;
}

SquaredError sum_of_squared_errors(std::span<const double> simulated,
                                   std::span<const double> observed) noexcept {
  SquaredError result;
  const std::size_t common = std::min(simulated.size(), observed.size());
  for (std::size_t i = 0; i < common; ++i) {
    const double s = simulated[i];
    const double o = observed[i];
    if (!has_value(s) || !has_value(o)) continue;
    const double e = s - o;
    result.sum += e * e;
    ++result.paired_count;
  }
  return result;
}

std::array<NamedStatistic, kNamedStatisticCount> named_statistics(const Statistics& s) {
  return {{{"nse", s.nse},
           {"kge", s.kge},
           {"kge_r", s.kge_r},
           {"kge_alpha", s.kge_alpha},
           {"kge_beta", s.kge_beta},
           {"kge_2012", s.kge_2012},
           {"kge_2012_gamma", s.kge_2012_gamma},
           {"rmse", s.rmse},
           {"percent_bias", s.percent_bias},
           {"peak_flow_error_percent", s.peak_flow_error_percent},
           {"peak_timing_error_intervals", s.peak_timing_error_intervals}}};
}

}  // namespace quorvale::gof
