// Fuzz targets of the loss, baseflow and hydrograph-depth routines: any parameters, counts, depths and
// message lengths; running quantities passed in and out through one variable or two.
#include "harness.hpp"

namespace {

// A status packs routine × 512 + message × 8 + severity, here 2048 + 120 + 4 = 2172. The three
// loss targets below accept this same code, with routine number 4 in it, beside errors that carry
// their own routine number.
constexpr int32_t kImperviousInvalid = 4 * 512 + 15 * 8 + 4;

// Parameters in a usual range half of the time, anything otherwise.
double parameter(qvfuzz::Input& in, double scale) {
  // One byte is spent on the choice before the value is drawn. The second branch ignores scale, so
  // no caller may count on a range or a sign.
  return in.byte() & 1 ? in.positive(scale) : in.real();
}

}  // namespace

// Unlike in the loss targets, the excess buffer is both input and output here, so it is filled
// from the fuzz input as precipitation is.
QV_FUZZ_TARGET(impervious_area_excess) {
  // The scale of 1.2 reaches past 1, so the usual branch also tries ratios just above the 0 to 1
  // range of a weight.
  const double ratio = parameter(in, 1.2);
  const int32_t n = in.count(256);
  const int32_t message_length = in.count(120);
  qvfuzz::Buffer<double> precipitation(n, &in), excess(n, &in);
  qvfuzz::TextBuffer message(message_length);
  // The start value of -1 is not an accepted status, so a routine that returns without setting it
  // ends in the abort below.
  int32_t status = -1;
  qvfuzz::FiniteInputs inputs;
  // This has to come before the call, which overwrites excess with its result.
  inputs(ratio)(precipitation.data(), n)(excess.data(), n);  // the pervious excess comes in through excess
  IMPERVIOUSAREAEXCESS(&ratio, &n, precipitation.data(), excess.data(), &status, message.data(),
                       message.length());
  precipitation.check();
  excess.check();
  message.check();
  // The status must be a known one for every input, finite or not; only the test of the values is
  // limited to finite inputs.
  if (status != 0 && status != kImperviousInvalid) std::abort();
  // A weighted mean of two finite depths (r from 0 to 1) is finite.
  if (inputs.all() && status == 0) {
    qvfuzz::expect_finite("impervious_area_excess", "excess not finite", excess.data(), n);
  }
}

QV_FUZZ_TARGET(loss_initial_constant) {
  const int32_t interval = in.byte() & 1 ? static_cast<int32_t>(in.byte()) : in.integer();
  double initial_loss = parameter(in, 50.0);
  const double rate = parameter(in, 20.0);
  const double ratio = parameter(in, 1.2);
  const int32_t n = in.count(512);
  const int32_t message_length = in.count(120);
  // When set, the loss goes in and the remainder comes out through one variable, which shows
  // whether the routine reads its input before it writes the output.
  const bool same_variable = in.byte() & 1;
  qvfuzz::Buffer<double> precipitation(n, &in), excess(n);
  qvfuzz::TextBuffer message(message_length);
  double remaining = 0.0;
  int32_t status = -1;
  // Kept because the call overwrites initial_loss when one variable serves both ways; the
  // finite-input test must see the value that went in.
  const double loss_in = initial_loss;
  LOSSINITIALCONSTANT(&interval, &initial_loss, same_variable ? &initial_loss : &remaining, &rate, &ratio, &n,
                      precipitation.data(), excess.data(), &status, message.data(), message.length());
  precipitation.check();
  excess.check();
  message.check();
  if (status != 0 && status != kImperviousInvalid) std::abort();
  // Two values below half the largest double add up without overflow, so an infinite result cannot
  // be put down to the size of a single sum.
  qvfuzz::FiniteInputs inputs(std::numeric_limits<double>::max() / 2);
  if (inputs(loss_in)(rate)(ratio)(precipitation.data(), n).all() && status == 0) {
    // The header promises excess never negative where defined. Excluded: a negative precipitation depth,
    // which has no meaning; its impervious share r x P passes into the excess as the blend defines.
    qvfuzz::expect_finite("loss_initial_constant", "excess not finite", excess.data(), n);
    bool rain_not_negative = true;
    for (int32_t i = 0; i < n; ++i) {
      const double p = precipitation.data()[i];
      // The undefined value is itself negative, so without the second test one undefined depth
      // would switch off the sign test for the whole series.
      rain_not_negative = rain_not_negative && (p >= 0.0 || p == QUORVALE_UNDEFINED);
    }
    if (rain_not_negative) {
      qvfuzz::expect_not_negative("loss_initial_constant", "negative excess", excess.data(), n);
    }
    // The result is in whichever variable the call was given; remaining still holds its 0.0 when
    // one variable was shared.
    const double left = same_variable ? initial_loss : remaining;
    qvfuzz::expect_finite("loss_initial_constant", "remaining loss not finite", &left, 1);
  }
}

