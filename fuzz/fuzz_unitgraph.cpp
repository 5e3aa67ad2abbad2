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

// With finite inputs and no error: ordinates finite and not negative, and, when the hydrograph ended
// inside the array (count below its size, so nothing was cut), a volume of exactly 1 mm over the basin:
// the ordinates sum to Qu = area / (3.6 x interval in hours). Tolerance: roundings of the sum and the
// scaling, 1e-9 of Qu.
// Excluded: a caller's time-area table that falls somewhere (monotone says it does not). The translation
// hydrograph is its differences, negative where it falls, as the method has it, and the volume of huge
// differences of either sign is lost to cancellation, so neither the sign nor the 1 mm is checked.
void check_one_millimetre(const char* target, bool finite_inputs, std::int32_t status, std::int32_t count,
                          std::int32_t array_size, const double* uh, std::int32_t minutes, double km2,
                          bool complete, bool monotone) {
  if (!finite_inputs || qvfuzz::is_error(status)) return;
  qvfuzz::expect_finite(target, "ordinate not finite", uh, count);
  if (monotone) qvfuzz::expect_not_negative(target, "negative ordinate", uh, count);
  if (!monotone || !complete || count >= array_size || minutes <= 0 || !(km2 > 0.0)) return;
  double sum = 0.0;
  for (std::int32_t i = 0; i < count; ++i) sum += uh[i];
  const double qu = km2 / (3.6 * (static_cast<double>(minutes) / 60.0));
  qvfuzz::expect_balance(target, "unit hydrograph does not hold 1 mm", qu, sum, qu, 1e-9);
}

// The caller's table is used (basin shape 0 or less) and falls somewhere.
bool falling_table(std::int32_t shape, const double* table, std::int32_t n) {
  if (shape > 0) return false;
  for (std::int32_t i = 1; i < n; ++i) {
    if (table[i] < table[i - 1]) return true;
  }
  return n > 0 && table[0] < 0.0;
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
  qvfuzz::FiniteInputs inputs(1e100);  // no status: products of two and sums of 256 stay finite
  inputs(uh.data(), nu)(carry_in.data(), nu)(excess.data(), nx);
  CONVOLUTEUNITGRAPH(&nu, uh.data(), carry_in.data(), in_place ? carry_in.data() : carry_out.data(), &nx,
                     excess.data(), runoff.data());
  uh.check();
  carry_in.check();
  carry_out.check();
  excess.check();
  runoff.check();
  if (inputs.all() && nu >= 1 && nx >= 1) {
    qvfuzz::expect_finite("convolute_unit_graph", "runoff not finite", runoff.data(), nx);
    qvfuzz::expect_finite("convolute_unit_graph", "carry-over not finite",
                          in_place ? carry_in.data() : carry_out.data(), nu);
  }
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
  qvfuzz::FiniteInputs inputs;
  inputs(tc)(r)(km2)(table.data(), points);
  check_one_millimetre("unitgraph_clark", inputs.all(), status, count, size, uh.data(), minutes, km2, true,
                       !falling_table(shape, table.data(), points));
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
  qvfuzz::FiniteInputs inputs;
  inputs(lag)(km2);
  // Warning 5 is a hydrograph cut to the array: not the whole millimetre.
  const bool complete = ((status >> 3) & 63) != 5;
  check_one_millimetre("unitgraph_scs", inputs.all(), status, count, size, uh.data(), minutes, km2, complete,
                       true);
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
  qvfuzz::FiniteInputs inputs;
  inputs(lag)(cp)(km2)(table.data(), points);
  check_one_millimetre("unitgraph_snyder", inputs.all(), status, count, size, uh.data(), minutes, km2, true,
                       !falling_table(shape, table.data(), points));
  // Excluded: a Snyder lag of zero or less, and a Cp below 0.1 (the coefficient's range is about 0.4 to
  // 0.8). The description leaves the lag unvalidated and Cp checked only for > 0; the fit then ends with
  // warning 6 (no agreement) and hands back the last pass's Tc and R: R negative for the lag, R infinite
  // for a Cp of 6E-12. Kept as described.
  if (inputs.all() && !qvfuzz::is_error(status) && lag > 0.0 && cp >= 0.1) {
    const double fitted[] = {tc.data()[0], r.data()[0]};
    qvfuzz::expect_finite("unitgraph_snyder", "fitted Tc or R not finite", fitted, 2);
    qvfuzz::expect_not_negative("unitgraph_snyder", "negative fitted Tc or R", fitted, 2);
  }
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
  qvfuzz::FiniteInputs inputs;
  if (inputs(first)(second).all() && !qvfuzz::is_error(status) && count < 1) {
    qvfuzz::finding("unitgraph_size", "estimated length below one ordinate");
  }
}
