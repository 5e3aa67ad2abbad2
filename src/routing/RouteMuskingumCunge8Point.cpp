// ROUTEMUSKINGUMCUNGE8POINT
//
// Routes an inflow hydrograph, with a lateral inflow spread along the reach, through a channel reach of an
// eight-point cross-section by the variable-parameter Muskingum-Cunge method. The routine chooses its own
// time and distance steps, routes cell by cell with coefficients recomputed from the local celerity and flow
// (depths from CHANNELDEPTH8POINT), and returns the outflow at the caller's interval with the flow profile at
// the end, so that a later call can continue. The algorithm is in RouteMuskingumCungeCore.cpp.
//
// Arguments, in order:
//   interval_minutes  in   int32       minutes between the ordinates of the hydrographs; > 0
//   reach_length      in   double      L, metres (length unit of the section); > 0
//   slope             in   double      bed slope S; > 0
//   stations          in   double[8]   eight-point section (see CONVEYANCE8POINT)
//   elevations        in   double[8]
//   mannings_n        in   double[3]
//   profile_as_grid   in   bool        true: the profile points are the routing grid (ND - 1 sub-reaches)
//   start_profile     in   double[ND]  flows at ND equally spaced points, point 1 upstream, at the start
//   end_profile       out  double[ND]  the same at the end
//   inflow            in   double[NP]  upstream inflow I, m3/s
//   lateral_inflow    in   double[NP]  lateral inflow per unit length qL, m3/s per metre; total inflow of the
//                                      reach I + qL L
//   outflow           out  double[NP]  routed outflow at the caller's interval; ordinate 1 is the last
//                                      profile flow
//   routing_interval  out  double      dt chosen, seconds
//   distance_step     out  double      dx = L / NS, metres; NS from 1 to 200
//   peak_outflow      out  double      largest routed outflow (0 when none is positive)
//   peak_time         out  double      its time, minutes after the first ordinate, at the routing interval
//                                      (0 when no routed outflow is positive)
//   largest_celerity  out  double      largest wave celerity met in the cells, m/s
//   start_storage     out  double      storage in the reach at the start, m3 (trapezoidal rule over the
//                                      profile, end points with half weight)
//   end_storage       out  double      the same at the end over the nodes, end nodes with half weight
//   inflow_volume     out  double      volume of I + qL L over the run (trapezoidal rule), m3
//   outflow_volume    out  double      volume of the routed outflow over the run, m3
//   status_code       out  int32       0, or routine 15 with the message below
//   message           out  text        the message of a report; left as given when nothing is reported
// ND is the shorter of start_profile and end_profile, NP the shortest of the three hydrographs.
//
// Status (routine 15):
//   message 11, 12 or 13, severity 4 — the reference depth cannot be computed (n <= 0, slope <= 0, stations
//     out of order): outflow, volumes and end storage undefined; the depth routine's message.
//   message 11, severity 4 — a work array cannot be obtained: outflow, volumes and end storage undefined.
//     Text "Cannot allocate memory for dynamic arrays"
//   message 14, severity 4 — a reach or interval of no length (or a reach length that is not finite) leaves
//     no count of routing periods: outflow, volumes and end storage undefined. Text "Invalid Muskingum-Cunge
//     reach: length = <L>, interval = <minutes> minutes"
//   message 1, severity 2 — a cell did not converge in 20 passes: routing completed, the cell kept its last
//     outflow. Text "Muskingum-Cunge routing solution failed to converge for one or more periods."
//   message 1, severity 2 — the reference depth iteration did not converge: routing completed, the depth
//     routine's message.
// An undefined ordinate is not an error: from it on every routed outflow is undefined.
#include "hydraulics/hydraulics.hpp"
#include "routing/routing.hpp"

namespace quorvale {
namespace {

struct EightPointReach {
  double slope;
  SectionStations stations;
  SectionElevations elevations;
  SectionRoughness mannings_n;
};

void eight_point_depth(const void* section, double flow, double first_depth_estimate, double& depth,
                       double& area, double& top_width, double& celerity, std::int32_t& status_code,
                       Text message) noexcept {
  const auto& reach = *static_cast<const EightPointReach*>(section);
  CHANNELDEPTH8POINT(reach.slope, reach.stations, reach.elevations, reach.mannings_n, flow,
                     first_depth_estimate, depth, area, top_width, celerity, status_code, message);
}

}  // namespace

void ROUTEMUSKINGUMCUNGE8POINT(std::int32_t interval_minutes, double reach_length, double slope,
                               std::span<const double, 8> stations, std::span<const double, 8> elevations,
                               std::span<const double, 3> mannings_n, bool profile_as_grid,
                               std::span<const double> start_profile, std::span<double> end_profile,
                               std::span<const double> inflow, std::span<const double> lateral_inflow,
                               std::span<double> outflow, double& routing_interval, double& distance_step,
                               double& peak_outflow, double& peak_time, double& largest_celerity,
                               double& start_storage, double& end_storage, double& inflow_volume,
                               double& outflow_volume, std::int32_t& status_code, Text message) noexcept {
  const EightPointReach reach{slope, stations, elevations, mannings_n};
  // Depth estimates: 2 at the first profile point, 1 at every node to start.
  const detail::MuskingumCungeSection section{&eight_point_depth, &reach, routine::RouteMuskingumCunge8Point,
                                              2.0, 1.0};
  detail::route_muskingum_cunge(section, interval_minutes, reach_length, slope, profile_as_grid,
                                start_profile, end_profile, inflow, lateral_inflow, outflow, routing_interval,
                                distance_step, peak_outflow, peak_time, largest_celerity, start_storage,
                                end_storage, inflow_volume, outflow_volume, status_code, message);
}

}  // namespace quorvale
