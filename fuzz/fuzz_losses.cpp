// Fuzz targets of the loss, baseflow and hydrograph-depth routines: any parameters, counts, depths and
// message lengths; running quantities passed in and out through one variable or two.
#include "harness.hpp"

namespace {

constexpr int32_t kImperviousInvalid = 4 * 512 + 15 * 8 + 4;

// Parameters in a usual range half of the time, anything otherwise.
double parameter(qvfuzz::Input& in, double scale) {
  return in.byte() & 1 ? in.positive(scale) : in.real();
}

}  // namespace

QV_FUZZ_TARGET(impervious_area_excess) {
  const double ratio = parameter(in, 1.2);
  const int32_t n = in.count(256);
  const int32_t message_length = in.count(120);
  qvfuzz::Buffer<double> precipitation(n, &in), excess(n, &in);
  qvfuzz::TextBuffer message(message_length);
  int32_t status = -1;
  IMPERVIOUSAREAEXCESS(&ratio, &n, precipitation.data(), excess.data(), &status, message.data(),
                       message.length());
  precipitation.check();
  excess.check();
  message.check();
  if (status != 0 && status != kImperviousInvalid) std::abort();
}

QV_FUZZ_TARGET(loss_initial_constant) {
  const int32_t interval = in.byte() & 1 ? static_cast<int32_t>(in.byte()) : in.integer();
  double initial_loss = parameter(in, 50.0);
  const double rate = parameter(in, 20.0);
  const double ratio = parameter(in, 1.2);
  const int32_t n = in.count(512);
  const int32_t message_length = in.count(120);
  const bool same_variable = in.byte() & 1;
  qvfuzz::Buffer<double> precipitation(n, &in), excess(n);
  qvfuzz::TextBuffer message(message_length);
  double remaining = 0.0;
  int32_t status = -1;
  LOSSINITIALCONSTANT(&interval, &initial_loss, same_variable ? &initial_loss : &remaining, &rate, &ratio, &n,
                      precipitation.data(), excess.data(), &status, message.data(), message.length());
  precipitation.check();
  excess.check();
  message.check();
  if (status != 0 && status != kImperviousInvalid) std::abort();
}

QV_FUZZ_TARGET(loss_scs_curve_number) {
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
  LOSSSCSCURVENUMBER(&cn, &ia, &cumulative, same_variable ? &cumulative : &cumulative_out, &ratio, &n,
                     precipitation.data(), excess.data(), &status, message.data(), message.length());
  precipitation.check();
  excess.check();
  message.check();
  if (status != 0 && status != kImperviousInvalid && status != 7 * 512 + 11 * 8 + 4) std::abort();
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
  const bool same_variables = in.byte() & 1;
  qvfuzz::Buffer<double> precipitation(n, &in), excess(n);
  qvfuzz::TextBuffer message(message_length);
  double remaining = 0.0;
  double infiltration_out = 0.0;
  int32_t status = -1;
  LOSSGREENAMPT(&interval, &initial_loss, same_variables ? &initial_loss : &remaining, &deficit, &suction,
                &conductivity, &infiltration, same_variables ? &infiltration : &infiltration_out, &ratio, &n,
                precipitation.data(), excess.data(), &status, message.data(), message.length());
  precipitation.check();
  excess.check();
  message.check();
  if (status != 0 && status != kImperviousInvalid && status != 5 * 512 + 11 * 8 + 4) std::abort();
}

QV_FUZZ_TARGET(baseflow_recession) {
  const int32_t interval = in.byte() & 1 ? static_cast<int32_t>(in.byte()) : in.integer();
  const double k = parameter(in, 10.0);
  double start = parameter(in, 100.0);
  const double ratio = parameter(in, 1.0);
  double peak = parameter(in, 500.0);
  const double threshold = parameter(in, 100.0);
  const int32_t n = in.count(512);
  const bool same_variable = in.byte() & 1;
  qvfuzz::Buffer<double> direct(n, &in), baseflow(n), total(n);
  double at_end = 0.0;
  BASEFLOWRECESSION(&interval, &k, &start, same_variable ? &start : &at_end, &ratio, &peak, &threshold, &n,
                    direct.data(), baseflow.data(), total.data());
  direct.check();
  baseflow.check();
  total.check();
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
  if (status != 0 && status != 35 * 512 + 11 * 8 + 4 && status != 35 * 512 + 12 * 8 + 4 &&
      status != 35 * 512 + 13 * 8 + 4) {
    std::abort();
  }
}
