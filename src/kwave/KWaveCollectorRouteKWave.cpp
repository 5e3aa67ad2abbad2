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

// What the router reports of one channel besides its hydrograph.
struct ChannelResult {
  std::int32_t routed_count = 0;
  double peak = 0.0;       // m3/s, of the channel's own drainage area
  double peak_time = 0.0;  // minutes
  double volume = 0.0;     // outflow volume, m3
  double storage = 0.0;    // final storage, m3
  double smallest = 0.0;   // smallest time step, seconds
  double celerity = 0.0;   // largest celerity, m/s
};

// The channels of a subbasin routed one after the other, in stages: prepare() takes the lateral series
// into arrays this routine can enlarge; route_channel(e) routes channel e (its upstream inflow, the no-flow
// exit, alpha and m, the grid, the router), record_channel() writes its results into the table and
// pass_outflow_on() turns its outflow into the lateral inflow of the next channel.
class KinematicWaveCollector {
 public:
  enum class Next : std::uint8_t { next_channel, done };

  struct Arguments {
    double data_interval;
    double area;
    std::int32_t element_count;
    std::span<double> table;
    std::string_view shape_codes;
    bool upstream_switch;
    std::span<const double> upstream_hydrograph;
    std::span<const std::int32_t> initial_counts;
    bool profile_grid;
    std::span<const double> initial_profiles;
    std::span<double> end_profiles;
    std::span<double> outflow;
    double end_time;
    double profile_time;
    double& initial_storage;
    double& final_storage;
    double& upstream_volume;
    double& lateral_end_time;
    std::span<const double> lateral;
    std::span<const double> lateral_steps;
    std::int32_t& lateral_count;
    std::int32_t work_size;
    std::span<double> upstream_work;
    std::span<const double> upstream_steps;
    std::int32_t& message_number;
    Text message;
  };

  explicit KinematicWaveCollector(const Arguments& a) noexcept
      : a_(a),
        n_in_(std::min(a.outflow.size(), a.upstream_hydrograph.size())),
        n_max_(std::min(a.upstream_work.size(), a.upstream_steps.size())),
        columns_(std::min(a.initial_profiles.size(), a.end_profiles.size()) / KWAVE_ELEMENTS) {}

  bool prepare() noexcept;
  // Returns done after the main channel, or when routing stopped (an error or the no-flow exit).
  Next route_channel(std::int32_t e) noexcept;

 private:
  std::size_t initial_count(std::int32_t element) const noexcept {
    const std::int32_t count = a_.initial_counts[static_cast<std::size_t>(element - 1)];
    return count > 0 ? std::min(static_cast<std::size_t>(count), columns_) : 0;
  }
  void record_channel(std::int32_t e, const ChannelResult& result, double channel_initial) noexcept;
  bool pass_outflow_on(std::int32_t e, const ChannelResult& result, std::int32_t channel_work) noexcept;

  const Arguments& a_;
  const std::size_t n_in_;
  const std::size_t n_max_;
  const std::size_t columns_;
  std::size_t count_ = 0;     // ordinates of the lateral series now in series_
  std::size_t declared_ = 0;  // room in series_ and series_steps_
  ScratchArray<double> series_;
  ScratchArray<double> series_steps_;
  ScratchArray<double> profile_in_;
  ScratchArray<double> profile_out_;
  ScratchArray<double> routed_;
  ScratchArray<double> routed_steps_;
};

bool KinematicWaveCollector::prepare() noexcept {
  count_ = a_.lateral_count > 0 ? static_cast<std::size_t>(a_.lateral_count) : 0;
  count_ = std::min({count_, a_.lateral.size(), a_.lateral_steps.size()});
  declared_ = std::max(a_.work_size > 0 ? static_cast<std::size_t>(a_.work_size) : 0, count_);
  std::size_t largest_count = 1;
  for (std::int32_t e = 1; e <= a_.element_count; ++e)
    largest_count = std::max(largest_count, initial_count(e));
  if (!series_.allocate(static_cast<std::int64_t>(std::max<std::size_t>(declared_, 1))) ||
      !series_steps_.allocate(static_cast<std::int64_t>(std::max<std::size_t>(declared_, 1))) ||
      !profile_in_.allocate(static_cast<std::int64_t>(largest_count)) ||
      !profile_out_.allocate(static_cast<std::int64_t>(largest_count))) {
    a_.message_number = kNoMemory;
    return false;
  }
  std::copy_n(a_.lateral.begin(), count_, series_.data());
  std::copy_n(a_.lateral_steps.begin(), count_, series_steps_.data());
  return true;
}