QV_FUZZ_TARGET(loss_scs_curve_number) {
  // A scale of 110 goes past 100, the top of the curve number range, so values slightly too large
  // are tried along with valid ones.
  const double cn = parameter(in, 110.0);
  const double ia = parameter(in, 50.0);
  double cumulative = parameter(in, 200.0);
  const double ratio = parameter(in, 1.2);
  const int32_t n = in.count(512);
  const int32_t message_length = in.count(120);
  const bool same_variable = in.byte() & 1;
  qvfuzz::Buffer<double> precipitation(n, &in), excess(n);
  qvfuzz::TextBuffer message(message_length);
  double cumulative_out = 0.0;
  int32_t status = -1;
  const double cumulative_in = cumulative;
  LOSSSCSCURVENUMBER(&cn, &ia, &cumulative, same_variable ? &cumulative : &cumulative_out, &ratio, &n,
                     precipitation.data(), excess.data(), &status, message.data(), message.length());
  precipitation.check();
  excess.check();
  message.check();
  // Besides the impervious ratio code, the only error accepted is 7 × 512 + 11 × 8 + 4 = 3676.
  if (status != 0 && status != kImperviousInvalid && status != 7 * 512 + 11 * 8 + 4) std::abort();
  // A quarter of the largest double is a tighter bound than the half used for the constant loss:
  // sums of up to four such values stay in range.
  qvfuzz::FiniteInputs inputs(std::numeric_limits<double>::max() / 4);
  if (inputs(cn)(ia)(cumulative_in)(ratio)(precipitation.data(), n).all() && status == 0) {
    qvfuzz::expect_finite("loss_scs_curve_number", "excess not finite", excess.data(), n);
    const double out = same_variable ? cumulative : cumulative_out;
    qvfuzz::expect_finite("loss_scs_curve_number", "cumulative precipitation not finite", &out, 1);
  }
}

QV_FUZZ_TARGET(loss_green_ampt) {
  const int32_t interval = in.byte() & 1 ? static_cast<int32_t>(in.byte()) : in.integer();
  double initial_loss = parameter(in, 20.0);
  const double deficit = parameter(in, 0.5);
  const double suction = parameter(in, 300.0);
  const double conductivity = parameter(in, 50.0);
  double infiltration = parameter(in, 200.0);
  const double ratio = parameter(in, 1.2);
  const int32_t n = in.count(512);
  const int32_t message_length = in.count(120);
  // One flag governs both running quantities, so the initial loss and the infiltration are shared
  // together or not at all.
  const bool same_variables = in.byte() & 1;
  qvfuzz::Buffer<double> precipitation(n, &in), excess(n);
  qvfuzz::TextBuffer message(message_length);
  double remaining = 0.0;
  double infiltration_out = 0.0;
  int32_t status = -1;
  // Both inputs are saved, since with shared variables the call replaces both before the
  // finite-input test reads them.
  const double loss_in = initial_loss, infiltration_in = infiltration;
  LOSSGREENAMPT(&interval, &initial_loss, same_variables ? &initial_loss : &remaining, &deficit, &suction,
                &conductivity, &infiltration, same_variables ? &infiltration : &infiltration_out, &ratio, &n,
                precipitation.data(), excess.data(), &status, message.data(), message.length());
  precipitation.check();
  excess.check();
  message.check();
  // Here the routine's own error is 5 × 512 + 11 × 8 + 4 = 2652.
  if (status != 0 && status != kImperviousInvalid && status != 5 * 512 + 11 * 8 + 4) std::abort();
  qvfuzz::FiniteInputs inputs(std::numeric_limits<double>::max() / 4);
  if (inputs(loss_in)(deficit)(suction)(conductivity)(infiltration_in)(ratio)(precipitation.data(), n)
          .all() &&
      status == 0) {
    qvfuzz::expect_finite("loss_green_ampt", "excess not finite", excess.data(), n);
    const double outs[] = {same_variables ? initial_loss : remaining,
                           same_variables ? infiltration : infiltration_out};
    qvfuzz::expect_finite("loss_green_ampt", "running quantity not finite", outs, 2);
  }
}

