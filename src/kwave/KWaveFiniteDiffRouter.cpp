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

// The router's summary outputs, written to the caller's arguments as they are formed.
struct RouterOutputs {
  std::span<double> outflow;
  std::span<double> outflow_steps;
  std::int32_t& outflow_count;
  double& peak_outflow;
  double& time_of_peak;
  double& outflow_volume;
  double& final_storage;
  std::span<double> end_profile;
  double& smallest_step;
  double& largest_celerity;
  std::int32_t& message_number;
  Text message;
};

// The series the element reads, cut to their common lengths.
struct RouterInputs {
  double data_interval;
  std::span<const double> lateral, lateral_steps;
  std::span<const double> upstream, upstream_steps;
  double end_time;
  double lateral_end_time;
  bool follow_upstream;
  double alpha, m, length;
  std::span<const double> initial_profile;
  double profile_time;
};

// One routing of an element in stages: initial_areas() and first_secant_point() set the start; each time
// step then chooses its length (choose_step), checks the upstream inflow over it
// (check_upstream_inflow), sweeps the nodes (sweep) and records the outflow; finish() forms the closing
// outputs. The areas of the nodes live in the caller-sized work arrays a and a0.
class FiniteDifferenceRouter {
 public:
  FiniteDifferenceRouter(const RouterInputs& in, const RouterOutputs& out, std::size_t n, double* a,
                         double* a0) noexcept
      : in_(in),
        out_(out),
        n_(n),
        n_init_(in.initial_profile.size()),
        n_up_(in.upstream.size()),
        n_lat_(in.lateral.size()),
        a_(a),
        a0_(a0),
        dx_(in.length / static_cast<double>(n - 1)),
        inverse_m_(1.0 / in.m),
        volume_tolerance_(in.follow_upstream ? 0.2 : 999999.0),
        reads_lateral_(in.lateral_end_time > 0.0 && n_lat_ >= 2) {}

  void initial_areas() noexcept;
  void first_secant_point() noexcept;
  // Routes from time 0 to the end time; false when the outflow arrays ran out (message 14).
  bool route(std::size_t n_work) noexcept;
  void finish() noexcept;

 private:
  // The step a time step settled on, with the lateral increment read for it.
  struct Step {
    double dt = 0.0;
    double t_new = 0.0;  // time at the end of the step
    double d_lateral = 0.0;
    double d_lateral_time = 0.0;  // the step end d_lateral was read for
    KWaveCursor lateral_trial;
    double lateral_value = 0.0;
  };

  double area_of(double q) const noexcept { return std::pow(q / in_.alpha, inverse_m_); }
  double flow_of(double area) const noexcept { return in_.alpha * std::pow(area, in_.m); }
  void read_lateral(Step& step, double t_end) const noexcept {
    step.lateral_trial = lateral_cursor_;
    KWAVEGETCUMULATIVEVALUEATTIME(step.lateral_value, t_end, in_.lateral_steps, in_.lateral,
                                  step.lateral_trial);
    step.d_lateral = step.lateral_value - lateral_at_start_;
    step.d_lateral_time = t_end;
  }
  void raise_fixed(std::int32_t number, const char* text) noexcept {
    out_.message_number = number;
    if (text_holds_ != number) {
      out_.message = text;
      text_holds_ = number;
    }
  }
  void record_profile(const double* before, const double* after, double f_t) noexcept;
  Step choose_step() noexcept;
  void check_upstream_inflow(double dt, double t_new, double q_new) noexcept;
  void sweep(double dt, double d_lateral) noexcept;

  const RouterInputs& in_;
  RouterOutputs out_;  // views of the caller's outputs
  const std::size_t n_;
  const std::size_t n_init_;
  const std::size_t n_up_;
  const std::size_t n_lat_;
  double* const a_;
  double* const a0_;
  const double dx_;
  const double inverse_m_;
  const double volume_tolerance_;
  const bool reads_lateral_;

