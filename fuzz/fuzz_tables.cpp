// Fuzz targets of the table look-ups, time-series regularisation and Akima interpolation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "harness.hpp"

namespace {

// A table of x values: arbitrary, or non-decreasing (running sums of magnitudes, zero steps included,
// so repeated x and vertical steps occur), which is what the look-ups are meant for.
void fill_abscissas(qvfuzz::Input& in, std::int32_t n, double* x) {
  const bool sorted = in.byte() % 4 != 0;
  double running = in.real();
  for (std::int32_t i = 0; i < n; ++i) {
    const double v = in.real();
    if (sorted) {
      running = i == 0 ? running : running + std::fabs(v);
      x[i] = running;
    } else {
      x[i] = v;
    }
  }
}

template <class Fn>
void linear_target(qvfuzz::Input& in, Fn routine, const char* name) {
  const std::int32_t nt = in.count(512);
  const std::int32_t m = in.count(512);
  qvfuzz::Buffer<double> table_x(nt);
  fill_abscissas(in, nt, table_x.data());
  qvfuzz::Buffer<double> table_y(nt, &in);
  qvfuzz::Buffer<double> x_values(m);
  fill_abscissas(in, m, x_values.data());
  qvfuzz::Buffer<double> y_values(m);
  qvfuzz::TextBuffer message(in.count(160));
  qvfuzz::Buffer<std::int32_t> status(1);
  routine(&nt, table_x.data(), table_y.data(), &m, x_values.data(), y_values.data(), status.data(),
          message.data(), message.length());
  table_x.check();
  table_y.check();
  x_values.check();
  y_values.check();
  message.check();
  status.check();
  // Each value is looked up on its own; with no error reported every one was answered.
  qvfuzz::FiniteInputs inputs;
  inputs(table_x.data(), nt)(table_y.data(), nt)(x_values.data(), m);
  if (inputs.all() && !qvfuzz::is_error(status.data()[0])) {
    qvfuzz::expect_finite(name, "y value not finite", y_values.data(), m);
  }
}

}  // namespace

QV_FUZZ_TARGET(interpolate_linear) {
  linear_target(in, INTERPOLATELINEAR, "interpolate_linear");
}
QV_FUZZ_TARGET(interpolate_linear_extrap) {
  linear_target(in, INTERPOLATELINEAREXTRAP, "interpolate_linear_extrap");
}

QV_FUZZ_TARGET(interpolate_log_log) {
  const std::int32_t nt = in.count(512);
  qvfuzz::Buffer<double> table_x(nt);
  fill_abscissas(in, nt, table_x.data());
  qvfuzz::Buffer<double> table_y(nt, &in);
  const double x = in.real();
  qvfuzz::Buffer<double> y(1);
  qvfuzz::TextBuffer message(in.count(160));
  qvfuzz::Buffer<std::int32_t> status(1);
  INTERPOLATELOGLOG(&nt, table_x.data(), table_y.data(), &x, y.data(), status.data(), message.data(),
                    message.length());
  table_x.check();
  table_y.check();
  y.check();
  message.check();
  status.check();
  qvfuzz::FiniteInputs inputs;
  inputs(table_x.data(), nt)(table_y.data(), nt)(x);
  if (inputs.all() && !qvfuzz::is_error(status.data()[0])) {
    qvfuzz::expect_finite("interpolate_log_log", "y not finite", y.data(), 1);
    // exp of a straight line between logarithms is above zero. Excluded: an exact hit on a table x, which
    // the routine answers with that pair's y without logarithms, whatever its sign (as described).
    bool exact_hit = false;
    for (std::int32_t i = 0; i < nt; ++i) exact_hit = exact_hit || table_x.data()[i] == x;
    if (!exact_hit) qvfuzz::expect_not_negative("interpolate_log_log", "y negative", y.data(), 1);
  }
}

