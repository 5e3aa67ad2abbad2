// LOSSGREENAMPT
//
// Initial loss followed by Green-Ampt infiltration under variable rain. Rain first fills the initial loss,
// then infiltrates completely until the soil can no longer take it (ponding); while ponded, infiltration
// follows the Green-Ampt curve and the rest of the rain is excess; when the rain falls below the
// infiltration capacity again, ponding ends. The result is then blended with the impervious fraction.
//
// The computation is dimensionless. With S = psi x dtheta (a depth):
//   F* = F / S               cumulative infiltration
//   t* = K t / S             time, t in hours; one interval is dt* = interval x (K / S) / 60
//   r* = depth / S           depth of an interval; rain rate w = r* / dt* (the rain rate over K)
// Under ponding t* = F* - ln(1 + F*), and the infiltration capacity is 1 + 1 / F* (rate over K), so rain of
// rate w > 1 ponds once F* reaches 1 / (w - 1).
//
// Arguments, in order:
//   interval_minutes             in   int32      minutes per interval; not validated (an interval of zero
//                                                length ends before ponding can begin: its depth infiltrates)
//   initial_loss                 in   double     initial loss still to fill at the start (depth); not
//   validated remaining_initial_loss       out  double     initial loss still unfilled after the last
//   interval moisture_deficit             in   double     dtheta, volume fraction; 0 or less hands the whole
//                                                computation to initial-constant loss with rate K
//   wetting_front_suction        in   double     psi, depth; psi x dtheta must be above 0
//   hydraulic_conductivity       in   double     K, depth per hour; above 0 (with dtheta > 0)
//   cumulative_infiltration_in   in   double     infiltration before the first interval (depth); not
//                                                validated
//   cumulative_infiltration_out  out  double     infiltration after the last interval (depth, pervious area).
//                                                With dtheta <= 0: the input plus the depth the constant rate
//                                                K took in this call (the depth left after the initial loss,
//                                                less the pervious excess, over the defined intervals). Equal
//                                                to the input when suction or conductivity is rejected.
//   impervious_ratio             in   double     fraction of the area that is impervious, 0 to 1 (see
//                                                IMPERVIOUSAREAEXCESS)
//   precipitation                in   double[n]  incremental depth per interval; an undefined value gives an
//                                                undefined excess (and ends a ponded period)
//   excess                       out  double[n]  incremental excess per interval
//   status_code                  out  int32      0, routine 5 with message 11, or what IMPERVIOUSAREAEXCESS
//                                                reports (routine 4)
//   message                      out  text       the message of a report; left as given when nothing is
//                                                reported
//
// Status:
//   message 11, severity 4 — psi x dtheta <= 0 or K <= 0 (or either not a number) with dtheta > 0 or not a
//     number: every excess value is undefined, the remaining initial loss is the initial loss, the cumulative
//     infiltration out is the input, and the impervious step is not run. Text "Suction or conductivity is
//     zero or negative: <psi>, <K>".
//   message 15, severity 4 (routine 4) — invalid impervious ratio: every excess value is undefined; the
//     remaining initial loss and cumulative infiltration are returned.
//
// Every call starts unponded at its own time zero: a ponded state does not carry over between blocks. A block
// that begins while the soil is already past the ponding point for its first rainy interval ponds at that
// interval's start.
//
// Ponding a tiny dimensionless time after an interval starts (a heavy burst on a soil of very low K) puts the
// ponded curve's times below the resolution of ln(1 + F*): the time correction can come out just below zero,
// and the square root's argument of the explicit F* (a^2 less twice a difference of nearly equal terms) just
// below zero too. Both are taken as zero there (the curve's start), where they used to make the excess and
// the cumulative infiltration NaN with status 0.
#include <cmath>
#include <limits>

#include "losses/losses.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kInvalidSoil = 11;

// Phases of the interval loop.
constexpr std::int32_t kInitialLoss = -1;  // initial loss not yet filled
constexpr std::int32_t kUnponded = 0;
constexpr std::int32_t kPondingBegins = 1;  // ponding begins inside the current interval
constexpr std::int32_t kPonded = 2;

// Excess below this depth (negative included), left when ponding begins within an interval, is taken as
// none.
constexpr double kSmallExcess = 1e-5;