  double q_first_ = 0.0;  // first upstream ordinate
  double a_max_ = 0.0;    // largest node area
  // The secant points of the time-step estimate; they carry over from one time step to the next.
  double previous_step_ = 0.0;
  double x_ = 0.0;
  double f_ = 0.0;
  int failures_ = 0;
  bool recorded_ = false;
  std::int32_t text_holds_ = 0;  // the fixed message text this call last wrote

  double time_ = 0.0;
  KWaveCursor lateral_cursor_;
  KWaveCursor upstream_cursor_;
  double lateral_at_start_ = 0.0;
  double q_boundary_ = 0.0;
};

// Initial areas: node 1 from the first upstream ordinate, node N from the last profile value, the nodes
// between interpolated in the profile (or between the first upstream ordinate and the single value).
void FiniteDifferenceRouter::initial_areas() noexcept {
  const std::span<const double> initial_profile = in_.initial_profile;
  const std::size_t n = n_;
  double* const a = a_;
  q_first_ = n_up_ > 0 ? in_.upstream[0] : 0.0;
  const double q_last = n_init_ > 0 ? initial_profile[n_init_ - 1] : q_first_;
  a[0] = area_of(q_first_);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    double q;
    if (n_init_ > 1) {
      // Position p of node i among the profile values, counted from 1.
      const double p =
          static_cast<double>(i) * static_cast<double>(n_init_ - 1) / static_cast<double>(n - 1) + 1.0;
      const std::int32_t k =
          std::min(detail::whole_part_clamped(p, 1, 2147483647), static_cast<std::int32_t>(n_init_ - 1));
      const double below = initial_profile[static_cast<std::size_t>(k - 1)];
      const double above = initial_profile[static_cast<std::size_t>(k)];
      q = below + (above - below) * (p - static_cast<double>(k));
    } else {
      q = q_first_ + (q_last - q_first_) * static_cast<double>(i) / static_cast<double>(n - 1);
    }
    a[i] = area_of(q);
  }
  a[n - 1] = area_of(q_last);

  a_max_ = a[0];
  for (std::size_t i = 1; i < n; ++i) {
    if (a[i] > a_max_) a_max_ = a[i];
  }
}

// End profile at a fraction f_t of the step from the areas `before` to the areas `after`.
void FiniteDifferenceRouter::record_profile(const double* before, const double* after, double f_t) noexcept {
  const std::size_t n = n_;
  const std::size_t n_end = std::min(n_init_, out_.end_profile.size());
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
    out_.end_profile[k] = q_before + (q_after - q_before) * f_t;
  }
  const double q_before = flow_of(before[n - 1]);
  const double q_after = flow_of(after[n - 1]);
  out_.end_profile[n_end - 1] = q_before + (q_after - q_before) * f_t;
}

// First secant point and first step guess. The lateral series needs two ordinates to hold any inflow.
void FiniteDifferenceRouter::first_secant_point() noexcept {
  const double alpha = in_.alpha;
  const double m = in_.m;
  if (reads_lateral_) {
    const std::span<const double> lateral = in_.lateral;
    const std::span<const double> lateral_steps = in_.lateral_steps;
    std::size_t j = 1;
    while (j + 1 < n_lat_ && !(lateral[j] > 0.0)) ++j;
    previous_step_ = lateral_steps[j];
    x_ = previous_step_ / 2.0;
    double step_start = 0.0;  // time of ordinate j - 1
    for (std::size_t k = 1; k < j; ++k) step_start += lateral_steps[k];
    KWaveCursor cursor;
    double value = 0.0;
    KWAVEGETCUMULATIVEVALUEATTIME(value, step_start + lateral_steps[j] / 2.0, lateral_steps, lateral, cursor);
    const double a_e = a_max_ + (value - lateral[0]);
    const double celerity = alpha * m * std::pow(a_e, m - 1.0);
    f_ = x_ - dx_ / celerity;
  } else {
    previous_step_ = in_.data_interval;
    x_ = 2.0 * in_.data_interval;
    f_ = 0.0;
  }
}

