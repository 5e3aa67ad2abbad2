// ROUTEMUSKINGUMCUNGEPRISM
//
// Routes an inflow hydrograph, with a lateral inflow spread along the reach, through a reach of simple shape
// by the variable-parameter Muskingum-Cunge method: a circular conduit (depths from CHANNELDEPTHCIRCLE) or a
// trapezoid (CHANNELDEPTHPRISM), chosen by a shape code. Everything else is as ROUTEMUSKINGUMCUNGE8POINT;
// the algorithm is in RouteMuskingumCungeCore.cpp.
//
// Arguments, in order:
//   interval_minutes  in   int32       minutes between the ordinates of the hydrographs; > 0
//   reach_length      in   double      L, metres; > 0
//   slope             in   double      bed slope S; > 0
//   mannings_n        in   double      n; > 0
//   shape_code        in   text        "CIRC" as its first four characters (letter case counts) for a
//                                      circular conduit; any other code, a shorter one included, is a
//                                      trapezoid
//   width             in   double      diameter of the conduit, or bottom width of the trapezoid, metres
//   side_slope        in   double      z of the trapezoid, horizontal per unit rise; >= 0 (not used for a
//                                      conduit)
//   profile_as_grid   in   bool        true: the profile points are the routing grid (ND - 1 sub-reaches)
//   start_profile     in   double[ND]  flows at ND equally spaced points, point 1 upstream, at the start
//   end_profile       out  double[ND]  the same at the end
//   inflow            in   double[NP]  upstream inflow I, m3/s
//   lateral_inflow    in   double[NP]  lateral inflow per unit length qL, m3/s per metre
//   outflow           out  double[NP]  routed outflow at the caller's interval
//   routing_interval, distance_step, peak_outflow, peak_time, largest_celerity, start_storage,
//   end_storage, inflow_volume, outflow_volume
//                     out  double      as for ROUTEMUSKINGUMCUNGE8POINT, one argument each in this order
//   status_code       out  int32       0, or routine 16 with the message below
//   message           out  text        the message of a report; left as given when nothing is reported
//
// Status (routine 16):
//   message 11, 12 or 13, severity 4 — the reference depth cannot be computed (n <= 0, diameter <= 0 or side
//     slope < 0, slope <= 0): outflow, volumes and end storage undefined; the depth routine's message.
//   message 11, severity 4 — a work array cannot be obtained. Text "Cannot allocate memory for dynamic
//     arrays"
//   message 14, severity 4 — a reach or interval of no length (or a reach length that is not finite) leaves
//     no count of routing periods. Text "Invalid Muskingum-Cunge reach: length = <L>, interval = <minutes>
//     minutes"
//   message 1, severity 2 — a cell did not converge in 20 passes. Text "Muskingum-Cunge routing solution
//     failed to converge for one or more periods."
//   message 1 or 2, severity 2 — the reference depth computation warned (not converged; a conduit's flow area
//     above 0.65 D^2): routing completed, the depth routine's message.
#include "hydraulics/hydraulics.hpp"
#include "routing/routing.hpp"

namespace quorvale {
namespace {

struct PrismReach {
  double slope;
  double mannings_n;
  double width;
  double side_slope;
};

void circle_depth(const void* section, double flow, double, double& depth, double& area, double& top_width,
                  double& celerity, std::int32_t& status_code, Text message) noexcept {
  const auto& reach = *static_cast<const PrismReach*>(section);
  CHANNELDEPTHCIRCLE(reach.slope, reach.mannings_n, reach.width, flow, depth, area, top_width, celerity,
                     status_code, message);
}

void trapezoid_depth(const void* section, double flow, double first_depth_estimate, double& depth,
                     double& area, double& top_width, double& celerity, std::int32_t& status_code,
                     Text message) noexcept {
  const auto& reach = *static_cast<const PrismReach*>(section);
  CHANNELDEPTHPRISM(reach.slope, reach.mannings_n, reach.width, reach.side_slope, flow, first_depth_estimate,
                    depth, area, top_width, celerity, status_code, message);
}

}  // namespace

void ROUTEMUSKINGUMCUNGEPRISM(std::int32_t interval_minutes, double reach_length, double slope,
                              double mannings_n, std::string_view shape_code, double width, double side_slope,
                              bool profile_as_grid, std::span<const double> start_profile,
                              std::span<double> end_profile, std::span<const double> inflow,
                              std::span<const double> lateral_inflow, std::span<double> outflow,
                              double& routing_interval, double& distance_step, double& peak_outflow,
                              double& peak_time, double& largest_celerity, double& start_storage,
                              double& end_storage, double& inflow_volume, double& outflow_volume,
                              std::int32_t& status_code, Text message) noexcept {
  const PrismReach reach{slope, mannings_n, width, side_slope};
  const bool circular = shape_code.substr(0, 4) == "CIRC";
  // Depth estimates: 1 at the first profile point, 2 at every node to start.
  const detail::MuskingumCungeSection section{circular ? &circle_depth : &trapezoid_depth, &reach,
                                              routine::RouteMuskingumCungePrism, 1.0, 2.0};
  detail::route_muskingum_cunge(section, interval_minutes, reach_length, slope, profile_as_grid,
                                start_profile, end_profile, inflow, lateral_inflow, outflow, routing_interval,
                                distance_step, peak_outflow, peak_time, largest_celerity, start_storage,
                                end_storage, inflow_volume, outflow_volume, status_code, message);
}

}  // namespace quorvale
