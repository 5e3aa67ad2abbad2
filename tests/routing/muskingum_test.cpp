// Muskingum routing: validation, stability warning, coefficients against hand-worked ordinates, sub-reach
// splitting, blocks, in-place routing, undefined ordinates, steady flow and mass balance.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "routing/routing.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::Guarded;
using test::GuardedText;
using test::padded;

// Works out to 7168 + 96 + 4 = 7268. A call ending with this status routes nothing: the tests
// expect UNDEFINED throughout both output arrays.
constexpr std::int32_t kStatusInvalid = 14 * 512 + 12 * 8 + 4;
// Works out to 7168 + 8 + 2 = 7178. This one is a warning, so the outflows that come with it are
// still routed values.
constexpr std::int32_t kStatusUnstable = 14 * 512 + 1 * 8 + 2;

// The status starts at -1, which no test expects, so a call that fails to set it cannot pass as a
// success.
struct Routed {
  std::vector<double> outflow;
  std::vector<double> final_outflows;
  std::int32_t status = -1;
  std::string message;
};

// Routes through guarded buffers and checks that nothing outside them changed.
Routed route(std::int32_t interval, double k, double x, std::int32_t reaches,
             const std::vector<double>& inflow, std::vector<double> initial = {}) {
  // Without given initial outflows, every sub-reach starts at the first inflow, which is a steady
  // start, or at 0.0 when there is no inflow. A caller that does pass initial outflows must supply
  // at least as many as there are reaches, because the copy below indexes them by the reach count.
  if (initial.empty() && reaches > 0)
    initial.assign(static_cast<std::size_t>(reaches), inflow.empty() ? 0.0 : inflow[0]);
  // A zero or negative count gives empty buffers; converting -4 directly would ask for an enormous
  // size. The routine itself still receives the count as given.
  const std::size_t n_reaches = reaches > 0 ? static_cast<std::size_t>(reaches) : 0;
  // The fills 123.0 and 456.0 differ from UNDEFINED and from the expected results, so an element
  // the routine leaves unwritten shows up in the comparisons.
  Guarded<double> init(n_reaches), final_outflows(n_reaches, 123.0), in(inflow.size()),
      out(inflow.size(), 456.0);
  for (std::size_t j = 0; j < n_reaches; ++j) init[j] = initial[j];
  for (std::size_t i = 0; i < inflow.size(); ++i) in[i] = inflow[i];
  // The text put in beforehand lets a test tell an untouched message from one that was written.
  GuardedText message(100, "caller's text");
  Routed run;
  ROUTEMUSKINGUM(interval, k, x, reaches, std::span<const double>(init.data(), n_reaches),
                 std::span<double>(final_outflows.data(), n_reaches),
                 std::span<const double>(in.data(), in.size()), std::span<double>(out.data(), out.size()),
                 run.status, Text(message.data(), message.length()));
  EXPECT_TRUE(init.guards_intact() && final_outflows.guards_intact() && in.guards_intact() &&
              out.guards_intact() && message.guards_intact());
  EXPECT_EQ(in.values(), inflow) << "the inflow is input only";
  run.outflow = out.values();
  run.final_outflows = final_outflows.values();
  run.message = message.trimmed();
  return run;
}

std::vector<double> flood_wave(std::size_t n, double base = 20.0, double peak = 300.0,
                               double time_to_peak = 12.0) {
  std::vector<double> q(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / time_to_peak;
    // The factor t^3 exp(3(1 - t)) is 0 at t = 0 and has its maximum of 1 at t = 1. With the
    // defaults, q[0] is therefore exactly 20 and q[12] is 300, falling to about 131.5 at q[24].
    // Starting at the base flow matches the steady default start in route.
    q[i] = base + (peak - base) * std::pow(t, 3.0) * std::exp(3.0 * (1.0 - t));
  }
  return q;
}

// One refused parameter set and the exact text it must produce.
struct InvalidCase {
  std::int32_t interval;
  double k, x;
  std::int32_t reaches;
  const char* message;
};

