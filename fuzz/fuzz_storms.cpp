// Fuzz targets of the design storms.
#include <cmath>

#include "harness.hpp"

namespace {

using StormFn = void(QUORVALE_CALL*)(const int32_t*, const int32_t*, const double*, const int32_t*,
                                     const double*, const int32_t*, const int32_t*, int32_t*, double*,
                                     int32_t*, char*, int32_t);

// Depths are either arbitrary values or a plausible non-decreasing series, so that both the checks and the
// storm construction are reached.
void frequency_storm(qvfuzz::Input& in, StormFn routine, const char* name) {
  const std::int32_t interval = in.byte() % 4 == 0 ? in.integer() : static_cast<std::int32_t>(in.byte()) + 1;
  const std::int32_t return_period = in.integer();
  const double area = in.byte() % 3 == 0 ? in.real() : in.positive(5000.0);
  const std::int32_t n = in.count(16);
  qvfuzz::Buffer<double> depths(n, in.byte() % 2 == 0 ? &in : nullptr);
  if (n > 0 && in.byte() % 2 == 0) {
    double depth = in.positive(20.0);
    const std::int32_t zeros = in.byte() % (n + 1);
    for (std::int32_t i = 0; i < n; ++i) {
      if (i < zeros) {
        depths.data()[i] = 0.0;
      } else {
        depths.data()[i] = depth;
        depth += in.positive(30.0);
      }
    }
  }
  const std::int32_t peak = in.byte() % 2 == 0 ? in.integer() : static_cast<std::int32_t>(in.byte() % 101);
  const std::int32_t array_size = in.count(512);
  qvfuzz::Buffer<double> hyetograph(array_size);
  qvfuzz::Buffer<std::int32_t> ordinate_count(1);
  qvfuzz::Buffer<std::int32_t> status(1);
  qvfuzz::TextBuffer message(in.count(160));
  routine(&interval, &return_period, &area, &n, depths.data(), &peak, &array_size, ordinate_count.data(),
          hyetograph.data(), status.data(), message.data(), message.length());
  const std::int32_t count = ordinate_count.data()[0];
  qvfuzz::expect_count(name, count, array_size);
  depths.check();
  hyetograph.check();
  ordinate_count.check();
  status.check();
  message.check();
  qvfuzz::FiniteInputs inputs;
  inputs(area)(depths.data(), n);
  if (inputs.all() && !qvfuzz::is_error(status.data()[0])) {
    qvfuzz::expect_finite(name, "hyetograph not finite", hyetograph.data(), count);
    // Increments of depths that do not decrease: mm per interval, not negative. Excluded for
    // FREQBASEDHYPSTORM: its least-squares parabola in ln(depth) against ln(duration) may turn over beyond
    // the longest duration given (depths 4.9 to 63 mm from 15 minutes to 4 days give falling depths
    // past it), and the method as described then yields negative increments; a finding left to the
    // method's owner, not mended here.
    // The increments are differences of cumulative depths, so equal depths may differ by a rounding: an
    // increment within 1e-12 of the storm's total below zero is a zero.
    if (routine != FREQBASEDHYPSTORM) {
      double total = 0.0;
      for (std::int32_t i = 0; i < count; ++i) total += std::fabs(hyetograph.data()[i]);
      for (std::int32_t i = 0; i < count; ++i) {
        const double v = hyetograph.data()[i];
        if (v != QUORVALE_UNDEFINED && v < -1e-12 * total)
          qvfuzz::finding(name, "negative hyetograph ordinate");
      }
    }
  }
}

}  // namespace

QV_FUZZ_TARGET(freq_based_hyp_storm) {
  frequency_storm(in, FREQBASEDHYPSTORM, "freq_based_hyp_storm");
}
QV_FUZZ_TARGET(freq_based_hyp_storm1) {
  frequency_storm(in, FREQBASEDHYPSTORM1, "freq_based_hyp_storm1");
}

QV_FUZZ_TARGET(standard_project_storm) {
  static constexpr std::int32_t kIntervals[] = {360, 180, 120, 60, 30, 20, 15, 12, 10, 6, 5};
  const std::int32_t interval = in.byte() % 4 == 0 ? in.integer() : kIntervals[in.byte() % 11];
  const double index = in.byte() % 3 == 0 ? in.real() : in.positive(1500.0);
  const double multiplier = in.byte() % 3 == 0 ? in.real() : in.positive(3.0);
  const double area = in.byte() % 3 == 0 ? in.real() : in.positive(10000.0);
  const std::int32_t concentrated = in.integer();
  const std::int32_t array_size = in.count(1300);
  qvfuzz::Buffer<double> hyetograph(array_size);
  qvfuzz::Buffer<std::int32_t> ordinate_count(1);
  qvfuzz::Buffer<std::int32_t> status(1);
  qvfuzz::TextBuffer message(in.count(160));
  STANDARDPROJECTSTORM(&interval, &index, &multiplier, &area, &concentrated, &array_size,
                       ordinate_count.data(), hyetograph.data(), status.data(), message.data(),
                       message.length());
  const std::int32_t count = ordinate_count.data()[0];
  qvfuzz::expect_count("standard_project_storm", count, array_size);
  hyetograph.check();
  ordinate_count.check();
  status.check();
  message.check();
  qvfuzz::FiniteInputs inputs;
  inputs(index)(multiplier)(area);
  // Excluded: a negative basin area, which the routine's description leaves unvalidated (with the index
  // multiplier): below -207 km2 the day share's ln(A + 80) has no value and the ordinates are NaN with
  // status 0, as described; kept. And
  // an index precipitation above 10 m: the block shares are curves of the index fitted over real storms,
  // and far beyond them they turn negative (7.5E+17 mm gave ordinates of -4E+21 with status 0).
  if (inputs.all() && area >= 0.0 && index <= 10000.0 && !qvfuzz::is_error(status.data()[0])) {
    qvfuzz::expect_finite("standard_project_storm", "hyetograph not finite", hyetograph.data(), count);
    // Excluded from the sign test: an index precipitation whose first block share is below zero. The
    // described shares S3 = 13.42 / (P + 11)^0.93, S2 = 0.055 (P - 6)^0.51, S1 = (1 - S3 - S2) 0.5 + 0.0165
    // - 0.033 (P in inches) give S1 < 0 for P under about 7.1 inches (7 inches: S1 = -0.0005), so the
    // first block of every day is slightly negative, as the method's formulas have it (kept as described).
    // Likewise an area whose third-day share 182.15 - 14.3537 ln(A + 80) (A in square miles) is below
    // zero, beyond about 320,000 square miles (an area of 9.9E+7 km2 gave negative ordinates).
    const double p = index / 25.4;
    const double s1 =
        (1.0 - 13.42 / std::pow(p + 11.0, 0.93) - 0.055 * std::pow(p - 6.0, 0.51)) * 0.5 - 0.0165;
    const double day_3 = 182.15 - 14.3537 * std::log(area / 2.589988110336 + 80.0);
    if (multiplier >= 0.0 && s1 >= 0.0 && day_3 >= 0.0) {
      qvfuzz::expect_not_negative("standard_project_storm", "negative hyetograph ordinate", hyetograph.data(),
                                  count);
    }
  }
}