QV_FUZZ_TARGET(irregular_to_regular) {
  static constexpr const char* kKeywords[] = {"INST-VAL", "INST-CUM", "PER-CUM ",
                                              "PER-AVER", "PER-CUM",  "BAD"};
  qvfuzz::TextBuffer data_type(in.count(12));
  const std::uint8_t pick = in.byte();
  const std::size_t length = static_cast<std::size_t>(data_type.length());
  if (pick % 8 >= 6) {
    for (std::size_t i = 0; i < length; ++i) data_type.data()[i] = static_cast<char>(in.byte());
  } else {
    const char* keyword = kKeywords[pick % 6];
    std::memcpy(data_type.data(), keyword, std::min(length, std::strlen(keyword)));
  }
  const std::int32_t base_day = in.integer();
  const std::int32_t n = in.count(256);
  qvfuzz::Buffer<std::int32_t> times(n);
  // Non-decreasing times mostly (steps of 0 to 255 minutes), arbitrary ones sometimes.
  const bool sorted = in.byte() % 4 != 0;
  std::int32_t running = static_cast<std::int32_t>(in.byte()) - 128;
  for (std::int32_t i = 0; i < n; ++i) {
    running += static_cast<std::int32_t>(in.byte());
    times.data()[i] = sorted ? running : in.integer();
  }
  qvfuzz::Buffer<double> values(n, &in);
  const std::int32_t interval =
      in.byte() % 8 == 0 ? in.integer() : static_cast<std::int32_t>(in.byte() % 120);
  const std::int32_t start_day = in.byte() % 4 == 0 ? in.integer() : base_day;
  const std::int32_t start_time =
      in.byte() % 4 == 0 ? in.integer() : static_cast<std::int32_t>(in.byte()) - 64;
  const std::int32_t capacity = in.count(256);
  qvfuzz::Buffer<std::int32_t> count(1);
  qvfuzz::Buffer<double> regular(capacity);
  qvfuzz::TextBuffer message(in.count(80));
  qvfuzz::Buffer<std::int32_t> status(1);
  IRREGULARTOREGULAR(data_type.data(), data_type.length(), &base_day, &n, times.data(), values.data(),
                     &interval, &start_day, &start_time, &capacity, count.data(), regular.data(),
                     status.data(), message.data(), message.length());
  qvfuzz::expect_count("irregular_to_regular", count.data()[0], capacity);
  data_type.check();
  times.check();
  values.check();
  count.check();
  regular.check();
  message.check();
  status.check();
  qvfuzz::FiniteInputs inputs;
  inputs(values.data(), n);
  if (!inputs.all() || qvfuzz::is_error(status.data()[0])) return;
  const std::int32_t produced = count.data()[0];
  qvfuzz::expect_finite("irregular_to_regular", "regular value not finite", regular.data(), produced);
  if (!sorted || interval <= 0 || n < 2 || data_type.length() < 7 ||
      std::memcmp(data_type.data(), "PER-CUM", 7) != 0) {
    return;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    if (values.data()[i] == QUORVALE_UNDEFINED) return;
  }
  // Period amounts are conserved: each defined regular period (S, E] holds the amounts of the points'
  // periods that overlap it, each spread evenly over its own period, and the whole amount of a period of no
  // length whose time lies in (S, E]. Tolerance: a few roundings of the largest amount involved.
  const std::int64_t first =
      (static_cast<std::int64_t>(start_day) - static_cast<std::int64_t>(base_day)) * 1440 + start_time;
  const std::int32_t* t = times.data();
  const double* v = values.data();
  for (std::int32_t k = 0; k < produced; ++k) {
    const double got = regular.data()[k];
    if (got == QUORVALE_UNDEFINED) continue;
    const std::int64_t e = first + static_cast<std::int64_t>(k) * interval;
    const std::int64_t s = e - interval;
    double expected = 0.0;
    double scale = 0.0;
    for (std::int32_t i = 1; i < n; ++i) {
      const std::int64_t a = t[i - 1], b = t[i];
      if (a == b) {
        if (b > s && b <= e) {
          expected += v[i];
          scale += std::fabs(v[i]);
        }
        continue;
      }
      const std::int64_t lo = std::max(a, s), hi = std::min(b, e);
      if (hi <= lo) continue;
      expected += v[i] * (static_cast<double>(hi - lo) / static_cast<double>(b - a));
      scale += std::fabs(v[i]);
    }
    qvfuzz::expect_balance("irregular_to_regular", "period amounts not conserved", expected, got, scale,
                           1e-9);
  }
}

namespace {
// An interval: whole minutes mostly (the exact integer path), a fraction or any double sometimes.
double fuzz_interval(qvfuzz::Input& in) {
  switch (in.byte() % 4) {
    case 0:
      return in.real();
    case 1:
      return in.positive(120.0);
    default:
      return static_cast<double>(1 + in.byte() % 240);
  }
}
}  // namespace

