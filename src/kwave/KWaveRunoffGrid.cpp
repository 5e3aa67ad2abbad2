// KWAVERUNOFFGRID
//
// Distance grids of the two overland flow planes of a subbasin, and the time step of the planes, from the
// rising limb of a plane under its largest excess.
//
// Arguments, in order:
//   data_interval     in      double      seconds
//   element_table     in/out  double[80]  rows 1 to 5 of the planes (elements 1 and 2) read; rows 9 (alpha),
//                                         10 (m) and 12 (distance step, m) written
//   excess_1          in      double[nEx] rainfall excess on plane 1, mm per interval
//   excess_2          in      double[nEx] the same on plane 2
//   initial_counts    in      int32[5]    nInit of each element
//   profile_grid      in      logical     the planes' nodes are their profile positions (nInit > 1)
//   initial_profiles  in      double[5 x M] initial discharges per metre of width, element fastest
//   node_count_1      out     int32       N1, nodes of plane 1
//   node_count_2      out     int32       N2, nodes of plane 2 (1 when plane 1 takes the whole subbasin)
//   time_step         out     double      delta, seconds: the smaller of the two planes' L / k / c
//   message_number    in/out  int32       set on failure or warning only
//   message           out     text
//
// A plane has alpha = sqrt(S) / n and m = 5/3 in single precision (1.6666666269302368). Under an excess
// rate r = D / interval, D the largest excess depth plus the depth of the largest initial flow, the plane
// reaches equilibrium at te = (L r^(1-m) / alpha)^(1/m); the distance step is the length the rising limb
// covers in min(0.333 te, interval) from the depth (0.5 r L)^(1/m).
//
// Status (message numbers handed back to the calling routine, which packs them with these severities):
//   message 15, severity 4 — length, slope or Manning's n of plane 1, or of plane 2 when its share is
//     positive, zero or negative: "Length is zero or negative for overland flow plane:", "Slope is zero or
//     negative for overland flow plane:", "Manning's n is zero or negative for overland flow plane:", each
//     with plane 1's value and then plane 2's; rows 9 and 10 are then not written
//   message 13, severity 4 — no excess ordinate of a used plane is positive and some are undefined: "Rainfall
//     excess contains undefined values."
//   message 1, severity 2 — no excess ordinate is positive (and none undefined): "Rainfall excess is zero.";
//     the grids are laid out all the same
#include <algorithm>
#include <cmath>

#include "kwave/kwave.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kNoExcess = 1;
constexpr std::int32_t kUndefinedExcess = 13;
constexpr std::int32_t kInvalidPlane = 15;
constexpr double kPlaneM = 1.6666666269302368;
constexpr std::int32_t kMostSteps = 2147483646;

double profile_value(std::span<const double> profiles, std::size_t element, std::size_t k) noexcept {
  const std::size_t index = KWAVE_ELEMENTS * k + element;
  return index < profiles.size() ? profiles[index] : 0.0;
}

// Distance steps of plane `element` (0-based) from its rising limb; 1 when no excess rate.
std::int32_t rising_limb_steps(double length, double alpha, double rate, double data_interval) noexcept {
  if (!(rate > 0.0)) return 1;
  const double te = std::pow(length * std::pow(rate, 1.0 - kPlaneM) / alpha, 1.0 / kPlaneM);
  double dt = 0.333 * te;
  if (data_interval < dt) dt = data_interval;
  const double y0 = std::pow(0.5 * rate * length, 1.0 / kPlaneM);
  const double dx = (alpha / rate) * (std::pow(y0 + rate * dt, kPlaneM) - std::pow(y0, kPlaneM));
  return detail::whole_part_clamped(length / dx + 0.5, 0, kMostSteps);
}

}  // namespace