// The length of the next step: Courant number 1 at the largest area by a secant iteration on
// dt - dx / c(dt), at most kTrials trials; a step that fails falls back to the last one, held within the
// data interval. The step is then cut so as to end exactly at the profile time, and the lateral increment
// read for the step actually taken.
FiniteDifferenceRouter::Step FiniteDifferenceRouter::choose_step() noexcept {
  const double alpha = in_.alpha;
  const double m = in_.m;
  const double data_interval = in_.data_interval;
  const double guess = previous_step_;
  const double a_max_start = a_max_;
  Step step;
  double& dt = step.dt;
  dt = guess;
  step.d_lateral_time = time_;
  step.lateral_value = lateral_at_start_;

  bool accepted = false;
  for (int trial = 0; trial < kTrials; ++trial) {
    a_max_ = a_max_start;
    const double t_end = time_ + dt;
    if (reads_lateral_) read_lateral(step, t_end);
    if (in_.follow_upstream) {
      KWaveCursor upstream_trial = upstream_cursor_;
      double q = 0.0;
      double largest = 0.0;
      KWAVEGETINSTANTVALUEATTIME(q, t_end, in_.upstream, in_.upstream_steps, upstream_trial, largest);
      if (largest > 0.0) {
        const double a_largest = area_of(largest);
        if (a_largest > a_max_) a_max_ = a_largest;
      }
    }
    if (step.d_lateral + a_max_ <= 1.0E-8) {
      // Nothing flows.
      dt = data_interval;
      accepted = true;
      break;
    }
    const double a_e = step.d_lateral + a_max_;
    const double celerity = alpha * m * std::pow(a_e, m - 1.0);
    const double courant_step = dx_ / celerity;
    if (std::fabs(courant_step - dt) <= 10.0) {
      if (courant_step > dt) dt = courant_step;
      accepted = true;
      break;
    }
    // Secant step on f(dt) = dt - dx / c(dt); the two points carry over to the next time step.
    const double x_previous = x_;
    const double f_previous = f_;
    x_ = dt;
    f_ = dt - courant_step;
    if (std::fabs(x_ - x_previous) <= 0.001 || std::fabs(f_ - f_previous) <= 0.001) {
      raise_fixed(kSecantClose, "Estimation procedure for time step size failed to converge.");
      dt = courant_step;
    } else {
      dt = x_ - f_ * (x_ - x_previous) / (f_ - f_previous);
      if (!(dt >= 1.0)) {
        x_ = x_previous;
        f_ = f_previous;
        dt = courant_step;
      }
    }
  }
  if (!accepted) {
    ++failures_;
    if (failures_ > kFailuresTolerated) {
      raise_fixed(kStepFailures,
                  "Time step calculation failed to converge. Kinematic wave routing may be unstable.");
    }
    dt = guess < data_interval ? guess : data_interval;
  }

  // Steps end exactly at the profile time.
  step.t_new = time_ + dt;
  if (time_ < in_.profile_time && step.t_new > in_.profile_time) {
    dt = in_.profile_time - time_;
    step.t_new = in_.profile_time;
  }
  // The lateral increment always belongs to the step actually taken.
  if (reads_lateral_ && step.d_lateral_time != step.t_new) read_lateral(step, step.t_new);
  return step;
}