QV_FUZZ_TARGET(change_time_interval) {
  const double old_interval = fuzz_interval(in);
  const double new_interval = fuzz_interval(in);
  const std::int32_t old_count = in.count(2048);
  const std::int32_t new_count = in.count(2048);
  qvfuzz::Buffer<double> old_series(old_count, &in);
  qvfuzz::Buffer<double> new_series(new_count);
  CHANGETIMEINTERVAL(&old_interval, &new_interval, &old_count, &new_count, old_series.data(),
                     new_series.data());
  old_series.check();
  new_series.check();
  // No status to report an overflow with: values are held below half the largest double, so that the
  // difference of two neighbours stays finite. Linear interpolation in time never leaves the range of the
  // old values, and a defined result needs defined neighbours.
  qvfuzz::FiniteInputs inputs(std::numeric_limits<double>::max() / 2);
  inputs(old_interval)(new_interval)(old_series.data(), old_count);
  if (!inputs.all() || !(old_interval > 0.0) || !(new_interval > 0.0) || old_count < 1) return;
  double low = std::numeric_limits<double>::infinity(), high = -low;
  bool any_undefined = false;
  for (std::int32_t i = 0; i < old_count; ++i) {
    const double v = old_series.data()[i];
    if (v == QUORVALE_UNDEFINED) {
      any_undefined = true;
      continue;
    }
    low = std::min(low, v);
    high = std::max(high, v);
  }
  for (std::int32_t j = 0; j < new_count; ++j) {
    const double v = new_series.data()[j];
    if (v == QUORVALE_UNDEFINED && any_undefined) continue;
    if (!(v >= low && v <= high)) qvfuzz::finding("change_time_interval", "value outside the old range");
  }
}

QV_FUZZ_TARGET(akima_coefficients) {
  const std::int32_t n = in.count(256);
  qvfuzz::Buffer<double> x(n);
  fill_abscissas(in, n, x.data());
  qvfuzz::Buffer<double> y(n, &in);
  qvfuzz::Buffer<double> slopes(n);
  qvfuzz::TextBuffer message(in.count(80));
  qvfuzz::Buffer<std::int32_t> status(1);
  AKIMACOEFFICIENTS(&n, x.data(), y.data(), slopes.data(), status.data(), message.data(), message.length());
  x.check();
  y.check();
  slopes.check();
  message.check();
  status.check();
  qvfuzz::FiniteInputs inputs;
  inputs(x.data(), n)(y.data(), n);
  // The segment slopes (y(i+1) - y(i)) / (x(i+1) - x(i)) are weighted by their differences, so slopes
  // beyond 1e100 overflow the weights: outside the oracle like any overflow the routine has no message for.
  for (std::int32_t i = 0; i + 1 < n; ++i) {
    const double slope = (y.data()[i + 1] - y.data()[i]) / (x.data()[i + 1] - x.data()[i]);
    if (!(std::fabs(slope) <= qvfuzz::kOrdinaryMagnitude)) return;
  }
  if (inputs.all() && !qvfuzz::is_error(status.data()[0]) && n >= 3) {
    qvfuzz::expect_finite("akima_coefficients", "slope not finite", slopes.data(), n);
  }
}

QV_FUZZ_TARGET(akima_interpolate) {
  const std::int32_t n = in.count(256);
  qvfuzz::Buffer<double> x(n);
  fill_abscissas(in, n, x.data());
  qvfuzz::Buffer<double> y(n, &in);
  qvfuzz::Buffer<double> slopes(n, &in);
  const double abscissa = in.real();
  qvfuzz::Buffer<double> value(1);
  qvfuzz::TextBuffer message(in.count(80));
  qvfuzz::Buffer<std::int32_t> status(1);
  AKIMAINTERPOLATE(&n, x.data(), y.data(), slopes.data(), &abscissa, value.data(), status.data(),
                   message.data(), message.length());
  x.check();
  y.check();
  slopes.check();
  value.check();
  message.check();
  status.check();
  qvfuzz::FiniteInputs inputs;
  inputs(x.data(), n)(y.data(), n)(slopes.data(), n)(abscissa);
  if (inputs.all() && !qvfuzz::is_error(status.data()[0])) {
    qvfuzz::expect_finite("akima_interpolate", "value not finite", value.data(), 1);
  }
}
