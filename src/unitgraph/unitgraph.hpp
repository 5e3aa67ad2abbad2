// Unit hydrographs: convolution of excess into direct runoff, the Clark, SCS and Snyder unit hydrographs,
// and the estimate of a unit hydrograph's length.
//
// Units throughout: time interval in whole minutes, times (Tc, R, lags) in hours, basin area in km²,
// unit-hydrograph ordinates in m³/s per mm of excess. Ordinate i (0-based here) stands at i intervals after
// the start of the excess interval. A complete unit hydrograph sums to Qu = area / (3.6 × interval in
// hours), the flow that carries 1 mm over the basin in one interval.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "frame/frame.hpp"

namespace quorvale {

// ---- Convolution ----------------------------------------------------------------------------------------

// Direct runoff from excess by discrete convolution, with carry-over between consecutive blocks that share
// one ordinate (argument block in ConvoluteUnitgraph.cpp). nu is the shortest of the three unit-hydrograph
// sized spans, nx the shorter of excess and runoff; with nu or nx of 0 nothing is read or written.
// carry_over_out may be the carry_over_in array itself; runoff must not overlap excess.
void CONVOLUTEUNITGRAPH(std::span<const double> unit_hydrograph, std::span<const double> carry_over_in,
                        std::span<double> carry_over_out, std::span<const double> excess,
                        std::span<double> runoff) noexcept;

// The same convolution computed one runoff ordinate at a time with the undefined-value test on every term:
// the reference form that the fast path must reproduce bit for bit. Exposed for tests and the benchmark.
void convolute_unit_graph_plain(std::span<const double> unit_hydrograph,
                                std::span<const double> carry_over_in, std::span<double> carry_over_out,
                                std::span<const double> excess, std::span<double> runoff) noexcept;

// ---- Clark ----------------------------------------------------------------------------------------------

// Cumulative area fraction at relative time t = time / Tc of the synthetic time-area curve (basin shape 1).
// Status codes of routine SynTimeAccumBasinArea.
void SYNTIMEACCUMBASINAREA(std::int32_t basin_shape, double relative_time, double& area_fraction,
                           std::int32_t& status_code, Text message) noexcept;

// Clark unit hydrograph (argument block in UnitgraphClark.cpp). time_area holds the caller's table (its
// size is the number of table points); unit_hydrograph.size() is the array size. Allocates nothing.
void UNITGRAPHCLARK(std::int32_t interval_minutes, double time_of_concentration, double storage_coefficient,
                    double basin_area, std::int32_t basin_shape, std::span<const double> time_area,
                    std::int32_t& ordinate_count, std::span<double> unit_hydrograph,
                    std::int32_t& status_code, Text message) noexcept;

// ---- SCS ------------------------------------------------------------------------------------------------

// SCS dimensionless unit hydrograph scaled to the subbasin lag (argument block in UnitgraphSCS.cpp).
void UNITGRAPHSCS(std::int32_t interval_minutes, double lag, double basin_area, std::int32_t& ordinate_count,
                  std::span<double> unit_hydrograph, std::int32_t& status_code, Text message) noexcept;

// ---- Snyder ---------------------------------------------------------------------------------------------

// Snyder lag (hours) and peaking coefficient Cp measured on a unit hydrograph of unit_hydrograph.size()
// ordinates. Status codes of routine SnyderParameters.
void SNYDERPARAMETERS(std::int32_t interval_minutes, double basin_area,
                      std::span<const double> unit_hydrograph, double& snyder_lag, double& snyder_cp,
                      std::int32_t& status_code, Text message) noexcept;

// Clark unit hydrograph fitted to Snyder's lag and Cp (argument block in UnitgraphSnyder.cpp). The fitted
// Tc and R are returned in time_of_concentration and storage_coefficient.
void UNITGRAPHSNYDER(std::int32_t interval_minutes, double snyder_lag, double snyder_cp, double basin_area,
                     std::int32_t basin_shape, std::span<const double> time_area,
                     std::int32_t& ordinate_count, std::span<double> unit_hydrograph,
                     double& time_of_concentration, double& storage_coefficient, std::int32_t& status_code,
                     Text message) noexcept;

// ---- Length ---------------------------------------------------------------------------------------------

// Number of ordinates to provide for a "CLARK", "SNYDER" or "SCS" unit hydrograph (argument block in
// UnitgraphSize.cpp).
void UNITGRAPHSIZE(std::int32_t interval_minutes, std::string_view unitgraph_type, double first_parameter,
                   double second_parameter, std::int32_t& ordinate_count, std::int32_t& status_code,
                   Text message) noexcept;

}  // namespace quorvale
