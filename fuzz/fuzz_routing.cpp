// Fuzz target of the Muskingum router: any parameters, counts, ordinates and message lengths, separate
// or in-place arrays.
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
  ROUTEMUSKINGUM(&interval, &k, &x, &reaches, initial.data(), finals.data(), &n, inflow.data(), out, &status,
                 message.data(), message.length());
  initial.check();
  finals.check();
  inflow.check();
  outflow.check();
  message.check();
  if (status != 0 && status != 14 * 512 + 12 * 8 + 4 && status != 14 * 512 + 1 * 8 + 2) std::abort();
}