// Rain rate over K of a dimensionless depth in one interval. An interval of zero dimensionless length (no
// minutes, or K / S too small to register) has no rate to divide by: a positive depth in it is an unbounded
// rate, no depth is no rain.
inline double rain_rate(double r_star, double dt_star) noexcept {
  if (dt_star != 0.0) return r_star / dt_star;
  if (r_star > 0.0) return std::numeric_limits<double>::infinity();
  if (r_star < 0.0) return -std::numeric_limits<double>::infinity();
  return r_star;
}

}  // namespace

// Explicit form of F* for t* = F* - ln(1 + F*), t* >= 0; within about 1e-4 of t* over the whole range.
void GREENAMPTINFILTRATION(double t_star, double& f_star) noexcept {
  // The time correction of a ponding that begins almost at once is a difference below the resolution of
  // F* - ln(1 + F*) and may land just below 0: the curve's start.
  if (t_star < 0.0) t_star = 0.0;
  const double a = (t_star + std::sqrt(t_star * (t_star + 8.0))) / 2.0;
  const double inner = a * a + 2.0 * (std::log(a + 1.0) + t_star - a);
  const double s = std::sqrt(inner > 0.0 ? inner : 0.0);
  f_star = s * (a + 1.0) - a * a;
}

// rain_rate w and the infiltration so far f_star are dimensionless; tc is the running time at the start of
// the interval, dt_star its length. The time to ponding is measured from the interval's start as if the
// whole interval were rain.
void GREENAMPTPONDTIME(double rain_rate, double f_star, double dt_star, double& tc, std::int32_t& phase,
                       double& fp_star, double& tp_star) noexcept {
  const double w = rain_rate;
  if (w <= 1.0) {
    tc = tc + dt_star;
    return;
  }
  fp_star = 1.0 / (w - 1.0) - f_star;
  double d;
  if (fp_star < 0.0) {
    fp_star = 0.0;
    d = 0.0;
  } else {
    d = fp_star / w;
  }
  if (dt_star <= d) {
    tc = tc + dt_star;
  } else {
    phase = kPondingBegins;
    tp_star = tc + d;
  }
}

// The ponded curve reaches f_star at t* = f_star - ln(1 + f_star); ponding began at tp_star.
void GREENAMPTTIMECORRECTION(double& tcorr, double f_star, double tp_star) noexcept {
  tcorr = (f_star - std::log(1.0 + f_star)) - tp_star;
}

