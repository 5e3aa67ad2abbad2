// Kinematic wave: the relation Q = alpha A^m on overland flow planes and channels, the element table the
// routines share, variable-step series and their forward lookups, the finite-difference router, channel
// routing, the runoff transform of a subbasin and its collector channels.
//
// Units are SI with Manning's coefficient 1: metres, m2, m3/s, seconds inside the routines. For an overland
// flow plane A is the water depth (m) and Q the discharge per metre of width (m2/s).
//
// Variable-step series: two parallel arrays, values v and step lengths h (seconds). Ordinate 0 stands at time
// 0 and h[0] is 0; ordinate i stands at h[0] + ... + h[i]. Values are linear between ordinates. An
// instantaneous series holds discharges; a cumulative series holds the inflow volume per unit length of an
// element accumulated since time 0 (m2 for a channel, m for a plane).
//
// Message numbers set by the internal routines are raw numbers (1 to 10 warnings, 11 and above errors) that
// the exported routine turns into its status code.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "frame/frame.hpp"

namespace quorvale {

// ---- Element table --------------------------------------------------------------------------------------

// 5 elements x 16 rows of doubles, the element index varying fastest. Elements 1 and 2 are the overland
// flow planes, 3 to 5 the channels (the last one used is the main channel).
inline constexpr std::int32_t KWAVE_ELEMENTS = 5;
inline constexpr std::int32_t KWAVE_ROWS = 16;
inline constexpr std::size_t KWAVE_TABLE_SIZE = 80;
// Shape codes are 4 characters each; the transform's five codes are packed into 20 characters.
inline constexpr std::size_t KWAVE_SHAPE_CODE_LENGTH = 4;
inline constexpr std::size_t KWAVE_SHAPE_CODES_LENGTH = 20;

// Rows of the element table, numbered from 1 as in its description.
namespace kwave_row {
inline constexpr std::int32_t length = 1;  // m
inline constexpr std::int32_t slope = 2;
inline constexpr std::int32_t manning_n = 3;
inline constexpr std::int32_t area = 4;           // plane: share of the subbasin, percent; channel: km2
inline constexpr std::int32_t minimum_steps = 5;  // smallest number of distance steps
inline constexpr std::int32_t width = 6;          // bottom width, or diameter of a "CIRC" channel, m
inline constexpr std::int32_t side_slope = 7;     // horizontal per vertical
inline constexpr std::int32_t last_outflow = 8;   // plane: last outflow ordinate
inline constexpr std::int32_t alpha = 9;
inline constexpr std::int32_t m = 10;
inline constexpr std::int32_t smallest_step = 11;  // minutes
inline constexpr std::int32_t distance_step = 12;  // m
inline constexpr std::int32_t peak = 13;           // m3/s
inline constexpr std::int32_t time_of_peak = 14;   // minutes
inline constexpr std::int32_t runoff_depth = 15;   // mm
inline constexpr std::int32_t celerity = 16;       // largest wave celerity, m/s
}  // namespace kwave_row

// Entry (element, row) of an element table, both counted from 1 as in the table's description.
inline double& kwave_entry(std::span<double> table, std::int32_t element, std::int32_t row) noexcept {
  return table[static_cast<std::size_t>(KWAVE_ELEMENTS * (row - 1) + (element - 1))];
}

// Does the code's first four characters read `code`? A code shorter than four characters is read as if
// blank-padded, so it never matches.
bool kwave_shape_is(std::string_view shape_code, std::string_view code) noexcept;

// ---- Series access --------------------------------------------------------------------------------------

// Position of a forward lookup: the ordinate at or before the last time asked (0-based) and its time.
struct KWaveCursor {
  std::int32_t ordinate = 0;
  double time = 0.0;
};

// alpha and m of a channel from its slope, Manning's n and shape. Message 15 when the slope, n, the
// diameter of a "CIRC" channel, or the width of a wide rectangle is zero or negative (alpha, m not
// written); the message number is left as it was on success.
void KWAVEALPHAM(double slope, double manning_n, std::string_view shape_code, double width, double side_slope,
                 double& alpha, double& m, std::int32_t& message_number, Text message) noexcept;

// Value of a cumulative series at time t, walking forward from the cursor. N = the common span size.
void KWAVEGETCUMULATIVEVALUEATTIME(double& value, double t, std::span<const double> steps,
                                   std::span<const double> cumulative, KWaveCursor& cursor) noexcept;

// Value of an instantaneous series at time t, walking forward from the cursor, and the largest ordinate
// passed on the way (including the value at t). 0 beyond the last ordinate.
void KWAVEGETINSTANTVALUEATTIME(double& value, double t, std::span<const double> values,
                                std::span<const double> steps, KWaveCursor& cursor,
                                double& largest_passed) noexcept;

// Resample values (old_count ordinates at old_times) onto new_times (new_count ordinates) and scale the
// result to hold volume_to_keep; old_times receives the new times. Times, not step lengths.
void KWAVEMATCHTIME(std::int32_t new_count, std::int32_t old_count, std::span<double> values,
                    std::span<double> work, double volume_to_keep, std::span<double> old_times,
                    std::span<const double> new_times) noexcept;

// Bring two variable-step series A and B onto one common grid C (steps_c), keeping their volumes; both then
// have count_c ordinates on that grid. Message 6 when the grid does not fit in declared_length ordinates.
void KWAVECOMBINETIME(double shortest_step, std::int32_t declared_length, std::int32_t& count_a,
                      std::int32_t& count_b, std::int32_t& count_c, std::span<double> values_a,
                      std::span<double> values_b, std::span<double> work, double volume_a, double volume_b,
                      std::span<double> steps_a, std::span<double> steps_b, std::span<double> steps_c,
                      std::int32_t& message_number, Text message) noexcept;

// A variable-step series on a regular interval (seconds), result.size() ordinates from time 0.
void KWAVEVARIABLETOCONSTANTINTERVAL(double interval, std::span<const double> values,
                                     std::span<const double> steps, std::span<double> result) noexcept;

// ---- Finite-difference router ---------------------------------------------------------------------------

// Distance grid and first time step of element `element` (1 to 5) of the table: writes row 12, the node
// count and the time step. Messages 15 (length) and 13 (no flow).
void KWAVEFLOWGRID(double data_interval, double& time_step, double lateral_end_time,
                   std::span<const double> lateral, std::span<const double> lateral_steps,
                   std::span<const double> upstream, std::span<const double> upstream_steps,
                   std::int32_t& node_count, std::int32_t element, bool profile_grid,
                   std::span<const double> initial_profile, double upstream_volume,
                   std::span<double> element_table, std::int32_t& message_number, Text message) noexcept;

// Route one element on node_count nodes (argument block in KWaveFiniteDiffRouter.cpp). nWork is the size
// of outflow and outflow_steps; nInit the size of initial_profile and end_profile.
void KWAVEFINITEDIFFROUTER(double data_interval, std::int32_t node_count, std::span<double> outflow,
                           std::span<double> outflow_steps, std::int32_t& outflow_count,
                           std::span<const double> lateral, std::span<const double> lateral_steps,
                           std::span<const double> upstream, std::span<const double> upstream_steps,
                           double& peak_outflow, double& time_of_peak, double end_time,
                           double& outflow_volume, double& final_storage, double lateral_end_time,
                           bool follow_upstream, double alpha, double m, double length,
                           std::span<const double> initial_profile, std::span<double> end_profile,
                           double profile_time, double& smallest_step, double& largest_celerity,
                           std::int32_t& message_number, Text message) noexcept;

// ---- Channel routing ------------------------------------------------------------------------------------

// Kinematic-wave routing of one reach (argument block in RouteKinematicWave.cpp); routine 36.
void ROUTEKINEMATICWAVE(std::int32_t interval, double length, double slope, double manning_n,
                        std::string_view shape, double width, double side_slope, std::int32_t minimum_steps,
                        std::int32_t initial_count, bool profile_grid,
                        std::span<const double> initial_profile, std::span<double> end_profile,
                        std::int32_t ordinate_count, std::span<const double> inflow,
                        std::span<const double> lateral_inflow, std::span<double> outflow,
                        double& smallest_step, double& distance_step, double& peak_outflow,
                        double& time_of_peak, double& largest_celerity, double& initial_storage,
                        double& final_storage, double& inflow_volume, double& outflow_volume,
                        std::int32_t& status_code, Text message) noexcept;

// ---- Runoff transform -----------------------------------------------------------------------------------

// Distance grids of the two overland flow planes and their common time step (KWaveRunoffGrid.cpp).
// initial_counts holds the five nInit; initial_profiles the 5 x M profiles, element fastest.
void KWAVERUNOFFGRID(double data_interval, std::span<double> element_table, std::span<const double> excess_1,
                     std::span<const double> excess_2, std::span<const std::int32_t> initial_counts,
                     bool profile_grid, std::span<const double> initial_profiles, std::int32_t& node_count_1,
                     std::int32_t& node_count_2, double& time_step, std::int32_t& message_number,
                     Text message) noexcept;

// Kinematic-wave runoff transform of a subbasin (argument block in KWaveRunoffTransform.cpp); routine 34.
// shape_codes holds five 4-character codes packed together (20 characters).
void KWAVERUNOFFTRANSFORM(std::int32_t interval, double area, std::int32_t element_count,
                          std::span<double> element_table, std::string_view shape_codes, bool muskingum_cunge,
                          std::span<const double> stations, std::span<const double> elevations,
                          std::span<const double> section_n, std::int32_t excess_count,
                          std::span<const double> excess_1, std::span<const double> excess_2,
                          std::span<double> combined_excess, bool upstream_switch, double upstream_area,
                          double& total_area, std::span<const std::int32_t> initial_counts, bool profile_grid,
                          std::span<const double> initial_profiles, std::span<double> end_profiles,
                          std::int32_t ordinate_count, std::span<const double> upstream,
                          std::span<double> outflow, std::span<double> summary, std::span<double> volumes,
                          std::int32_t& status_code, Text message) noexcept;

// ---- Collectors -----------------------------------------------------------------------------------------

// Kinematic-wave routing of channels 3 to element_count (KWaveCollectorRouteKWave.cpp). The lateral series
// of element 3 is cumulative (lateral_count ordinates of lateral and lateral_steps).
void KWAVECOLLECTORROUTEKWAVE(
    double data_interval, double area, std::int32_t element_count, std::span<double> element_table,
    std::string_view shape_codes, bool upstream_switch, std::span<const double> upstream_hydrograph,
    std::span<const std::int32_t> initial_counts, bool profile_grid, std::span<const double> initial_profiles,
    std::span<double> end_profiles, std::span<double> outflow, double end_time, double profile_time,
    double& initial_storage, double& final_storage, double& upstream_volume, double& lateral_end_time,
    std::span<const double> lateral, std::span<const double> lateral_steps, std::int32_t& lateral_count,
    std::int32_t work_size, std::span<double> upstream_work, std::span<const double> upstream_steps,
    std::int32_t& message_number, Text message) noexcept;

// Muskingum-Cunge routing of channels 3 to element_count (KWaveCollectorRouteMCunge.cpp). The lateral
// series of element 3 is a variable-step series of flow per metre (lateral_count ordinates).
void KWAVECOLLECTORROUTEMCUNGE(
    double data_interval, double area, std::int32_t element_count, std::span<double> element_table,
    std::string_view shape_codes, std::span<const double> stations, std::span<const double> elevations,
    std::span<const double> section_n, bool upstream_switch, std::span<const double> upstream_hydrograph,
    std::span<const std::int32_t> initial_counts, bool profile_grid, std::span<const double> initial_profiles,
    std::span<double> end_profiles, std::span<double> outflow, double& initial_storage, double& final_storage,
    double& upstream_volume, std::span<const double> lateral, std::span<const double> lateral_steps,
    std::int32_t lateral_count, std::span<double> upstream_work, std::int32_t& message_number,
    Text message) noexcept;

// ---- Shared helpers -------------------------------------------------------------------------------------

namespace detail {

// The whole part of a non-negative count-like value, held within [low, high]; NaN gives low. The library
// never converts a double that does not fit into an integer.
std::int32_t whole_part_clamped(double value, std::int32_t low, std::int32_t high) noexcept;

// Initial storage of a reach of `length` from its inflow area and the areas of its initial-flow profile:
// the trapezoid of the inflow and outflow areas for one profile value, the trapezoidal rule over the
// profile spacing for more.
double reach_initial_storage(double length, double inflow_area, std::span<const double> profile, double alpha,
                             double m) noexcept;

// Series and grids whose size follows from the time and distance steps are held to this many values: a
// computation that would need more (steps of a tiny fraction of the data interval or of the length) is
// reported as one whose work arrays cannot be had, instead of asking the system for gigabytes.
inline constexpr std::int64_t kMostWorkValues = std::int64_t{1} << 24;

// Obtain `count` values, or report false when they cannot be had or exceed kMostWorkValues.
bool allocate_work(ScratchArray<double>& array, std::int64_t count) noexcept;

// The exit of a collector that has no flow to route (message 1 of the collectors): the outflow is zero and
// so are the peak, time of peak, runoff depth and celerity rows of every channel, 3 to element_count.
inline constexpr std::int32_t kCollectorNoFlow = 1;

inline void collector_no_flow(std::span<double> element_table, std::int32_t element_count,
                              std::span<double> outflow, std::int32_t& message_number,
                              Text message) noexcept {
  message_number = kCollectorNoFlow;
  message = "No flow to route in main channel; outflow is zero.";
  for (double& q : outflow) q = 0.0;
  for (std::int32_t channel = 3; channel <= element_count; ++channel) {
    for (std::int32_t row = kwave_row::peak; row <= kwave_row::celerity; ++row) {
      kwave_entry(element_table, channel, row) = 0.0;
    }
  }
}

}  // namespace detail

}  // namespace quorvale