TEST(RouteMuskingum, RejectsInvalidParametersWithTheirValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each row breaks one condition: x must lie in 0 to 0.5, K must be positive and finite, and the
  // interval and the number of reaches must be positive. NaN fails every ordered comparison and
  // infinity passes K > 0, so those rows catch checks written without them in mind.
  const InvalidCase cases[] = {
      // 0.5000001 is written with the four decimals of its band.
      {60, 2.0, 0.5000001, 1, "Invalid Muskingum parameters: K = 2., x = 0.5, Number of reaches = 1"},
      {60, 2.0, -0.0001, 1, "Invalid Muskingum parameters: K = 2., x = -1.0000E-04, Number of reaches = 1"},
      {60, 0.0, 0.2, 3, "Invalid Muskingum parameters: K = 0.0, x = 0.2, Number of reaches = 3"},
      {60, -1.5, 0.2, 3, "Invalid Muskingum parameters: K = -1.5, x = 0.2, Number of reaches = 3"},
      // The interval is not quoted even when it is the cause.
      {0, 2.0, 0.2, 1, "Invalid Muskingum parameters: K = 2., x = 0.2, Number of reaches = 1"},
      {-15, 2.0, 0.2, 1, "Invalid Muskingum parameters: K = 2., x = 0.2, Number of reaches = 1"},
      {60, 2.0, 0.2, 0, "Invalid Muskingum parameters: K = 2., x = 0.2, Number of reaches = 0"},
      {60, 2.0, 0.2, -4, "Invalid Muskingum parameters: K = 2., x = 0.2, Number of reaches = -4"},
      {60, 2.0, nan, 1, "Invalid Muskingum parameters: K = 2., x = NaN, Number of reaches = 1"},
      {60, nan, 0.2, 1, "Invalid Muskingum parameters: K = NaN, x = 0.2, Number of reaches = 1"},
      {60, std::numeric_limits<double>::infinity(), 0.2, 1,
       "Invalid Muskingum parameters: K = Infinity, x = 0.2, Number of reaches = 1"},
  };
  for (const auto& c : cases) {
    const Routed run = route(c.interval, c.k, c.x, c.reaches, {10.0, 20.0, 30.0, 20.0});
    EXPECT_EQ(run.status, kStatusInvalid) << c.message;
    EXPECT_EQ(run.message, c.message);
    for (double q : run.outflow) EXPECT_EQ(q, UNDEFINED);
    // For 0 and -4 reaches the array is empty and this loop checks nothing.
    for (double q : run.final_outflows) EXPECT_EQ(q, UNDEFINED);
  }
}

TEST(RouteMuskingum, AcceptsTheEndsOfTheWeightingRange) {
  // K = dt = 1 h keeps both ends stable: x = 0.5 gives C1 = 1, C2 = 0; x = 0 gives C1 = 2/3, C2 = 1/3.
  for (double x : {0.0, 0.5}) {
    const Routed run = route(60, 1.0, x, 1, {10.0, 20.0, 30.0});
    // At x = 0.5 the coefficients sit exactly on the limits C1 = 1 and C2 = 0, so a status of 0
    // shows that the limits themselves count as stable.
    EXPECT_EQ(run.status, 0) << x;
    EXPECT_EQ(run.message, "caller's text") << "an unreported call leaves the message as given";
  }
}

TEST(RouteMuskingum, OrdinatesOfAStableReachByHand) {
  // dt = 1 h, K = 2 h, x = 0.2: D = 4.2, C1 = 2/4.2, C2 = 0.2/4.2, so
  // O(i) = (0.2 I(i) + 1.8 I(i-1) + 2.2 O(i-1)) / 4.2.
  // O(2) = (0.2*20 + 1.8*10 + 2.2*10) / 4.2 = 44/4.2 = 220/21
  // O(3) = (0.2*30 + 1.8*20 + 2.2*220/21) / 4.2 = 1366/88.2
  const Routed run = route(60, 2.0, 0.2, 1, {10.0, 20.0, 30.0});
  EXPECT_EQ(run.status, 0);
  // The first ordinate is the initial outflow passed through unchanged, hence the exact
  // comparison.
  EXPECT_EQ(run.outflow[0], 10.0);
  EXPECT_NEAR(run.outflow[1], 220.0 / 21.0, 1e-12);
  EXPECT_NEAR(run.outflow[2], 1366.0 / 88.2, 1e-12);
  EXPECT_EQ(run.final_outflows[0], run.outflow[2]);
}

TEST(RouteMuskingum, WarnsOnUnstableCoefficientsAndRoutesAllTheSame) {
  // K = 0.25 h: D = 1.4 and C1 = 2/1.4 > 1.  K = 5 h, x = 0.3: D = 8 and C2 = (1 - 3)/8 < 0.
  for (double k : {0.25, 5.0}) {
    // Each K is paired with the x that breaks one limit. Comparing with 0.25 is exact, since k
    // holds that same literal.
    const double x = k == 0.25 ? 0.2 : 0.3;
    const Routed run = route(60, k, x, 1, {10.0, 20.0, 30.0});
    EXPECT_EQ(run.status, kStatusUnstable);
    EXPECT_EQ(run.message, "Muskingum routing is unstable with the given parameters.");
    const double d = 2.0 * k * (1.0 - x) + 1.0;
    const double c1 = 2.0 / d, c2 = (1.0 - 2.0 * k * x) / d;
    // With inflow rising from 10 to 20 and an initial outflow of 10, this reduces to 10 + 10 C2. K
    // = 0.25 gives about 16.43, and K = 5 gives 7.5, an outflow that drops while the inflow rises.
    EXPECT_NEAR(run.outflow[1], c2 * 20.0 + (c1 - c2) * 10.0 + (1.0 - c1) * 10.0, 1e-12);
  }
}

