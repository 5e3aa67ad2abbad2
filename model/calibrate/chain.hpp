// Fit of a chain of reaches with a gauge between each: the upstream gauge's inflow, an observed series at
// the downstream end of every reach, tributary gauges joining at the upstream end of a reach, and the
// ungauged local inflow of each reach estimated from volumes or drainage areas.
//
// Reach by reach. Reach r (0-based) is fitted alone, on its own gauged inflow: the upstream gauge's series
// for r = 0, else the observed flow at the gauge above (gaps filled by linear interpolation in time, the
// ends held at the nearest value), plus the tributaries that join at its upstream end, the sum scaled by
// (1 + f_r) for the ungauged local inflow. So an error of one reach's fit does not carry into the next.
// The local inflow is lumped at the reach's upstream end and shaped like the gauged inflow:
//     with drainage areas: f_r = (A_(r+1) - A_r - sum A_trib) / (A_r + sum A_trib), the ungauged area over
//                          the gauged area above it (A_r the area at gauge r, gauge 0 the upstream one);
//     without:             f_r = (sum o - sum I) / sum I over the ordinates where the downstream gauge
//                          has a value (o observed below, I the gauged inflow): the difference of volumes.
// A negative f_r (a losing reach) is kept, down to -1 (no inflow).
//
// Afterwards the whole chain is routed from the top with the fitted parameters (each reach's inflow the
// routed outflow of the reach above, plus its tributaries, times 1 + f_r), and compared with every
// gauge: how the fitted chain does when only the top and the tributaries are known.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calibrate/calibrate.hpp"
#include "gof/gof.hpp"

namespace quorvale::calibrate {

struct ChainTributary {
  std::size_t reach = 0;  // joins at the upstream end of this reach (0-based)
  std::span<const double> flow;
  std::optional<double> area;  // drainage area at its gauge; needed when the chain's areas are given
};

struct ChainInput {
  std::span<const double> inflow;                 // at the upstream gauge, every ordinate a value
  std::vector<std::span<const double>> observed;  // at the downstream end of each reach
  std::vector<std::int32_t> reaches;              // sub-reaches of each reach
  std::vector<ChainTributary> tributaries;
  // Empty, or the drainage areas at the upstream gauge and at each downstream gauge (one more than the
  // reaches), in any one unit.
  std::vector<double> areas;
};

struct ChainReachFit {
  MuskingumFit fit;                  // K, x, statistics against the gauge below, at_bound
  double local_factor = 0.0;         // f_r
  bool local_from_areas = false;     // f_r from the areas, else from the volumes
  std::vector<double> inflow;        // the inflow the reach was fitted on, local inflow included
  std::vector<double> chain_routed;  // the reach's outflow when the whole chain is routed from the top
  gof::Statistics chain_statistics;  // of chain_routed against the gauge below
};

struct ChainFit {
  FitStatus status = FitStatus::invalid_input;
  std::string message;
  std::vector<ChainReachFit> reaches;
  int routings = 0;
};

// options gives the interval, the objective, allow_unstable, the bounds of K, max_routings and the
// initial outflow for every reach; its reaches and max_reaches are not used (input.reaches are).
ChainFit fit_muskingum_chain(const ChainInput& input, const MuskingumFitOptions& options);

}  // namespace quorvale::calibrate
