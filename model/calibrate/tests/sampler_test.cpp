// The sampler on targets whose answers are known: a correlated two-dimensional Gaussian (mean and
// covariance within their sampling error), Gelman-Rubin and quantiles against hand computation, and
// the same draws for a seed whatever the number of threads.
#include "calibrate/sampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quorvale::calibrate {
namespace {

TEST(SplitRhat, HandComputedTwoChains) {
  // Halves [1,2] [3,4] [2,3] [4,5]: W = 0.5, the means 1.5 3.5 2.5 4.5 about 3 have variance 5/3,
  // R-hat = sqrt(((2 - 1) / 2 * 0.5 + 5/3) / 0.5) = sqrt(23/6).
  const std::vector<double> draws = {1, 2, 3, 4, 2, 3, 4, 5};
  EXPECT_NEAR(split_rhat(draws, 2, 4), std::sqrt(23.0 / 6.0), 1e-12);
  // Chains that agree exactly within and between halves.
  const std::vector<double> same = {1, 2, 1, 2, 1, 2, 1, 2};
  EXPECT_NEAR(split_rhat(same, 2, 4), std::sqrt(0.5), 1e-12);  // (1/2 W + 0) / W
  EXPECT_EQ(split_rhat(std::vector<double>(8, 3.0), 2, 4), 1.0);
}

TEST(Quantile, LinearBetweenOrderStatistics) {
  const std::vector<double> v = {1, 2, 3, 4, 10};
  EXPECT_DOUBLE_EQ(quantile_sorted(v, 0.05), 1.2);  // h = 0.2
  EXPECT_DOUBLE_EQ(quantile_sorted(v, 0.5), 3.0);
  EXPECT_DOUBLE_EQ(quantile_sorted(v, 0.95), 8.8);  // h = 3.8: 4 + 0.8 * 6
  EXPECT_DOUBLE_EQ(quantile_sorted(v, 1.0), 10.0);
}

// N(mu, S) with sd 1 and 0.5 and correlation 0.8.
constexpr double kMu[2] = {1.0, -2.0};
constexpr double kSd[2] = {1.0, 0.5};
constexpr double kRho = 0.8;

double gaussian(std::span<const double> p, int) {
  const double a = (p[0] - kMu[0]) / kSd[0];
  const double b = (p[1] - kMu[1]) / kSd[1];
  return -0.5 * (a * a - 2.0 * kRho * a * b + b * b) / (1.0 - kRho * kRho);
}

TEST(AdaptiveMetropolis, KeepsAKnownGaussiansMeanAndCovarianceWithinSamplingError) {
  SamplerOptions o;
  o.chains = 4;
  o.iterations = 25000;
  o.burn_in = 5000;
  o.thin = 1;
  o.seed = 7;
  const std::vector<double> lower = {-30, -30}, upper = {30, 30};
  const std::vector<double> starts = {-2, -4, 4, 0, 3, -3.5, -1, -0.5};  // spread over several sd
  const std::vector<double> scales = {0.1, 0.1};  // poor on purpose: the proposal must adapt
  const SamplerResult r = adaptive_metropolis(gaussian, lower, upper, starts, scales, o);
  ASSERT_FALSE(r.cancelled);
  ASSERT_EQ(r.kept_per_chain, 20000);
  const std::size_t n = r.samples.size() / 2;
  double mean[2] = {0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    mean[0] += r.samples[2 * i] / n;
    mean[1] += r.samples[2 * i + 1] / n;
  }
  double cov[3] = {0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const double a = r.samples[2 * i] - mean[0], b = r.samples[2 * i + 1] - mean[1];
    cov[0] += a * a / (n - 1);
    cov[1] += a * b / (n - 1);
    cov[2] += b * b / (n - 1);
  }
  // The standard error of each mean from batch means: 40 batches of 2000 draws each (10 per chain),
  // long against the chain's correlation time, so the batch means are close to independent.
  for (int j = 0; j < 2; ++j) {
    const int batches = 40;
    const std::size_t size = n / batches;
    double bm_mean = 0, bm_ss = 0;
    std::vector<double> means;
    for (int b = 0; b < batches; ++b) {
      double m = 0;
      for (std::size_t i = b * size; i < (b + 1) * size; ++i) m += r.samples[2 * i + j] / size;
      means.push_back(m);
      bm_mean += m / batches;
    }
    for (double m : means) bm_ss += (m - bm_mean) * (m - bm_mean);
    const double se = std::sqrt(bm_ss / (batches - 1) / batches);
    EXPECT_LT(se, 0.05 * kSd[j]) << "too few effective draws";
    // Four standard errors: a fixed seed's draw fails this with odds of about 1 in 16,000.
    EXPECT_NEAR(mean[j], kMu[j], 4.0 * se) << "parameter " << j;
  }
  // The variance of a variance estimate from N_eff draws is about 2 s^4 / N_eff; with N_eff above a
  // few thousand (se above) a 10 % band is over four of its standard errors.
  EXPECT_NEAR(cov[0], kSd[0] * kSd[0], 0.10 * kSd[0] * kSd[0]);
  EXPECT_NEAR(cov[2], kSd[1] * kSd[1], 0.10 * kSd[1] * kSd[1]);
  EXPECT_NEAR(cov[1] / std::sqrt(cov[0] * cov[2]), kRho, 0.03);
  for (double rhat : r.rhat) EXPECT_LT(rhat, 1.01);
  // An adapted random-walk proposal in two dimensions accepts about a third of its moves (Gelman,
  // Roberts and Gilks 1996: 0.35 at the optimal scale for d = 2).
  EXPECT_GT(r.acceptance_rate, 0.2);
  EXPECT_LT(r.acceptance_rate, 0.5);
  EXPECT_EQ(r.evaluations, 4 * (25000 + 1));  // every proposal lies inside this wide box
}

TEST(AdaptiveMetropolis, SameDrawsForASeedWhateverTheThreads) {
  SamplerOptions o;
  o.chains = 5;
  o.iterations = 2000;
  o.seed = 11;
  const std::vector<double> lower = {-30, -30}, upper = {30, 30};
  const std::vector<double> starts = {0, 0, 1, 1, -1, -1, 2, -2, -2, 2};
  const std::vector<double> scales = {0.5, 0.5};
  o.threads = 1;
  const SamplerResult one = adaptive_metropolis(gaussian, lower, upper, starts, scales, o);
  o.threads = 5;
  const SamplerResult five = adaptive_metropolis(gaussian, lower, upper, starts, scales, o);
  o.threads = 3;
  const SamplerResult three = adaptive_metropolis(gaussian, lower, upper, starts, scales, o);
  EXPECT_EQ(one.samples, five.samples);
  EXPECT_EQ(one.samples, three.samples);
  o.seed = 12;
  EXPECT_NE(adaptive_metropolis(gaussian, lower, upper, starts, scales, o).samples, one.samples);
}

TEST(AdaptiveMetropolis, StaysInsideTheBoxAndStopsWhenCancelled) {
  SamplerOptions o;
  o.chains = 2;
  o.iterations = 3000;
  // A box cutting the Gaussian at its mean in the first parameter.
  const std::vector<double> lower = {1.0, -30}, upper = {30, 30};
  const std::vector<double> starts = {2, -2, 3, -2};
  const std::vector<double> scales = {0.5, 0.5};
  const SamplerResult r = adaptive_metropolis(gaussian, lower, upper, starts, scales, o);
  for (std::size_t i = 0; i < r.samples.size(); i += 2) ASSERT_GE(r.samples[i], 1.0);
  o.iterations = 100000000;
  int calls = 0;
  o.progress = [&calls](std::int64_t, std::int64_t) { return ++calls < 2; };
  const SamplerResult stopped = adaptive_metropolis(gaussian, lower, upper, starts, scales, o);
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_LT(stopped.evaluations, 2 * 100000000LL);
}

}  // namespace
}  // namespace quorvale::calibrate