TEST(RouteMuskingum, SubReachesUseKOverN) {
  // Three sub-reaches of K = 3 h are three successive routings with K = 1 h each.
  const std::vector<double> inflow = flood_wave(60);
  // Stability has to be judged on K/N. With K = 1 h, D = 2 and C2 = (0.5 - 0.5)/2 = 0, just
  // stable; with the full 3 h, C2 = (0.5 - 1.5)/5 would be negative and the status below would not
  // be 0.
  const Routed whole = route(30, 3.0, 0.25, 3, inflow);
  std::vector<double> q = inflow;
  std::vector<double> finals;
  for (int j = 0; j < 3; ++j) {
    const Routed one = route(30, 1.0, 0.25, 1, q, {inflow[0]});
    // The outflow of one sub-reach is the inflow of the next. Since 3/3 is exactly 1, the
    // coefficients agree and the results can be compared without a tolerance.
    q = one.outflow;
    finals.push_back(one.final_outflows[0]);
  }
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.outflow, q);
  EXPECT_EQ(whole.final_outflows, finals);
}

TEST(RouteMuskingum, ConsecutiveBlocksEqualOneCall) {
  // A block starts at the last ordinate of the block before, with the final outflows as initial outflows.
  const std::vector<double> inflow = flood_wave(100);
  const Routed whole = route(60, 5.0, 0.1, 4, inflow);
  const std::vector<double> first(inflow.begin(), inflow.begin() + 50);
  // Ordinate 49 appears in both blocks because the first step of the second block needs it as its
  // previous inflow. The blocks hold 50 and 51 ordinates.
  const std::vector<double> second(inflow.begin() + 49, inflow.end());
  const Routed a = route(60, 5.0, 0.1, 4, first);
  const Routed b = route(60, 5.0, 0.1, 4, second, a.final_outflows);
  std::vector<double> joined(a.outflow);
  // The first outflow of the second block repeats the last of the first, so it is skipped, leaving
  // 50 + 50 = 100 ordinates.
  joined.insert(joined.end(), b.outflow.begin() + 1, b.outflow.end());
  EXPECT_EQ(joined, whole.outflow);
  EXPECT_EQ(b.final_outflows, whole.final_outflows);
}

TEST(RouteMuskingum, RoutesInPlace) {
  const std::vector<double> inflow = flood_wave(80);
  const Routed separate = route(60, 6.0, 0.2, 5, inflow);
  Guarded<double> q(inflow.size());
  for (std::size_t i = 0; i < inflow.size(); ++i) q[i] = inflow[i];
  std::vector<double> initial(5, inflow[0]), finals(5);
  std::int32_t status = -1;
  char message[60];
  // Inflow and outflow are the same memory here. Each step also uses the previous inflow, so the
  // routine must keep that value before its slot is overwritten.
  ROUTEMUSKINGUM(60, 6.0, 0.2, 5, initial, finals, std::span<const double>(q.data(), q.size()),
                 std::span<double>(q.data(), q.size()), status, Text(message, 60));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(q.values(), separate.outflow);
  EXPECT_EQ(finals, separate.final_outflows);
  EXPECT_TRUE(q.guards_intact());
}

TEST(RouteMuskingum, OneOrdinateGivesTheInitialOutflow) {
  const Routed run = route(60, 2.0, 0.2, 3, {50.0}, {11.0, 12.0, 13.0});
  EXPECT_EQ(run.status, 0);
  // A single ordinate involves no routing step, so the inflow of 50 has no effect and the outflow
  // is the initial value of the last sub-reach.
  EXPECT_EQ(run.outflow, (std::vector<double>{13.0}));
  EXPECT_EQ(run.final_outflows, (std::vector<double>{11.0, 12.0, 13.0}));
}

TEST(RouteMuskingum, NoOrdinatesReadsAndWritesNone) {
  const Routed run = route(60, 2.0, 0.2, 2, {}, {11.0, 12.0});
  EXPECT_EQ(run.status, 0);
  // With no step to take, the initial outflows are handed on as final ones, replacing the 123.0
  // fill.
  EXPECT_EQ(run.final_outflows, (std::vector<double>{11.0, 12.0}));
}

