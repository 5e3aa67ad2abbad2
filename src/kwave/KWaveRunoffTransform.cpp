// KWAVERUNOFFTRANSFORM
//
// Turns the rainfall excess on a subbasin into the runoff hydrograph at its outlet with a kinematic-wave
// model of the subbasin: two overland flow planes drain sideways into a collector channel, an optional
// second collector follows, and the last channel (the main channel) carries the water, and an optional
// upstream hydrograph, to the outlet. The planes are routed by the finite-difference router; their
// outflows, brought onto one time grid, are the lateral inflow of the first channel; the channels are
// routed by the kinematic wave or by Muskingum-Cunge.
//
// Arguments, in order:
//   interval          in      int32          data interval, minutes; > 0
//   area              in      double         subbasin area, km2
//   element_count     in      int32          nElem, 3 to 5: planes 1 and 2, channels 3 to nElem (the last is
//                                            the main channel)
//   element_table     in/out  double[80]     5 elements x 16 rows, element fastest. Rows 1 to 7 inputs:
//                                            length m, slope, Manning's n, share of the subbasin % (planes)
//                                            or drainage area km2 (channels, 0 or less: the subbasin),
//                                            smallest number of distance steps, bottom width or diameter m,
//                                            side slope. Rows 8 to 16 results: last plane outflow, alpha, m,
//                                            smallest step (min), distance step (m), peak (m3/s; planes: the
//                                            whole plane; channels: scaled to the subbasin), time of peak
//                                            (min), runoff depth (mm), largest celerity (m/s). Row 4 of
//                                            element 3 may be set to the subbasin area.
//   shape_codes       in      text           five 4-character codes packed together (20 characters)
//   muskingum_cunge   in      logical        channels by Muskingum-Cunge
//   stations, elevations, section_n  in  double[8], [8], [3]  eight-point section of a main channel "8PNT"
//   excess_count      in      int32          nEx
//   excess_1          in      double[nEx]    excess on plane 1, mm in the interval that ends at the ordinate
//   excess_2          in      double[nEx]    the same on plane 2
//   combined_excess   out     double[nEx]    f1 excess_1 + f2 excess_2, mm ([0] written only when there is
//                                            no excess; an undefined excess ordinate of a used plane gives
//                                            an undefined combined ordinate)
//   upstream_switch   in      logical        the upstream hydrograph enters the main channel
//   upstream_area     in      double         km2 drained by the upstream hydrograph
//   total_area        out     double         km2
//   initial_counts    in      int32[5]       nInit of each element, >= 1 for elements 1 to nElem
//   profile_grid      in      logical        nodes at the profile positions, for every element
//   initial_profiles  in      double[5 x M]  initial flows (planes per metre of width), element fastest
//   end_profiles      out     double[5 x M]  flows at the end of the period
//   ordinate_count    in      int32          nIn
//   upstream          in      double[nIn]    upstream hydrograph, m3/s
//   outflow           out     double[nIn]    runoff at the outlet, m3/s
//   summary           out     double[4]      interval (min), peak outflow (m3/s), time of peak (min, 0 when
//                                            no ordinate is positive), runoff depth (mm over the total area)
//   volumes           out     double[5]      upstream volume, excess volume, outflow volume, storage change
//                                            (m3), continuity error (%)
//   status_code       out     int32          0, or routine 34 with a message below
//   message           out     text           left as given when nothing is reported
//
// Status:
//   message 1, severity 2 — no excess ("Rainfall excess is zero.") or a channel with no inflow ("No flow to
//     route in main channel; outflow is zero."); the total area and the volumes are then not written
//   message 2 to 5, severity 2 — router warnings; 2 also a Muskingum-Cunge channel that did not converge
//   message 6, severity 2 — the combined plane hydrograph does not fit the work arrays and is cut
//   message 11, severity 4 — no memory: "Cannot allocate memory for dynamic arrays."
//   message 12, severity 4 — interval zero or negative: "Time interval is zero or negative:" and the interval
//   message 13, severity 4 — excess undefined where none is positive, or no runoff reaches a channel grid
//   message 14, severity 4 — more routing steps than the work arrays hold
//   message 15, severity 4 — a plane's length, slope or n, a channel's length or data zero or negative;
//     element count outside 3 to 5 ("Number of kinematic-wave elements is not 3, 4 or 5:"); an nInit below 1
//     ("Number of initial-flow values is zero or negative:")
//   message 11 and above, severity 4 — the error of a Muskingum-Cunge channel
// On an error: outflow [0] = the first initial profile value of the main channel, the other ordinates and
// every end profile of elements 1 to nElem undefined (with an invalid element count every outflow ordinate
// is undefined and the end profiles are left alone); total area, summary and volumes are not written.
#include <algorithm>
#include <cmath>

