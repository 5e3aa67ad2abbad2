// The Bayesian fit of K and x: the error model's likelihood against hand computation, the coverage of
// its 90 % intervals on data made with a known error model, the band, determinism for a seed whatever
// the threads, and its refusals.
#include "calibrate/bayes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace quorvale::calibrate {
namespace {

constexpr double kHalfLogTwoPi = 0.91893853320467274;

TEST(ErrorLikelihood, HandComputedWithAndWithoutAGap) {
  // sigma = 1 + 0.1 s = 2, 3, 4; eta = (o - s) / sigma = 0.5, -2/3, 0.75; phi = 0.5, 1 - phi^2 = 0.75.
  const std::vector<double> s = {10, 20, 30};
  const std::vector<double> o = {11, 18, 33};
  const double e1 = 0.5, e2 = -2.0 / 3.0, e3 = 0.75;
  const double z2 = e2 - 0.5 * e1, z3 = e3 - 0.5 * e2;
  const double expected = (-std::log(2.0) - kHalfLogTwoPi - 0.5 * e1 * e1) +
                          (-std::log(3.0) - 0.5 * std::log(0.75) - kHalfLogTwoPi - 0.5 * z2 * z2 / 0.75) +
                          (-std::log(4.0) - 0.5 * std::log(0.75) - kHalfLogTwoPi - 0.5 * z3 * z3 / 0.75);
  EXPECT_NEAR(error_log_likelihood(s, o, 1.0, 0.1, 0.5), expected, 1e-12);
  // Without the middle observation the third ordinate starts the autoregression afresh.
  const std::vector<double> gap = {11, gof::kUndefined, 33};
  EXPECT_NEAR(
      error_log_likelihood(s, gap, 1.0, 0.1, 0.5),
      (-std::log(2.0) - kHalfLogTwoPi - 0.5 * e1 * e1) + (-std::log(4.0) - kHalfLogTwoPi - 0.5 * e3 * e3),
      1e-12);
  EXPECT_EQ(error_log_likelihood(s, o, 0.0, 0.1, 0.5), -INFINITY);
  EXPECT_EQ(error_log_likelihood(s, o, 1.0, 0.1, 1.0), -INFINITY);
}

std::vector<double> wave(int n, double dt_hours) {
  std::vector<double> q(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double r = i * dt_hours / 15.0;
    q[static_cast<std::size_t>(i)] = 100.0 + 150.0 * std::pow(r * std::exp(1.0 - r), 4.0);
  }
  return q;
}

// The Muskingum recurrence written out, each of N sub-reaches with K / N, starting at the first inflow.
std::vector<double> route_by_hand(const std::vector<double>& inflow, double dt, double k, double x,
                                  int reaches) {
  const double ks = k / reaches, d = 2.0 * ks * (1.0 - x) + dt;
  const double c0 = (dt - 2.0 * ks * x) / d, c1 = (dt + 2.0 * ks * x) / d,
               c2 = (2.0 * ks * (1.0 - x) - dt) / d;
  std::vector<double> q = inflow;
  for (int j = 0; j < reaches; ++j) {
    std::vector<double> out(q.size());
    out[0] = inflow[0];
    for (std::size_t i = 1; i < q.size(); ++i) out[i] = c0 * q[i] + c1 * q[i - 1] + c2 * out[i - 1];
    q = out;
  }
  return q;
}

// Observed = routed + errors drawn from the error model itself (sigma0 + sigma1 s, AR(1) phi).
std::vector<double> observe(const std::vector<double>& routed, double sigma0, double sigma1, double phi,
                            unsigned seed) {
  std::mt19937_64 engine(seed);
  std::normal_distribution<double> normal;
  std::vector<double> o(routed.size());
  double eta = normal(engine);
  for (std::size_t t = 0; t < routed.size(); ++t) {
    if (t > 0) eta = phi * eta + std::sqrt(1.0 - phi * phi) * normal(engine);
    o[t] = routed[t] + (sigma0 + sigma1 * routed[t]) * eta;
  }
  return o;
}

struct Truth {
  double k = 6.0, x = 0.1, sigma0 = 0.5, sigma1 = 0.01, phi = 0.5;  // 2 (K/2) x = 0.6 h <= dt: stable
  int reaches = 2;
  double dt = 1.0;  // hours
};

BayesOptions options_for(const Truth& t) {
  BayesOptions o;
  o.fit.interval_minutes = static_cast<std::int32_t>(t.dt * 60);
  o.fit.reaches = t.reaches;
  o.chains = 4;
  o.iterations = 10000;
  o.thin = 5;
  o.band_samples = 200;
  return o;
}

TEST(BayesFit, NinetyPercentIntervalsCoverTheTruthOverReplicates) {
  // 20 replicates of one flood with errors drawn from the model with known parameters. If the 90 %
  // intervals are right, the number covering the truth is binomial(20, 0.9): P(X >= 15) = 0.989, so
  // 15..20 is accepted (a calibrated sampler fails with odds of about 1 in 90 per parameter; with the
  // fixed seeds the outcome itself is fixed). bench/ runs the 100-replicate version (85-95 %).
  const Truth truth;
  const auto inflow = wave(240, truth.dt);
  const auto routed = route_by_hand(inflow, truth.dt, truth.k, truth.x, truth.reaches);
  int cover_k = 0, cover_x = 0, converged = 0;
  for (unsigned rep = 0; rep < 20; ++rep) {
    const auto observed = observe(routed, truth.sigma0, truth.sigma1, truth.phi, 1000 + rep);
    BayesOptions o = options_for(truth);
    o.seed = rep + 1;
    const MuskingumPosterior p = fit_muskingum_bayes(inflow, observed, o);
    ASSERT_EQ(p.status, FitStatus::ok) << p.message;
    cover_k += p.parameters[0].p05 <= truth.k && truth.k <= p.parameters[0].p95;
    cover_x += p.parameters[1].p05 <= truth.x && truth.x <= p.parameters[1].p95;
    converged += p.converged;
  }
  EXPECT_GE(cover_k, 15);
  EXPECT_GE(cover_x, 15);
  EXPECT_GE(converged, 18);
  std::printf("coverage of the 90 %% intervals over 20 replicates: K %d, x %d; converged %d\n", cover_k,
              cover_x, converged);
}

TEST(BayesFit, SummaryBandAndErrorParametersOfOneFit) {
  const Truth truth;
  const auto inflow = wave(240, truth.dt);
  const auto routed = route_by_hand(inflow, truth.dt, truth.k, truth.x, truth.reaches);
  const auto observed = observe(routed, truth.sigma0, truth.sigma1, truth.phi, 99);
  BayesOptions o = options_for(truth);
  const MuskingumPosterior p = fit_muskingum_bayes(inflow, observed, o);
  ASSERT_EQ(p.status, FitStatus::ok) << p.message;
  for (std::size_t j = 0; j < kPosteriorParameters; ++j) {
    const auto& s = p.parameters[j];
    std::printf("%s mean %.5g sd %.3g median %.5g 5%% %.5g 95%% %.5g rhat %.4f\n",
                std::string(kPosteriorNames[j]).c_str(), s.mean, s.sd, s.median, s.p05, s.p95, s.rhat);
  }
  std::printf("acceptance %.3f corr %.3f LS K %.5g x %.5g\n", p.acceptance_rate, p.correlation_k_x,
              p.least_squares.k_hours, p.least_squares.x);
  EXPECT_EQ(p.burn_in, 5000);
  EXPECT_EQ(p.kept_per_chain, 1000);  // (10000 - 5000) / 5
  EXPECT_EQ(p.samples.size(), 4u * 1000u * kPosteriorParameters);
  for (const auto& s : p.parameters) {
    EXPECT_LE(s.p05, s.median);
    EXPECT_LE(s.median, s.p95);
    EXPECT_LT(s.rhat, kRhatLimit);
  }
  EXPECT_TRUE(p.converged);
  EXPECT_TRUE(convergence_warning(p).empty());
  // The error parameters are estimated too: wide, but about the truth.
  EXPECT_LT(p.parameters[4].p05, truth.phi);
  EXPECT_GT(p.parameters[4].p95, truth.phi);
  EXPECT_GT(p.acceptance_rate, 0.1);
  EXPECT_LT(p.acceptance_rate, 0.6);
  EXPECT_GE(p.correlation_k_x, -1.0);
  EXPECT_LE(p.correlation_k_x, 1.0);
  // Mean and correlation of K and x from the draws, computed here.
  double mk = 0, mx = 0;
  const std::size_t n = p.samples.size() / kPosteriorParameters;
  for (std::size_t i = 0; i < n; ++i) {
    mk += p.samples[i * kPosteriorParameters] / n;
    mx += p.samples[i * kPosteriorParameters + 1] / n;
  }
  EXPECT_NEAR(p.parameters[0].mean, mk, 1e-9 * mk);
  EXPECT_NEAR(p.parameters[1].mean, mx, 1e-9);
  // The band: ordered at every ordinate, about the routed truth at the peak, the start fixed by the
  // initial outflow (every draw starts at the first inflow).
  ASSERT_EQ(p.band50.size(), inflow.size());
  for (std::size_t t = 0; t < inflow.size(); ++t) {
    ASSERT_LE(p.band05[t], p.band50[t]);
    ASSERT_LE(p.band50[t], p.band95[t]);
  }
  EXPECT_DOUBLE_EQ(p.band05[0], inflow[0]);
  EXPECT_DOUBLE_EQ(p.band95[0], inflow[0]);
  std::size_t peak = 0;
  for (std::size_t t = 0; t < routed.size(); ++t) peak = routed[t] > routed[peak] ? t : peak;
  EXPECT_NEAR(p.band50[peak], routed[peak], 0.02 * routed[peak]);
  EXPECT_LT(p.band95[peak] - p.band05[peak], 0.05 * routed[peak]);
  // Least squares, at most one routing per proposal and start per chain, and the band's routings.
  EXPECT_GT(p.routings, p.least_squares.routings + 200);
  EXPECT_LE(p.routings, p.least_squares.routings + 4 * 10001 + 200);
}

TEST(BayesFit, SameResultForASeedWhateverTheThreads) {
  const Truth truth;
  const auto inflow = wave(120, truth.dt);
  const auto observed =
      observe(route_by_hand(inflow, truth.dt, truth.k, truth.x, truth.reaches), 1.0, 0.02, 0.5, 5);
  BayesOptions o = options_for(truth);
  o.iterations = 600;
  o.threads = 1;
  const MuskingumPosterior one = fit_muskingum_bayes(inflow, observed, o);
  o.threads = 4;
  const MuskingumPosterior four = fit_muskingum_bayes(inflow, observed, o);
  ASSERT_EQ(one.status, FitStatus::ok) << one.message;
  EXPECT_EQ(one.samples, four.samples);
  EXPECT_EQ(one.band50, four.band50);
}

TEST(BayesFit, RefusesWhatItCannotJudge) {
  const auto inflow = wave(60, 1.0);
  const auto observed = route_by_hand(inflow, 1.0, 6.0, 0.1, 2);
  struct Case {
    int chains, iterations, burn_in, thin;
    const char* says;
  };
  for (const Case& c :
       {Case{1, 1000, -1, 1, "at least 2 chains"}, Case{4, 50, -1, 1, "at least 100 iterations"},
        Case{4, 1000, 1000, 1, "at least 100 iterations"}, Case{4, 1000, -1, 0, "thinning"}}) {
    BayesOptions o;
    o.fit.interval_minutes = 60;
    o.fit.reaches = 2;
    o.chains = c.chains;
    o.iterations = c.iterations;
    o.burn_in = c.burn_in;
    o.thin = c.thin;
    const MuskingumPosterior p = fit_muskingum_bayes(inflow, observed, o);
    EXPECT_EQ(p.status, FitStatus::invalid_input);
    EXPECT_NE(p.message.find(c.says), std::string::npos) << p.message;
  }
}

}  // namespace
}  // namespace quorvale::calibrate
