// KWAVEFINITEDIFFROUTER
//
// Routes one kinematic-wave element (an overland flow plane or a channel), Q = alpha A^m, by finite
// differences on N equally spaced nodes. The time step is chosen anew at every step so that the Courant
// number of the largest area is 1 (a secant iteration on dt - dx / c(A)); each node is then updated by the
// explicit form of the continuity equation where its Courant number is below 1, and by the conservation
// form (from the node above) where it is 1 or more.
//
// Arguments, in order:
//   data_interval     in      double     seconds; the step used while nothing flows, cap of fallback steps
//   node_count        in      int32      N >= 2, from KWAVEFLOWGRID
//   outflow           out     double[nWork]  discharge at node N, one ordinate per time step (ordinate 0
//                                        the initial outflow)
//   outflow_steps     out     double[nWork]  length of the step that ended at each ordinate, s (first 0)
//   outflow_count     out     int32      ordinates written
//   lateral           in      double[]   cumulative lateral inflow per unit length (m2 channel, m plane)
//   lateral_steps     in      double[]   its step lengths, seconds
//   upstream          in      double[]   instantaneous upstream inflow entering node 1
//   upstream_steps    in      double[]   its step lengths, seconds
//   peak_outflow      out     double     largest outflow ordinate
//   time_of_peak      out     double     minutes after time 0
//   end_time          in      double     seconds; routing stops at the first step end at or after it
//   outflow_volume    out     double     trapezoidal integral of the outflow (flow x seconds)
//   final_storage     out     double     volume on the element at the end (area x metres)
//   lateral_end_time  in      double     seconds; the lateral series is read only when > 0
//   follow_upstream   in      logical    true: node 1 follows the upstream series; false: it keeps the
//                                        first upstream ordinate
//   alpha, m          in      double     kinematic-wave coefficient and exponent
//   length            in      double     element length L, m
//   initial_profile   in      double[nInit]  discharges at nInit equally spaced positions, upstream first
//   end_profile       out     double[nInit]  discharges at the same positions at the profile time
//   profile_time      in      double     seconds; steps are cut so as not to pass it, and the end profile is
//                                        taken there. Callers pass the end time; an earlier profile time
//                                        is honoured and the routing then goes on, uncut, to the end time.
//                                        A profile time of 0 or less records the initial state, and one
//                                        that is never reached records the state at the end.
//   smallest_step     out     double     smallest time step used, seconds
//   largest_celerity  out     double     largest celerity alpha m A^(m-1) used for a step, m/s
//   message_number    in/out  int32      raw message number; not read
//   message           out     text       the last message raised
//
// Status (message numbers handed back to the calling routine, which packs them with these severities; the
// last one raised stands):
//   message 2, severity 2 — more than 10 steps needed over 40 trials of the time-step estimate: "Time step
//     calculation failed to converge. Kinematic wave routing may be unstable."; routing goes on with the
//     fallback step
//   message 3, severity 2 — secant points too close: "Estimation procedure for time step size failed to
//     converge."
//   message 4, severity 2 — the upstream series' own time over a step disagrees with the step by more than
//     0.01 s: "Time check failed in kinematic-wave finite-difference router:" with both times
//   message 5, severity 2 — the exact upstream volume over a step differs from its trapezoid by more than 0.2
//     of itself: "Kinematic-wave finite-difference router failed to conserve upstream hydrograph volume:"
//     with both volumes (a warning only; the results are not changed)
//   message 11, severity 4 — the node arrays cannot be allocated: two undefined outflow ordinates with steps
//     of data_interval, a record " i = <k>" on standard output for each, "Cannot allocate memory for dynamic
//     arrays."
//   message 14, severity 4 — more steps than nWork: "Arrays are too small for kinematic-wave routing."; the
//     outflow is filled up to nWork and the closing outputs (time of peak in minutes, final storage) are not
//     formed
#include <algorithm>
#include <cmath>

