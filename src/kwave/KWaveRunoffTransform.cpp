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
//   area              in      double         subbasin area, km2; > 0 (0 or less is message 16: the planes'
//                                            widths would be 0 / 0)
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
//   initial_profiles  in      double[5 x M]  initial flows (planes per metre of width), element fastest;
//                                            >= 0 (message 17)
//   end_profiles      out     double[5 x M]  flows at the end of the period
//   ordinate_count    in      int32          nIn
//   upstream          in      double[nIn]    upstream hydrograph, m3/s; >= 0 when it enters (message 17)
//   outflow           out     double[nIn]    runoff at the outlet, m3/s
//   summary           out     double[4]      interval (min), peak outflow (m3/s), time of peak (min, 0 when
//                                            no ordinate is positive), runoff depth (mm over the total area)
//   volumes           out     double[5]      upstream volume, excess volume, outflow volume, storage change
//                                            (m3), continuity error (%): the water neither stored nor
//                                            passed out, over the excess and upstream volumes, or over
//                                            the initial storage when neither brings water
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
//   message 16, severity 4 — subbasin area zero or negative: "Subbasin area is zero or negative:" and the
//     area
//   message 17, severity 4 — a negative flow (the undefined value included) in an initial profile of an
//     element in use ("Initial-flow value is negative:") or, when it enters, in the upstream hydrograph
//     ("Upstream inflow value is negative:"), and the first such value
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
constexpr std::int32_t kInvalidArea = 16;
constexpr std::int32_t kNegativeFlow = 17;

std::int64_t at_least_one(std::size_t n) noexcept {
  return static_cast<std::int64_t>(n > 0 ? n : 1);
}

// The caller's arguments, cut to the counts they were given.
struct TransformInput {
  std::int32_t interval;
  double area;
  std::int32_t element_count;
  std::string_view shape_codes;
  bool muskingum_cunge;
  std::span<const double> stations, elevations, section_n;
  std::span<const double> excess_1, excess_2;
  bool upstream_switch;
  double upstream_area;
  std::span<const std::int32_t> initial_counts;
  bool profile_grid;
  std::span<const double> initial_profiles;
  std::span<const double> upstream;
  std::size_t n_ex;     // excess ordinates
  std::size_t n_in;     // upstream and outflow ordinates
  std::size_t columns;  // M, the second dimension of the profile arrays
  bool elements_valid;  // element_count within 3 to 5
};

// What a successful run reports besides the hydrograph: summary[0..3] and volumes[0..4].
struct TransformSummary {
  double interval = 0.0;     // minutes
  double peak = 0.0;         // m3/s
  double peak_time = 0.0;    // minutes
  double depth = 0.0;        // mm over the total area
  bool has_volumes = false;  // false after a no-excess or no-flow warning: total area and volumes stay
  double total_area = 0.0;   // km2
  double upstream_volume = 0.0, excess_volume = 0.0, outflow_volume = 0.0, storage_change = 0.0;
  double continuity_error = 0.0;  // percent
};

// One run of the transform, in the stages a reader can follow: the input checks, the planes' grid and
// initial storage, the planes routed and brought onto one lateral inflow series, the channels, and the
// summary. Each stage returns false when it has set an error (message_number >= 11); fail_outputs() then
// leaves the outputs as the error path says.
class RunoffTransform {
 public:
  RunoffTransform(const TransformInput& in, std::span<double> table, std::span<double> combined_excess,
                  std::span<double> end_profiles, std::span<double> outflow, std::int32_t& message_number,
                  Text message) noexcept
      : in_(in),
        table_(table),
        combined_excess_(combined_excess),
        end_profiles_(end_profiles),
        outflow_(outflow),
        message_number_(message_number),
        message_(message) {}

  bool check_inputs() noexcept;
  bool lay_out_planes() noexcept;
  void no_plane_runoff() noexcept;
  bool route_planes() noexcept;
  bool route_channels() noexcept;
  TransformSummary summarise() noexcept;
  void fail_outputs() noexcept;

  // Whether the planes have anything to route: excess on them, or water on them at the start.
  bool planes_have_runoff() const noexcept {
    return !(message_number_ == kNoExcess && initial_storage_ <= 0.0);
  }

 private:
  struct PlaneResult {
    std::int32_t count = 0;
    double volume = 0.0;   // outflow per metre of width x seconds, m2
    double storage = 0.0;  // m2 per metre of width
  };