void LOSSGREENAMPT(std::int32_t interval_minutes, double initial_loss, double& remaining_initial_loss,
                   double moisture_deficit, double wetting_front_suction, double hydraulic_conductivity,
                   double cumulative_infiltration_in, double& cumulative_infiltration_out,
                   double impervious_ratio, std::span<const double> precipitation, std::span<double> excess,
                   std::int32_t& status_code, Text message) noexcept {
  const double psi = wetting_front_suction;
  const double k = hydraulic_conductivity;
  const std::size_t n = excess.size() < precipitation.size() ? excess.size() : precipitation.size();

  if (moisture_deficit <= 0.0) {
    // No deficit: nothing draws water into the soil but the conductivity, so the method is initial and
    // constant loss at rate K.
    const double constant_loss = initial_constant_pervious(interval_minutes, initial_loss,
                                                           remaining_initial_loss, k, precipitation, excess);
    cumulative_infiltration_out = cumulative_infiltration_in + constant_loss;
    IMPERVIOUSAREAEXCESS(impervious_ratio, precipitation, excess, status_code, message);
    return;
  }

  const double s = psi * moisture_deficit;
  // Negated so that a NaN suction, deficit or conductivity is rejected too.
  if (!(s > 0.0) || !(k > 0.0)) {
    for (std::size_t i = 0; i < n; ++i) excess[i] = precipitation[i];
    message = "Suction or conductivity is zero or negative:";
    APPENDDOUBLETOSTRING(message, psi, ",", message);
    APPENDDOUBLETOSTRING(message, k, " ", message);
    for (std::size_t i = 0; i < n; ++i) excess[i] = UNDEFINED;
    remaining_initial_loss = initial_loss;
    cumulative_infiltration_out = cumulative_infiltration_in;
    ENCODEERRORCODE(routine::LossGreenAmpt, kInvalidSoil, severity_for_message(kInvalidSoil), status_code);
    return;
  }

  const double dt_star = static_cast<double>(interval_minutes) * (k / s) / 60.0;
  double f_star = cumulative_infiltration_in / s;
  double remaining = initial_loss;
  double tc = 0.0;  // running dimensionless time; only its differences matter
  double te = 0.0;  // end of the current ponded interval
  double f1 = 0.0;  // ponded-curve infiltration at the start and end of the current ponded interval
  double f2 = 0.0;
  double tcorr = 0.0;
  double fp_star = 0.0;
  double tp_star = 0.0;
  std::int32_t phase = remaining > 0.0 ? kInitialLoss : kUnponded;

  // One pass over the series in cache-sized chunks: each chunk's depths are copied into the excess (the
  // rain still to account for) just ahead of the intervals that use them, one more than the chunk because a
  // ponded interval looks at the next; the intervals the loop has left behind are final and are blended with
  // the impervious fraction while still cached. The loop below is a state machine over (i, phase, ...), so
  // leaving it at a chunk's end and entering it again changes nothing.
  const bool blend_here = impervious_ratio_valid(impervious_ratio);
  const ImperviousBlend blend(blend_here ? impervious_ratio : 0.0);
  constexpr std::size_t kChunk = 2048;
  std::size_t copied_end = 0;
  std::size_t blended_end = 0;
  std::size_t i = 0;
  for (std::size_t chunk_end = 0; i < n;) {
    chunk_end = chunk_end + kChunk < n ? chunk_end + kChunk : n;
    const std::size_t copy_end = chunk_end + 1 < n ? chunk_end + 1 : n;
    for (std::size_t c = copied_end; c < copy_end; ++c) excess[c] = precipitation[c];
    copied_end = copied_end > copy_end ? copied_end : copy_end;

    while (i < chunk_end) {
      // The phase steps run in order within one pass, each seeing the phase the step before may have set.
      if (precipitation[i] == UNDEFINED) {
        ++i;
        continue;
      }
      if (phase == kInitialLoss) {
        if (precipitation[i] <= remaining) {
          excess[i] = 0.0;
          remaining = remaining - precipitation[i];
          ++i;
          continue;
        }
        excess[i] = precipitation[i] - remaining;
        remaining = 0.0;
        phase = kUnponded;
      }
      if (phase == kUnponded) {
        const double r_star = excess[i] / s;
        const double w = rain_rate(r_star, dt_star);
        GREENAMPTPONDTIME(w, f_star, dt_star, tc, phase, fp_star, tp_star);
        if (phase == kUnponded) {
          excess[i] = 0.0;
          f_star = f_star + r_star;
          ++i;
          continue;
        }
      }
      if (phase == kPondingBegins) {
        excess[i] = excess[i] - s * fp_star;
        f_star = f_star + fp_star;
        te = tc + dt_star;
        tc = tp_star;
        phase = kPonded;
        GREENAMPTTIMECORRECTION(tcorr, f_star, tp_star);
        // Both ends of the interval move onto the ponded curve.
        tc = tc + tcorr;
        te = te + tcorr;
        GREENAMPTINFILTRATION(tc, f1);
        GREENAMPTINFILTRATION(te, f2);
        const double df = f2 - f1;
        f_star = f_star + df;
        excess[i] = excess[i] - s * df;
        if (excess[i] < kSmallExcess) excess[i] = 0.0;
      }
      if (phase == kPonded) {
        ++i;
        if (i >= n) break;
        f1 = f2;
        // An undefined depth gives a hugely negative r*, which ends ponding; the next pass skips the interval.
        const double r_star = excess[i] / s;
        tc = te;
        te = te + dt_star;
        GREENAMPTINFILTRATION(te, f2);
        const double df = f2 - f1;
        if (df <= r_star) {
          excess[i] = excess[i] - s * df;
          f_star = f_star + df;
        } else {
          // The soil could take more than the rain: ponding ends, and the interval is taken again unponded on
          // the unshifted time.
          phase = kUnponded;
          tc = tc - tcorr;
        }
      }
    }

    // Intervals before i are final.
    const std::size_t final_end = i < n ? i : n;
    if (blend_here) {
      for (std::size_t b = blended_end; b < final_end; ++b) excess[b] = blend(precipitation[b], excess[b]);
    }
    blended_end = final_end;
  }

  cumulative_infiltration_out = s * f_star;
  remaining_initial_loss = remaining;
  impervious_area_report(impervious_ratio, excess, status_code, message);
}

}  // namespace quorvale
