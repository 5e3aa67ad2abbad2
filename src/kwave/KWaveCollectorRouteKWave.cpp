// KWAVECOLLECTORROUTEKWAVE
//
// Routes the channels of a subbasin by the kinematic wave: the first collector (element 3) takes the
// planes' runoff as lateral inflow, each later channel the outflow of the one before, and the main channel
// (element nElem) also the upstream hydrograph when asked. Each channel's results are scaled from its own
// drainage area to the subbasin.
//
// Arguments, in order:
//   data_interval        in      double       seconds
//   area                 in      double       subbasin area A, km2
//   element_count        in      int32        nElem, 3 to 5
//   element_table        in/out  double[80]   channel rows 1 to 7 read; rows 9 to 16 written per channel
//   shape_codes          in      text         five 4-character codes packed together
//   upstream_switch      in      logical      the main channel takes the upstream hydrograph
//   upstream_hydrograph  in      double[nIn]  m3/s
//   initial_counts       in      int32[5]     nInit of each element
//   profile_grid         in      logical      channel nodes at the profile positions
//   initial_profiles     in      double[5 x M] element fastest
//   end_profiles         out     double[5 x M] columns of the channels routed
//   outflow              out     double[nIn]  main-channel outflow on the data interval
//   end_time             in      double       seconds
//   profile_time         in      double       seconds
//   initial_storage      in/out  double       each channel adds r x its initial storage, m3 (r = A / Ae)
//   final_storage        in/out  double       each channel adds r x its final storage, m3
//   upstream_volume      out     double       upstream volume of the last channel routed, m3
//   lateral_end_time     in/out  double       of the lateral series, seconds
//   lateral              in      double[]     cumulative lateral inflow of element 3, m3 per metre
//   lateral_steps        in      double[]     its step lengths, seconds
//   lateral_count        in/out  int32        ordinates of the lateral series
//   work_size            in      int32        nWork of the transform, first size of the lateral arrays
//   upstream_work        in/out  double[nMax] zeros; receives the upstream hydrograph for the main channel
//   upstream_steps       in      double[nMax] 0, interval, interval, ...
//   message_number       in/out  int32        raw; not reset at entry
//   message              out     text
//
// Status (message numbers handed back to the calling routine, which packs them with these severities):
//   message 1, severity 2 — a channel has neither lateral nor upstream inflow: "No flow to route in main
//     channel; outflow is zero."; outflow 0, rows 13 to 16 of every channel 0, later channels not routed
//   message 2 to 5, severity 2 — router warnings
//   message 11, severity 4 — a work array cannot be obtained
//   message 13 or 14, severity 4 — from the grid and the router
//   message 15, severity 4 — channel data rejected by KWAVEALPHAM or the grid
#include "kwave/kwave.hpp"

#include <algorithm>
#include <cmath>