  // Profile entry (element, k), both from 1; the undefined value outside the caller's arrays.
  double initial_profile(std::int32_t element, std::size_t k) const noexcept {
    const std::size_t index = KWAVE_ELEMENTS * (k - 1) + static_cast<std::size_t>(element - 1);
    return index < in_.initial_profiles.size() ? in_.initial_profiles[index] : UNDEFINED;
  }
  std::size_t initial_count(std::int32_t element) const noexcept {
    const std::int32_t count = in_.initial_counts[static_cast<std::size_t>(element - 1)];
    return count > 0 ? std::min(static_cast<std::size_t>(count), in_.columns) : 0;
  }
  bool no_memory() noexcept {
    message_number_ = kNoMemory;
    return false;
  }
  double mean_depth(std::int32_t plane) const noexcept;
  PlaneResult route_plane(std::int32_t plane, std::int32_t nodes, ScratchArray<double>& cumulative,
                          double excess_end_time, ScratchArray<double>& routed,
                          ScratchArray<double>& routed_steps) noexcept;
  bool combine_planes(const PlaneResult& plane_1, const PlaneResult& plane_2) noexcept;
  bool lateral_per_metre() noexcept;

  const TransformInput& in_;
  std::span<double> table_;
  std::span<double> combined_excess_;
  std::span<double> end_profiles_;
  std::span<double> outflow_;
  std::int32_t& message_number_;
  Text message_;

  // Set by lay_out_planes().
  double dt_ = 0.0;
  std::size_t n_max_ = 0;
  double end_time_ = 0.0;
  std::span<const double> step_series_;
  std::int32_t nodes_1_ = 0, nodes_2_ = 0;
  double plane_step_ = 0.0;
  double share_1_ = 0.0, share_2_ = 0.0;
  double f1_ = 0.0, f2_ = 0.0;
  std::int32_t work_size_ = 0;

  // The lateral inflow of the first channel, built by the plane stages, read by route_channels().
  std::span<double> lateral_values_;
  std::span<double> lateral_step_values_;
  std::int32_t lateral_capacity_ = 0;
  std::int32_t lateral_count_ = 0;
  double lateral_end_time_ = 0.0;
  double combined_width_ = 0.0;

  // Balances.
  double initial_storage_ = 0.0;
  double final_storage_ = 0.0;
  double excess_sum_ = 0.0;
  double upstream_volume_ = 0.0;
  double excess_end_time_1_ = 0.0;
  double excess_end_time_2_ = 0.0;

  ScratchArray<double> zeros_;
  ScratchArray<double> steps_;
  ScratchArray<double> lateral_;
  ScratchArray<double> lateral_steps_;
  ScratchArray<double> cumulative_1_;
  ScratchArray<double> cumulative_2_;
  ScratchArray<double> outflow_1_;
  ScratchArray<double> outflow_steps_1_;
  ScratchArray<double> outflow_2_;
  ScratchArray<double> outflow_steps_2_;
  ScratchArray<double> profile_in_;
  ScratchArray<double> profile_out_;
  ScratchArray<double> grid_outflow_1_;
  ScratchArray<double> grid_steps_1_;
  ScratchArray<double> grid_outflow_2_;
  ScratchArray<double> grid_steps_2_;
  ScratchArray<double> grid_lateral_;
  ScratchArray<double> grid_lateral_steps_;
};

bool RunoffTransform::check_inputs() noexcept {
  if (in_.interval <= 0) {
    message_number_ = kInvalidInterval;
    APPENDINTEGERTOSTRING("Time interval is zero or negative:", in_.interval, " ", message_);
    return false;
  }
  if (!in_.elements_valid) {
    message_number_ = kInvalidData;
    APPENDINTEGERTOSTRING("Number of kinematic-wave elements is not 3, 4 or 5:", in_.element_count, " ",
                          message_);
    return false;
  }
  for (std::int32_t e = 1; e <= in_.element_count; ++e) {
    if (in_.initial_counts[static_cast<std::size_t>(e - 1)] < 1) {
      message_number_ = kInvalidData;
      APPENDINTEGERTOSTRING("Number of initial-flow values is zero or negative:",
                            in_.initial_counts[static_cast<std::size_t>(e - 1)], " ", message_);
      return false;
    }
  }
  // A subbasin of no area has planes of no width, whose flows and volumes would not be numbers.
  if (in_.area <= 0.0) {
    message_number_ = kInvalidArea;
    APPENDDOUBLETOSTRING("Subbasin area is zero or negative:", in_.area, " ", message_);
    return false;
  }
  // A flow below zero has no flow area (Q = alpha A^m); the upstream hydrograph is read only when it enters.
  for (std::int32_t e = 1; e <= in_.element_count; ++e) {
    for (std::size_t k = 1; k <= initial_count(e); ++k) {
      if (initial_profile(e, k) < 0.0) {
        message_number_ = kNegativeFlow;
        APPENDDOUBLETOSTRING("Initial-flow value is negative:", initial_profile(e, k), " ", message_);
        return false;
      }
    }
  }
  if (in_.upstream_switch) {
    for (const double q : in_.upstream) {
      if (q < 0.0) {
        message_number_ = kNegativeFlow;
        APPENDDOUBLETOSTRING("Upstream inflow value is negative:", q, " ", message_);
        return false;
      }
    }
  }
  return true;
}

