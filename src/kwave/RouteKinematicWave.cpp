// ROUTEKINEMATICWAVE
//
// Routes a hydrograph through one channel reach by the kinematic wave, Q = alpha A^m, with lateral inflow
// along the reach. Both input hydrographs and the outflow are regular series on one data interval, ordinate
// 1 ([0]) at time 0; the routed period ends at (nIn - 1) x interval.
//
// Arguments, in order:
//   interval          in   int32         data interval, minutes; > 0
//   length            in   double        reach length, m; > 0
//   slope             in   double        bed slope; > 0
//   manning_n         in   double        Manning's n; > 0
//   shape             in   text          first 4 characters: "CIRC", "DEEP" or any other (trapezoid,
//                                        triangle with width <= 0, wide rectangle with side slope <= 0)
//   width             in   double        bottom width, or diameter of a "CIRC" channel, m
//   side_slope        in   double        horizontal per vertical
//   minimum_steps     in   int32         smallest number of distance steps
//   initial_count     in   int32         nInit >= 1, values of the initial-flow profile
//   profile_grid      in   logical       true: the grid nodes are the profile positions (nInit > 1)
//   initial_profile   in   double[nInit] discharges along the reach, upstream to downstream, m3/s, >= 0
//                                        (a negative one is message 16); with nInit = 1 the initial outflow
//   end_profile       out  double[nInit] discharges at the same positions at the end of the period
//   ordinate_count    in   int32         nIn, ordinates of the three hydrographs
//   inflow            in   double[nIn]   upstream inflow, m3/s, >= 0 (a negative one is message 16)
//   lateral_inflow    in   double[nIn]   lateral inflow, m3/s per metre of reach
//   outflow           out  double[nIn]   outflow on the data interval, m3/s
//   smallest_step     out  double        smallest routing time step, seconds
//   distance_step     out  double        m
//   peak_outflow      out  double        m3/s
//   time_of_peak      out  double        minutes after the first ordinate
//   largest_celerity  out  double        largest wave celerity used for a step, m/s
//   initial_storage   out  double        m3: the trapezoid of the inflow and outflow areas over the reach
//                                        for one profile value, the trapezoidal rule over the profile
//                                        spacing for more
//   final_storage     out  double        m3
//   inflow_volume     out  double        trapezoidal volume of the inflow, m3
//   outflow_volume    out  double        m3
//   status_code       out  int32         0, or routine 36 with a message below
//   message           out  text          left as given when nothing is reported
//
// Status:
//   message 1, severity 2 — lateral and upstream volumes both below 1.0E-5: "No flow to route in channel;
//     outflow is zero."; outflow, peak, time of peak, volumes and storages 0; the channel data are not tested
//   message 2 to 5, severity 2 — from the router (time step, secant, time check, volume check)
//   message 11, severity 4 — work arrays cannot be allocated: "Cannot allocate memory for dynamic arrays."
//   message 12, severity 4 — interval zero or negative: "Time interval is zero or negative:" and the interval
//   message 13, severity 4 — no flow reaches the grid estimate (router grid)
//   message 14, severity 4 — more routing steps than the work arrays hold
//   message 15, severity 4 — slope, n, the diameter of a "CIRC" channel, the width of a wide rectangle, or
//     the length zero or negative; or nInit < 1: "Number of initial-flow values is zero or negative:" and
//     nInit
//   message 16, severity 4 — a negative discharge in the initial profile or the inflow (the flow area of
//     Q = alpha A^m has no value there): "Initial-flow value is negative:" or "Inflow value is negative:"
//     and the first such value
// On an error the outputs not yet formed keep the caller's values: the inflow volume is written once the
// interval is valid and the work arrays exist, the initial storage once the grid exists.
#include <algorithm>
#include <cmath>

#include "kwave/kwave.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kNoFlow = 1;
constexpr std::int32_t kNoMemory = 11;
constexpr std::int32_t kInvalidInterval = 12;
constexpr std::int32_t kInvalidChannel = 15;
constexpr std::int32_t kNegativeDischarge = 16;

}  // namespace