QV_FUZZ_TARGET(baseflow_recession) {
  const int32_t interval = in.byte() & 1 ? static_cast<int32_t>(in.byte()) : in.integer();
  const double k = parameter(in, 10.0);
  double start = parameter(in, 100.0);
  const double ratio = parameter(in, 1.0);
  // This value takes no part in the finite-input test below, so finite flows are demanded whatever
  // it held before the call.
  double peak = parameter(in, 500.0);
  const double threshold = parameter(in, 100.0);
  const int32_t n = in.count(512);
  const bool same_variable = in.byte() & 1;
  qvfuzz::Buffer<double> direct(n, &in), baseflow(n), total(n);
  double at_end = 0.0;
  const double start_in = start;
  BASEFLOWRECESSION(&interval, &k, &start, same_variable ? &start : &at_end, &ratio, &peak, &threshold, &n,
                    direct.data(), baseflow.data(), total.data());
  direct.check();
  baseflow.check();
  total.check();
  // No status: the oracle holds where the recession itself is bounded, a recession constant of 1 or more
  // (flow that decays, r = k^(-interval / 1440) in (0, 1]) over a non-negative interval and flows well inside
  // the double range, so that a sum of two never overflows.
  qvfuzz::FiniteInputs inputs(1e300);
  // For k = 10 and an interval of 1440 minutes r is 0.1, and an interval of 0 gives r = 1. A
  // negative interval would make r exceed 1 and the flow grow, so such runs stop here, after the
  // buffer checks. Writing !(k >= 1.0) turns away a NaN as well.
  if (!inputs(k)(start_in)(ratio)(threshold)(direct.data(), n).all() || !(k >= 1.0) || interval < 0) return;
  qvfuzz::expect_finite("baseflow_recession", "baseflow not finite", baseflow.data(), n);
  qvfuzz::expect_finite("baseflow_recession", "total flow not finite", total.data(), n);
  // Only baseflow gets a sign test: direct comes from the fuzz input with no condition on its
  // sign, so the total may well be negative.
  if (start_in >= 0.0) {
    qvfuzz::expect_not_negative("baseflow_recession", "negative baseflow from a non-negative start",
                                baseflow.data(), n);
  }
}

QV_FUZZ_TARGET(hydrograph_depth) {
  const int32_t interval = in.integer();
  const double area = parameter(in, 1000.0);
  const int32_t n = in.count(512);
  const int32_t message_length = in.count(120);
  qvfuzz::Buffer<double> flows(n, &in);
  qvfuzz::TextBuffer message(message_length);
  double depth = 0.0;
  double peak = 0.0;
  int32_t time_of_peak = 0;
  int32_t status = -1;
  HYDROGRAPHDEPTH(&interval, &area, &n, flows.data(), &depth, &peak, &time_of_peak, &status, message.data(),
                  message.length());
  flows.check();
  message.check();
  qvfuzz::FiniteInputs inputs(1e300);
  if (inputs(area)(flows.data(), n).all() && status == 0) {
    const double outs[] = {depth, peak};
    qvfuzz::expect_finite("hydrograph_depth", "depth or peak not finite", outs, 2);
    // A time of peak counts minutes from the first ordinate. Excluded: a negative interval, which the
    // routine documents as not validated (depth and time of peak scale with it as given).
    if (interval < 0) return;
    // The undefined marker is let through as a legitimate answer; any other negative time is
    // reported.
    if (time_of_peak != QUORVALE_UNDEFINED_INT && time_of_peak < 0) {
      qvfuzz::finding("hydrograph_depth", "negative time of peak");
    }
    bool all_positive = true;
    // An undefined ordinate counts as negative here and drops the sign test, unlike in the
    // constant loss target. With no ordinates the flag stays true, so the depth must still not be
    // negative.
    for (std::int32_t i = 0; i < n; ++i) all_positive = all_positive && flows.data()[i] >= 0.0;
    if (all_positive) qvfuzz::expect_not_negative("hydrograph_depth", "negative depth", &depth, 1);
  }
  // The accepted errors are 18012, 18020 and 18028, messages 11 to 13 of routine 35. The early
  // return for a negative interval skips nothing here, because it is reached only with status 0.
  if (status != 0 && status != 35 * 512 + 11 * 8 + 4 && status != 35 * 512 + 12 * 8 + 4 &&
      status != 35 * 512 + 13 * 8 + 4) {
    std::abort();
  }
}