// Initial storage of a plane: the mean depth of a plane whose upstream end is dry.
double RunoffTransform::mean_depth(std::int32_t plane) const noexcept {
  const double alpha = kwave_entry(table_, plane, kwave_row::alpha);
  const double m = kwave_entry(table_, plane, kwave_row::m);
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
}

// The time grid, the planes' distance grid, their shares and initial storage, and the lateral work arrays.
bool RunoffTransform::lay_out_planes() noexcept {
  dt_ = static_cast<double>(in_.interval) * 60.0;
  n_max_ = std::max(in_.n_in, in_.n_ex);
  end_time_ = static_cast<double>(static_cast<std::int64_t>(in_.n_in) - 1) * dt_;

  for (std::int32_t e = 1; e <= KWAVE_ELEMENTS; ++e) {
    for (std::int32_t row = kwave_row::last_outflow; row <= kwave_row::celerity; ++row) {
      kwave_entry(table_, e, row) = 0.0;
    }
  }

  // The empty upstream series of the planes, and the step lengths of every regular series.
  if (!zeros_.allocate(at_least_one(n_max_)) || !steps_.allocate(at_least_one(n_max_))) return no_memory();
  for (std::size_t k = 0; k < n_max_; ++k) {
    zeros_[k] = 0.0;
    steps_[k] = k == 0 ? 0.0 : dt_;
  }
  step_series_ = std::span<const double>(steps_.data(), n_max_);

  KWAVERUNOFFGRID(dt_, table_, in_.excess_1, in_.excess_2, in_.initial_counts, in_.profile_grid,
                  in_.initial_profiles, nodes_1_, nodes_2_, plane_step_, message_number_, message_);
  if (message_number_ >= 11) return false;

  share_1_ = kwave_entry(table_, 1, kwave_row::area);
  share_2_ = kwave_entry(table_, 2, kwave_row::area);
  f1_ = share_1_ / 100.0;
  f2_ = share_2_ / 100.0;
  if (f1_ > 0.995) {
    f1_ = 1.0;
    f2_ = 0.0;
  }

  double plane_depths = f1_ * mean_depth(1);
  if (f2_ > 0.0) plane_depths += f2_ * mean_depth(2);
  initial_storage_ = plane_depths * in_.area * 1.0E6;

  const std::int32_t by_count = static_cast<std::int32_t>(
      std::min<std::int64_t>((5 * static_cast<std::int64_t>(n_max_)) / 2, 2147483647));
  const std::int32_t by_step =
      detail::whole_part_clamped(1.5 * static_cast<double>(n_max_) * dt_ / plane_step_ + 1.5, 0, 2147483647);
  work_size_ = std::max(by_count, by_step);
  if (!detail::allocate_work(lateral_, work_size_) || !detail::allocate_work(lateral_steps_, work_size_)) {
    return no_memory();
  }
  lateral_values_ = lateral_.span();
  lateral_step_values_ = lateral_steps_.span();
  lateral_capacity_ = work_size_;
  return true;
}

// Nothing on the planes and nothing falling on them: the first channel gets a lateral series of zeros.
void RunoffTransform::no_plane_runoff() noexcept {
  for (double& x : combined_excess_) x = 0.0;
  for (std::size_t k = 0; k < n_max_; ++k) {
    lateral_values_[k] = 0.0;
    lateral_step_values_[k] = steps_[k];
  }
  lateral_count_ = static_cast<std::int32_t>(n_max_);
  for (std::int32_t plane = 1; plane <= 2; ++plane) {
    kwave_entry(table_, plane, kwave_row::smallest_step) = plane_step_ / 60.0;
    for (std::int32_t row = kwave_row::peak; row <= kwave_row::celerity; ++row)
      kwave_entry(table_, plane, row) = 0.0;
  }
}

