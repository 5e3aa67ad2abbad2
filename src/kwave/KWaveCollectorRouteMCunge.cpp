// KWAVECOLLECTORROUTEMCUNGE
//
// Routes the channels of a subbasin by Muskingum-Cunge: an eight-point main channel (code "8PNT") by the
// eight-point router, every other channel by the prismatic router (a circle for "CIRC", else a
// trapezoid). The first collector takes the planes' runoff as lateral inflow, each later channel the
// outflow of the one before, and the main channel also the upstream hydrograph when asked; each channel's
// results are scaled from its own drainage area to the subbasin.
//
// Arguments, in order:
//   data_interval        in      double        seconds (a whole number of minutes)
//   area                 in      double        subbasin area A, km2
//   element_count        in      int32         nElem, 3 to 5
//   element_table        in/out  double[80]    channel rows 1 to 7 read; rows 9 to 16 written per channel
//                                              (alpha and m undefined, row 11 the routing interval)
//   shape_codes          in      text          five 4-character codes packed together
//   stations, elevations, section_n  in  double[8], [8], [3]  eight-point section of the main channel
//   upstream_switch      in      logical       the main channel takes the upstream hydrograph
//   upstream_hydrograph  in      double[nIn]   m3/s
//   initial_counts       in      int32[5]      nInit of each element
//   profile_grid         in      logical       the profile points are the routing grid
//   initial_profiles     in      double[5 x M] element fastest
//   end_profiles         out     double[5 x M] columns of the channels routed
//   outflow              out     double[nIn]   each channel's outflow in turn; the main channel's last
//   initial_storage      in/out  double        each channel adds r x its storage at the start, m3
//   final_storage        in/out  double        each channel adds r x its storage at the end, m3
//   upstream_volume      out     double        upstream volume of the last channel routed, m3
//   lateral              in      double[]      variable-step lateral flow of element 3, m3/s per metre
//   lateral_steps        in      double[]      its step lengths, seconds
//   lateral_count        in      int32         its ordinates
//   upstream_work        in/out  double[>=nIn] zeros; receives the upstream hydrograph for the main channel
//   message_number       in/out  int32         raw; not reset at entry
//   message              out     text          the text of the Muskingum-Cunge router when it reported
//
// Status (message numbers handed back to the calling routine, which packs them with these severities):
//   message 1, severity 2 — a channel has neither lateral nor upstream inflow: "No flow to route in main
//     channel; outflow is zero."
//   message 2, severity 2 — a Muskingum-Cunge channel did not converge (its message 1)
//   message 11, severity 4 — a work array cannot be obtained
//   message 11 and above, severity 4 — the error of a Muskingum-Cunge channel
#include <algorithm>
#include <cmath>

#include "kwave/kwave.hpp"
#include "routing/routing.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kNotConverged = 2;
constexpr std::int32_t kNoMemory = 11;

}  // namespace

