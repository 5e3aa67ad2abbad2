// Fuzz targets of the unit-hydrograph routines: convolution, Clark, SCS, Snyder and the length estimate.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "harness.hpp"

namespace {

// A routine's reported outputs that must hold whatever the input: a count within the array, one ordinate at
// least unless the array is empty, and no NaN among the returned ordinates unless the result is an error
// (a NaN would mean an unscaled 0 x infinity reached the caller).
void check_unit_hydrograph(std::int32_t status, std::int32_t count, std::int32_t array_size,
                           const double* uh) {
  const std::int32_t capacity = array_size > 0 ? array_size : 0;
  if (count < 0 || count > capacity) std::abort();
  if (capacity > 0 && count < 1) std::abort();
  if ((status & 7) >= 4) {
    if (count == 1 && uh[0] != QUORVALE_UNDEFINED) std::abort();
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (std::isnan(uh[i])) std::abort();
  }
}

// A time-area table: mostly a rising curve from 0, sometimes arbitrary values.
void fill_time_area(qvfuzz::Input& in, double* table, std::int32_t n) {
  const bool arbitrary = in.byte() % 4 == 0;
  double level = 0.0;
  for (std::int32_t i = 0; i < n; ++i) {
    if (arbitrary) {
      table[i] = in.real();
    } else {
      table[i] = level;
      level += in.positive(30.0);
    }
  }
}

// A time parameter in hours: usually plausible, sometimes any double.
double hours(qvfuzz::Input& in) {
  return in.byte() % 4 == 0 ? in.real() : in.positive(48.0);
}
// An interval in minutes: usually a common one, sometimes any integer.
std::int32_t interval(qvfuzz::Input& in) {
  static constexpr std::int32_t kCommon[] = {1, 5, 10, 15, 30, 60, 120, 360, 1440};
  const std::uint8_t pick = in.byte();
  return pick % 4 == 0 ? in.integer() : kCommon[pick % 9];
}
double area(qvfuzz::Input& in) {
  return in.byte() % 4 == 0 ? in.real() : in.positive(5000.0);
}

}  // namespace

QV_FUZZ_TARGET(convolute_unit_graph) {
  const std::int32_t nu = in.count(256);
  const std::int32_t nx = in.count(512);
  qvfuzz::Buffer<double> uh(nu, &in);
  qvfuzz::Buffer<double> carry_in(nu, &in);
  qvfuzz::Buffer<double> carry_out(nu);
  qvfuzz::Buffer<double> excess(nx, &in);
  qvfuzz::Buffer<double> runoff(nx);
  const bool in_place = in.byte() % 4 == 0;
  CONVOLUTEUNITGRAPH(&nu, uh.data(), carry_in.data(), in_place ? carry_in.data() : carry_out.data(), &nx,
                     excess.data(), runoff.data());
  uh.check();
  carry_in.check();
  carry_out.check();
  excess.check();
  runoff.check();
}

QV_FUZZ_TARGET(unitgraph_clark) {
  const std::int32_t minutes = interval(in);
  const double tc = hours(in);
  const double r = hours(in);
  const double km2 = area(in);
  const std::int32_t shape = in.byte() % 3 == 0 ? in.integer() : static_cast<std::int32_t>(in.byte() % 2);
  const std::int32_t points = in.count(64);
  qvfuzz::Buffer<double> table(points);
  if (points > 0) fill_time_area(in, table.data(), points);
  const std::int32_t size = in.count(512);
  qvfuzz::Buffer<double> uh(size);
  qvfuzz::TextBuffer message(in.count(160));
  std::int32_t count = -1;
  std::int32_t status = -1;
  UNITGRAPHCLARK(&minutes, &tc, &r, &km2, &shape, &points, table.data(), &size, &count, uh.data(), &status,
                 message.data(), message.length());
  table.check();
  uh.check();
  message.check();
  check_unit_hydrograph(status, count, size, uh.data());
}

QV_FUZZ_TARGET(unitgraph_scs) {
  const std::int32_t minutes = interval(in);
  const double lag = hours(in);
  const double km2 = area(in);
  const std::int32_t size = in.count(512);
  qvfuzz::Buffer<double> uh(size);
  qvfuzz::TextBuffer message(in.count(160));
  std::int32_t count = -1;
  std::int32_t status = -1;
  UNITGRAPHSCS(&minutes, &lag, &km2, &size, &count, uh.data(), &status, message.data(), message.length());
  uh.check();
  message.check();
  check_unit_hydrograph(status, count, size, uh.data());
}

QV_FUZZ_TARGET(unitgraph_snyder) {
  const std::int32_t minutes = interval(in);
  const double lag = hours(in);
  const double cp = in.byte() % 4 == 0 ? in.real() : in.positive(1.2);
  const double km2 = area(in);
  const std::int32_t shape = in.byte() % 3 == 0 ? in.integer() : static_cast<std::int32_t>(in.byte() % 2);
  const std::int32_t points = in.count(32);
  qvfuzz::Buffer<double> table(points);
  if (points > 0) fill_time_area(in, table.data(), points);
  const std::int32_t size = in.count(400);
  qvfuzz::Buffer<double> uh(size);
  qvfuzz::Buffer<double> tc(1);
  qvfuzz::Buffer<double> r(1);
  qvfuzz::TextBuffer message(in.count(160));
  std::int32_t count = -1;
  std::int32_t status = -1;
  UNITGRAPHSNYDER(&minutes, &lag, &cp, &km2, &shape, &points, table.data(), &size, &count, uh.data(),
                  tc.data(), r.data(), &status, message.data(), message.length());
  table.check();
  uh.check();
  tc.check();
  r.check();
  message.check();
  check_unit_hydrograph(status, count, size, uh.data());
}

QV_FUZZ_TARGET(unitgraph_size) {
  static constexpr const char* kTypes[] = {"CLARK", "SNYDER", "SCS", "clark", " SCS", "SCS   ", ""};
  const std::int32_t minutes = interval(in);
  qvfuzz::TextBuffer type(in.count(12));
  const std::uint8_t pick = in.byte();
  const std::size_t length = static_cast<std::size_t>(type.length());
  if (pick % 8 == 7) {
    for (std::size_t i = 0; i < length; ++i) type.data()[i] = static_cast<char>(in.byte());
  } else {
    const char* name = kTypes[pick % 7];
    std::memcpy(type.data(), name, std::strlen(name) < length ? std::strlen(name) : length);
  }
  const double first = hours(in);
  const double second = in.byte() % 2 == 0 ? hours(in) : in.positive(1.2);
  qvfuzz::TextBuffer message(in.count(120));
  std::int32_t count = 0;
  std::int32_t status = -1;
  UNITGRAPHSIZE(&minutes, type.data(), type.length(), &first, &second, &count, &status, message.data(),
                message.length());
  type.check();
  message.check();
  // An error leaves the undefined integer; a result never is it.
  if (((status & 7) >= 4) != (count == QUORVALE_UNDEFINED_INT)) std::abort();
}