RunoffTransform::PlaneResult RunoffTransform::route_plane(std::int32_t plane, std::int32_t nodes,
                                                          ScratchArray<double>& cumulative,
                                                          double excess_end_time,
                                                          ScratchArray<double>& routed,
                                                          ScratchArray<double>& routed_steps) noexcept {
  PlaneResult result;
  const std::size_t values = initial_count(plane);
  for (std::size_t k = 1; k <= values; ++k) profile_in_[k - 1] = initial_profile(plane, k);
  double peak = 0.0, peak_time = 0.0, smallest = 0.0, celerity = 0.0;
  const double length = kwave_entry(table_, plane, kwave_row::length);
  KWAVEFINITEDIFFROUTER(
      dt_, nodes, routed.span(), routed_steps.span(), result.count,
      std::span<const double>(cumulative.data(), in_.n_ex), step_series_.first(in_.n_ex),
      std::span<const double>(zeros_.data(), n_max_), step_series_, peak, peak_time, end_time_, result.volume,
      result.storage, excess_end_time, false, kwave_entry(table_, plane, kwave_row::alpha),
      kwave_entry(table_, plane, kwave_row::m), length, std::span<const double>(profile_in_.data(), values),
      std::span<double>(profile_out_.data(), values), end_time_, smallest, celerity, message_number_,
      message_);
  if (message_number_ >= 11) return result;
  for (std::size_t k = 1; k <= values; ++k) {
    end_profiles_[KWAVE_ELEMENTS * (k - 1) + static_cast<std::size_t>(plane - 1)] = profile_out_[k - 1];
  }
  const double share = kwave_entry(table_, plane, kwave_row::area);
  kwave_entry(table_, plane, kwave_row::last_outflow) = routed[static_cast<std::size_t>(result.count - 1)];
  kwave_entry(table_, plane, kwave_row::smallest_step) = smallest / 60.0;
  kwave_entry(table_, plane, kwave_row::celerity) = celerity;
  kwave_entry(table_, plane, kwave_row::runoff_depth) = (1000.0 / length) * result.volume;
  const double width = in_.area * 1.0E6 * share / (length * 100.0);
  kwave_entry(table_, plane, kwave_row::peak) = width * peak;
  kwave_entry(table_, plane, kwave_row::time_of_peak) = peak_time;
  return result;
}

// The combined excess and the cumulative excess of each plane, both planes routed, their outflows brought
// onto one lateral inflow series of the first channel.
bool RunoffTransform::route_planes() noexcept {
  if (!cumulative_1_.allocate(at_least_one(in_.n_ex)) || !cumulative_2_.allocate(at_least_one(in_.n_ex))) {
    return no_memory();
  }
  // Cumulative excess in metres of water from ordinate 2 on; an undefined ordinate adds nothing.
  if (in_.n_ex > 0) cumulative_1_[0] = cumulative_2_[0] = 0.0;
  for (std::size_t i = 1; i < in_.n_ex; ++i) {
    const bool undefined_1 = in_.excess_1[i] == UNDEFINED;
    const bool undefined_2 = in_.excess_2[i] == UNDEFINED;
    const double x1 = undefined_1 ? 0.0 : in_.excess_1[i];
    const double x2 = undefined_2 ? 0.0 : in_.excess_2[i];
    const double combined = f2_ * x2 + f1_ * x1;
    combined_excess_[i] = (undefined_1 && f1_ > 0.0) || (undefined_2 && f2_ > 0.0) ? UNDEFINED : combined;
    excess_sum_ += combined;
    cumulative_1_[i] = cumulative_1_[i - 1] + x1 * 0.001;
    cumulative_2_[i] = cumulative_2_[i - 1] + x2 * 0.001;
    if (x1 > 0.0) excess_end_time_1_ = static_cast<double>(i) * dt_;
    if (x2 > 0.0) excess_end_time_2_ = static_cast<double>(i) * dt_;
  }

  std::size_t largest_count = 1;
  for (std::int32_t plane = 1; plane <= 2; ++plane)
    largest_count = std::max(largest_count, initial_count(plane));
  if (!detail::allocate_work(outflow_1_, work_size_) ||
      !detail::allocate_work(outflow_steps_1_, work_size_) ||
      !profile_in_.allocate(static_cast<std::int64_t>(largest_count)) ||
      !profile_out_.allocate(static_cast<std::int64_t>(largest_count))) {
    return no_memory();
  }

  const PlaneResult plane_1 =
      route_plane(1, nodes_1_, cumulative_1_, excess_end_time_1_, outflow_1_, outflow_steps_1_);
  if (message_number_ >= 11) return false;
  PlaneResult plane_2;
  if (f2_ > 0.0) {
    if (!detail::allocate_work(outflow_2_, work_size_) ||
        !detail::allocate_work(outflow_steps_2_, work_size_)) {
      return no_memory();
    }
    plane_2 = route_plane(2, nodes_2_, cumulative_2_, excess_end_time_2_, outflow_2_, outflow_steps_2_);
    if (message_number_ >= 11) return false;
  }
  if (!combine_planes(plane_1, plane_2)) return false;
  return lateral_per_metre();
}