void KWAVECOLLECTORROUTEMCUNGE(
    double data_interval, double area, std::int32_t element_count, std::span<double> element_table,
    std::string_view shape_codes, std::span<const double> stations, std::span<const double> elevations,
    std::span<const double> section_n, bool upstream_switch, std::span<const double> upstream_hydrograph,
    std::span<const std::int32_t> initial_counts, bool profile_grid, std::span<const double> initial_profiles,
    std::span<double> end_profiles, std::span<double> outflow, double& initial_storage, double& final_storage,
    double& upstream_volume, std::span<const double> lateral, std::span<const double> lateral_steps,
    std::int32_t lateral_count, std::span<double> upstream_work, std::int32_t& message_number,
    Text message) noexcept {
  const std::span<double> table = element_table;
  const std::size_t n_in = std::min({outflow.size(), upstream_hydrograph.size(), upstream_work.size()});
  const std::size_t columns = std::min(initial_profiles.size(), end_profiles.size()) / KWAVE_ELEMENTS;
  auto initial_count = [&](std::int32_t element) {
    const std::int32_t count = initial_counts[static_cast<std::size_t>(element - 1)];
    return count > 0 ? std::min(static_cast<std::size_t>(count), columns) : 0;
  };
  const std::int32_t interval_minutes = detail::whole_part_clamped(data_interval / 60.0, 0, 2147483647);

  const std::size_t count = std::min({lateral_count > 0 ? static_cast<std::size_t>(lateral_count) : 0,
                                      lateral.size(), lateral_steps.size()});
  ScratchArray<double> regular;
  ScratchArray<double> profile_in;
  ScratchArray<double> profile_out;
  std::size_t largest_count = 1;
  for (std::int32_t e = 1; e <= element_count; ++e) largest_count = std::max(largest_count, initial_count(e));
  if (!regular.allocate(static_cast<std::int64_t>(std::max<std::size_t>(n_in, 1)))) {
    message_number = kNoMemory;
    return;
  }
  const std::span<double> lateral_regular(regular.data(), n_in);
  KWAVEVARIABLETOCONSTANTINTERVAL(data_interval, lateral.first(count), lateral_steps.first(count),
                                  lateral_regular);
  if (!profile_in.allocate(static_cast<std::int64_t>(largest_count)) ||
      !profile_out.allocate(static_cast<std::int64_t>(largest_count))) {
    message_number = kNoMemory;
    return;
  }

  const std::span<const double, 8> section_stations(stations.data(), 8);
  const std::span<const double, 8> section_elevations(elevations.data(), 8);
  const std::span<const double, 3> section_roughness(section_n.data(), 3);

  for (std::int32_t e = 3; e <= element_count; ++e) {
    const double length = kwave_entry(table, e, kwave_row::length);
    upstream_volume = 0.0;
    double lateral_sum = 0.0;
    for (double q : lateral_regular) lateral_sum += q;
    if (e == element_count && upstream_switch) {
      std::copy_n(upstream_hydrograph.begin(), n_in, upstream_work.begin());
      double volume = 0.0;
      for (std::size_t k = 1; k < n_in; ++k)
        volume += (upstream_work[k] + upstream_work[k - 1]) * 0.5 * data_interval;
      upstream_volume = volume;
    }
    if (lateral_sum < 1.0E-5 && upstream_volume < 1.0E-5) {
      return detail::collector_no_flow(table, element_count, outflow, message_number, message);
    }

    const std::size_t values = initial_count(e);
    for (std::size_t k = 0; k < values; ++k) {
      profile_in[k] = initial_profiles[KWAVE_ELEMENTS * k + static_cast<std::size_t>(e - 1)];
    }
    const std::span<const double> profile(profile_in.data(), values);
    const std::span<double> profile_end(profile_out.data(), values);
    const std::string_view code = shape_codes.substr(
        std::min(shape_codes.size(), KWAVE_SHAPE_CODE_LENGTH * static_cast<std::size_t>(e - 1)),
        KWAVE_SHAPE_CODE_LENGTH);

    double routing_interval = 0.0, distance_step = 0.0, peak = 0.0, peak_time = 0.0, celerity = 0.0;
    double storage_start = 0.0, storage_end = 0.0, volume_in = 0.0, volume_out = 0.0;
    std::int32_t inner_status = 0;
    const std::span<const double> inflow(upstream_work.data(), n_in);
    const std::span<double> channel_outflow = outflow.first(n_in);
    if (e == element_count && code == "8PNT") {
      ROUTEMUSKINGUMCUNGE8POINT(interval_minutes, length, kwave_entry(table, e, kwave_row::slope),
                                section_stations, section_elevations, section_roughness, profile_grid,
                                profile, profile_end, inflow, lateral_regular, channel_outflow,
                                routing_interval, distance_step, peak, peak_time, celerity, storage_start,
                                storage_end, volume_in, volume_out, inner_status, message);
    } else {
      ROUTEMUSKINGUMCUNGEPRISM(
          interval_minutes, length, kwave_entry(table, e, kwave_row::slope),
          kwave_entry(table, e, kwave_row::manning_n), code, kwave_entry(table, e, kwave_row::width),
          kwave_entry(table, e, kwave_row::side_slope), profile_grid, profile, profile_end, inflow,
          lateral_regular, channel_outflow, routing_interval, distance_step, peak, peak_time, celerity,
          storage_start, storage_end, volume_in, volume_out, inner_status, message);
    }
    for (std::size_t k = 0; k < values; ++k) {
      end_profiles[KWAVE_ELEMENTS * k + static_cast<std::size_t>(e - 1)] = profile_out[k];
    }

    if (inner_status > 0) {
      std::int32_t inner_number = 0;
      std::int32_t inner_severity = 0;
      DECODEERRORCODE(inner_status, Text(), inner_number, inner_severity);
      if (inner_number >= 11) {
        message_number = inner_number;
        return;
      }
      if (inner_number == 1) message_number = kNotConverged;
    }

    const double drainage = kwave_entry(table, e, kwave_row::area);
    const double channel_area = drainage > 0.0 ? drainage : area;
    const double ratio = area / channel_area;
    kwave_entry(table, e, kwave_row::alpha) = UNDEFINED;
    kwave_entry(table, e, kwave_row::m) = UNDEFINED;
    kwave_entry(table, e, kwave_row::smallest_step) = routing_interval / 60.0;
    kwave_entry(table, e, kwave_row::distance_step) = distance_step;
    kwave_entry(table, e, kwave_row::celerity) = celerity;
    kwave_entry(table, e, kwave_row::peak) = ratio * peak;
    kwave_entry(table, e, kwave_row::time_of_peak) = peak_time;
    final_storage += ratio * storage_end;
    initial_storage += ratio * storage_start;
    kwave_entry(table, e, kwave_row::runoff_depth) = volume_out * 1000.0 / (channel_area * 1.0E6);

    if (e == element_count) return;

    // This channel's outflow as the lateral inflow per metre of the next, scaled from this channel's
    // drainage area to the next one's.
    double next_area = area;
    if (e + 1 != element_count) {
      const double next_drainage = kwave_entry(table, e + 1, kwave_row::area);
      next_area = next_drainage > 0.0 ? next_drainage : area;
    }
    const double factor = (next_area / channel_area) / kwave_entry(table, e + 1, kwave_row::length);
    for (std::size_t k = 0; k < n_in; ++k) lateral_regular[k] = factor * outflow[k];
  }
}

}  // namespace quorvale
