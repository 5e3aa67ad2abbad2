// Fit of the Muskingum K and x (and optionally the number of sub-reaches) to an observed hydrograph.
//
// The search is deterministic and bounded: a coarse grid over the admissible region followed by a
// Nelder-Mead refinement, each trial one routing of the whole series by the core's ROUTEMUSKINGUM, so the
// same input gives the same answer on every run and every machine, in at most max_routings routings per
// number of sub-reaches tried.
//
// Admissible region. With dt the interval in hours and K' = K / N for N sub-reaches, the routine warns
// of instability when 2 K' (1 - x) < dt (C1 > 1) or 2 K' x > dt (C2 < 0). Unless unstable parameters are
// allowed, the search keeps to
//     N dt / (2 (1 - x))  <=  K  <=  N dt / (2 x),   0 <= x <= 0.5,
// and a trial that the routine still reports unstable is rejected. K is further bounded above by
// k_max_hours (default: the length of the record). The region is searched in log K, where the errors of
// a routing change more evenly than in K.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gof/gof.hpp"

namespace quorvale::calibrate {

enum class Objective {
  sse,  // minimise the sum of squared errors over the paired ordinates
  kge,  // maximise the Kling-Gupta efficiency (2009)
};

// Called after every routing with the routings done so far and the most the whole fit may take; return
// false to cancel. Called on the thread that runs the fit.
using Progress = std::function<bool(int routings_done, int routings_budget)>;

struct MuskingumFitOptions {
  std::int32_t interval_minutes = 0;  // minutes between ordinates; > 0
  std::int32_t reaches = 1;           // number of sub-reaches fitted for; >= 1
  // When > 0, every number of sub-reaches from 1 to max_reaches is fitted and the best kept (fewer
  // sub-reaches win a tie); `reaches` is then ignored.
  std::int32_t max_reaches = 0;
  Objective objective = Objective::sse;
  // Let the search enter parameters that the routine reports unstable; the result says whether the
  // fitted ones are (`unstable`, `warning`). K then ranges from k_min_hours (default N dt / 20) up.
  bool allow_unstable = false;
  std::optional<double> k_min_hours;  // lower bound of K, hours; default as above
  std::optional<double> k_max_hours;  // upper bound of K, hours; default the record length (n - 1) dt
  // Outflow of every sub-reach at the first ordinate; default the first inflow (steady start).
  std::optional<double> initial_outflow;
  int max_routings = 300;  // per number of sub-reaches; at least 20
  Progress progress;       // may be empty
};

// An edge of the search region where a fit ended. A fit on an edge is the best the search was allowed
// to reach, not necessarily the best the data support.
enum class Bound {
  stability_k,     // K at its smallest stable value for x: 2 K/N (1 - x) = dt (C1 = 1)
  stability_x,     // x (or K) at the stability limit: 2 K/N x = dt (C2 = 0)
  x_min,           // x = 0
  x_max,           // x = 0.5
  k_min,           // K at its lower bound (k_min_hours, or its default)
  k_max,           // K at its upper bound (k_max_hours, or the record length)
  routing_budget,  // the routings allowed (max_routings) ran out before the search settled
};

// The name of a bound as the command line's JSON and the Python package spell it.
std::string_view bound_name(Bound bound);

enum class FitStatus {
  ok,
  invalid_input,  // message says which input and what to change; nothing was routed
  cancelled,      // the progress callback asked to stop; the best parameters so far are in the result
};

struct MuskingumFit {
  FitStatus status = FitStatus::invalid_input;
  std::string message;  // empty when status is ok

  double k_hours = 0.0;
  double x = 0.0;
  std::int32_t reaches = 0;
  // The objective at the fit: the sum of squared errors, or the KGE.
  double objective_value = 0.0;
  // The routine's instability warning for the fitted parameters (only when allow_unstable).
  bool unstable = false;
  std::string warning;

  gof::Statistics statistics;  // of `routed` against the observed flow
  std::vector<double> routed;  // the inflow routed with the fitted parameters
  int routings = 0;            // routings of the series the fit used, all numbers of sub-reaches together
  // The edges of the search the fitted parameters lie on (within a ten-thousandth of the search range),
  // in the order of Bound; empty when the fit ended inside the region.
  std::vector<Bound> at_bound;
  // The bounds of K at the fitted x that the search kept to, hours, for a caller that explains at_bound.
  double k_lower_hours = 0.0;
  double k_upper_hours = 0.0;
};

// Who reads bound_explanation: the command line's options, the Python keywords, or a form that has
// no way to allow unstable parameters.
enum class Audience { command_line, python, form };

// at_bound in words, one sentence per bound, with what to change in the reader's terms (empty when
// at_bound is).
std::string bound_explanation(const MuskingumFit& fit, const MuskingumFitOptions& options, Audience audience);

// Fits K and x so that the inflow routed by ROUTEMUSKINGUM matches `observed`, ordinate by ordinate
// (both at options.interval_minutes, the same length; ordinates where either has no value are left out
// of the objective). Never throws for bad input: that is status invalid_input with a message.
MuskingumFit fit_muskingum(std::span<const double> inflow, std::span<const double> observed,
                           const MuskingumFitOptions& options);

// One routing with the parameters given (initial outflows as in the fit), for a caller that shows a fit
// or a hand-typed set of parameters; empty on invalid parameters, with the routine's message in
// `message`. `unstable` receives whether the routine warned.
std::optional<std::vector<double>> route_muskingum(std::span<const double> inflow,
                                                   std::int32_t interval_minutes, double k_hours, double x,
                                                   std::int32_t reaches,
                                                   std::optional<double> initial_outflow,
                                                   std::string* message, bool* unstable);

}  // namespace quorvale::calibrate