KinematicWaveCollector::Next KinematicWaveCollector::route_channel(std::int32_t e) noexcept {
  const std::span<double> table = a_.table;
  std::int32_t& message_number = a_.message_number;
  const double length = kwave_entry(table, e, kwave_row::length);
  a_.upstream_volume = 0.0;
  double lateral_sum = 0.0;
  for (std::size_t k = 0; k < count_; ++k) lateral_sum += series_[k];

  bool follow_upstream = false;
  if (e == a_.element_count && a_.upstream_switch) {
    const std::size_t n = std::min(n_in_, n_max_);
    std::copy_n(a_.upstream_hydrograph.begin(), n, a_.upstream_work.begin());
    double volume = 0.0;
    for (std::size_t k = 1; k < n; ++k)
      volume += (a_.upstream_work[k] + a_.upstream_work[k - 1]) * 0.5 * a_.data_interval;
    a_.upstream_volume = volume;
    follow_upstream = true;
  }

  if (lateral_sum < 1.0E-5 && a_.upstream_volume < 1.0E-5) {
    detail::collector_no_flow(table, a_.element_count, a_.outflow, message_number, a_.message);
    return Next::done;
  }

  double alpha = 0.0;
  double m = 0.0;
  const std::string_view code = a_.shape_codes.substr(
      std::min(a_.shape_codes.size(), KWAVE_SHAPE_CODE_LENGTH * static_cast<std::size_t>(e - 1)),
      KWAVE_SHAPE_CODE_LENGTH);
  KWAVEALPHAM(kwave_entry(table, e, kwave_row::slope), kwave_entry(table, e, kwave_row::manning_n), code,
              kwave_entry(table, e, kwave_row::width), kwave_entry(table, e, kwave_row::side_slope), alpha, m,
              message_number, a_.message);
  if (message_number >= 11) return Next::done;
  kwave_entry(table, e, kwave_row::alpha) = alpha;
  kwave_entry(table, e, kwave_row::m) = m;

  const std::size_t values = initial_count(e);
  for (std::size_t k = 0; k < values; ++k) {
    profile_in_[k] = a_.initial_profiles[KWAVE_ELEMENTS * k + static_cast<std::size_t>(e - 1)];
  }
  const std::span<const double> profile(profile_in_.data(), values);
  const std::span<const double> lateral_series(series_.data(), count_);
  const std::span<const double> lateral_series_steps(series_steps_.data(), count_);
  const std::span<const double> upstream_series(a_.upstream_work.data(), n_max_);
  const std::span<const double> upstream_series_steps(a_.upstream_steps.data(), n_max_);

  double grid_step = 0.0;
  std::int32_t nodes = 0;
  KWAVEFLOWGRID(a_.data_interval, grid_step, a_.lateral_end_time, lateral_series, lateral_series_steps,
                upstream_series, upstream_series_steps, nodes, e, a_.profile_grid, profile,
                a_.upstream_volume, table, message_number, a_.message);
  if (message_number >= 11) return Next::done;

  // Routing arrays sized from this channel's own time step.
  const std::int32_t by_count = static_cast<std::int32_t>(
      std::min<std::int64_t>((5 * static_cast<std::int64_t>(n_max_)) / 2, 2147483647));
  const std::int32_t by_step = detail::whole_part_clamped(
      static_cast<double>(n_max_) * a_.data_interval / grid_step + 1.5, 0, 2147483647);
  const std::int32_t channel_work = std::max(by_count, by_step);
  if (!detail::allocate_work(routed_, channel_work) || !detail::allocate_work(routed_steps_, channel_work)) {
    message_number = kNoMemory;
    return Next::done;
  }

  const double inflow_area = std::pow((n_max_ > 0 ? a_.upstream_work[0] : 0.0) / alpha, 1.0 / m);
  // On the profile grid the router's nodes are the profile positions, except that the upstream node starts
  // from the inflow (profile value 1 is not routed): the storage is counted on those same nodes.
  if (a_.profile_grid && values > 1) profile_in_[0] = n_max_ > 0 ? a_.upstream_work[0] : 0.0;
  const double channel_initial = detail::reach_initial_storage(length, inflow_area, profile, alpha, m);
  if (a_.profile_grid && values > 1) {
    profile_in_[0] = a_.initial_profiles[static_cast<std::size_t>(e - 1)];
  }

  ChannelResult result;
  KWAVEFINITEDIFFROUTER(a_.data_interval, nodes, routed_.span(), routed_steps_.span(), result.routed_count,
                        lateral_series, lateral_series_steps, upstream_series, upstream_series_steps,
                        result.peak, result.peak_time, a_.end_time, result.volume, result.storage,
                        a_.lateral_end_time, follow_upstream, alpha, m, length, profile,
                        std::span<double>(profile_out_.data(), values), a_.profile_time, result.smallest,
                        result.celerity, message_number, a_.message);
  if (message_number >= 11) return Next::done;
  for (std::size_t k = 0; k < values; ++k) {
    a_.end_profiles[KWAVE_ELEMENTS * k + static_cast<std::size_t>(e - 1)] = profile_out_[k];
  }
  record_channel(e, result, channel_initial);

  if (e == a_.element_count) {
    const std::size_t n_routed = static_cast<std::size_t>(result.routed_count);
    KWAVEVARIABLETOCONSTANTINTERVAL(a_.data_interval, std::span<const double>(routed_.data(), n_routed),
                                    std::span<const double>(routed_steps_.data(), n_routed), a_.outflow);
    return Next::done;
  }
  return pass_outflow_on(e, result, channel_work) ? Next::next_channel : Next::done;
}

