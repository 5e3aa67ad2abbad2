// Fuzz target of the Muskingum router: any parameters, counts, ordinates and message lengths, separate
// or in-place arrays.
#include <algorithm>
#include <vector>

#include "harness.hpp"

QV_FUZZ_TARGET(route_muskingum) {
  const int32_t interval = in.integer();
  const double k = in.byte() & 1 ? in.positive(100.0) : in.real();
  const double x = in.byte() & 1 ? in.positive(0.6) : in.real();
  const int32_t reaches = in.count(40);
  const int32_t n = in.count(512);
  const int32_t message_length = in.count(200);
  const bool in_place = in.byte() & 1;
  qvfuzz::Buffer<double> initial(reaches, &in), finals(reaches), inflow(n, &in), outflow(n);
  qvfuzz::TextBuffer message(message_length);
  int32_t status = 0;
  double* out = in_place ? inflow.data() : outflow.data();
  const std::vector<double> inflow_given(inflow.data(), inflow.data() + std::max(n, 0));
  ROUTEMUSKINGUM(&interval, &k, &x, &reaches, initial.data(), finals.data(), &n, inflow.data(), out, &status,
                 message.data(), message.length());
  initial.check();
  finals.check();
  inflow.check();
  outflow.check();
  message.check();
  if (status != 0 && status != 14 * 512 + 12 * 8 + 4 && status != 14 * 512 + 1 * 8 + 2) std::abort();
  qvfuzz::FiniteInputs inputs(1e150);  // products of K and flows stay finite
  inputs(k)(x)(initial.data(), reaches)(inflow_given.data(), n);
  if (!inputs.all() || qvfuzz::is_error(status) || n < 1) return;
  qvfuzz::expect_finite("route_muskingum", "outflow not finite", out, n);
  qvfuzz::expect_finite("route_muskingum", "final outflow not finite", finals.data(), reaches);
  // The balance is over defined flows only: an undefined ordinate stands for no value.
  if (n < 2 || !(k > 0.0) || interval <= 0 || qvfuzz::any_undefined(inflow_given.data(), n) ||
      qvfuzz::any_undefined(out, n) || qvfuzz::any_undefined(initial.data(), reaches) ||
      qvfuzz::any_undefined(finals.data(), reaches)) {
    return;
  }
  // Volume balance, exact for the Muskingum recurrence (its coefficients come from the trapezoidal form of
  // dS/dt = I - O with S = K [x I + (1 - x) O]): inflow volume - outflow volume = storage change of the
  // sub-reaches, each holding K / N, the inflow of sub-reach j the outflow of sub-reach j - 1. Tolerance:
  // roundings over n steps, 1e-9 x n of the sum of magnitudes (the flows between sub-reaches included).
  const double dt = interval / 60.0;  // hours, the unit of K
  double vin = 0.0, vout = 0.0, scale = 0.0;
  for (int32_t i = 1; i < n; ++i) {
    vin += 0.5 * dt * (inflow_given[i - 1] + inflow_given[i]);
    vout += 0.5 * dt * (out[i - 1] + out[i]);
    scale += 0.5 * dt *
             (std::fabs(inflow_given[i - 1]) + std::fabs(inflow_given[i]) + std::fabs(out[i - 1]) +
              std::fabs(out[i]));
  }
  const double kj = k / reaches;
  double storage_change = 0.0;
  for (int32_t j = 0; j < reaches; ++j) {
    const double in_start = j == 0 ? inflow_given[0] : initial.data()[j - 1];
    const double in_end = j == 0 ? inflow_given[n - 1] : finals.data()[j - 1];
    const double change = kj * (x * (in_end - in_start) + (1.0 - x) * (finals.data()[j] - initial.data()[j]));
    storage_change += change;
    scale += kj * (std::fabs(in_end) + std::fabs(in_start) + std::fabs(finals.data()[j]) +
                   std::fabs(initial.data()[j]));
    // The flows between sub-reaches cancel in the sum, but each enters its step's rounding with dt.
    scale += dt * (std::fabs(finals.data()[j]) + std::fabs(initial.data()[j]));
  }
  qvfuzz::expect_balance("route_muskingum", "volume not conserved", vin - vout, storage_change, scale,
                         1e-9 * n);
}