// The planes' outflows as one series along the first channel, weighted by the planes' widths along it.
bool RunoffTransform::combine_planes(const PlaneResult& plane_1, const PlaneResult& plane_2) noexcept {
  // Drainage area of the first channel, and the widths of the planes along it.
  double& channel_area_km2 = kwave_entry(table_, 3, kwave_row::area);
  if (channel_area_km2 <= 0.0 || in_.element_count == 3) channel_area_km2 = in_.area;
  const double channel_area = channel_area_km2 * 1.0E6;
  const double length_1 = kwave_entry(table_, 1, kwave_row::length);
  const double length_2 = kwave_entry(table_, 2, kwave_row::length);
  const double area_1 = channel_area * share_1_ / 100.0;
  const double width_1 = area_1 / length_1;

  if (share_1_ > 99.5 || !(f2_ > 0.0)) {
    // Plane 1 alone (also when plane 2 has no share and so was not routed).
    std::copy_n(outflow_1_.data(), plane_1.count, lateral_values_.data());
    std::copy_n(outflow_steps_1_.data(), plane_1.count, lateral_step_values_.data());
    lateral_count_ = plane_1.count;
    combined_width_ = width_1;
    final_storage_ = width_1 * plane_1.storage;
    return true;
  }
  const double width_2 = (channel_area - area_1) / length_2;
  combined_width_ = width_2 * share_2_ / 100.0 + width_1 * share_1_ / 100.0;
  final_storage_ = width_2 * plane_2.storage + width_1 * plane_1.storage;
  const double shortest_step = 60.0 * std::min(kwave_entry(table_, 1, kwave_row::smallest_step),
                                               kwave_entry(table_, 2, kwave_row::smallest_step));
  // The common grid has at most the ordinates of both planes together: it gets that room, so that the
  // planes' runoff is never cut short.
  std::span<double> q1 = outflow_1_.span(), h1 = outflow_steps_1_.span();
  std::span<double> q2 = outflow_2_.span(), h2 = outflow_steps_2_.span();
  const std::int64_t needed =
      std::min<std::int64_t>(static_cast<std::int64_t>(plane_1.count) + plane_2.count, 2147483647);
  if (needed > lateral_capacity_) {
    using detail::allocate_work;
    if (!allocate_work(grid_outflow_1_, needed) || !allocate_work(grid_steps_1_, needed) ||
        !allocate_work(grid_outflow_2_, needed) || !allocate_work(grid_steps_2_, needed) ||
        !allocate_work(grid_lateral_, needed) || !allocate_work(grid_lateral_steps_, needed)) {
      return no_memory();
    }
    std::copy_n(q1.data(), plane_1.count, grid_outflow_1_.data());
    std::copy_n(h1.data(), plane_1.count, grid_steps_1_.data());
    std::copy_n(q2.data(), plane_2.count, grid_outflow_2_.data());
    std::copy_n(h2.data(), plane_2.count, grid_steps_2_.data());
    q1 = grid_outflow_1_.span(), h1 = grid_steps_1_.span();
    q2 = grid_outflow_2_.span(), h2 = grid_steps_2_.span();
    lateral_values_ = grid_lateral_.span();
    lateral_step_values_ = grid_lateral_steps_.span();
    lateral_capacity_ = static_cast<std::int32_t>(needed);
  }
  std::int32_t count_1 = plane_1.count;
  std::int32_t count_2 = plane_2.count;
  double volume_1 = plane_1.volume;
  double volume_2 = plane_2.volume;
  KWAVECOMBINETIME(shortest_step, lateral_capacity_, count_1, count_2, lateral_count_, q1, q2,
                   lateral_values_, volume_1, volume_2, h1, h2, lateral_step_values_, message_number_,
                   message_);
  const double weight_1 = combined_width_ > 0.0 ? width_1 / combined_width_ : 0.0;
  const double weight_2 = combined_width_ > 0.0 ? width_2 / combined_width_ : 0.0;
  for (std::int32_t k = 0; k < lateral_count_; ++k) {
    const std::size_t i = static_cast<std::size_t>(k);
    lateral_values_[i] = weight_1 * q1[i] + weight_2 * q2[i];
  }
  return true;
}

