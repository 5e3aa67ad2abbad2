// Goodness of fit of a simulated hydrograph to an observed one: the standard measures hydrologists judge a
// model run by. One module used by the routing form, the command line, the event model's summary and the
// Python package, so that every place reports the same numbers under the same names. The definitions,
// with their references, are in docs/goodness-of-fit.md.
//
// Every statistic is taken over the paired ordinates only: ordinate i counts when both simulated[i] and
// observed[i] hold a value. The undefined value (-1.0E38), NaN and the infinities hold none. A statistic
// that cannot be formed (no paired ordinate, a constant observed series, a zero mean or peak) is an empty
// optional, never a NaN or an infinity that a caller could mistake for a number.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "frame/frame.hpp"

namespace quorvale::gof {

// The undefined value is the core library's own (frame/frame.hpp), compared by exact equality.
inline constexpr double kUndefined = quorvale::UNDEFINED;

// True when v holds a value: finite and not the undefined value.
inline bool has_value(double v) noexcept {
  return v != kUndefined && std::isfinite(v);
}

struct Statistics {
  // Ordinates where both series hold a value; every statistic below is over these alone.
  std::size_t paired_count = 0;
  // Ordinates of the longer series that were not paired (no value in either series, or beyond the
  // shorter series' end).
  std::size_t skipped_count = 0;

  // Nash-Sutcliffe efficiency: 1 - sum (s - o)^2 / sum (o - mean o)^2. 1 is a perfect fit, 0 no better
  // than the observed mean. Undefined with fewer than two paired ordinates or a constant observed series.
  std::optional<double> nse;

  // Kling-Gupta efficiency, 2009 form: 1 - sqrt((r - 1)^2 + (alpha - 1)^2 + (beta - 1)^2).
  std::optional<double> kge;
  // Its components: Pearson's linear correlation r (undefined when either series is constant), the
  // variability ratio alpha = sd(s) / sd(o) (undefined when the observed series is constant), the bias
  // ratio beta = mean(s) / mean(o) (undefined when the observed mean is 0).
  std::optional<double> kge_r;
  std::optional<double> kge_alpha;
  std::optional<double> kge_beta;

  // Kling-Gupta efficiency, 2012 form (KGE', Kling, Fuchs and Paulin 2012): the variability ratio taken
  // as the ratio of the coefficients of variation, gamma = (sd(s) / mean(s)) / (sd(o) / mean(o)), so that
  // it does not repeat the bias: 1 - sqrt((r - 1)^2 + (beta - 1)^2 + (gamma - 1)^2). Not the same number
  // as kge; reported beside it under its own name. gamma is undefined when either mean is 0 or the
  // observed series is constant.
  std::optional<double> kge_2012;
  std::optional<double> kge_2012_gamma;

  // Root-mean-square error, in the flow unit of the series: sqrt(sum (s - o)^2 / n).
  std::optional<double> rmse;

  // Percent bias: 100 * sum (s - o) / sum o. With both series at one interval this is the error of the
  // simulated volume in percent of the observed volume; positive when the simulation holds too much water.
  // Undefined when the observed values sum to 0.
  std::optional<double> percent_bias;

  // The largest paired values (the first of equal largest values) and where they stand, as 0-based
  // indices into the series.
  std::optional<double> peak_simulated;
  std::optional<double> peak_observed;
  std::optional<std::size_t> peak_simulated_index;
  std::optional<std::size_t> peak_observed_index;

  // Peak-flow error: 100 * (peak s - peak o) / peak o, percent; undefined when the observed peak is 0.
  std::optional<double> peak_flow_error_percent;
  // Peak-timing error: index of the simulated peak minus index of the observed peak, in ordinate
  // intervals; positive when the simulated peak comes late. Multiply by the interval for a time.
  std::optional<double> peak_timing_error_intervals;
};

// The statistics of simulated against observed, ordinate by ordinate. The series may differ in length:
// ordinates beyond the shorter one are unpaired.
Statistics goodness_of_fit(std::span<const double> simulated, std::span<const double> observed) noexcept;

// Only the objectives a fit needs, without the peaks: the sum of squared errors over the paired ordinates
// (0 when none are paired) and their count. Kept separate because a calibration evaluates it hundreds of
// times.
struct SquaredError {
  double sum = 0.0;
  std::size_t paired_count = 0;
};
SquaredError sum_of_squared_errors(std::span<const double> simulated,
                                   std::span<const double> observed) noexcept;

// The names of the statistics as the command line's JSON, the run table and the Python package spell
// them, in the order they are reported.
struct NamedStatistic {
  std::string_view name;
  std::optional<double> value;
};
inline constexpr std::size_t kNamedStatisticCount = 11;
std::array<NamedStatistic, kNamedStatisticCount> named_statistics(const Statistics& s);

}  // namespace quorvale::gof
