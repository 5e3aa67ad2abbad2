// Convolution of excess with a unit hydrograph, with carry-over between blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "support/guarded.hpp"
#include "unitgraph/unitgraph.hpp"
#include "unitgraph_support.hpp"

namespace quorvale::test {
namespace {

constexpr double U = UNDEFINED;

// The convolution exactly as described, 1-based, for comparison.
void reference_convolution(const std::vector<double>& uh, const std::vector<double>& carry_in,
                           std::vector<double>& carry_out, const std::vector<double>& excess,
                           std::vector<double>& runoff) {
  const long nu = static_cast<long>(uh.size());
  const long nx = static_cast<long>(excess.size());
  carry_out.assign(uh.size(), 0.0);
  runoff.assign(excess.size(), 0.0);
  auto r = [&](long j) {
    double value = j <= nu ? carry_in[j - 1] : 0.0;
    const long kstart = j <= nu ? 2 : j - nu + 2;
    const long kend = std::min(j + 1, nx);
    for (long k = kstart; k <= kend; ++k) {
      const long m = j - k + 2;
      if (excess[k - 1] == U || value == U)
        value = U;
      else
        value = value + excess[k - 1] * uh[m - 1];
    }
    return value;
  };
  for (long j = 1; j <= nx; ++j) runoff[j - 1] = r(j);
  for (long i = 1; i <= nu; ++i) carry_out[i - 1] = r(nx + i - 1);
}

// A curved unit hydrograph (rising, then a long recession) and a curved storm of excess.
std::vector<double> curved_unit_hydrograph(std::size_t nu) {
  std::vector<double> uh(nu);
  for (std::size_t m = 0; m < nu; ++m) {
    const double t = static_cast<double>(m) / std::max<double>(1.0, static_cast<double>(nu) / 8.0);
    uh[m] = 3.7 * t * t * std::exp(-t) + 0.01 * std::sin(0.3 * static_cast<double>(m));
  }
  return uh;
}
std::vector<double> curved_excess(std::size_t nx, double phase = 0.0) {
  std::vector<double> excess(nx);
  for (std::size_t k = 0; k < nx; ++k) {
    const double t = static_cast<double>(k) * 0.037 + phase;
    excess[k] =
        2.5 * std::pow(std::sin(t), 2) * std::exp(-0.1 * std::fmod(t, 17.0)) + 0.1 * std::cos(3.1 * t);
  }
  return excess;
}

struct Call {
  Guarded<double> carry_out;
  Guarded<double> runoff;
};

Call run(const std::vector<double>& uh, const std::vector<double>& carry_in,
         const std::vector<double>& excess, bool plain = false) {
  Call call{Guarded<double>(uh.size(), 123.0), Guarded<double>(excess.size(), 456.0)};
  const std::span<double> carry_out(call.carry_out.data(), uh.size());
  const std::span<double> runoff(call.runoff.data(), excess.size());
  if (plain) {
    convolute_unit_graph_plain(uh, carry_in, carry_out, excess, runoff);
  } else {
    CONVOLUTEUNITGRAPH(uh, carry_in, carry_out, excess, runoff);
  }
  return call;
}

// ---- Worked cases ------------------------------------------------------------------------------------

struct WorkedCase {
  const char* name;
  std::vector<double> uh;
  std::vector<double> carry_in;
  std::vector<double> excess;
  std::vector<double> runoff;
  std::vector<double> carry_out;
};

class ConvolutionWorked : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(ConvolutionWorked, GivesTheHandComputedRunoffAndCarryOver) {
  const WorkedCase& c = GetParam();
  for (const bool plain : {false, true}) {
    Call call = run(c.uh, c.carry_in, c.excess, plain);
    EXPECT_EQ(call.runoff.values(), c.runoff) << (plain ? "plain" : "fast");
    EXPECT_EQ(call.carry_out.values(), c.carry_out) << (plain ? "plain" : "fast");
    EXPECT_TRUE(call.runoff.guards_intact());
    EXPECT_TRUE(call.carry_out.guards_intact());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvolutionWorked,
    ::testing::Values(
        // runoff(1) = 2 x 0; runoff(2) = 2 x 1 + 4 x 0; runoff(3) = 2 x 0.5 + 4 x 1; the 9 never acts.
        WorkedCase{"three_by_three", {0, 1, 0.5}, {0, 0, 0}, {9, 2, 4}, {0, 2, 5}, {5, 2, 0}},
        // The same with runoff owed from earlier excess: 1 is added to each of the three ordinates.
        WorkedCase{"with_carry_in", {0, 1, 0.5}, {1, 1, 1}, {9, 2, 4}, {1, 3, 6}, {6, 2, 0}},
        // One ordinate: only the carry-over arrives, and it is handed on unchanged.
        WorkedCase{"one_ordinate", {0, 1, 0.5}, {7, 8, 9}, {5}, {7}, {7, 8, 9}},
        // A one-ordinate unit hydrograph: runoff(j) = excess(j + 1), carry-over = runoff(nx).
        WorkedCase{"one_unit_ordinate", {2}, {0.5}, {1, 3, 5, 7}, {6.5, 10, 14, 0}, {0}},
        // An undefined first excess value lies before the block and changes nothing.
        WorkedCase{"undefined_first_excess", {0, 1, 0.5}, {0, 0, 0}, {U, 2, 4}, {0, 2, 5}, {5, 2, 0}},
        // Undefined excess value 2 reaches runoff(1) .. runoff(2 + nu - 2); runoff(4) = 4 x 0.5 + 2 x 1.
        WorkedCase{"undefined_second_excess", {0, 1, 0.5}, {0, 0, 0}, {1, U, 4, 2}, {U, U, U, 4}, {4, 1, 0}},
        // Undefined excess value 4 reaches runoff(3) onward and the first two carry-over values.
        WorkedCase{"undefined_last_excess", {0, 1, 0.5}, {0, 0, 0}, {1, 2, 4, U}, {0, 2, U, U}, {U, U, 0}},
        // An undefined carry-over value stays undefined in its ordinate only.
        WorkedCase{"undefined_carry_in", {0, 1, 0.5}, {0, U, 0}, {9, 2, 4}, {0, U, 5}, {5, 2, 0}}),
    [](const ::testing::TestParamInfo<WorkedCase>& info) { return std::string(info.param.name); });

TEST(Convolution, EmptyCountsReadAndWriteNothing) {
  const std::vector<double> uh = {0, 1, 0.5};
  const std::vector<double> excess = {9, 2, 4};
  for (const auto& [nu, nx] : {std::pair<std::size_t, std::size_t>{0, 3}, {3, 0}, {0, 0}}) {
    Guarded<double> carry_out(3, 77.0);
    Guarded<double> runoff(3, 88.0);
    CONVOLUTEUNITGRAPH(std::span(uh).first(nu), std::span(uh).first(nu), std::span(carry_out.data(), nu),
                       std::span(excess).first(nx), std::span(runoff.data(), nx));
    EXPECT_EQ(carry_out.values(), std::vector<double>(3, 77.0));
    EXPECT_EQ(runoff.values(), std::vector<double>(3, 88.0));
    EXPECT_TRUE(carry_out.guards_intact());
    EXPECT_TRUE(runoff.guards_intact());
  }
}

TEST(Convolution, AUnitPulseReproducesTheUnitHydrograph) {
  // Excess value 2 is the depth of the block's first interval: the runoff is the unit hydrograph itself.
  const std::vector<double> uh = curved_unit_hydrograph(40);
  std::vector<double> excess(100, 0.0);
  excess[1] = 1.0;
  Call call = run(uh, std::vector<double>(uh.size(), 0.0), excess);
  for (std::size_t j = 0; j < 100; ++j) EXPECT_EQ(call.runoff[j], j < uh.size() ? uh[j] : 0.0) << j;
  EXPECT_TRUE(call.runoff.guards_intact());
}

TEST(Convolution, RunoffVolumeEqualsExcessTimesUnitVolume) {
  // Every excess value from the second on is spread over nu ordinates of this block and the next; the
  // volume delivered is excess x sum(uh). carry_out[0] repeats runoff[nx - 1] and is not counted twice.
  const std::vector<double> uh = curved_unit_hydrograph(57);
  const std::vector<double> excess = curved_excess(1000);
  Call call = run(uh, std::vector<double>(uh.size(), 0.0), excess);
  const double delivered =
      sum_of(call.runoff.data(), excess.size()) + sum_of(call.carry_out.data() + 1, uh.size() - 1);
  const double expected = sum_of(excess.data() + 1, excess.size() - 1) * sum_of(uh.data(), uh.size());
  EXPECT_NEAR(delivered / expected - 1.0, 0.0, 1e-12);
}

// ---- Blocks ------------------------------------------------------------------------------------------

struct SplitCase {
  std::size_t nu;
  std::size_t nx;
  std::vector<std::size_t> block_ends;  // 1-based last ordinate of every block but the last
  std::vector<std::size_t> undefined;   // 0-based excess positions holding the undefined value
};

class ConvolutionBlocks : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ConvolutionBlocks, SharingOneOrdinateAndTheCarryOverGivesTheSingleCallBitForBit) {
  const SplitCase& c = GetParam();
  const std::vector<double> uh = curved_unit_hydrograph(c.nu);
  std::vector<double> excess = curved_excess(c.nx, 0.4);
  for (const std::size_t k : c.undefined) excess[k] = U;
  Call whole = run(uh, std::vector<double>(c.nu, 0.0), excess);

