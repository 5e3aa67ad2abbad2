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

// What the routine writes besides the outflow hydrograph, held by reference.
struct ChannelOutputs {
  std::span<double> end_profile;
  std::span<double> outflow;
  double& smallest_step;
  double& distance_step;
  double& peak_outflow;
  double& time_of_peak;
  double& largest_celerity;
  double& initial_storage;
  double& final_storage;
  double& inflow_volume;
  double& outflow_volume;
};

// One routing of the channel, in the stages a reader can follow: the input checks, the hydrographs as
// variable-step series (and the no-flow case), the channel's grid and initial storage, the finite-difference
// routing and its summary. Each stage returns false when it has ended the routing: with an error
// (message_number >= 11) or with the no-flow warning and its outputs written.
class ChannelRouting {
 public:
  ChannelRouting(std::int32_t interval, double length, double slope, double manning_n, std::string_view shape,
                 double width, double side_slope, std::int32_t minimum_steps, std::int32_t initial_count,
                 bool profile_grid, std::span<const double> initial_profile, std::span<const double> inflow,
                 std::span<const double> lateral_inflow, const ChannelOutputs& out,
                 std::int32_t& message_number, Text message) noexcept
      : interval_(interval),
        length_(length),
        slope_(slope),
        manning_n_(manning_n),
        shape_(shape),
        width_(width),
        side_slope_(side_slope),
        minimum_steps_(minimum_steps),
        initial_count_(initial_count),
        profile_grid_(profile_grid),
        initial_profile_(initial_profile),
        inflow_(inflow),
        lateral_inflow_(lateral_inflow),
        n_in_(inflow.size()),
        n_init_(initial_profile.size()),
        out_(out),
        message_number_(message_number),
        message_(message),
        table_(table_values_) {}

  bool check_inputs() noexcept;
  bool build_series() noexcept;
  bool set_up_channel() noexcept;
  void route() noexcept;

 private:
  bool no_memory() noexcept {
    message_number_ = kNoMemory;
    return false;
  }

  const std::int32_t interval_;
  const double length_, slope_, manning_n_;
  const std::string_view shape_;
  const double width_, side_slope_;
  const std::int32_t minimum_steps_, initial_count_;
  const bool profile_grid_;
  const std::span<const double> initial_profile_, inflow_, lateral_inflow_;
  const std::size_t n_in_, n_init_;
  const ChannelOutputs& out_;
  std::int32_t& message_number_;
  Text message_;

  // The reach is element 1 of a private element table.
  double table_values_[KWAVE_TABLE_SIZE] = {};
  const std::span<double> table_;

  // Set by build_series().
  double dt_ = 0.0;
  double end_time_ = 0.0;
  double lateral_end_time_ = 0.0;
  double volume_in_ = 0.0;
  std::span<const double> lateral_series_, lateral_series_steps_, inflow_series_steps_;
  // Set by set_up_channel().
  double alpha_ = 0.0;
  double m_ = 0.0;
  std::int32_t nodes_ = 0;

  ScratchArray<double> cumulative_lateral_;
  ScratchArray<double> lateral_steps_;
  ScratchArray<double> inflow_steps_;
  ScratchArray<double> routed_;
  ScratchArray<double> routed_steps_;
};

bool ChannelRouting::check_inputs() noexcept {
  if (interval_ <= 0) {
    message_number_ = kInvalidInterval;
    APPENDINTEGERTOSTRING("Time interval is zero or negative:", interval_, " ", message_);
    return false;
  }
  if (n_init_ < 1) {
    message_number_ = kInvalidChannel;
    APPENDINTEGERTOSTRING("Number of initial-flow values is zero or negative:", initial_count_, " ",
                          message_);
    return false;
  }
  // Lateral inflow may be negative (a loss along the reach); a discharge may not.
  for (const double q : initial_profile_) {
    if (q < 0.0) {
      message_number_ = kNegativeDischarge;
      APPENDDOUBLETOSTRING("Initial-flow value is negative:", q, " ", message_);
      return false;
    }
  }
  for (const double q : inflow_) {
    if (q < 0.0) {
      message_number_ = kNegativeDischarge;
      APPENDDOUBLETOSTRING("Inflow value is negative:", q, " ", message_);
      return false;
    }
  }
  return true;
}