void ROUTEKINEMATICWAVE(std::int32_t interval, double length, double slope, double manning_n,
                        std::string_view shape, double width, double side_slope, std::int32_t minimum_steps,
                        std::int32_t initial_count, bool profile_grid,
                        std::span<const double> initial_profile, std::span<double> end_profile,
                        std::int32_t ordinate_count, std::span<const double> inflow,
                        std::span<const double> lateral_inflow, std::span<double> outflow,
                        double& smallest_step, double& distance_step, double& peak_outflow,
                        double& time_of_peak, double& largest_celerity, double& initial_storage,
                        double& final_storage, double& inflow_volume, double& outflow_volume,
                        std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  ScratchArray<double> cumulative_lateral;
  ScratchArray<double> lateral_steps;
  ScratchArray<double> inflow_steps;
  ScratchArray<double> routed;
  ScratchArray<double> routed_steps;

  // The counts are held within the arrays the caller gave.
  const std::size_t n_in = std::min({ordinate_count > 0 ? static_cast<std::size_t>(ordinate_count) : 0,
                                     inflow.size(), lateral_inflow.size(), outflow.size()});
  const std::size_t n_init = std::min({initial_count > 0 ? static_cast<std::size_t>(initial_count) : 0,
                                       initial_profile.size(), end_profile.size()});
  inflow = inflow.first(n_in);
  lateral_inflow = lateral_inflow.first(n_in);
  outflow = outflow.first(n_in);
  initial_profile = initial_profile.first(n_init);
  end_profile = end_profile.first(n_init);

  [&] {
    if (interval <= 0) {
      message_number = kInvalidInterval;
      APPENDINTEGERTOSTRING("Time interval is zero or negative:", interval, " ", message);
      return;
    }
    if (n_init < 1) {
      message_number = kInvalidChannel;
      APPENDINTEGERTOSTRING("Number of initial-flow values is zero or negative:", initial_count, " ",
                            message);
      return;
    }
    // Lateral inflow may be negative (a loss along the reach); a discharge may not.
    for (const double q : initial_profile) {
      if (q < 0.0) {
        message_number = kNegativeDischarge;
        APPENDDOUBLETOSTRING("Initial-flow value is negative:", q, " ", message);
        return;
      }
    }
    for (const double q : inflow) {
      if (q < 0.0) {
        message_number = kNegativeDischarge;
        APPENDDOUBLETOSTRING("Inflow value is negative:", q, " ", message);
        return;
      }
    }
    const double dt = static_cast<double>(interval) * 60.0;
    const double end_time = static_cast<double>(static_cast<std::int64_t>(n_in) - 1) * dt;

    // The reach is element 1 of a private element table.
    double table_values[KWAVE_TABLE_SIZE] = {};
    const std::span<double> table(table_values);
    kwave_entry(table, 1, kwave_row::length) = length;
    kwave_entry(table, 1, kwave_row::slope) = slope;
    kwave_entry(table, 1, kwave_row::manning_n) = manning_n;
    kwave_entry(table, 1, kwave_row::area) = 0.0;
    kwave_entry(table, 1, kwave_row::minimum_steps) = static_cast<double>(minimum_steps);
    kwave_entry(table, 1, kwave_row::width) = width;
    kwave_entry(table, 1, kwave_row::side_slope) = side_slope;
    kwave_entry(table, 1, kwave_row::last_outflow) = initial_profile[n_init - 1];

    const std::int64_t work_in = n_in > 0 ? static_cast<std::int64_t>(n_in) : 1;
    if (!cumulative_lateral.allocate(work_in) || !lateral_steps.allocate(work_in) ||
        !inflow_steps.allocate(work_in)) {
      message_number = kNoMemory;
      return;
    }

    // Both hydrographs as variable-step series of equal steps; the lateral one cumulative (m3 per metre).
    // Its first value is the first lateral ordinate itself: the routing reads only differences.
    double lateral_end_time = 0.0;
    for (std::size_t i = 0; i < n_in; ++i) {
      lateral_steps[i] = i == 0 ? 0.0 : dt;
      inflow_steps[i] = lateral_steps[i];
      cumulative_lateral[i] =
          i == 0 ? lateral_inflow[0]
                 : cumulative_lateral[i - 1] + (lateral_inflow[i - 1] + lateral_inflow[i]) / 2.0 * dt;
      if (i >= 1 && cumulative_lateral[i] > 0.0) lateral_end_time = static_cast<double>(i + 1) * dt;
    }
    const double lateral_volume = n_in > 0 ? cumulative_lateral[n_in - 1] : 0.0;

    double volume_in = 0.0;
    for (std::size_t i = 1; i < n_in; ++i) volume_in += (inflow[i] + inflow[i - 1]) / 2.0 * dt;
    inflow_volume = volume_in;

    if (lateral_volume < 1.0E-5 && volume_in < 1.0E-5) {
      message_number = kNoFlow;
      message = "No flow to route in channel; outflow is zero.";
      for (double& q : outflow) q = 0.0;
      peak_outflow = 0.0;
      time_of_peak = 0.0;
      outflow_volume = 0.0;
      final_storage = 0.0;
      initial_storage = 0.0;
      return;
    }

    double alpha = 0.0;
    double m = 0.0;
    KWAVEALPHAM(slope, manning_n, shape, width, side_slope, alpha, m, message_number, message);
    if (message_number >= 11) return;
    kwave_entry(table, 1, kwave_row::alpha) = alpha;
    kwave_entry(table, 1, kwave_row::m) = m;

    const std::span<const double> lateral_series(cumulative_lateral.data(), n_in);
    const std::span<const double> lateral_series_steps(lateral_steps.data(), n_in);
    const std::span<const double> inflow_series_steps(inflow_steps.data(), n_in);
    double grid_step = 0.0;
    std::int32_t nodes = 0;
    KWAVEFLOWGRID(dt, grid_step, lateral_end_time, lateral_series, lateral_series_steps, inflow,
                  inflow_series_steps, nodes, 1, profile_grid, initial_profile, volume_in, table,
                  message_number, message);
    if (message_number >= 11) return;

    const std::int32_t by_count = static_cast<std::int32_t>((5 * static_cast<std::int64_t>(n_in)) / 2);
    const std::int32_t by_step =
        detail::whole_part_clamped(static_cast<double>(n_in) * dt / grid_step + 1.5, 0, 2147483647);
    const std::int32_t work_size = by_count > by_step ? by_count : by_step;
    if (!detail::allocate_work(routed, work_size) || !detail::allocate_work(routed_steps, work_size)) {
      message_number = kNoMemory;
      return;
    }

    initial_storage = detail::reach_initial_storage(
        length, std::pow(inflow.empty() ? 0.0 : inflow[0] / alpha, 1.0 / m), initial_profile, alpha, m);

    std::int32_t routed_count = 0;
    double peak = 0.0;
    double peak_time = 0.0;
    double volume_out = 0.0;
    double storage_end = 0.0;
    double step_min = 0.0;
    double celerity_max = 0.0;
    KWAVEFINITEDIFFROUTER(dt, nodes, routed.span(), routed_steps.span(), routed_count, lateral_series,
                          lateral_series_steps, inflow, inflow_series_steps, peak, peak_time, end_time,
                          volume_out, storage_end, lateral_end_time, true, alpha, m, length, initial_profile,
                          end_profile, end_time, step_min, celerity_max, message_number, message);
    if (message_number >= 11) return;

    smallest_step = step_min;
    kwave_entry(table, 1, kwave_row::smallest_step) = step_min / 60.0;
    distance_step = kwave_entry(table, 1, kwave_row::distance_step);
    peak_outflow = peak;
    time_of_peak = peak_time;
    largest_celerity = celerity_max;
    final_storage = storage_end;
    outflow_volume = volume_out;
    kwave_entry(table, 1, kwave_row::peak) = peak;
    kwave_entry(table, 1, kwave_row::time_of_peak) = peak_time;
    kwave_entry(table, 1, kwave_row::celerity) = celerity_max;

    const std::size_t n_routed = static_cast<std::size_t>(routed_count);
    KWAVEVARIABLETOCONSTANTINTERVAL(dt, std::span<const double>(routed.data(), n_routed),
                                    std::span<const double>(routed_steps.data(), n_routed), outflow);
  }();

  if (message_number == kNoMemory) message = "Cannot allocate memory for dynamic arrays.";
  ENCODEERRORCODE(routine::RouteKinematicWave, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