// The channels' lengths checked, and the lateral inflow of the first channel per metre of its length:
// cumulative for the kinematic wave, a flow for Muskingum-Cunge.
bool RunoffTransform::lateral_per_metre() noexcept {
  for (std::int32_t e = 3; e <= in_.element_count; ++e) {
    const double length = kwave_entry(table_, e, kwave_row::length);
    if (!(length > 0.0)) {
      message_number_ = kInvalidData;
      APPENDDOUBLETOSTRING("Channel length is zero or negative:", length, " ", message_);
      return false;
    }
  }

  const double length_3 = kwave_entry(table_, 3, kwave_row::length);
  const std::size_t n_lateral = static_cast<std::size_t>(lateral_count_);
  const std::span<double> w = lateral_values_;
  if (n_lateral > 0) w[0] = 0.0;
  if (!in_.muskingum_cunge) {
    double previous = n_lateral > 0 ? w[0] : 0.0;
    for (std::size_t k = 1; k < n_lateral; ++k) {
      const double current = w[k];
      w[k] = w[k - 1] + (previous + current) * 0.5 * lateral_step_values_[k] * combined_width_ / length_3;
      previous = current;
    }
  } else {
    for (std::size_t k = 0; k < n_lateral; ++k) w[k] = w[k] * combined_width_ / length_3;
  }
  lateral_end_time_ = end_time_;
  return true;
}

bool RunoffTransform::route_channels() noexcept {
  const std::span<const double> lateral_series = lateral_values_;
  const std::span<const double> lateral_series_steps = lateral_step_values_;
  if (!in_.muskingum_cunge) {
    KWAVECOLLECTORROUTEKWAVE(dt_, in_.area, in_.element_count, table_, in_.shape_codes, in_.upstream_switch,
                             in_.upstream, in_.initial_counts, in_.profile_grid, in_.initial_profiles,
                             end_profiles_, outflow_, end_time_, end_time_, initial_storage_, final_storage_,
                             upstream_volume_, lateral_end_time_, lateral_series, lateral_series_steps,
                             lateral_count_, lateral_capacity_, std::span<double>(zeros_.data(), n_max_),
                             step_series_, message_number_, message_);
  } else {
    KWAVECOLLECTORROUTEMCUNGE(dt_, in_.area, in_.element_count, table_, in_.shape_codes, in_.stations,
                              in_.elevations, in_.section_n, in_.upstream_switch, in_.upstream,
                              in_.initial_counts, in_.profile_grid, in_.initial_profiles, end_profiles_,
                              outflow_, initial_storage_, final_storage_, upstream_volume_, lateral_series,
                              lateral_series_steps, lateral_count_, std::span<double>(zeros_.data(), n_max_),
                              message_number_, message_);
  }
  return message_number_ < 11;
}

