// Hydrograph depth: the trapezoidal volume over the basin, the peak and its time, the three rejections and
// their texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "loss_test_support.hpp"

namespace quorvale {
namespace {

using namespace test;
constexpr double U = kUndefined;

// The starting values match no expected result in these tests, so an output that the routine
// leaves unwritten fails a check instead of passing by chance.
struct Depth {
  double depth = -5.0, peak = -5.0;
  std::int32_t time = -5;
  std::int32_t status = -1;
  std::string message;
};

// Runs the routine once over a guarded copy of the flows and gathers its outputs. The checks on
// the guards and on the unchanged input sit here, so rejected calls get them as well as clean
// ones.
Depth hydrograph_depth(std::int32_t interval, double area, const std::vector<double>& flows,
                       std::int32_t message_length = kMessageLength) {
  Guarded<double> q(flows.size());
  for (std::size_t i = 0; i < flows.size(); ++i) q[i] = flows[i];
  GuardedText message(static_cast<std::size_t>(message_length), kCallerText);
  Depth out;
  HYDROGRAPHDEPTH(interval, area, {q.data(), q.size()}, out.depth, out.peak, out.time, out.status,
                  Text(message.data(), message.length()));
  EXPECT_TRUE(q.guards_intact() && message.guards_intact());
  EXPECT_EQ(q.values(), flows);
  out.message = message.str();
  return out;
}

TEST(HydrographDepth, VolumePeakAndTime) {
  struct Case {
    const char* name;
    std::int32_t interval;
    double area;
    std::vector<double> flows;
    double depth, peak;
    std::int32_t time;
  };
  // Depth in mm is interval x 60 x S / (1000 x area), S taking the end ordinates by one half; the
  // peak time is the zero-based index of the peak times the interval. For "peak last", S = 0 + 1 +
  // 2 + 3 = 6 and the time is 3 x 10 = 30.
  const Case cases[] = {
      // S = 10, V = 60 x 60 x 10 = 36000 m3 over 36 km2.
      {"triangle", 60, 36.0, {0.0, 10.0, 0.0}, 1.0, 10.0, 60},
      // S = 0.5 + 5 + 2 + 5 + 0 = 12.5, V = 22500 m3 over 2.25 km2; the first of the equal peaks.
      {"two equal peaks", 30, 2.25, {1.0, 5.0, 2.0, 5.0, 0.0}, 10.0, 5.0, 30},
      // Two ordinates: S = 2 + 3, V = 4500 m3 over 0.9 km2.
      {"two ordinates", 15, 0.9, {4.0, 6.0}, 5.0, 6.0, 15},
      // 1 m3/s for a day is 86400 m3: 1 mm over 86.4 km2.
      {"steady day", 60, 86.4, std::vector<double>(25, 1.0), 1.0, 1.0, 0},
      {"peak last", 10, 1.0, {0.0, 1.0, 2.0, 6.0}, 10.0 * 60.0 * 6.0 / 1000.0, 6.0, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Depth d = hydrograph_depth(c.interval, c.area, c.flows);
    EXPECT_EQ(d.status, 0);
    EXPECT_NEAR(d.depth, c.depth, 1e-12 * c.depth);
    EXPECT_EQ(d.peak, c.peak);
    EXPECT_EQ(d.time, c.time);
    EXPECT_EQ(d.message, padded(kCallerText, kMessageLength)) << "a clean run leaves the text alone";
  }
}

TEST(HydrographDepth, Rejections) {
  // A test of the form area <= 0 is false for NaN, so the case using this value passes only if the
  // area check catches it as well.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double area;
    std::vector<double> flows;
    // The numbers do not give the order of the checks: the count (11) comes first, then the area
    // (13), then the flows (12), as the cases with two faults show.
    std::int32_t message_number;
    const char* text;
  };
  const char* few = "Cannot compute hydrograph volume with less than 2 ordinates";
  const char* area = "Basin area is zero or negative";
  const char* undefined = "Hydrograph contains undefined flows";
  const Case cases[] = {
      {"one ordinate", 10.0, {3.0}, 11, few},
      {"none", 10.0, {}, 11, few},
      {"few before area", 0.0, {3.0}, 11, few},
      {"zero area", 0.0, {1.0, 2.0}, 13, area},
      {"negative area", -4.0, {1.0, 2.0}, 13, area},
      {"area not a number", nan, {1.0, 2.0}, 13, area},
      {"area before undefined", -1.0, {U, 2.0}, 13, area},
      {"undefined first", 10.0, {U, 2.0, 3.0}, 12, undefined},
      {"undefined inside", 10.0, {1.0, U, 3.0}, 12, undefined},
      {"undefined last", 10.0, {1.0, 2.0, U}, 12, undefined},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Depth d = hydrograph_depth(60, c.area, c.flows);
    EXPECT_EQ(d.status, status_of(kHydrographDepth, c.message_number));
    EXPECT_EQ(d.depth, U);
    EXPECT_EQ(d.peak, U);
    // The double marker -1.0E38 does not fit 32 bits, so an undefined time is the smallest 32-bit
    // integer.
    EXPECT_EQ(d.time, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(d.message, padded(c.text, kMessageLength));
  }
  EXPECT_EQ(hydrograph_depth(60, 0.0, {1.0, 2.0}, 12).message, "Basin area i");
}

TEST(HydrographDepth, TimeOfPeakBeyond32BitsIsUndefined) {
  // Ordinate 3 at 2 x 2^30 minutes does not fit a 32-bit integer; the volume is still computed.
  const std::int32_t interval = 1 << 30;
  const Depth late = hydrograph_depth(interval, 1.0, {0.0, 1.0, 2.0});
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.time, std::numeric_limits<std::int32_t>::min());
  EXPECT_NEAR(late.depth, static_cast<double>(interval) * 60.0 * 2.0 / 1000.0, 1e-3);
  // With the peak at the second ordinate the time is 1 x 2^30, which fits: the limit concerns the
  // time of the peak, not the length of the hydrograph.
  const Depth early = hydrograph_depth(interval, 1.0, {0.0, 2.0, 1.0});
  EXPECT_EQ(early.time, interval);
}

}  // namespace
}  // namespace quorvale