// Inflow check: the upstream series integrated exactly over the step against the trapezoid of the two
// boundary discharges.
void FiniteDifferenceRouter::check_upstream_inflow(double dt, double t_new, double q_new) noexcept {
  const std::span<const double> upstream = in_.upstream;
  const std::span<const double> upstream_steps = in_.upstream_steps;
  double exact = 0.0;
  double time_reached = time_;
  double t_previous = time_;
  double q_previous = q_boundary_;
  bool inside = false;
  double t_ordinate = upstream_cursor_.time;
  for (std::size_t j = static_cast<std::size_t>(std::max(upstream_cursor_.ordinate, 0)) + 1; j < n_up_; ++j) {
    t_ordinate += upstream_steps[j];
    if (t_ordinate <= time_) continue;
    if (t_ordinate > t_new) break;
    inside = true;
    exact += (t_ordinate - t_previous) * (upstream[j] + q_previous) / 2.0;
    time_reached += t_ordinate - t_previous;
    t_previous = t_ordinate;
    q_previous = upstream[j];
  }
  if (!inside) return;
  exact += (t_new - t_previous) * (q_new + q_previous) / 2.0;
  time_reached += t_new - t_previous;
  const double trapezoid = (q_boundary_ + q_new) / 2.0 * dt;
  if (std::fabs(time_reached - t_new) > 0.01) {
    out_.message_number = kTimeCheck;
    text_holds_ = kTimeCheck;
    APPENDDOUBLETOSTRING("Time check failed in kinematic-wave finite-difference router:", time_reached, " ",
                         out_.message);
    APPENDDOUBLETOSTRING(out_.message, t_new, " ", out_.message);
  }
  if (exact > 0.0 && std::fabs(exact - trapezoid) / exact > volume_tolerance_) {
    out_.message_number = kVolumeCheck;
    text_holds_ = kVolumeCheck;
    APPENDDOUBLETOSTRING(
        "Kinematic-wave finite-difference router failed to conserve upstream hydrograph volume:", exact, " ",
        out_.message);
    APPENDDOUBLETOSTRING(out_.message, trapezoid, " ", out_.message);
  }
}

// Sweep down the element. The area above node i at the start of the step is a0[i - 1] (node 1 already
// holds its new area there); alpha a0[i]^m is carried to the next node when the explicit form formed it.
void FiniteDifferenceRouter::sweep(double dt, double d_lateral) noexcept {
  const double alpha = in_.alpha;
  const double m = in_.m;
  const double inverse_m = inverse_m_;
  const std::size_t n = n_;
  double* const a = a_;
  const double* const a0 = a0_;
  const double r = dt / dx_;
  double a_max = 0.0;
  double q_above_start = alpha * std::pow(a0[0], m);
  for (std::size_t i = 1; i < n; ++i) {
    const double a_above_start = a0[i - 1];
    const double courant =
        d_lateral > 0.0 ? (alpha * std::pow(a_above_start + d_lateral, m) - q_above_start) / (d_lateral / r)
                        : alpha * m * std::pow(a_above_start, m - 1.0) * r;
    double q_here_start;
    if (courant < 1.0) {
      q_here_start = alpha * std::pow(a[i], m);
      double updated = a[i] + d_lateral - r * (q_here_start - q_above_start);
      if (updated < 0.0) updated = 0.0;
      a[i] = updated;
    } else {
      double q = alpha * std::pow(a[i - 1], m) + (d_lateral - (a[i - 1] - a_above_start)) / r;
      if (q < 0.0) q = 0.0;
      a[i] = std::pow(q / alpha, inverse_m);
      q_here_start = alpha * std::pow(a0[i], m);
    }
    q_above_start = q_here_start;
    if (a[i] > a_max) a_max = a[i];
  }
  a_max_ = a_max;
}