// The channel's rows of the table, scaled from its own drainage area to the subbasin, and its share of the
// storages.
void KinematicWaveCollector::record_channel(std::int32_t e, const ChannelResult& result,
                                            double channel_initial) noexcept {
  const std::span<double> table = a_.table;
  const double drainage = kwave_entry(table, e, kwave_row::area);
  const double channel_area = drainage > 0.0 ? drainage : a_.area;
  const double ratio = a_.area / channel_area;
  kwave_entry(table, e, kwave_row::smallest_step) = result.smallest / 60.0;
  kwave_entry(table, e, kwave_row::celerity) = result.celerity;
  kwave_entry(table, e, kwave_row::peak) = ratio * result.peak;
  kwave_entry(table, e, kwave_row::time_of_peak) = result.peak_time;
  a_.final_storage += ratio * result.storage;
  a_.initial_storage += ratio * channel_initial;
  kwave_entry(table, e, kwave_row::runoff_depth) = result.volume * 1000.0 / (channel_area * 1.0E6);
}

// The outflow of this channel as the cumulative lateral inflow of the next, per metre of the next channel
// and scaled from this channel's drainage area to the next one's.
bool KinematicWaveCollector::pass_outflow_on(std::int32_t e, const ChannelResult& result,
                                             std::int32_t channel_work) noexcept {
  const std::span<double> table = a_.table;
  const double drainage = kwave_entry(table, e, kwave_row::area);
  const double channel_area = drainage > 0.0 ? drainage : a_.area;
  double next_area = a_.area;
  if (e + 1 != a_.element_count) {
    const double next_drainage = kwave_entry(table, e + 1, kwave_row::area);
    next_area = next_drainage > 0.0 ? next_drainage : a_.area;
  }
  if (static_cast<std::size_t>(channel_work) > declared_) {
    if (!detail::allocate_work(series_, channel_work) ||
        !detail::allocate_work(series_steps_, channel_work)) {
      a_.message_number = kNoMemory;
      return false;
    }
    declared_ = static_cast<std::size_t>(channel_work);
  }
  const std::size_t n_routed = static_cast<std::size_t>(result.routed_count);
  const double factor = (next_area / channel_area) / kwave_entry(table, e + 1, kwave_row::length);
  // The first cumulative value is the first outflow itself: the routing reads only differences.
  series_[0] = routed_[0];
  series_steps_[0] = 0.0;
  double end = 0.0;
  for (std::size_t k = 1; k < n_routed; ++k) {
    series_steps_[k] = routed_steps_[k];
    series_[k] = series_[k - 1] + (routed_[k - 1] + routed_[k]) * 0.5 * series_steps_[k] * factor;
    end += series_steps_[k];
  }
  a_.lateral_end_time = end;
  count_ = n_routed;
  a_.lateral_count = result.routed_count;
  return true;
}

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
  const KinematicWaveCollector::Arguments arguments{data_interval,
                                                    area,
                                                    element_count,
                                                    element_table,
                                                    shape_codes,
                                                    upstream_switch,
                                                    upstream_hydrograph,
                                                    initial_counts,
                                                    profile_grid,
                                                    initial_profiles,
                                                    end_profiles,
                                                    outflow,
                                                    end_time,
                                                    profile_time,
                                                    initial_storage,
                                                    final_storage,
                                                    upstream_volume,
                                                    lateral_end_time,
                                                    lateral,
                                                    lateral_steps,
                                                    lateral_count,
                                                    work_size,
                                                    upstream_work,
                                                    upstream_steps,
                                                    message_number,
                                                    message};
  KinematicWaveCollector collector(arguments);
  if (!collector.prepare()) return;
  for (std::int32_t e = 3; e <= element_count; ++e) {
    if (collector.route_channel(e) == KinematicWaveCollector::Next::done) return;
  }
}

}  // namespace quorvale
