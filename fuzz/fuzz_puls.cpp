// Fuzz targets of the modified Puls routers: any interval, table, counts, ordinates and message lengths,
// tables either arbitrary or rising, separate or in-place hydrographs.
#include <cmath>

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
  ROUTEPULSCHANNEL(&interval, &rows, storage.data(), table_outflow.data(), &reaches, initial.data(),
                   finals.data(), &periods, inflow.data(), in_place ? inflow.data() : outflow.data(),
                   status.data(), message.data(), message.length());
  for (auto* b : {&storage, &table_outflow, &initial, &finals, &inflow, &outflow}) b->check();
  status.check();
  message.check();
  const int32_t s = status.data()[0];
  if (s != 0 && s != status_of(17, 12, 4)) std::abort();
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
  ROUTEPULSRESERVOIR(&interval, &rows, storage.data(), table_outflow.data(), &initial_storage, &periods,
                     inflow.data(), aliasing == 1 ? inflow.data() : outflow.data(),
                     aliasing == 2 ? inflow.data() : storages.data(), status.data(), message.data(),
                     message.length());
  for (auto* b : {&storage, &table_outflow, &inflow, &outflow, &storages}) b->check();
  status.check();
  message.check();
  const int32_t s = status.data()[0];
  if (s != 0 && s != status_of(19, 12, 4)) std::abort();
}