// The element table's entries of the reach, both hydrographs as variable-step series of equal steps (the
// lateral one cumulative, m3 per metre) and the inflow volume; the no-flow case ends here.
bool ChannelRouting::build_series() noexcept {
  dt_ = static_cast<double>(interval_) * 60.0;
  end_time_ = static_cast<double>(static_cast<std::int64_t>(n_in_) - 1) * dt_;

  kwave_entry(table_, 1, kwave_row::length) = length_;
  kwave_entry(table_, 1, kwave_row::slope) = slope_;
  kwave_entry(table_, 1, kwave_row::manning_n) = manning_n_;
  kwave_entry(table_, 1, kwave_row::area) = 0.0;
  kwave_entry(table_, 1, kwave_row::minimum_steps) = static_cast<double>(minimum_steps_);
  kwave_entry(table_, 1, kwave_row::width) = width_;
  kwave_entry(table_, 1, kwave_row::side_slope) = side_slope_;
  kwave_entry(table_, 1, kwave_row::last_outflow) = initial_profile_[n_init_ - 1];

  const std::int64_t work_in = n_in_ > 0 ? static_cast<std::int64_t>(n_in_) : 1;
  if (!cumulative_lateral_.allocate(work_in) || !lateral_steps_.allocate(work_in) ||
      !inflow_steps_.allocate(work_in)) {
    return no_memory();
  }

  // The cumulative lateral series' first value is the first lateral ordinate itself: the routing reads
  // only differences.
  for (std::size_t i = 0; i < n_in_; ++i) {
    lateral_steps_[i] = i == 0 ? 0.0 : dt_;
    inflow_steps_[i] = lateral_steps_[i];
    cumulative_lateral_[i] =
        i == 0 ? lateral_inflow_[0]
               : cumulative_lateral_[i - 1] + (lateral_inflow_[i - 1] + lateral_inflow_[i]) / 2.0 * dt_;
    if (i >= 1 && cumulative_lateral_[i] > 0.0) lateral_end_time_ = static_cast<double>(i + 1) * dt_;
  }
  const double lateral_volume = n_in_ > 0 ? cumulative_lateral_[n_in_ - 1] : 0.0;

  for (std::size_t i = 1; i < n_in_; ++i) volume_in_ += (inflow_[i] + inflow_[i - 1]) / 2.0 * dt_;
  out_.inflow_volume = volume_in_;

  if (lateral_volume < 1.0E-5 && volume_in_ < 1.0E-5) {
    message_number_ = kNoFlow;
    message_ = "No flow to route in channel; outflow is zero.";
    for (double& q : out_.outflow) q = 0.0;
    out_.peak_outflow = 0.0;
    out_.time_of_peak = 0.0;
    out_.outflow_volume = 0.0;
    out_.final_storage = 0.0;
    out_.initial_storage = 0.0;
    return false;
  }
  lateral_series_ = std::span<const double>(cumulative_lateral_.data(), n_in_);
  lateral_series_steps_ = std::span<const double>(lateral_steps_.data(), n_in_);
  inflow_series_steps_ = std::span<const double>(inflow_steps_.data(), n_in_);
  return true;
}