// The main channel's runoff depth over the total area (written into the table), the balances, and the
// peak and depth of the outlet hydrograph (also after a no-flow warning).
TransformSummary RunoffTransform::summarise() noexcept {
  TransformSummary summary;
  const double at = in_.upstream_switch ? in_.area + in_.upstream_area : in_.area;
  if (message_number_ != kNoExcess) {
    summary.has_volumes = true;
    summary.total_area = at;
    double& main_depth = kwave_entry(table_, in_.element_count, kwave_row::runoff_depth);
    main_depth = at <= 0.0 ? UNDEFINED : main_depth / (at / in_.area);
    const double storage_change = final_storage_ - initial_storage_;
    const double volume_out = main_depth == UNDEFINED ? UNDEFINED : main_depth * 1000.0 * at;
    const double volume_excess = excess_sum_ * 1000.0 * in_.area;
    const double supplied = volume_excess + upstream_volume_;
    double continuity = 0.0;
    if (volume_out == UNDEFINED) {
      continuity = UNDEFINED;
    } else if (supplied > 0.0) {
      continuity = (1.0 - (storage_change + volume_out) / supplied) * 100.0;
    } else if (supplied + initial_storage_ > 0.0) {
      // Only the water on the subbasin at the start moves (wet planes or channels, no excess, no upstream
      // hydrograph): the balance is measured against that water, so that water lost by the routing is
      // reported instead of a figure of 0.
      continuity = (supplied - storage_change - volume_out) / (supplied + initial_storage_) * 100.0;
    }
    summary.upstream_volume = upstream_volume_;
    summary.excess_volume = volume_excess;
    summary.outflow_volume = volume_out;
    summary.storage_change = storage_change;
    summary.continuity_error = continuity;
  }
  double peak = 0.0;
  double peak_time = 0.0;
  double sum = 0.0;
  for (std::size_t i = 1; i < in_.n_in; ++i) {
    if (outflow_[i] > peak) {
      peak = outflow_[i];
      peak_time = static_cast<double>(i) * dt_ / 60.0;
    }
    sum += outflow_[i] + outflow_[i - 1];
  }
  summary.interval = static_cast<double>(in_.interval);
  summary.peak = peak;
  summary.peak_time = peak_time;
  summary.depth = at <= 0.0 ? UNDEFINED : sum * 0.5 * dt_ * 1000.0 / (at * 1.0E6);
  return summary;
}

// The error exit: outflow [0] holds the main channel's first initial profile value, every other ordinate
// and the end profiles of the elements in use are undefined.
void RunoffTransform::fail_outputs() noexcept {
  if (in_.elements_valid) {
    if (!outflow_.empty()) outflow_[0] = initial_profile(in_.element_count, 1);
    for (std::size_t k = 1; k < outflow_.size(); ++k) outflow_[k] = UNDEFINED;
    for (std::int32_t e = 1; e <= in_.element_count; ++e) {
      const std::size_t values = initial_count(e);
      for (std::size_t k = 0; k < values; ++k)
        end_profiles_[KWAVE_ELEMENTS * k + static_cast<std::size_t>(e - 1)] = UNDEFINED;
    }
  } else {
    for (double& q : outflow_) q = UNDEFINED;
  }
  if (message_number_ == kNoMemory) message_ = "Cannot allocate memory for dynamic arrays.";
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
  const std::size_t n_ex = std::min({excess_count > 0 ? static_cast<std::size_t>(excess_count) : 0,
                                     excess_1.size(), excess_2.size(), combined_excess.size()});
  const std::size_t n_in = std::min(
      {ordinate_count > 0 ? static_cast<std::size_t>(ordinate_count) : 0, upstream.size(), outflow.size()});
  const TransformInput input{
      interval,
      area,
      element_count,
      shape_codes,
      muskingum_cunge,
      stations,
      elevations,
      section_n,
      excess_1.first(n_ex),
      excess_2.first(n_ex),
      upstream_switch,
      upstream_area,
      initial_counts,
      profile_grid,
      initial_profiles,
      upstream.first(n_in),
      n_ex,
      n_in,
      std::min(initial_profiles.size(), end_profiles.size()) / KWAVE_ELEMENTS,
      element_count >= 3 && element_count <= KWAVE_ELEMENTS,
  };

  RunoffTransform run(input, element_table, combined_excess.first(n_ex), end_profiles, outflow.first(n_in),
                      message_number, message);
  bool ok = run.check_inputs() && run.lay_out_planes();
  if (ok) {
    if (run.planes_have_runoff()) {
      ok = run.route_planes();
    } else {
      run.no_plane_runoff();
    }
  }
  ok = ok && run.route_channels();
  if (ok) {
    const TransformSummary result = run.summarise();
    if (result.has_volumes) {
      total_area = result.total_area;
      volumes[0] = result.upstream_volume;
      volumes[1] = result.excess_volume;
      volumes[2] = result.outflow_volume;
      volumes[3] = result.storage_change;
      volumes[4] = result.continuity_error;
    }
    summary[0] = result.interval;
    summary[1] = result.peak;
    summary[2] = result.peak_time;
    summary[3] = result.depth;
  } else {
    run.fail_outputs();
  }
  ENCODEERRORCODE(routine::KWaveRunoffTransform, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
