// Shared helpers of the loss tests: the loss routines run over guarded buffers, so that every call also
// checks that nothing outside the caller's lengths changed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "losses/losses.hpp"
#include "support/guarded.hpp"

namespace quorvale::test {

// Routine numbers of the status codes and the packed value of a report.
inline constexpr std::int32_t kImpervious = 4;
inline constexpr std::int32_t kGreenAmpt = 5;
inline constexpr std::int32_t kCurveNumber = 7;
inline constexpr std::int32_t kHydrographDepth = 35;
// Packs three fields: severity in the low three bits, the message number in the next six, the
// routine number above them. A message number must stay below 64, since 64 x 8 = 512 would spill
// into the routine number. Numbers from 11 up get severity 4, lower ones 2: status_of(4, 15) =
// 2048 + 120 + 4 = 2172.
constexpr std::int32_t status_of(std::int32_t routine_number, std::int32_t message_number) {
  return routine_number * 512 + message_number * 8 + (message_number >= 11 ? 4 : 2);
}

inline constexpr double kUndefined = -1.0E38;
inline constexpr std::int32_t kMessageLength = 80;
inline constexpr const char* kCallerText = "left by the caller";

// What a loss routine gave back.
struct LossResult {
  std::vector<double> excess;
  double carried = 0.0;   // remaining initial loss, cumulative precipitation or cumulative infiltration out
  double carried2 = 0.0;  // Green-Ampt: cumulative infiltration out (carried holds the remaining loss)
  std::int32_t status = -1;
  std::string message;  // the full fixed-length text
};

// Owns the buffers of one routine call. p(), e() and text() give views into them, so the object
// has to outlive the call; finish() comes afterwards, to check the guards and copy the results
// out. The excess starts at 999.0, so an entry left unwritten stands out.
struct GuardedLossCall {
  explicit GuardedLossCall(const std::vector<double>& precipitation,
                           std::int32_t message_length = kMessageLength)
      : precip(precipitation.size()),
        excess(precipitation.size(), 999.0),
        message(message_length, kCallerText) {
    for (std::size_t i = 0; i < precipitation.size(); ++i) precip[i] = precipitation[i];
    input = precipitation;
  }
  std::span<const double> p() { return {precip.data(), precip.size()}; }
  std::span<double> e() { return {excess.data(), excess.size()}; }
  Text text() { return Text(message.data(), message.length()); }
  LossResult finish(std::int32_t status, double carried, double carried2 = 0.0) {
    EXPECT_TRUE(precip.guards_intact());
    EXPECT_TRUE(excess.guards_intact());
    EXPECT_TRUE(message.guards_intact());
    // Exact comparison suits the undefined marker but would fail on NaN input, which never equals
    // itself.
    EXPECT_EQ(precip.values(), input) << "precipitation is input only";
    // The values follow the field order of LossResult; carried and carried2 are both doubles, so
    // swapping them would still compile.
    return {excess.values(), carried, carried2, status, message.str()};
  }
  Guarded<double> precip;
  Guarded<double> excess;
  GuardedText message;
  std::vector<double> input;
};

inline LossResult initial_constant(std::int32_t interval, double initial_loss, double rate, double ratio,
                                   const std::vector<double>& precipitation,
                                   std::int32_t message_length = kMessageLength) {
  GuardedLossCall call(precipitation, message_length);
  // No test expects -123, so an output left unwritten is caught.
  double remaining = -123.0;
  std::int32_t status = -1;
  LOSSINITIALCONSTANT(interval, initial_loss, remaining, rate, ratio, call.p(), call.e(), status,
                      call.text());
  return call.finish(status, remaining);
}

inline LossResult curve_number(double cn, double ia, double cumulative_in, double ratio,
                               const std::vector<double>& precipitation,
                               std::int32_t message_length = kMessageLength) {
  GuardedLossCall call(precipitation, message_length);
  double cumulative_out = -123.0;
  std::int32_t status = -1;
  LOSSSCSCURVENUMBER(cn, ia, cumulative_in, cumulative_out, ratio, call.p(), call.e(), status, call.text());
  return call.finish(status, cumulative_out);
}

// Filled by position in the calls: {0.3, 110.0, 6.0} is deficit 0.3, suction 110.0 and
// conductivity 6.0.
struct Soil {
  double deficit;
  double suction;
  double conductivity;
};

// carried = remaining initial loss, carried2 = cumulative infiltration out.
inline LossResult green_ampt(std::int32_t interval, double initial_loss, Soil soil, double infiltration_in,
                             double ratio, const std::vector<double>& precipitation,
                             std::int32_t message_length = kMessageLength) {
  GuardedLossCall call(precipitation, message_length);
  double remaining = -123.0;
  // Differs from the -123.0 above, so that the two outputs can be told apart when one is left
  // unwritten.
  double infiltration_out = -456.0;
  std::int32_t status = -1;
  LOSSGREENAMPT(interval, initial_loss, remaining, soil.deficit, soil.suction, soil.conductivity,
                infiltration_in, infiltration_out, ratio, call.p(), call.e(), status, call.text());
  return call.finish(status, remaining, infiltration_out);
}

// Adds left to right and skips undefined entries, since a single -1.0E38 would swamp the total:
// {3, undefined, 2} gives 5, and an empty list gives 0.
inline double sum_defined(const std::vector<double>& values) {
  double total = 0.0;
  for (double v : values)
    if (v != kUndefined) total += v;
  return total;
}

}  // namespace quorvale::test