namespace quorvale {
namespace {

constexpr std::int32_t kNoMemory = 11;

}  // namespace

void KWAVECOLLECTORROUTEKWAVE(
    double data_interval, double area, std::int32_t element_count, std::span<double> element_table,
    std::string_view shape_codes, bool upstream_switch, std::span<const double> upstream_hydrograph,
    std::span<const std::int32_t> initial_counts, bool profile_grid, std::span<const double> initial_profiles,
    std::span<double> end_profiles, std::span<double> outflow, double end_time, double profile_time,
    double& initial_storage, double& final_storage, double& upstream_volume, double& lateral_end_time,
    std::span<const double> lateral, std::span<const double> lateral_steps, std::int32_t& lateral_count,
    std::int32_t work_size, std::span<double> upstream_work, std::span<const double> upstream_steps,
    std::int32_t& message_number, Text message) noexcept {
  const std::span<double> table = element_table;
  const std::size_t n_in = std::min(outflow.size(), upstream_hydrograph.size());
  const std::size_t n_max = std::min(upstream_work.size(), upstream_steps.size());
  const std::size_t columns = std::min(initial_profiles.size(), end_profiles.size()) / KWAVE_ELEMENTS;
  auto initial_count = [&](std::int32_t element) {
    const std::int32_t count = initial_counts[static_cast<std::size_t>(element - 1)];
    return count > 0 ? std::min(static_cast<std::size_t>(count), columns) : 0;
  };

  // The lateral series, in arrays this routine can enlarge.
  std::size_t count = lateral_count > 0 ? static_cast<std::size_t>(lateral_count) : 0;
  count = std::min({count, lateral.size(), lateral_steps.size()});
  std::size_t declared = std::max(work_size > 0 ? static_cast<std::size_t>(work_size) : 0, count);
  ScratchArray<double> series;
  ScratchArray<double> series_steps;
  ScratchArray<double> profile_in;
  ScratchArray<double> profile_out;
  std::size_t largest_count = 1;
  for (std::int32_t e = 1; e <= element_count; ++e) largest_count = std::max(largest_count, initial_count(e));
  if (!series.allocate(static_cast<std::int64_t>(std::max<std::size_t>(declared, 1))) ||
      !series_steps.allocate(static_cast<std::int64_t>(std::max<std::size_t>(declared, 1))) ||
      !profile_in.allocate(static_cast<std::int64_t>(largest_count)) ||
      !profile_out.allocate(static_cast<std::int64_t>(largest_count))) {
    message_number = kNoMemory;
    return;
  }
  std::copy_n(lateral.begin(), count, series.data());
  std::copy_n(lateral_steps.begin(), count, series_steps.data());

  for (std::int32_t e = 3; e <= element_count; ++e) {
    const double length = kwave_entry(table, e, kwave_row::length);
    upstream_volume = 0.0;
    double lateral_sum = 0.0;
    for (std::size_t k = 0; k < count; ++k) lateral_sum += series[k];

    bool follow_upstream = false;
    if (e == element_count && upstream_switch) {
      const std::size_t n = std::min(n_in, n_max);
      std::copy_n(upstream_hydrograph.begin(), n, upstream_work.begin());
      double volume = 0.0;
      for (std::size_t k = 1; k < n; ++k)
        volume += (upstream_work[k] + upstream_work[k - 1]) * 0.5 * data_interval;
      upstream_volume = volume;
      follow_upstream = true;
    }

    if (lateral_sum < 1.0E-5 && upstream_volume < 1.0E-5) {
      return detail::collector_no_flow(table, element_count, outflow, message_number, message);
    }

    double alpha = 0.0;
    double m = 0.0;
    const std::string_view code = shape_codes.substr(
        std::min(shape_codes.size(), KWAVE_SHAPE_CODE_LENGTH * static_cast<std::size_t>(e - 1)),
        KWAVE_SHAPE_CODE_LENGTH);
    KWAVEALPHAM(kwave_entry(table, e, kwave_row::slope), kwave_entry(table, e, kwave_row::manning_n), code,
                kwave_entry(table, e, kwave_row::width), kwave_entry(table, e, kwave_row::side_slope), alpha,
                m, message_number, message);
    if (message_number >= 11) return;
    kwave_entry(table, e, kwave_row::alpha) = alpha;
    kwave_entry(table, e, kwave_row::m) = m;

    const std::size_t values = initial_count(e);
    for (std::size_t k = 0; k < values; ++k) {
      profile_in[k] = initial_profiles[KWAVE_ELEMENTS * k + static_cast<std::size_t>(e - 1)];
    }
    const std::span<const double> profile(profile_in.data(), values);
    const std::span<const double> lateral_series(series.data(), count);
    const std::span<const double> lateral_series_steps(series_steps.data(), count);
    const std::span<const double> upstream_series(upstream_work.data(), n_max);
    const std::span<const double> upstream_series_steps(upstream_steps.data(), n_max);

    double grid_step = 0.0;
    std::int32_t nodes = 0;
    KWAVEFLOWGRID(data_interval, grid_step, lateral_end_time, lateral_series, lateral_series_steps,
                  upstream_series, upstream_series_steps, nodes, e, profile_grid, profile, upstream_volume,
                  table, message_number, message);
    if (message_number >= 11) return;

    // Routing arrays sized from this channel's own time step.
    const std::int32_t by_count = static_cast<std::int32_t>(
        std::min<std::int64_t>((5 * static_cast<std::int64_t>(n_max)) / 2, 2147483647));
    const std::int32_t by_step = detail::whole_part_clamped(
        static_cast<double>(n_max) * data_interval / grid_step + 1.5, 0, 2147483647);
    const std::int32_t channel_work = std::max(by_count, by_step);
    ScratchArray<double> routed;
    ScratchArray<double> routed_steps;
    if (!detail::allocate_work(routed, channel_work) || !detail::allocate_work(routed_steps, channel_work)) {
      message_number = kNoMemory;
      return;
    }

    const double inflow_area = std::pow((n_max > 0 ? upstream_work[0] : 0.0) / alpha, 1.0 / m);
    const double channel_initial = detail::reach_initial_storage(length, inflow_area, profile, alpha, m);

    std::int32_t routed_count = 0;
    double peak = 0.0, peak_time = 0.0, volume = 0.0, storage = 0.0, smallest = 0.0, celerity = 0.0;
    KWAVEFINITEDIFFROUTER(data_interval, nodes, routed.span(), routed_steps.span(), routed_count,
                          lateral_series, lateral_series_steps, upstream_series, upstream_series_steps, peak,
                          peak_time, end_time, volume, storage, lateral_end_time, follow_upstream, alpha, m,
                          length, profile, std::span<double>(profile_out.data(), values), profile_time,
                          smallest, celerity, message_number, message);
    if (message_number >= 11) return;
    for (std::size_t k = 0; k < values; ++k) {
      end_profiles[KWAVE_ELEMENTS * k + static_cast<std::size_t>(e - 1)] = profile_out[k];
    }

    const double drainage = kwave_entry(table, e, kwave_row::area);
    const double channel_area = drainage > 0.0 ? drainage : area;
    const double ratio = area / channel_area;
    kwave_entry(table, e, kwave_row::smallest_step) = smallest / 60.0;
    kwave_entry(table, e, kwave_row::celerity) = celerity;
    kwave_entry(table, e, kwave_row::peak) = ratio * peak;
    kwave_entry(table, e, kwave_row::time_of_peak) = peak_time;
    final_storage += ratio * storage;
    initial_storage += ratio * channel_initial;
    kwave_entry(table, e, kwave_row::runoff_depth) = volume * 1000.0 / (channel_area * 1.0E6);

    const std::size_t n_routed = static_cast<std::size_t>(routed_count);
    if (e == element_count) {
      KWAVEVARIABLETOCONSTANTINTERVAL(data_interval, std::span<const double>(routed.data(), n_routed),
                                      std::span<const double>(routed_steps.data(), n_routed), outflow);
      return;
    }

    // The outflow of this channel as the cumulative lateral inflow of the next, per metre of the next
    // channel and scaled from this channel's drainage area to the next one's.
    double next_area = area;
    if (e + 1 != element_count) {
      const double next_drainage = kwave_entry(table, e + 1, kwave_row::area);
      next_area = next_drainage > 0.0 ? next_drainage : area;
    }
    if (static_cast<std::size_t>(channel_work) > declared) {
      if (!detail::allocate_work(series, channel_work) ||
          !detail::allocate_work(series_steps, channel_work)) {
        message_number = kNoMemory;
        return;
      }
      declared = static_cast<std::size_t>(channel_work);
    }
    const double factor = (next_area / channel_area) / kwave_entry(table, e + 1, kwave_row::length);
    // The first cumulative value is the first outflow itself: the routing reads only differences.
    series[0] = routed[0];
    series_steps[0] = 0.0;
    double end = 0.0;
    for (std::size_t k = 1; k < n_routed; ++k) {
      series_steps[k] = routed_steps[k];
      series[k] = series[k - 1] + (routed[k - 1] + routed[k]) * 0.5 * series_steps[k] * factor;
      end += series_steps[k];
    }
    lateral_end_time = end;
    count = n_routed;
    lateral_count = routed_count;
  }
}

}  // namespace quorvale