// The kinematic-wave coefficients, the distance grid, the routing's work arrays and the initial storage.
bool ChannelRouting::set_up_channel() noexcept {
  KWAVEALPHAM(slope_, manning_n_, shape_, width_, side_slope_, alpha_, m_, message_number_, message_);
  if (message_number_ >= 11) return false;
  kwave_entry(table_, 1, kwave_row::alpha) = alpha_;
  kwave_entry(table_, 1, kwave_row::m) = m_;

  double grid_step = 0.0;
  KWAVEFLOWGRID(dt_, grid_step, lateral_end_time_, lateral_series_, lateral_series_steps_, inflow_,
                inflow_series_steps_, nodes_, 1, profile_grid_, initial_profile_, volume_in_, table_,
                message_number_, message_);
  if (message_number_ >= 11) return false;

  const std::int32_t by_count = static_cast<std::int32_t>((5 * static_cast<std::int64_t>(n_in_)) / 2);
  const std::int32_t by_step =
      detail::whole_part_clamped(static_cast<double>(n_in_) * dt_ / grid_step + 1.5, 0, 2147483647);
  const std::int32_t work_size = by_count > by_step ? by_count : by_step;
  if (!detail::allocate_work(routed_, work_size) || !detail::allocate_work(routed_steps_, work_size)) {
    return no_memory();
  }

  out_.initial_storage = detail::reach_initial_storage(
      length_, std::pow(inflow_.empty() ? 0.0 : inflow_[0] / alpha_, 1.0 / m_), initial_profile_, alpha_, m_);
  return true;
}

// The finite-difference routing, its summary, and the routed flow at the constant interval.
void ChannelRouting::route() noexcept {
  std::int32_t routed_count = 0;
  double peak = 0.0;
  double peak_time = 0.0;
  double volume_out = 0.0;
  double storage_end = 0.0;
  double step_min = 0.0;
  double celerity_max = 0.0;
  KWAVEFINITEDIFFROUTER(dt_, nodes_, routed_.span(), routed_steps_.span(), routed_count, lateral_series_,
                        lateral_series_steps_, inflow_, inflow_series_steps_, peak, peak_time, end_time_,
                        volume_out, storage_end, lateral_end_time_, true, alpha_, m_, length_,
                        initial_profile_, out_.end_profile, end_time_, step_min, celerity_max,
                        message_number_, message_);
  if (message_number_ >= 11) return;

  out_.smallest_step = step_min;
  kwave_entry(table_, 1, kwave_row::smallest_step) = step_min / 60.0;
  out_.distance_step = kwave_entry(table_, 1, kwave_row::distance_step);
  out_.peak_outflow = peak;
  out_.time_of_peak = peak_time;
  out_.largest_celerity = celerity_max;
  out_.final_storage = storage_end;
  out_.outflow_volume = volume_out;
  kwave_entry(table_, 1, kwave_row::peak) = peak;
  kwave_entry(table_, 1, kwave_row::time_of_peak) = peak_time;
  kwave_entry(table_, 1, kwave_row::celerity) = celerity_max;

  const std::size_t n_routed = static_cast<std::size_t>(routed_count);
  KWAVEVARIABLETOCONSTANTINTERVAL(dt_, std::span<const double>(routed_.data(), n_routed),
                                  std::span<const double>(routed_steps_.data(), n_routed), out_.outflow);
}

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

  // The counts are held within the arrays the caller gave.
  const std::size_t n_in = std::min({ordinate_count > 0 ? static_cast<std::size_t>(ordinate_count) : 0,
                                     inflow.size(), lateral_inflow.size(), outflow.size()});
  const std::size_t n_init = std::min({initial_count > 0 ? static_cast<std::size_t>(initial_count) : 0,
                                       initial_profile.size(), end_profile.size()});
  const ChannelOutputs out{end_profile.first(n_init),
                           outflow.first(n_in),
                           smallest_step,
                           distance_step,
                           peak_outflow,
                           time_of_peak,
                           largest_celerity,
                           initial_storage,
                           final_storage,
                           inflow_volume,
                           outflow_volume};
  ChannelRouting routing(interval, length, slope, manning_n, shape, width, side_slope, minimum_steps,
                         initial_count, profile_grid, initial_profile.first(n_init), inflow.first(n_in),
                         lateral_inflow.first(n_in), out, message_number, message);
  if (routing.check_inputs() && routing.build_series() && routing.set_up_channel()) routing.route();

  if (message_number == kNoMemory) message = "Cannot allocate memory for dynamic arrays.";
  ENCODEERRORCODE(routine::RouteKinematicWave, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
