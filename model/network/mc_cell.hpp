// Variable-parameter Muskingum-Cunge with one computational cell per reach and the run's interval as its
// time step. The equations, the iteration and its stopping rule, and why a large Courant number lowers X
// instead of sub-stepping, are in docs/network-routing.md ("muskingum-cunge-cell").
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "network.hpp"

namespace quorvale::model::network::cell {

// The reach as the cell router uses it: constants of its section, length and interval, set up once.
struct CellReach {
  double length = 0.0, slope = 0.0, n = 0.0, bottom_width = 0.0, side_slope = 0.0;
  double top_width = 0.0, floodplain_width = 0.0, floodplain_n = 0.0;  // compound channel (0: none)
  double dt = 0.0;                                                     // interval, seconds
  double bankfull_depth = 0.0;                                         // > 0 with a compound channel
  double bankfull_flow = 0.0;  // flow at the bankfull depth (infinity without a compound channel)
  // Rating-table path (trapezoid with a bottom, side slope within the table): C = kc G(q*), D = kd H(q*)
  // with q* = Q sq.
  bool table = false;
  double kc = 0.0, kd = 0.0, sq = 0.0;
  std::int32_t zrow = 0;
  double zweight = 0.0;
};

CellReach make_cell_reach(const ReachRecord& reach, std::int32_t interval_minutes);

// The Courant number C = c dt / L and cell Reynolds number D = Q / (T S c L) at a flow: from the rating
// table where the reach has one (relative error below 2e-4 of the exact values), else by Newton on
// Manning's formula.
void courant_reynolds(const CellReach& reach, double q, double& courant, double& reynolds);
// The same always by Newton on Manning's formula (depth to 1e-12 relative): the exact values.
void courant_reynolds_exact(const CellReach& reach, double q, double& courant, double& reynolds);

// Sums over a routed hydrograph, for the mass balance and the benchmark's figures.
struct CellTally {
  bool keep_storage = false;    // sum storage_change (a second evaluation of each step)
  double storage_change = 0.0;  // sum of K [X (I2 - I1) + (1 - X) (O2 - O1)] over the (sub-)steps, m3
  double clipped = 0.0;         // volume added where a negative outflow was raised to 0, m3
  std::size_t steps = 0, passes = 0;
  std::size_t lowered = 0;  // steps whose Courant number lowered X below Cunge's (C > 1 + D)
};

// A reach's state: the outflow at the ordinate where it stands (NaN: steady start at inflow[0] +
// lateral[0]), then the last step's C, 2X and 1 / (2 - 2X + C) (NaN C: none yet), from which the next
// step's first estimate is made.
constexpr std::size_t kStateValues = 4;

// Routes one reach: inflow and lateral (m3/s into the whole reach) at the interval, outflow out; outflow[0]
// is the state's outflow. On return the state stands at the last ordinate.
void route_cell(const CellReach& reach, std::span<const double> inflow, std::span<const double> lateral,
                std::span<double> outflow, std::span<double, kStateValues> state, CellTally* tally = nullptr);

}  // namespace quorvale::model::network::cell