TEST(RouteMuskingum, UndefinedOrdinateSpoilsEverythingAfterIt) {
  for (std::int32_t reaches : {1, 3}) {
    std::vector<double> inflow = flood_wave(30);
    const Routed clean = route(60, 2.0, 0.2, reaches, inflow);
    inflow[4] = UNDEFINED;  // ordinate 5
    const Routed run = route(60, 2.0, 0.2, reaches, inflow);
    EXPECT_EQ(run.status, 0);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(run.outflow[i], clean.outflow[i]);
    // Index 4 is the first step to use the undefined inflow. Each later outflow depends on the one
    // before it, so defined inflows further on do not bring the series back.
    for (std::size_t i = 4; i < run.outflow.size(); ++i) EXPECT_EQ(run.outflow[i], UNDEFINED) << i;
    for (double q : run.final_outflows) EXPECT_EQ(q, UNDEFINED);
  }
}

TEST(RouteMuskingum, SteadyFlowStaysSteady) {
  struct {
    double k, x;
    // The three weights C2, C1 - C2 and 1 - C1 add up to 1 for any parameters, so constant flow is
    // kept even by unstable sets. With dt = 0.25 h, the first, fourth and fifth sets are unstable,
    // which is why the status is not checked.
    std::int32_t reaches;
  } cases[] = {{2.0, 0.2, 1}, {0.25, 0.2, 1}, {10.0, 0.0, 7}, {3.0, 0.5, 16}, {48.0, 0.35, 3}};
  for (const auto& c : cases) {
    const std::vector<double> inflow(200, 137.5);
    const Routed run = route(15, c.k, c.x, c.reaches, inflow);
    for (double q : run.outflow)
      EXPECT_NEAR(q, 137.5, 137.5 * 1e-12) << c.k << " " << c.x << " " << c.reaches;
  }
}

TEST(RouteMuskingum, MassBalanceOfAPassedFloodWave) {
  // Once the wave has passed, the routed volume equals the inflow volume: the residual is storage only.
  const std::vector<double> inflow = flood_wave(600, 20.0, 300.0, 24.0);
  const Routed run = route(60, 8.0, 0.2, 4, inflow);
  double volume_in = 0.0, volume_out = 0.0;
  // Plain sums are enough, as the common interval cancels in the ratio below.
  for (std::size_t i = 0; i < inflow.size(); ++i) volume_in += inflow[i], volume_out += run.outflow[i];
  EXPECT_LT(std::abs(volume_out - volume_in) / volume_in, 1e-9);
  // Attenuation and delay: a lower, later peak.
  const auto peak_in = std::max_element(inflow.begin(), inflow.end());
  const auto peak_out = std::max_element(run.outflow.begin(), run.outflow.end());
  EXPECT_LT(*peak_out, *peak_in);
  EXPECT_GT(peak_out - run.outflow.begin(), peak_in - inflow.begin());
}

TEST(RouteMuskingum, FastPathMatchesThePlainLoopBitForBit) {
  // The fixed seed repeats the same flows on every run.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> flow(0.0, 500.0);
  for (std::size_t reaches : {2u, 3u, 4u, 7u, 8u, 12u, 16u, 33u}) {
    for (std::size_t n : {1u, 2u, 3u, 5u, 16u, 17u, 40u, 257u}) {
      std::vector<double> inflow(n), initial(reaches);
      for (double& q : inflow) q = flow(random);
      for (double& q : initial) q = flow(random);
      // The longer series also carry an undefined ordinate halfway, for example at index 8 of 17,
      // so both versions must spread it identically.
      if (n > 10) inflow[n / 2] = UNDEFINED;
      std::vector<double> fast(n), plain(n), fast_final(reaches), plain_final(reaches);
      const double c1 = 0.4, c2 = 0.1;
      // These functions take the coefficients directly, so no parameter check or stability warning
      // is involved.
      route_muskingum_sub_reaches(c1, c2, initial, fast_final, inflow.data(), fast.data(), n);
      route_muskingum_sub_reaches_plain(c1, c2, initial, plain_final, inflow.data(), plain.data(), n);
      // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0.
      ASSERT_EQ(0, std::memcmp(fast.data(), plain.data(), n * sizeof(double))) << reaches << " x " << n;
      ASSERT_EQ(0, std::memcmp(fast_final.data(), plain_final.data(), reaches * sizeof(double)));
    }
  }
}

TEST(RouteMuskingum, MessageOfLengthZeroIsSafe) {
  std::vector<double> q{1.0, 2.0}, initial{1.0}, finals(1);
  std::int32_t status = 0;
  // K = 0 forces a message to be reported, while the text has no room and a null pointer, so
  // nothing may be written through it.
  ROUTEMUSKINGUM(60, 0.0, 0.2, 1, initial, finals, q, q, status, Text(nullptr, 0));
  EXPECT_EQ(status, kStatusInvalid);
}

}  // namespace
}  // namespace quorvale