  std::vector<double> carry(c.nu, 0.0);
  std::vector<double> pieced;  // runoff ordinates 1..nx put together from the blocks
  std::size_t first = 1;       // 1-based first ordinate of the block
  std::vector<std::size_t> ends = c.block_ends;
  ends.push_back(c.nx);
  for (const std::size_t last : ends) {
    // The block's excess value 1 belongs to the interval ending at its first ordinate (ordinate `first`).
    const std::vector<double> block_excess(excess.begin() + (first - 1), excess.begin() + last);
    Call block = run(uh, carry, block_excess);
    EXPECT_TRUE(block.runoff.guards_intact());
    EXPECT_TRUE(block.carry_out.guards_intact());
    // The shared ordinate: the block's first runoff ordinate repeats the previous block's last.
    if (!pieced.empty()) {
      EXPECT_TRUE(same_bits(block.runoff[0], pieced.back())) << "shared ordinate " << first;
      pieced.pop_back();
    }
    const std::vector<double> values = block.runoff.values();
    pieced.insert(pieced.end(), values.begin(), values.end());
    EXPECT_TRUE(same_bits(block.carry_out[0], block.runoff[block_excess.size() - 1]));
    carry = block.carry_out.values();
    first = last;
  }
  ASSERT_EQ(pieced.size(), c.nx);
  for (std::size_t j = 0; j < c.nx; ++j) EXPECT_TRUE(same_bits(pieced[j], whole.runoff[j])) << j;
  for (std::size_t i = 0; i < c.nu; ++i) EXPECT_TRUE(same_bits(carry[i], whole.carry_out[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvolutionBlocks,
                         ::testing::Values(SplitCase{3, 10, {4}, {}}, SplitCase{12, 300, {100, 101, 250}, {}},
                                           SplitCase{200, 5000, {1000, 1017, 3000}, {}},
                                           SplitCase{200, 5000, {150, 2000}, {1500, 1999}},
                                           SplitCase{50, 400, {2, 3, 60, 61, 62, 62, 399}, {70}},
                                           SplitCase{64, 40, {20}, {}}));

TEST(ConvolutionBlocks, CarryOverMayBeUpdatedInPlace) {
  for (const std::size_t nx : {1u, 3u, 20u, 500u}) {
    const std::vector<double> uh = curved_unit_hydrograph(30);
    const std::vector<double> excess = curved_excess(nx, 1.3);
    std::vector<double> carry_in = curved_excess(30, 2.0);
    Call separate = run(uh, carry_in, excess);
    Guarded<double> runoff(nx);
    CONVOLUTEUNITGRAPH(uh, carry_in, carry_in, excess, std::span(runoff.data(), nx));
    for (std::size_t i = 0; i < uh.size(); ++i)
      EXPECT_TRUE(same_bits(carry_in[i], separate.carry_out[i])) << i;
    EXPECT_EQ(runoff.values(), separate.runoff.values());
  }
}

// ---- The fast path against the description -----------------------------------------------------------

struct FastCase {
  const char* name;
  std::size_t nu;
  std::size_t nx;
  std::vector<std::size_t> undefined_excess;
  std::vector<std::size_t> undefined_carry;
  double excess_scale;                                  // multiplies the curved excess
  std::vector<std::pair<std::size_t, double>> special;  // excess positions given special values
};

class ConvolutionFast : public ::testing::TestWithParam<FastCase> {};

TEST_P(ConvolutionFast, MatchesTheDescribedLoopBitForBit) {
  const FastCase& c = GetParam();
  const std::vector<double> uh = curved_unit_hydrograph(c.nu);
  std::vector<double> excess = curved_excess(c.nx, 0.9);
  for (double& e : excess) e *= c.excess_scale;
  for (const std::size_t k : c.undefined_excess) excess[k] = U;
  for (const auto& [k, value] : c.special) excess[k] = value;
  std::vector<double> carry_in = curved_excess(c.nu, 3.0);
  for (const std::size_t i : c.undefined_carry) carry_in[i] = U;

  std::vector<double> expected_runoff;
  std::vector<double> expected_carry;
  reference_convolution(uh, carry_in, expected_carry, excess, expected_runoff);
  for (const bool plain : {false, true}) {
    Call call = run(uh, carry_in, excess, plain);
    for (std::size_t j = 0; j < c.nx; ++j) {
      ASSERT_TRUE(same_bits(call.runoff[j], expected_runoff[j]))
          << (plain ? "plain" : "fast") << " runoff " << j << ": " << call.runoff[j] << " vs "
          << expected_runoff[j];
    }
    for (std::size_t i = 0; i < c.nu; ++i) {
      ASSERT_TRUE(same_bits(call.carry_out[i], expected_carry[i]))
          << (plain ? "plain" : "fast") << " carry " << i;
    }
    EXPECT_TRUE(call.runoff.guards_intact());
    EXPECT_TRUE(call.carry_out.guards_intact());
  }
}

const double kHalfUndefined = UNDEFINED / 2.0;  // two of these add up to exactly the undefined value
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvolutionFast,
    ::testing::Values(
        FastCase{"short_unit_graph", 1, 100, {}, {}, 1.0, {}},
        FastCase{"two_ordinates", 2, 333, {}, {}, 1.0, {}},
        FastCase{"block_minus_one", 15, 64, {}, {}, 1.0, {}}, FastCase{"block", 16, 64, {}, {}, 1.0, {}},
        FastCase{"block_plus_one", 17, 65, {}, {}, 1.0, {}},
        FastCase{"exactly_one_block_inside", 10, 27, {}, {}, 1.0, {}},
        FastCase{"unit_graph_longer_than_excess", 120, 50, {}, {3}, 1.0, {}},
        FastCase{"long", 200, 20000, {}, {}, 1.0, {}},
        FastCase{"undefined_excess_scattered", 200, 5000, {1, 2, 700, 701, 3333, 4999}, {0, 5, 199}, 1.0, {}},
        FastCase{"negative_and_mixed_sign_excess", 37, 2000, {}, {}, -3.0, {}},
        FastCase{"non_finite_excess", 25, 600, {}, {}, 1.0, {{100, kInf}, {300, kNaN}, {301, -kInf}}},
        FastCase{
            "sum_lands_on_undefined", 20, 400, {}, {}, 0.0, {{200, kHalfUndefined}, {201, kHalfUndefined}}},
        FastCase{"huge_values", 30, 500, {}, {}, 1.0e300, {}}),
    [](const ::testing::TestParamInfo<FastCase>& info) { return std::string(info.param.name); });

TEST(ConvolutionFast, ARunningSumThatReachesTheUndefinedValueStaysUndefined) {
  // uh = (1, 1, 1): runoff(j) = excess(j - 1) + excess(j) + excess(j + 1) in that order, for 2 < j < nx.
  // Two halves of the undefined value make it exactly; the 1.0E37 that follows must not revive the sum.
  std::vector<double> excess(80, 0.25);
  excess[40] = kHalfUndefined;
  excess[41] = kHalfUndefined;
  excess[42] = 1.0e37;
  Call call = run({1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}, excess);
  EXPECT_EQ(call.runoff[39], (0.25 + 0.25) + kHalfUndefined);  // excess[38..40] (0-based)
  EXPECT_EQ(call.runoff[40], UNDEFINED);                       // 0.25 + half + half
  EXPECT_EQ(call.runoff[41], UNDEFINED);                       // half + half, then 1.0E37
  EXPECT_EQ(call.runoff[42], (kHalfUndefined + 1.0e37) + 0.25);
  EXPECT_TRUE(call.runoff.guards_intact());
}

}  // namespace
}  // namespace quorvale::test
