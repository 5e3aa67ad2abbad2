// Fuzz targets of the modified Puls routers: any interval, table, counts, ordinates and message lengths,
// tables either arbitrary or rising, separate or in-place hydrographs.
#include <algorithm>
#include <cmath>
#include <vector>

#include "harness.hpp"

namespace {

constexpr int32_t status_of(int32_t routine, int32_t message, int32_t severity) {
  return routine * 512 + message * 8 + severity;
}

// A storage-outflow table: arbitrary, or storage and outflow rising from 0 as the routers expect.
void fill_table(qvfuzz::Input& in, int32_t rows, double* storage, double* outflow) {
  const bool rising = in.byte() % 4 != 0;
  double s = 0.0, o = 0.0;
  for (int32_t i = 0; i < rows; ++i) {
    if (rising) {
      if (i > 0) {
        s += in.positive(1e6);
        o += in.positive(100.0);
      }
      storage[i] = s;
      outflow[i] = o;
    } else {
      storage[i] = in.real();
      outflow[i] = in.real();
    }
  }
}

int32_t interval_of(qvfuzz::Input& in) {
  return in.byte() & 1 ? 1 + in.byte() % 120 : in.integer();
}

}  // namespace

QV_FUZZ_TARGET(route_puls_channel) {
  const int32_t interval = interval_of(in);
  const int32_t rows = in.count(64);
  qvfuzz::Buffer<double> storage(rows), table_outflow(rows);
  fill_table(in, rows, storage.data(), table_outflow.data());
  const int32_t reaches = in.count(16);
  const int32_t periods = in.count(512);
  const bool in_place = in.byte() & 1;
  qvfuzz::Buffer<double> initial(reaches, &in), finals(reaches), inflow(periods, &in), outflow(periods);
  qvfuzz::TextBuffer message(in.count(200));
  qvfuzz::Buffer<int32_t> status(1);
  qvfuzz::FiniteInputs inputs;
  inputs(storage.data(), rows)(table_outflow.data(), rows)(initial.data(), reaches)(inflow.data(), periods);
  ROUTEPULSCHANNEL(&interval, &rows, storage.data(), table_outflow.data(), &reaches, initial.data(),
                   finals.data(), &periods, inflow.data(), in_place ? inflow.data() : outflow.data(),
                   status.data(), message.data(), message.length());
  for (auto* b : {&storage, &table_outflow, &initial, &finals, &inflow, &outflow}) b->check();
  status.check();
  message.check();
  const int32_t s = status.data()[0];
  if (s != 0 && s != status_of(17, 12, 4)) std::abort();
  if (inputs.all() && s == 0) {
    qvfuzz::expect_finite("route_puls_channel", "outflow not finite",
                          in_place ? inflow.data() : outflow.data(), periods);
    qvfuzz::expect_finite("route_puls_channel", "final outflow not finite", finals.data(), reaches);
  }
}

QV_FUZZ_TARGET(route_puls_reservoir) {
  const int32_t interval = interval_of(in);
  const int32_t rows = in.count(64);
  qvfuzz::Buffer<double> storage(rows), table_outflow(rows);
  fill_table(in, rows, storage.data(), table_outflow.data());
  const double initial_storage = in.byte() & 1 ? in.positive(1e7) : in.real();
  const int32_t periods = in.count(512);
  const int32_t aliasing = in.byte() % 3;  // 0 separate, 1 outflow over the inflow, 2 storage over the inflow
  qvfuzz::Buffer<double> inflow(periods, &in), outflow(periods), storages(periods);
  qvfuzz::TextBuffer message(in.count(200));
  qvfuzz::Buffer<int32_t> status(1);
  qvfuzz::FiniteInputs inputs;
  inputs(storage.data(), rows)(table_outflow.data(), rows)(initial_storage)(inflow.data(), periods);
  const std::vector<double> inflow_given(inflow.data(), inflow.data() + std::max(periods, 0));
  ROUTEPULSRESERVOIR(&interval, &rows, storage.data(), table_outflow.data(), &initial_storage, &periods,
                     inflow.data(), aliasing == 1 ? inflow.data() : outflow.data(),
                     aliasing == 2 ? inflow.data() : storages.data(), status.data(), message.data(),
                     message.length());
  for (auto* b : {&storage, &table_outflow, &inflow, &outflow, &storages}) b->check();
  status.check();
  message.check();
  const int32_t s = status.data()[0];
  if (s != 0 && s != status_of(19, 12, 4) && s != status_of(19, 13, 4)) std::abort();
  // An interval of zero or less is refused, with every ordinate undefined.
  if ((interval <= 0) != (s == status_of(19, 13, 4))) {
    qvfuzz::finding("route_puls_reservoir", "interval of zero or less not refused");
  }
  if (!inputs.all() || s != 0) return;
  const double* o = aliasing == 1 ? inflow.data() : outflow.data();
  const double* st = aliasing == 2 ? inflow.data() : storages.data();
  qvfuzz::expect_finite("route_puls_reservoir", "outflow not finite", o, periods);
  qvfuzz::expect_finite("route_puls_reservoir", "storage not finite", st, periods);
  if (qvfuzz::any_undefined(inflow_given.data(), periods) || qvfuzz::any_undefined(o, periods) ||
      qvfuzz::any_undefined(st, periods)) {
    return;
  }
  // Volume balance of each step: S(t) - S(t-1) = dt (I(t-1) + I(t)) / 2 - dt (O(t-1) + O(t)) / 2, exact for
  // the storage-indication form with a linear look-up. The method keeps storage and outflow from going below
  // zero, so a step that ends with an empty reservoir may hold less than the balance says. Tolerance:
  // roundings, 1e-9 of the step's magnitudes.
  const double dt = interval * 60.0;  // seconds: storage is flow x seconds
  for (int32_t t = 1; t < periods; ++t) {
    const double inflow_volume = 0.5 * dt * (inflow_given[t - 1] + inflow_given[t]);
    const double outflow_volume = 0.5 * dt * (o[t - 1] + o[t]);
    const double scale = std::fabs(st[t - 1]) + std::fabs(st[t]) +
                         0.5 * dt *
                             (std::fabs(inflow_given[t - 1]) + std::fabs(inflow_given[t]) +
                              std::fabs(o[t - 1]) + std::fabs(o[t]));
    const double change = st[t] - st[t - 1];
    if (std::fabs(change - (inflow_volume - outflow_volume)) <= std::max(1e-9 * scale, 1e-290)) continue;
    if (st[t] <= 1e-9 * scale && change > inflow_volume - outflow_volume) continue;  // emptied, held at zero
    qvfuzz::finding("route_puls_reservoir", "volume not conserved");
  }
}