void KWAVERUNOFFGRID(double data_interval, std::span<double> element_table, std::span<const double> excess_1,
                     std::span<const double> excess_2, std::span<const std::int32_t> initial_counts,
                     bool profile_grid, std::span<const double> initial_profiles, std::int32_t& node_count_1,
                     std::int32_t& node_count_2, double& time_step, std::int32_t& message_number,
                     Text message) noexcept {
  const std::span<double> table = element_table;
  const double length_1 = kwave_entry(table, 1, kwave_row::length);
  const double length_2 = kwave_entry(table, 2, kwave_row::length);
  const double slope_1 = kwave_entry(table, 1, kwave_row::slope);
  const double slope_2 = kwave_entry(table, 2, kwave_row::slope);
  const double n_1 = kwave_entry(table, 1, kwave_row::manning_n);
  const double n_2 = kwave_entry(table, 2, kwave_row::manning_n);
  const double share_1 = kwave_entry(table, 1, kwave_row::area);
  const bool plane_2_used = kwave_entry(table, 2, kwave_row::area) > 0.0;

  // Each failing check replaces the text of the one before; a NaN fails like a value of 0 or less.
  bool failed = false;
  auto check = [&](double value_1, double value_2, const char* text) {
    if (!(value_1 > 0.0) || (plane_2_used && !(value_2 > 0.0))) {
      failed = true;
      message_number = kInvalidPlane;
      APPENDDOUBLETOSTRING(text, value_1, " ", message);
      APPENDDOUBLETOSTRING(message, value_2, " ", message);
    }
  };
  check(length_1, length_2, "Length is zero or negative for overland flow plane:");
  check(slope_1, slope_2, "Slope is zero or negative for overland flow plane:");
  check(n_1, n_2, "Manning's n is zero or negative for overland flow plane:");
  if (failed) return;

  const double alpha_1 = std::sqrt(slope_1) / n_1;
  // Plane 2 without a share is not checked; it gets no alpha unless its slope and n can make one.
  const double alpha_2 = n_2 > 0.0 && slope_2 >= 0.0 ? std::sqrt(slope_2) / n_2 : 0.0;
  kwave_entry(table, 1, kwave_row::alpha) = alpha_1;
  kwave_entry(table, 2, kwave_row::alpha) = alpha_2;
  kwave_entry(table, 1, kwave_row::m) = kPlaneM;
  kwave_entry(table, 2, kwave_row::m) = kPlaneM;

  node_count_2 = 0;
  auto largest_initial_flow = [&](std::size_t element) {
    double largest = 0.0;
    const std::int32_t count = initial_counts[element];
    for (std::int32_t k = 0; k < count; ++k) {
      largest = std::max(largest, profile_value(initial_profiles, element, static_cast<std::size_t>(k)));
    }
    return largest;
  };
  const double q_initial_1 = largest_initial_flow(0);
  const double q_initial_2 = plane_2_used ? largest_initial_flow(1) : 0.0;

  bool undefined_met = false;
  auto largest_excess = [&](std::span<const double> excess) {
    double largest = 0.0;
    for (double x : excess) {
      if (x == UNDEFINED) {
        undefined_met = true;
      } else if (x > largest) {
        largest = x;
      }
    }
    return largest;
  };
  const double x_1 = largest_excess(excess_1);
  const double x_2 = plane_2_used ? largest_excess(excess_2) : 0.0;
  if (x_1 + x_2 <= 0.0) {
    if (undefined_met) {
      message_number = kUndefinedExcess;
      message = "Rainfall excess contains undefined values.";
      return;
    }
    message_number = kNoExcess;
    message = "Rainfall excess is zero.";
  }

  // Equilibrium depths (excess plus the depth of the largest initial flow) and excess rates.
  const double depth_1 = x_1 / 1000.0 + std::pow(q_initial_1 / alpha_1, 1.0 / kPlaneM);
  const double depth_2 =
      alpha_2 > 0.0 ? x_2 / 1000.0 + std::pow(q_initial_2 / alpha_2, 1.0 / kPlaneM) : x_2 / 1000.0;
  const double rate_1 = depth_1 / data_interval;
  const double rate_2 = depth_2 / data_interval;
  const bool plane_2_gridded = share_1 <= 99.5;

  if (rate_1 + rate_2 <= 0.0) {
    time_step = data_interval;
    node_count_1 = 2;
    node_count_2 = 2;
    kwave_entry(table, 1, kwave_row::distance_step) = length_1;
    kwave_entry(table, 2, kwave_row::distance_step) = length_2;
    return;
  }

  const std::int32_t limb_1 = rising_limb_steps(length_1, alpha_1, rate_1, data_interval);
  const std::int32_t limb_2 =
      plane_2_gridded ? rising_limb_steps(length_2, alpha_2, rate_2, data_interval) : 1;

  // Steps of plane p: the profile positions, or the rising limb raised to row 5 (taken as at least 1).
  auto plane_steps = [&](std::int32_t element, std::int32_t limb) {
    const std::int32_t values = initial_counts[static_cast<std::size_t>(element - 1)];
    if (profile_grid && values > 1) return values - 1;
    const std::int32_t minimum = std::max(
        1, detail::whole_part_clamped(kwave_entry(table, element, kwave_row::minimum_steps), 0, kMostSteps));
    return std::max(limb, minimum);
  };
  auto plane_time_step = [&](double distance_step, double alpha, double depth) {
    const double celerity = kPlaneM * alpha * std::pow(depth, kPlaneM - 1.0);
    return celerity > 0.0 ? distance_step / celerity : data_interval;
  };

  const std::int32_t steps_1 = plane_steps(1, limb_1);
  const double dx_1 = length_1 / static_cast<double>(steps_1);
  kwave_entry(table, 1, kwave_row::distance_step) = dx_1;
  node_count_1 = steps_1 + 1;
  time_step = plane_time_step(dx_1, alpha_1, depth_1);

  if (!plane_2_gridded) {
    node_count_2 = 1;
    return;
  }
  const std::int32_t steps_2 = plane_steps(2, limb_2);
  const double dx_2 = length_2 / static_cast<double>(steps_2);
  kwave_entry(table, 2, kwave_row::distance_step) = dx_2;
  node_count_2 = steps_2 + 1;
  const double time_step_2 = plane_time_step(dx_2, alpha_2, depth_2);
  if (time_step_2 < time_step) time_step = time_step_2;
}

}  // namespace quorvale