bool FiniteDifferenceRouter::route(std::size_t n_work) noexcept {
  const std::span<double> outflow = out_.outflow;
  const std::span<double> outflow_steps = out_.outflow_steps;
  outflow[0] = flow_of(a_[n_ - 1]);
  outflow_steps[0] = 0.0;
  std::size_t count = 1;
  lateral_at_start_ = reads_lateral_ ? in_.lateral[0] : 0.0;
  q_boundary_ = q_first_;
  double q_out_previous = outflow[0];

  if (!(in_.profile_time > 0.0)) {
    record_profile(a_, a_, 1.0);
    recorded_ = true;
  }

  while (time_ < in_.end_time) {
    ++count;
    const Step step = choose_step();
    const double dt = step.dt;
    const double t_new = step.t_new;

    KWaveCursor upstream_new = upstream_cursor_;
    double q_new = q_boundary_;
    if (in_.follow_upstream) {
      double largest = 0.0;
      KWAVEGETINSTANTVALUEATTIME(q_new, t_new, in_.upstream, in_.upstream_steps, upstream_new, largest);
      check_upstream_inflow(dt, t_new, q_new);
    }

    if (count > n_work) {
      out_.message_number = kTooManySteps;
      out_.message = "Arrays are too small for kinematic-wave routing.";
      out_.outflow_count = static_cast<std::int32_t>(n_work);
      return false;
    }

    // Accept the step.
    const double step_start = time_;
    if (reads_lateral_) {
      lateral_cursor_ = step.lateral_trial;
      lateral_at_start_ = step.lateral_value;
    }
    upstream_cursor_ = upstream_new;
    q_boundary_ = q_new;
    time_ = t_new;
    outflow_steps[count - 1] = dt;
    if (dt < out_.smallest_step) out_.smallest_step = dt;

    a_[0] = q_boundary_ > 0.0 ? area_of(q_boundary_) : 0.0;
    std::copy(a_, a_ + n_, a0_);
    const double step_celerity = in_.alpha * in_.m * std::pow(step.d_lateral + a_max_, in_.m - 1.0);
    if (step_celerity > out_.largest_celerity) out_.largest_celerity = step_celerity;

    sweep(dt, step.d_lateral);

    const double q_out = flow_of(a_[n_ - 1]);
    outflow[count - 1] = q_out;
    out_.outflow_volume += (q_out + q_out_previous) / 2.0 * dt;
    q_out_previous = q_out;
    if (q_out > out_.peak_outflow) {
      out_.peak_outflow = q_out;
      out_.time_of_peak = time_;
    }

    if (!recorded_ && time_ >= in_.profile_time) {
      record_profile(a0_, a_, (in_.profile_time - step_start) / dt);
      recorded_ = true;
    }
    previous_step_ = dt;
  }
  out_.outflow_count = static_cast<std::int32_t>(count);
  return true;
}

// The closing outputs: time of peak in minutes, the storage on the element, and the end profile if the
// profile time was never reached.
void FiniteDifferenceRouter::finish() noexcept {
  out_.time_of_peak = out_.time_of_peak / 60.0;
  double storage = 0.0;
  for (std::size_t i = 1; i < n_; ++i) storage += (a_[i - 1] + a_[i]) / 2.0 * dx_;
  out_.final_storage = storage;
  if (!recorded_) record_profile(a_, a_, 1.0);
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

  const std::size_t n = node_count > 2 ? static_cast<std::size_t>(node_count) : 2;
  const std::size_t n_work = std::min(outflow.size(), outflow_steps.size());
  const std::size_t n_lat = std::min(lateral.size(), lateral_steps.size());
  const std::size_t n_up = std::min(upstream.size(), upstream_steps.size());

  ScratchArray<double> area_now;
  ScratchArray<double> area_start;
  if (!detail::allocate_work(area_now, static_cast<std::int64_t>(n)) ||
      !detail::allocate_work(area_start, static_cast<std::int64_t>(n))) {
    allocation_failure(data_interval, outflow, outflow_steps, outflow_count, message_number, message);
    return;
  }

  const RouterInputs in{data_interval,
                        lateral.first(n_lat),
                        lateral_steps.first(n_lat),
                        upstream.first(n_up),
                        upstream_steps.first(n_up),
                        end_time,
                        lateral_end_time,
                        follow_upstream,
                        alpha,
                        m,
                        length,
                        initial_profile,
                        profile_time};
  const RouterOutputs out{outflow,       outflow_steps,    outflow_count,  peak_outflow,
                          time_of_peak,  outflow_volume,   final_storage,  end_profile,
                          smallest_step, largest_celerity, message_number, message};
  FiniteDifferenceRouter router(in, out, n, area_now.data(), area_start.data());
  router.initial_areas();
  router.first_secant_point();
  if (n_work == 0) {
    message_number = kTooManySteps;
    message = "Arrays are too small for kinematic-wave routing.";
    outflow_count = 0;
    return;
  }
  if (!router.route(n_work)) return;
  router.finish();
}

}  // namespace quorvale
