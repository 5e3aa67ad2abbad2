// Fuzz targets of the table look-ups, time-series regularisation and Akima interpolation.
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
void linear_target(qvfuzz::Input& in, Fn routine) {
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
}

}  // namespace

QV_FUZZ_TARGET(interpolate_linear) { linear_target(in, INTERPOLATELINEAR); }
QV_FUZZ_TARGET(interpolate_linear_extrap) { linear_target(in, INTERPOLATELINEAREXTRAP); }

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
}