#include "kwave/kwave.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kNoExcess = 1;
constexpr std::int32_t kNoMemory = 11;
constexpr std::int32_t kInvalidInterval = 12;
constexpr std::int32_t kInvalidData = 15;

std::int64_t at_least_one(std::size_t n) noexcept {
  return static_cast<std::int64_t>(n > 0 ? n : 1);
}

}  // namespace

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
                          std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  const std::span<double> table = element_table;
  const std::size_t n_ex = std::min({excess_count > 0 ? static_cast<std::size_t>(excess_count) : 0,
                                     excess_1.size(), excess_2.size(), combined_excess.size()});
  const std::size_t n_in = std::min(
      {ordinate_count > 0 ? static_cast<std::size_t>(ordinate_count) : 0, upstream.size(), outflow.size()});
  excess_1 = excess_1.first(n_ex);
  excess_2 = excess_2.first(n_ex);
  combined_excess = combined_excess.first(n_ex);
  upstream = upstream.first(n_in);
  outflow = outflow.first(n_in);
  const std::size_t columns = std::min(initial_profiles.size(), end_profiles.size()) / KWAVE_ELEMENTS;
  const bool elements_valid = element_count >= 3 && element_count <= KWAVE_ELEMENTS;

  // Profile entry (element, k), both from 1; the undefined value outside the caller's arrays.
  auto initial_profile = [&](std::int32_t element, std::size_t k) {
    const std::size_t index = KWAVE_ELEMENTS * (k - 1) + static_cast<std::size_t>(element - 1);
    return index < initial_profiles.size() ? initial_profiles[index] : UNDEFINED;
  };
  auto initial_count = [&](std::int32_t element) {
    const std::int32_t count = initial_counts[static_cast<std::size_t>(element - 1)];
    return count > 0 ? std::min(static_cast<std::size_t>(count), columns) : 0;
  };

  ScratchArray<double> zeros;
  ScratchArray<double> steps;
  ScratchArray<double> lateral;
  ScratchArray<double> lateral_steps;
  ScratchArray<double> cumulative_1;
  ScratchArray<double> cumulative_2;
  ScratchArray<double> outflow_1;
  ScratchArray<double> outflow_steps_1;
  ScratchArray<double> outflow_2;
  ScratchArray<double> outflow_steps_2;
  ScratchArray<double> profile_in;
  ScratchArray<double> profile_out;
  ScratchArray<double> grid_outflow_1;
  ScratchArray<double> grid_steps_1;
  ScratchArray<double> grid_outflow_2;
  ScratchArray<double> grid_steps_2;
  ScratchArray<double> grid_lateral;
  ScratchArray<double> grid_lateral_steps;

  // Steps of the computation; returns with message_number set, the error exit follows.
  [&] {
    if (interval <= 0) {
      message_number = kInvalidInterval;
      APPENDINTEGERTOSTRING("Time interval is zero or negative:", interval, " ", message);
      return;
    }
    if (!elements_valid) {
      message_number = kInvalidData;
      APPENDINTEGERTOSTRING("Number of kinematic-wave elements is not 3, 4 or 5:", element_count, " ",
                            message);
      return;
    }
    for (std::int32_t e = 1; e <= element_count; ++e) {
      if (initial_counts[static_cast<std::size_t>(e - 1)] < 1) {
        message_number = kInvalidData;
        APPENDINTEGERTOSTRING("Number of initial-flow values is zero or negative:",
                              initial_counts[static_cast<std::size_t>(e - 1)], " ", message);
        return;
      }
    }

    const double dt = static_cast<double>(interval) * 60.0;
    const std::size_t n_max = std::max(n_in, n_ex);
    const double end_time = static_cast<double>(static_cast<std::int64_t>(n_in) - 1) * dt;

    for (std::int32_t e = 1; e <= KWAVE_ELEMENTS; ++e) {
      for (std::int32_t row = kwave_row::last_outflow; row <= kwave_row::celerity; ++row) {
        kwave_entry(table, e, row) = 0.0;
      }
    }
    double initial_storage = 0.0;
    double final_storage = 0.0;
    double excess_end_time_1 = 0.0;
    double excess_end_time_2 = 0.0;

    // The empty upstream series of the planes, and the step lengths of every regular series.
    if (!zeros.allocate(at_least_one(n_max)) || !steps.allocate(at_least_one(n_max))) {
      message_number = kNoMemory;
      return;
    }
    for (std::size_t k = 0; k < n_max; ++k) {
      zeros[k] = 0.0;
      steps[k] = k == 0 ? 0.0 : dt;
    }
    const std::span<const double> step_series(steps.data(), n_max);

    std::int32_t nodes_1 = 0;
    std::int32_t nodes_2 = 0;
    double plane_step = 0.0;
    KWAVERUNOFFGRID(dt, table, excess_1, excess_2, initial_counts, profile_grid, initial_profiles, nodes_1,
                    nodes_2, plane_step, message_number, message);
    if (message_number >= 11) return;

    const double share_1 = kwave_entry(table, 1, kwave_row::area);
    const double share_2 = kwave_entry(table, 2, kwave_row::area);
    double f1 = share_1 / 100.0;
    double f2 = share_2 / 100.0;
    if (f1 > 0.995) {
      f1 = 1.0;
      f2 = 0.0;
    }

    // Initial storage of the planes: the mean depth of a plane whose upstream end is dry.
    auto mean_depth = [&](std::int32_t plane) {
      const double alpha = kwave_entry(table, plane, kwave_row::alpha);
      const double m = kwave_entry(table, plane, kwave_row::m);
      auto depth = [&](double q) { return std::pow(q / alpha, 1.0 / m); };
      const std::size_t values = initial_count(plane);
      if (values <= 1) return depth(initial_profile(plane, 1)) / 2.0;
      double sum = 0.0;
      double previous = 0.0;
      for (std::size_t k = 2; k <= values; ++k) {
        const double current = depth(initial_profile(plane, k));
        sum += (current + previous) / 2.0;
        previous = current;
      }
      return sum / static_cast<double>(values - 1);
    };
    double plane_depths = f1 * mean_depth(1);
    if (f2 > 0.0) plane_depths += f2 * mean_depth(2);
    initial_storage = plane_depths * area * 1.0E6;

    const std::int32_t by_count = static_cast<std::int32_t>(
        std::min<std::int64_t>((5 * static_cast<std::int64_t>(n_max)) / 2, 2147483647));
    const std::int32_t by_step =
        detail::whole_part_clamped(1.5 * static_cast<double>(n_max) * dt / plane_step + 1.5, 0, 2147483647);
    const std::int32_t work_size = std::max(by_count, by_step);
    if (!detail::allocate_work(lateral, work_size) || !detail::allocate_work(lateral_steps, work_size)) {
      message_number = kNoMemory;
      return;
    }
    std::span<double> lateral_values = lateral.span();
    std::span<double> lateral_step_values = lateral_steps.span();
    std::int32_t lateral_capacity = work_size;

    std::int32_t lateral_count = 0;
    double lateral_end_time = 0.0;
    double combined_width = 0.0;
    double excess_sum = 0.0;

    if (message_number == kNoExcess && initial_storage <= 0.0) {
      // Nothing on the planes and nothing falling on them.
      for (double& x : combined_excess) x = 0.0;
      for (std::size_t k = 0; k < n_max; ++k) {
        lateral_values[k] = 0.0;
        lateral_step_values[k] = steps[k];
      }
      lateral_count = static_cast<std::int32_t>(n_max);
      for (std::int32_t plane = 1; plane <= 2; ++plane) {
        kwave_entry(table, plane, kwave_row::smallest_step) = plane_step / 60.0;
        for (std::int32_t row = kwave_row::peak; row <= kwave_row::celerity; ++row)
          kwave_entry(table, plane, row) = 0.0;
      }
    } else {
      if (!cumulative_1.allocate(at_least_one(n_ex)) || !cumulative_2.allocate(at_least_one(n_ex))) {
        message_number = kNoMemory;
        return;
      }
      // Cumulative excess in metres of water from ordinate 2 on; an undefined ordinate adds nothing.
      if (n_ex > 0) cumulative_1[0] = cumulative_2[0] = 0.0;
      for (std::size_t i = 1; i < n_ex; ++i) {
        const bool undefined_1 = excess_1[i] == UNDEFINED;
        const bool undefined_2 = excess_2[i] == UNDEFINED;
        const double x1 = undefined_1 ? 0.0 : excess_1[i];
        const double x2 = undefined_2 ? 0.0 : excess_2[i];
        const double combined = f2 * x2 + f1 * x1;
        combined_excess[i] = (undefined_1 && f1 > 0.0) || (undefined_2 && f2 > 0.0) ? UNDEFINED : combined;
        excess_sum += combined;
        cumulative_1[i] = cumulative_1[i - 1] + x1 * 0.001;
        cumulative_2[i] = cumulative_2[i - 1] + x2 * 0.001;
        if (x1 > 0.0) excess_end_time_1 = static_cast<double>(i) * dt;
        if (x2 > 0.0) excess_end_time_2 = static_cast<double>(i) * dt;
      }

      std::size_t largest_count = 1;
      for (std::int32_t plane = 1; plane <= 2; ++plane)
        largest_count = std::max(largest_count, initial_count(plane));
      if (!detail::allocate_work(outflow_1, work_size) ||
          !detail::allocate_work(outflow_steps_1, work_size) ||
          !profile_in.allocate(static_cast<std::int64_t>(largest_count)) ||
          !profile_out.allocate(static_cast<std::int64_t>(largest_count))) {
        message_number = kNoMemory;
        return;
      }

      struct Plane {
        std::int32_t count = 0;
        double volume = 0.0;   // outflow per metre of width x seconds, m2
        double storage = 0.0;  // m2 per metre of width
      };
      auto route_plane = [&](std::int32_t plane, std::int32_t nodes, ScratchArray<double>& cumulative,
                             double excess_end_time, ScratchArray<double>& routed,
                             ScratchArray<double>& routed_steps) {
        Plane result;
        const std::size_t values = initial_count(plane);
        for (std::size_t k = 1; k <= values; ++k) profile_in[k - 1] = initial_profile(plane, k);
        double peak = 0.0, peak_time = 0.0, smallest = 0.0, celerity = 0.0;
        const double length = kwave_entry(table, plane, kwave_row::length);
        KWAVEFINITEDIFFROUTER(
            dt, nodes, routed.span(), routed_steps.span(), result.count,
            std::span<const double>(cumulative.data(), n_ex), step_series.first(n_ex),
            std::span<const double>(zeros.data(), n_max), step_series, peak, peak_time, end_time,
            result.volume, result.storage, excess_end_time, false,
            kwave_entry(table, plane, kwave_row::alpha), kwave_entry(table, plane, kwave_row::m), length,
            std::span<const double>(profile_in.data(), values), std::span<double>(profile_out.data(), values),
            end_time, smallest, celerity, message_number, message);
        if (message_number >= 11) return result;
        for (std::size_t k = 1; k <= values; ++k) {
          end_profiles[KWAVE_ELEMENTS * (k - 1) + static_cast<std::size_t>(plane - 1)] = profile_out[k - 1];
        }
        const double share = kwave_entry(table, plane, kwave_row::area);
        kwave_entry(table, plane, kwave_row::last_outflow) =
            routed[static_cast<std::size_t>(result.count - 1)];
        kwave_entry(table, plane, kwave_row::smallest_step) = smallest / 60.0;
        kwave_entry(table, plane, kwave_row::celerity) = celerity;
        kwave_entry(table, plane, kwave_row::runoff_depth) = (1000.0 / length) * result.volume;
        const double width = area * 1.0E6 * share / (length * 100.0);
        kwave_entry(table, plane, kwave_row::peak) = width * peak;
        kwave_entry(table, plane, kwave_row::time_of_peak) = peak_time;
        return result;
      };

      Plane plane_1 = route_plane(1, nodes_1, cumulative_1, excess_end_time_1, outflow_1, outflow_steps_1);
      if (message_number >= 11) return;
      Plane plane_2;
      if (f2 > 0.0) {
        if (!detail::allocate_work(outflow_2, work_size) ||
            !detail::allocate_work(outflow_steps_2, work_size)) {
          message_number = kNoMemory;
          return;
        }
        plane_2 = route_plane(2, nodes_2, cumulative_2, excess_end_time_2, outflow_2, outflow_steps_2);
        if (message_number >= 11) return;
      }

      // Drainage area of the first channel, and the widths of the planes along it.
      double& channel_area_km2 = kwave_entry(table, 3, kwave_row::area);
      if (channel_area_km2 <= 0.0 || element_count == 3) channel_area_km2 = area;
      const double channel_area = channel_area_km2 * 1.0E6;
      const double length_1 = kwave_entry(table, 1, kwave_row::length);
      const double length_2 = kwave_entry(table, 2, kwave_row::length);
      const double area_1 = channel_area * share_1 / 100.0;
      const double width_1 = area_1 / length_1;

      if (share_1 > 99.5 || !(f2 > 0.0)) {
        // Plane 1 alone (also when plane 2 has no share and so was not routed).
        std::copy_n(outflow_1.data(), plane_1.count, lateral_values.data());
        std::copy_n(outflow_steps_1.data(), plane_1.count, lateral_step_values.data());
        lateral_count = plane_1.count;
        combined_width = width_1;
        final_storage = width_1 * plane_1.storage;
      } else {
        const double width_2 = (channel_area - area_1) / length_2;
        combined_width = width_2 * share_2 / 100.0 + width_1 * share_1 / 100.0;
        final_storage = width_2 * plane_2.storage + width_1 * plane_1.storage;
        const double shortest_step = 60.0 * std::min(kwave_entry(table, 1, kwave_row::smallest_step),
                                                     kwave_entry(table, 2, kwave_row::smallest_step));
        // The common grid has at most the ordinates of both planes together: it gets that room, so that the
        // planes' runoff is never cut short.
        std::span<double> q1 = outflow_1.span(), h1 = outflow_steps_1.span();
        std::span<double> q2 = outflow_2.span(), h2 = outflow_steps_2.span();
        const std::int64_t needed =
            std::min<std::int64_t>(static_cast<std::int64_t>(plane_1.count) + plane_2.count, 2147483647);
        if (needed > lateral_capacity) {
          using detail::allocate_work;
          if (!allocate_work(grid_outflow_1, needed) || !allocate_work(grid_steps_1, needed) ||
              !allocate_work(grid_outflow_2, needed) || !allocate_work(grid_steps_2, needed) ||
              !allocate_work(grid_lateral, needed) || !allocate_work(grid_lateral_steps, needed)) {
            message_number = kNoMemory;
            return;
          }
          std::copy_n(q1.data(), plane_1.count, grid_outflow_1.data());
          std::copy_n(h1.data(), plane_1.count, grid_steps_1.data());
          std::copy_n(q2.data(), plane_2.count, grid_outflow_2.data());
          std::copy_n(h2.data(), plane_2.count, grid_steps_2.data());
          q1 = grid_outflow_1.span(), h1 = grid_steps_1.span();
          q2 = grid_outflow_2.span(), h2 = grid_steps_2.span();
          lateral_values = grid_lateral.span();
          lateral_step_values = grid_lateral_steps.span();
          lateral_capacity = static_cast<std::int32_t>(needed);
        }
        KWAVECOMBINETIME(shortest_step, lateral_capacity, plane_1.count, plane_2.count, lateral_count, q1, q2,
                         lateral_values, plane_1.volume, plane_2.volume, h1, h2, lateral_step_values,
                         message_number, message);
        const double weight_1 = combined_width > 0.0 ? width_1 / combined_width : 0.0;
        const double weight_2 = combined_width > 0.0 ? width_2 / combined_width : 0.0;
        for (std::int32_t k = 0; k < lateral_count; ++k) {
          const std::size_t i = static_cast<std::size_t>(k);
          lateral_values[i] = weight_1 * q1[i] + weight_2 * q2[i];
        }
      }

      for (std::int32_t e = 3; e <= element_count; ++e) {
        const double length = kwave_entry(table, e, kwave_row::length);
        if (!(length > 0.0)) {
          message_number = kInvalidData;
          APPENDDOUBLETOSTRING("Channel length is zero or negative:", length, " ", message);
          return;
        }
      }

      // Lateral inflow of the first channel per metre of its length: cumulative for the kinematic wave,
      // a flow for Muskingum-Cunge.
      const double length_3 = kwave_entry(table, 3, kwave_row::length);
      const std::size_t n_lateral = static_cast<std::size_t>(lateral_count);
      const std::span<double> w = lateral_values;
      if (n_lateral > 0) w[0] = 0.0;
      if (!muskingum_cunge) {
        double previous = n_lateral > 0 ? w[0] : 0.0;
        for (std::size_t k = 1; k < n_lateral; ++k) {
          const double current = w[k];
          w[k] = w[k - 1] + (previous + current) * 0.5 * lateral_step_values[k] * combined_width / length_3;
          previous = current;
        }
      } else {
        for (std::size_t k = 0; k < n_lateral; ++k) w[k] = w[k] * combined_width / length_3;
      }
      lateral_end_time = end_time;
    }

    // The channels.
    double upstream_volume = 0.0;
    const std::span<const double> lateral_series = lateral_values;
    const std::span<const double> lateral_series_steps = lateral_step_values;
    if (!muskingum_cunge) {
      KWAVECOLLECTORROUTEKWAVE(dt, area, element_count, table, shape_codes, upstream_switch, upstream,
                               initial_counts, profile_grid, initial_profiles, end_profiles, outflow,
                               end_time, end_time, initial_storage, final_storage, upstream_volume,
                               lateral_end_time, lateral_series, lateral_series_steps, lateral_count,
                               lateral_capacity, std::span<double>(zeros.data(), n_max), step_series,
                               message_number, message);
    } else {
      KWAVECOLLECTORROUTEMCUNGE(dt, area, element_count, table, shape_codes, stations, elevations, section_n,
                                upstream_switch, upstream, initial_counts, profile_grid, initial_profiles,
                                end_profiles, outflow, initial_storage, final_storage, upstream_volume,
                                lateral_series, lateral_series_steps, lateral_count,
                                std::span<double>(zeros.data(), n_max), message_number, message);
    }
    if (message_number >= 11) return;

    const double at = upstream_switch ? area + upstream_area : area;
    if (message_number != kNoExcess) {
      total_area = at;
      double& main_depth = kwave_entry(table, element_count, kwave_row::runoff_depth);
      main_depth = at <= 0.0 ? UNDEFINED : main_depth / (at / area);
      const double storage_change = final_storage - initial_storage;
      const double volume_out = main_depth == UNDEFINED ? UNDEFINED : main_depth * 1000.0 * at;
      const double volume_excess = excess_sum * 1000.0 * area;
      double continuity = 0.0;
      if (volume_out == UNDEFINED) {
        continuity = UNDEFINED;
      } else if (volume_excess + upstream_volume > 0.0) {
        continuity = (1.0 - (storage_change + volume_out) / (volume_excess + upstream_volume)) * 100.0;
      }
      volumes[0] = upstream_volume;
      volumes[1] = volume_excess;
      volumes[2] = volume_out;
      volumes[3] = storage_change;
      volumes[4] = continuity;
    }
    // Peak and runoff depth from the outlet hydrograph (also after a no-flow warning).
    double peak = 0.0;
    double peak_time = 0.0;
    double sum = 0.0;
    for (std::size_t i = 1; i < n_in; ++i) {
      if (outflow[i] > peak) {
        peak = outflow[i];
        peak_time = static_cast<double>(i) * dt / 60.0;
      }
      sum += outflow[i] + outflow[i - 1];
    }
    const double depth = at <= 0.0 ? UNDEFINED : sum * 0.5 * dt * 1000.0 / (at * 1.0E6);
    summary[0] = static_cast<double>(interval);
    summary[1] = peak;
    summary[2] = peak_time;
    summary[3] = depth;
  }();

  if (message_number >= 11) {
    if (elements_valid) {
      if (!outflow.empty()) outflow[0] = initial_profile(element_count, 1);
      for (std::size_t k = 1; k < outflow.size(); ++k) outflow[k] = UNDEFINED;
      for (std::int32_t e = 1; e <= element_count; ++e) {
        const std::size_t values = initial_count(e);
        for (std::size_t k = 0; k < values; ++k)
          end_profiles[KWAVE_ELEMENTS * k + static_cast<std::size_t>(e - 1)] = UNDEFINED;
      }
    } else {
      for (double& q : outflow) q = UNDEFINED;
    }
    if (message_number == kNoMemory) message = "Cannot allocate memory for dynamic arrays.";
  }
  ENCODEERRORCODE(routine::KWaveRunoffTransform, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