#include "kwave/kwave.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kStepFailures = 2;
constexpr std::int32_t kSecantClose = 3;
constexpr std::int32_t kTimeCheck = 4;
constexpr std::int32_t kVolumeCheck = 5;
constexpr std::int32_t kNoMemory = 11;
constexpr std::int32_t kTooManySteps = 14;
constexpr int kTrials = 40;
constexpr int kFailuresTolerated = 10;

void allocation_failure(double data_interval, std::span<double> outflow, std::span<double> outflow_steps,
                        std::int32_t& outflow_count, std::int32_t& message_number, Text message) noexcept {
  message_number = kNoMemory;
  const std::size_t written = std::min<std::size_t>(2, std::min(outflow.size(), outflow_steps.size()));
  outflow_count = static_cast<std::int32_t>(written);
  for (std::size_t k = 0; k < written; ++k) {
    char record[24];
    Text line(record, static_cast<std::int32_t>(sizeof record));
    APPENDINTEGERTOSTRING("i =", static_cast<std::int32_t>(k + 1), "", line);
    WRITEMESSAGETOUNIT(0, line);
    outflow[k] = UNDEFINED;
    outflow_steps[k] = data_interval;
  }
  message = "Cannot allocate memory for dynamic arrays.";
}

}  // namespace

void KWAVEFINITEDIFFROUTER(double data_interval, std::int32_t node_count, std::span<double> outflow,
                           std::span<double> outflow_steps, std::int32_t& outflow_count,
                           std::span<const double> lateral, std::span<const double> lateral_steps,
                           std::span<const double> upstream, std::span<const double> upstream_steps,
                           double& peak_outflow, double& time_of_peak, double end_time,
                           double& outflow_volume, double& final_storage, double lateral_end_time,
                           bool follow_upstream, double alpha, double m, double length,
                           std::span<const double> initial_profile, std::span<double> end_profile,
                           double profile_time, double& smallest_step, double& largest_celerity,
                           std::int32_t& message_number, Text message) noexcept {
  smallest_step = 9999999.0;
  largest_celerity = 0.0;
  peak_outflow = 0.0;
  time_of_peak = 0.0;
  outflow_volume = 0.0;
  int failures = 0;
  bool recorded = false;
  std::int32_t text_holds = 0;  // the fixed message text this call last wrote

  const std::size_t n = node_count > 2 ? static_cast<std::size_t>(node_count) : 2;
  const std::size_t n_work = std::min(outflow.size(), outflow_steps.size());
  const std::size_t n_lat = std::min(lateral.size(), lateral_steps.size());
  const std::size_t n_up = std::min(upstream.size(), upstream_steps.size());
  const std::size_t n_init = initial_profile.size();
  lateral = lateral.first(n_lat);
  lateral_steps = lateral_steps.first(n_lat);
  upstream = upstream.first(n_up);
  upstream_steps = upstream_steps.first(n_up);

  ScratchArray<double> area_now;
  ScratchArray<double> area_start;
  if (!detail::allocate_work(area_now, static_cast<std::int64_t>(n)) ||
      !detail::allocate_work(area_start, static_cast<std::int64_t>(n))) {
    allocation_failure(data_interval, outflow, outflow_steps, outflow_count, message_number, message);
    return;
  }
  double* const a = area_now.data();
  double* const a0 = area_start.data();

  const double dx = length / static_cast<double>(n - 1);
  const double inverse_m = 1.0 / m;
  auto area_of = [&](double q) { return std::pow(q / alpha, inverse_m); };
  auto flow_of = [&](double area) { return alpha * std::pow(area, m); };

  // Initial areas: node 1 from the first upstream ordinate, node N from the last profile value, the nodes
  // between interpolated in the profile (or between the first upstream ordinate and the single value).
  const double q_first = n_up > 0 ? upstream[0] : 0.0;
  const double q_last = n_init > 0 ? initial_profile[n_init - 1] : q_first;
  a[0] = area_of(q_first);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    double q;
    if (n_init > 1) {
      // Position p of node i among the profile values, counted from 1.
      const double p =
          static_cast<double>(i) * static_cast<double>(n_init - 1) / static_cast<double>(n - 1) + 1.0;
      const std::int32_t k =
          std::min(detail::whole_part_clamped(p, 1, 2147483647), static_cast<std::int32_t>(n_init - 1));
      const double below = initial_profile[static_cast<std::size_t>(k - 1)];
      const double above = initial_profile[static_cast<std::size_t>(k)];
      q = below + (above - below) * (p - static_cast<double>(k));
    } else {
      q = q_first + (q_last - q_first) * static_cast<double>(i) / static_cast<double>(n - 1);
    }
    a[i] = area_of(q);
  }
  a[n - 1] = area_of(q_last);

  const double volume_tolerance = follow_upstream ? 0.2 : 999999.0;
  double a_max = a[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (a[i] > a_max) a_max = a[i];
  }

  // End profile at a fraction f_t of the step from the areas `before` to the areas `after`.
  auto record_profile = [&](const double* before, const double* after, double f_t) {
    const std::size_t n_end = std::min(n_init, end_profile.size());
    if (n_end == 0) return;
    for (std::size_t k = 0; k + 1 < n_end; ++k) {
      const double p =
          static_cast<double>(k) * static_cast<double>(n - 1) / static_cast<double>(n_end - 1) + 1.0;
      const std::int32_t j =
          std::min(detail::whole_part_clamped(p, 1, 2147483647), static_cast<std::int32_t>(n - 1));
      const std::size_t lo = static_cast<std::size_t>(j - 1);
      const double fraction = p - static_cast<double>(j);
      const double q_before = flow_of(before[lo] + (before[lo + 1] - before[lo]) * fraction);
      const double q_after = flow_of(after[lo] + (after[lo + 1] - after[lo]) * fraction);
      end_profile[k] = q_before + (q_after - q_before) * f_t;
    }
    const double q_before = flow_of(before[n - 1]);
    const double q_after = flow_of(after[n - 1]);
    end_profile[n_end - 1] = q_before + (q_after - q_before) * f_t;
  };

  // The lateral series needs two ordinates to hold any inflow.
  const bool reads_lateral = lateral_end_time > 0.0 && n_lat >= 2;

  // First secant point and first step guess.
  double previous_step;
  double x;
  double f;
  if (reads_lateral) {
    std::size_t j = 1;
    while (j + 1 < n_lat && !(lateral[j] > 0.0)) ++j;
    previous_step = lateral_steps[j];
    x = previous_step / 2.0;
    double step_start = 0.0;  // time of ordinate j - 1
    for (std::size_t k = 1; k < j; ++k) step_start += lateral_steps[k];
    KWaveCursor cursor;
    double value = 0.0;
    KWAVEGETCUMULATIVEVALUEATTIME(value, step_start + lateral_steps[j] / 2.0, lateral_steps, lateral, cursor);
    const double a_e = a_max + (value - lateral[0]);
    const double celerity = alpha * m * std::pow(a_e, m - 1.0);
    f = x - dx / celerity;
  } else {
    previous_step = data_interval;
    x = 2.0 * data_interval;
    f = 0.0;
  }

  if (n_work == 0) {
    message_number = kTooManySteps;
    message = "Arrays are too small for kinematic-wave routing.";
    outflow_count = 0;
    return;
  }
  outflow[0] = flow_of(a[n - 1]);
  outflow_steps[0] = 0.0;
  std::size_t count = 1;
  double time = 0.0;
  KWaveCursor lateral_cursor;
  KWaveCursor upstream_cursor;
  double lateral_at_start = reads_lateral ? lateral[0] : 0.0;
  double q_boundary = q_first;
  double q_out_previous = outflow[0];

  if (!(profile_time > 0.0)) {
    record_profile(a, a, 1.0);
    recorded = true;
  }

  auto raise_fixed = [&](std::int32_t number, const char* text) {
    message_number = number;
    if (text_holds != number) {
      message = text;
      text_holds = number;
    }
  };

  while (time < end_time) {
    const double guess = previous_step;
    const double a_max_start = a_max;
    double dt = guess;
    double d_lateral = 0.0;
    double d_lateral_time = time;  // the step end d_lateral was read for
    KWaveCursor lateral_trial;
    double lateral_value = lateral_at_start;
    ++count;

    auto read_lateral = [&](double t_end) {
      lateral_trial = lateral_cursor;
      KWAVEGETCUMULATIVEVALUEATTIME(lateral_value, t_end, lateral_steps, lateral, lateral_trial);
      d_lateral = lateral_value - lateral_at_start;
      d_lateral_time = t_end;
    };

    bool accepted = false;
    for (int trial = 0; trial < kTrials; ++trial) {
      a_max = a_max_start;
      const double t_end = time + dt;
      if (reads_lateral) read_lateral(t_end);
      if (follow_upstream) {
        KWaveCursor upstream_trial = upstream_cursor;
        double q = 0.0;
        double largest = 0.0;
        KWAVEGETINSTANTVALUEATTIME(q, t_end, upstream, upstream_steps, upstream_trial, largest);
        if (largest > 0.0) {
          const double a_largest = area_of(largest);
          if (a_largest > a_max) a_max = a_largest;
        }
      }
      if (d_lateral + a_max <= 1.0E-8) {
        // Nothing flows.
        dt = data_interval;
        accepted = true;
        break;
      }
      const double a_e = d_lateral + a_max;
      const double celerity = alpha * m * std::pow(a_e, m - 1.0);
      const double courant_step = dx / celerity;
      if (std::fabs(courant_step - dt) <= 10.0) {
        if (courant_step > dt) dt = courant_step;
        accepted = true;
        break;
      }
      // Secant step on f(dt) = dt - dx / c(dt); the two points carry over to the next time step.
      const double x_previous = x;
      const double f_previous = f;
      x = dt;
      f = dt - courant_step;
      if (std::fabs(x - x_previous) <= 0.001 || std::fabs(f - f_previous) <= 0.001) {
        raise_fixed(kSecantClose, "Estimation procedure for time step size failed to converge.");
        dt = courant_step;
      } else {
        dt = x - f * (x - x_previous) / (f - f_previous);
        if (!(dt >= 1.0)) {
          x = x_previous;
          f = f_previous;
          dt = courant_step;
        }
      }
    }
    if (!accepted) {
      ++failures;
      if (failures > kFailuresTolerated) {
        raise_fixed(kStepFailures,
                    "Time step calculation failed to converge. Kinematic wave routing may be unstable.");
      }
      dt = guess < data_interval ? guess : data_interval;
    }

    // Steps end exactly at the profile time.
    double t_new = time + dt;
    if (time < profile_time && t_new > profile_time) {
      dt = profile_time - time;
      t_new = profile_time;
    }
    // The lateral increment always belongs to the step actually taken.
    if (reads_lateral && d_lateral_time != t_new) read_lateral(t_new);

    KWaveCursor upstream_new = upstream_cursor;
    double q_new = q_boundary;
    if (follow_upstream) {
      double largest = 0.0;
      KWAVEGETINSTANTVALUEATTIME(q_new, t_new, upstream, upstream_steps, upstream_new, largest);

      // Inflow check: the upstream series integrated exactly over the step against the trapezoid of the two
      // boundary discharges.
      double exact = 0.0;
      double time_reached = time;
      double t_previous = time;
      double q_previous = q_boundary;
      bool inside = false;
      double t_ordinate = upstream_cursor.time;
      for (std::size_t j = static_cast<std::size_t>(std::max(upstream_cursor.ordinate, 0)) + 1; j < n_up;
           ++j) {
        t_ordinate += upstream_steps[j];
        if (t_ordinate <= time) continue;
        if (t_ordinate > t_new) break;
        inside = true;
        exact += (t_ordinate - t_previous) * (upstream[j] + q_previous) / 2.0;
        time_reached += t_ordinate - t_previous;
        t_previous = t_ordinate;
        q_previous = upstream[j];
      }
      if (inside) {
        exact += (t_new - t_previous) * (q_new + q_previous) / 2.0;
        time_reached += t_new - t_previous;
        const double trapezoid = (q_boundary + q_new) / 2.0 * dt;
        if (std::fabs(time_reached - t_new) > 0.01) {
          message_number = kTimeCheck;
          text_holds = kTimeCheck;
          APPENDDOUBLETOSTRING("Time check failed in kinematic-wave finite-difference router:", time_reached,
                               " ", message);
          APPENDDOUBLETOSTRING(message, t_new, " ", message);
        }
        if (exact > 0.0 && std::fabs(exact - trapezoid) / exact > volume_tolerance) {
          message_number = kVolumeCheck;
          text_holds = kVolumeCheck;
          APPENDDOUBLETOSTRING(
              "Kinematic-wave finite-difference router failed to conserve upstream hydrograph volume:", exact,
              " ", message);
          APPENDDOUBLETOSTRING(message, trapezoid, " ", message);
        }
      }
    }

    if (count > n_work) {
      message_number = kTooManySteps;
      message = "Arrays are too small for kinematic-wave routing.";
      outflow_count = static_cast<std::int32_t>(n_work);
      return;
    }

    // Accept the step.
    const double step_start = time;
    if (reads_lateral) {
      lateral_cursor = lateral_trial;
      lateral_at_start = lateral_value;
    }
    upstream_cursor = upstream_new;
    q_boundary = q_new;
    time = t_new;
    outflow_steps[count - 1] = dt;
    if (dt < smallest_step) smallest_step = dt;

    a[0] = q_boundary > 0.0 ? area_of(q_boundary) : 0.0;
    std::copy(a, a + n, a0);
    const double step_celerity = alpha * m * std::pow(d_lateral + a_max, m - 1.0);
    if (step_celerity > largest_celerity) largest_celerity = step_celerity;

    // Sweep down the element. The area above node i at the start of the step is a0[i - 1] (node 1 already
    // holds its new area there); alpha a0[i]^m is carried to the next node when the explicit form formed it.
    const double r = dt / dx;
    a_max = 0.0;
    double q_above_start = flow_of(a0[0]);
    for (std::size_t i = 1; i < n; ++i) {
      const double a_above_start = a0[i - 1];
      const double courant =
          d_lateral > 0.0 ? (alpha * std::pow(a_above_start + d_lateral, m) - q_above_start) / (d_lateral / r)
                          : alpha * m * std::pow(a_above_start, m - 1.0) * r;
      double q_here_start;
      if (courant < 1.0) {
        q_here_start = flow_of(a[i]);
        double updated = a[i] + d_lateral - r * (q_here_start - q_above_start);
        if (updated < 0.0) updated = 0.0;
        a[i] = updated;
      } else {
        double q = flow_of(a[i - 1]) + (d_lateral - (a[i - 1] - a_above_start)) / r;
        if (q < 0.0) q = 0.0;
        a[i] = area_of(q);
        q_here_start = flow_of(a0[i]);
      }
      q_above_start = q_here_start;
      if (a[i] > a_max) a_max = a[i];
    }

    const double q_out = flow_of(a[n - 1]);
    outflow[count - 1] = q_out;
    outflow_volume += (q_out + q_out_previous) / 2.0 * dt;
    q_out_previous = q_out;
    if (q_out > peak_outflow) {
      peak_outflow = q_out;
      time_of_peak = time;
    }

    if (!recorded && time >= profile_time) {
      record_profile(a0, a, (profile_time - step_start) / dt);
      recorded = true;
    }
    previous_step = dt;
  }

  outflow_count = static_cast<std::int32_t>(count);
  time_of_peak = time_of_peak / 60.0;
  double storage = 0.0;
  for (std::size_t i = 1; i < n; ++i) storage += (a[i - 1] + a[i]) / 2.0 * dx;
  final_storage = storage;
  if (!recorded) record_profile(a, a, 1.0);
}

}  // namespace quorvale
