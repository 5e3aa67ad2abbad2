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
};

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
