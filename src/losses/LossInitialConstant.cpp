// LOSSINITIALCONSTANT
//
// Initial and constant loss: rain first fills an initial loss, after which a constant loss rate is taken
// from every interval; what is left is excess. The result is then blended with the impervious fraction,
// interval by interval as it is computed, with the arithmetic of IMPERVIOUSAREAEXCESS.
//
// Arguments, in order:
//   interval_minutes        in   int32      minutes per interval (hours = minutes / 60); not validated
//   initial_loss            in   double     initial loss still to fill at the start of the first interval
//                                           (depth); not validated
//   remaining_initial_loss  out  double     initial loss still unfilled after the last interval; pass it as
//                                           initial_loss of the next block to continue a storm. Returned on
//                                           every path.
//   constant_loss_rate      in   double     loss rate, depth per hour; not validated
//   impervious_ratio        in   double     fraction of the area that is impervious, 0 to 1 (see
//                                           IMPERVIOUSAREAEXCESS)
//   precipitation           in   double[n]  incremental depth per interval, same depth unit as the losses;
//                                           an undefined value gives an undefined excess and leaves the
//                                           remaining loss as it was
//   excess                  out  double[n]  incremental excess per interval; never negative where defined
//   status_code             out  int32      what IMPERVIOUSAREAEXCESS reports (routine 4); this routine has
//                                           no report of its own
//   message                 out  text       the message of a report; left as given when nothing is reported
//
// Status:
//   message 15, severity 4 (routine 4) — invalid impervious ratio: every excess value is undefined.
#include "losses/losses.hpp"

namespace quorvale {
namespace {

// The interval loop. Summing the constant loss is a chain of dependent additions through the whole series,
// so it is compiled in only for the caller that needs the sum; with kBlend the impervious blend is applied
// to each interval as it is computed (the caller has checked the ratio).
template <bool kSumConstantLoss, bool kBlend>
double initial_constant_loop(std::int32_t interval_minutes, double initial_loss,
                             double& remaining_initial_loss, double constant_loss_rate,
                             double impervious_ratio, std::span<const double> precipitation,
                             std::span<double> excess) noexcept {
  const double rate = constant_loss_rate;
  const double dt = static_cast<double>(interval_minutes) / 60.0;  // hours
  const ImperviousBlend blend(impervious_ratio);
  double remaining = initial_loss;
  double constant_loss = 0.0;
  const std::size_t n = excess.size() < precipitation.size() ? excess.size() : precipitation.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double p = precipitation[i];
    double e;
    if (p == UNDEFINED) {
      e = p;
    } else if (p <= remaining) {
      remaining = remaining - p;
      e = 0.0;
    } else if (remaining <= 0.0) {
      const double x = p - rate * dt;
      e = x < 0.0 ? 0.0 : x;
      if constexpr (kSumConstantLoss) constant_loss += p - e;
    } else if (remaining > 0.0) {
      // The initial loss is filled within this interval. Rain is taken as uniform over the interval, so the
      // constant rate acts only on the share f of the interval that follows the filling. Here p > remaining
      // > 0, so the division is by a positive depth.
      const double left = p - remaining;
      remaining = 0.0;
      const double f = left / p;
      const double x = left - f * rate * dt;
      e = x < 0.0 ? 0.0 : x;
      if constexpr (kSumConstantLoss) constant_loss += left - e;
    } else {
      // An initial loss that is not a number compares false both ways; it stays so, and so does the excess.
      e = p - remaining;
    }
    if constexpr (kBlend) e = blend(p, e);
    excess[i] = e;
  }
  remaining_initial_loss = remaining;
  return constant_loss;
}

}  // namespace

double initial_constant_pervious(std::int32_t interval_minutes, double initial_loss,
                                 double& remaining_initial_loss, double constant_loss_rate,
                                 std::span<const double> precipitation, std::span<double> excess) noexcept {
  return initial_constant_loop<true, false>(interval_minutes, initial_loss, remaining_initial_loss,
                                            constant_loss_rate, 0.0, precipitation, excess);
}

void LOSSINITIALCONSTANT(std::int32_t interval_minutes, double initial_loss, double& remaining_initial_loss,
                         double constant_loss_rate, double impervious_ratio,
                         std::span<const double> precipitation, std::span<double> excess,
                         std::int32_t& status_code, Text message) noexcept {
  if (impervious_ratio_valid(impervious_ratio)) {
    initial_constant_loop<false, true>(interval_minutes, initial_loss, remaining_initial_loss,
                                       constant_loss_rate, impervious_ratio, precipitation, excess);
  } else {
    initial_constant_loop<false, false>(interval_minutes, initial_loss, remaining_initial_loss,
                                        constant_loss_rate, impervious_ratio, precipitation, excess);
  }
  impervious_area_report(impervious_ratio, excess, status_code, message);
}

}  // namespace quorvale
