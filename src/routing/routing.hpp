// Hydrologic routing: Muskingum, modified Puls and Muskingum-Cunge.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "frame/frame.hpp"

namespace quorvale {

// ---- Muskingum ----------------------------------------------------------------------------------------

// Muskingum routing through sub_reach_count equal sub-reaches (argument block in RouteMuskingum.cpp).
// inflow and outflow may be the same storage; both have ordinate_count elements (empty when it is below 1).
void ROUTEMUSKINGUM(std::int32_t interval_minutes, double k_hours, double x, std::int32_t sub_reach_count,
                    std::span<const double> initial_outflows, std::span<double> final_outflows,
                    std::span<const double> inflow, std::span<double> outflow, std::int32_t& status_code,
                    Text message) noexcept;

// The Muskingum recurrence itself, after validation: routes `inflow` through every sub-reach with the
// given coefficients (c1, c2 as in RouteMuskingum.cpp). Exposed for the benchmark and for tests that check
// the fast path against the plain sub-reach-after-sub-reach loop.
void route_muskingum_sub_reaches(double c1, double c2, std::span<const double> initial_outflows,
                                 std::span<double> final_outflows, const double* inflow, double* outflow,
                                 std::size_t ordinate_count) noexcept;

// The same recurrence, one sub-reach after another over the whole hydrograph (the reference form).
void route_muskingum_sub_reaches_plain(double c1, double c2, std::span<const double> initial_outflows,
                                       std::span<double> final_outflows, const double* inflow,
                                       double* outflow, std::size_t ordinate_count) noexcept;

// ---- Modified Puls and Muskingum-Cunge ------------------------------------------------------------------
// (argument blocks in RoutePuls*.cpp and RouteMuskingumCunge*.cpp)

// Storage-outflow table: rows from the lowest level upward, storage in flow unit x seconds. The number of
// rows NT is the shorter of the table's spans; the number of sub-reaches NS that of initial_outflows and
// final_outflows; the number of periods NP that of inflow and outflow (which may be the same storage).

// Modified Puls routing of a channel reach split into NS equal sub-reaches, each holding 1 / NS of the
// table's storage.
void ROUTEPULSCHANNEL(std::int32_t interval_minutes, std::span<const double> table_storage,
                      std::span<const double> table_outflow, std::span<const double> initial_outflows,
                      std::span<double> final_outflows, std::span<const double> inflow,
                      std::span<double> outflow, std::int32_t& status_code, Text message) noexcept;

// The same with a seepage loss of loss_rate per unit of wetted plan area out of each sub-reach whose water
// surface stands above loss_elevation. Initial outflows and the outflow hydrograph are net of the loss; the
// final outflows are table outflows, before the loss.
void ROUTEPULSCHANNELWITHLOSS(std::int32_t interval_minutes, std::span<const double> table_storage,
                              std::span<const double> table_outflow, std::span<const double> table_elevation,
                              double loss_elevation, double loss_rate,
                              std::span<const double> initial_outflows, std::span<double> final_outflows,
                              std::span<const double> inflow, std::span<double> outflow,
                              std::int32_t& status_code, Text message) noexcept;

// Modified Puls routing of a reservoir from an initial storage, with the storage hydrograph. NP is the
// shortest of inflow, outflow and storage.
void ROUTEPULSRESERVOIR(std::int32_t interval_minutes, std::span<const double> table_storage,
                        std::span<const double> table_outflow, double initial_storage,
                        std::span<const double> inflow, std::span<double> outflow, std::span<double> storage,
                        std::int32_t& status_code, Text message) noexcept;

// Variable-parameter Muskingum-Cunge routing of an inflow hydrograph and a lateral inflow per unit length
// (NP ordinates each, at interval_minutes) through a reach of an eight-point section. The flow profile has
// ND points equally spaced from the upstream end (ND = the shorter of start_profile and end_profile);
// profile_as_grid uses them as the routing grid. NP is the shortest of inflow, lateral_inflow and outflow.
// Also returned: the routing interval (seconds) and distance step chosen, the peak routed outflow and its
// time (minutes after the first ordinate), the largest celerity met, the storage in the reach at the start
// and the end (length^3), and the inflow and outflow volumes (flow x seconds).
void ROUTEMUSKINGUMCUNGE8POINT(std::int32_t interval_minutes, double reach_length, double slope,
                               std::span<const double, 8> stations, std::span<const double, 8> elevations,
                               std::span<const double, 3> mannings_n, bool profile_as_grid,
                               std::span<const double> start_profile, std::span<double> end_profile,
                               std::span<const double> inflow, std::span<const double> lateral_inflow,
                               std::span<double> outflow, double& routing_interval, double& distance_step,
                               double& peak_outflow, double& peak_time, double& largest_celerity,
                               double& start_storage, double& end_storage, double& inflow_volume,
                               double& outflow_volume, std::int32_t& status_code, Text message) noexcept;

// The same through a circular conduit (a shape code whose first four characters are "CIRC"; width is the
// diameter) or a trapezoid (any other code; width is the bottom width, side_slope z).
void ROUTEMUSKINGUMCUNGEPRISM(std::int32_t interval_minutes, double reach_length, double slope,
                              double mannings_n, std::string_view shape_code, double width, double side_slope,
                              bool profile_as_grid, std::span<const double> start_profile,
                              std::span<double> end_profile, std::span<const double> inflow,
                              std::span<const double> lateral_inflow, std::span<double> outflow,
                              double& routing_interval, double& distance_step, double& peak_outflow,
                              double& peak_time, double& largest_celerity, double& start_storage,
                              double& end_storage, double& inflow_volume, double& outflow_volume,
                              std::int32_t& status_code, Text message) noexcept;

namespace detail {

// A section's depth computation at a flow for the shared Muskingum-Cunge core: depth, area, top width and
// celerity, reporting into the status code and message given.
struct MuskingumCungeSection {
  void (*depth_at)(const void* section, double flow, double first_depth_estimate, double& depth, double& area,
                   double& top_width, double& celerity, std::int32_t& status_code, Text message) noexcept;
  const void* section;
  std::int32_t routine_number;    // packed into the status code
  double first_profile_estimate;  // first depth estimate at the first start-profile point
  double initial_node_depth;      // starting depth estimate of every node
};

// The Muskingum-Cunge algorithm common to both section kinds.
void route_muskingum_cunge(const MuskingumCungeSection& section, std::int32_t interval_minutes,
                           double reach_length, double slope, bool profile_as_grid,
                           std::span<const double> start_profile, std::span<double> end_profile,
                           std::span<const double> inflow, std::span<const double> lateral_inflow,
                           std::span<double> outflow, double& routing_interval, double& distance_step,
                           double& peak_outflow, double& peak_time, double& largest_celerity,
                           double& start_storage, double& end_storage, double& inflow_volume,
                           double& outflow_volume, std::int32_t& status_code, Text message) noexcept;

}  // namespace detail

}  // namespace quorvale
