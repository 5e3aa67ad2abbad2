// LOSSSCSCURVENUMBER
//
// SCS curve-number excess. The cumulative excess Q of a cumulative precipitation P is
//   Q(P) = 0                          when P <= Ia
//   Q(P) = (P - Ia)^2 / ((P - Ia) + S) otherwise,
// with the potential maximum retention S = (25400 - 254 CN) / CN in millimetres; the excess of an interval
// is the growth of Q over it. The result is then blended with the impervious fraction, interval by interval
// as it is computed, with the arithmetic of IMPERVIOUSAREAEXCESS.
//
// Arguments, in order:
//   curve_number                   in   double     CN, above 0 and up to 100
//   initial_abstraction            in   double     Ia, millimetres, as the caller gives it (not derived from
//                                                  S); not validated
//   cumulative_precipitation_in    in   double     precipitation fallen before the first interval, mm
//   cumulative_precipitation_out   out  double     cumulative precipitation after the last interval, mm;
//                                                  pass it as the input of the next block to continue a
//                                                  storm. Equal to the input when CN is rejected.
//   impervious_ratio               in   double     fraction of the area that is impervious, 0 to 1 (see
//                                                  IMPERVIOUSAREAEXCESS)
//   precipitation                  in   double[n]  incremental depth per interval, mm; an undefined value
//                                                  gives an undefined excess and adds nothing to P
//   excess                         out  double[n]  incremental excess per interval, mm
//   status_code                    out  int32      0, routine 7 with message 11, or what IMPERVIOUSAREAEXCESS
//                                                  reports (routine 4)
//   message                        out  text       the message of a report; left as given when nothing is
//                                                  reported
//
// Status:
//   message 11, severity 4 — CN <= 0, CN > 100 or not a number: every excess value is undefined, the
//     impervious step is not run. Text "Invalid curve number: <CN>".
//   message 15, severity 4 (routine 4) — invalid impervious ratio: every excess value is undefined; the
//     cumulative precipitation out is still returned.
#include "losses/losses.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kInvalidCurveNumber = 11;

// Cumulative excess above the initial abstraction; the caller has P > Ia.
inline double cumulative_excess(double p_above_ia, double retention) noexcept {
  return p_above_ia * p_above_ia / (p_above_ia + retention);
}

// The interval loop; returns the cumulative precipitation after it. With kBlend the impervious blend is
// applied to each interval as it is computed (the caller has checked the ratio).
template <bool kBlend>
double curve_number_loop(double retention, double ia, double cumulative_precipitation_in,
                         double impervious_ratio, std::span<const double> precipitation,
                         std::span<double> excess) noexcept {
  const ImperviousBlend blend(impervious_ratio);
  double p_cumulative = cumulative_precipitation_in;
  double q_previous = p_cumulative <= ia ? 0.0 : cumulative_excess(p_cumulative - ia, retention);
  const std::size_t n = excess.size() < precipitation.size() ? excess.size() : precipitation.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double p = precipitation[i];
    double e;
    if (p == UNDEFINED) {
      e = p;
    } else {
      p_cumulative = p_cumulative + p;
      double q;
      if (p_cumulative <= ia) {
        q = 0.0;
        e = 0.0;
      } else {
        q = cumulative_excess(p_cumulative - ia, retention);
        e = q - q_previous;
      }
      q_previous = q;
    }
    if constexpr (kBlend) e = blend(p, e);
    excess[i] = e;
  }
  return p_cumulative;
}

}  // namespace

void LOSSSCSCURVENUMBER(double curve_number, double initial_abstraction, double cumulative_precipitation_in,
                        double& cumulative_precipitation_out, double impervious_ratio,
                        std::span<const double> precipitation, std::span<double> excess,
                        std::int32_t& status_code, Text message) noexcept {
  const double cn = curve_number;
  // Negated so that a NaN curve number is rejected too.
  if (!(cn > 0.0 && cn <= 100.0)) {
    message = "Invalid curve number:";
    APPENDDOUBLETOSTRING(message, cn, " ", message);
    for (double& value : excess) value = UNDEFINED;
    cumulative_precipitation_out = cumulative_precipitation_in;
    ENCODEERRORCODE(routine::LossSCSCurveNumber, kInvalidCurveNumber,
                    severity_for_message(kInvalidCurveNumber), status_code);
    return;
  }

  const double s = (25400.0 - 254.0 * cn) / cn;  // mm
  if (impervious_ratio_valid(impervious_ratio)) {
    cumulative_precipitation_out = curve_number_loop<true>(
        s, initial_abstraction, cumulative_precipitation_in, impervious_ratio, precipitation, excess);
  } else {
    cumulative_precipitation_out = curve_number_loop<false>(
        s, initial_abstraction, cumulative_precipitation_in, impervious_ratio, precipitation, excess);
  }
  impervious_area_report(impervious_ratio, excess, status_code, message);
}

}  // namespace quorvale
