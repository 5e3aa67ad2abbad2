// A Markov chain Monte Carlo sampler for a few continuous parameters in a box: several chains of the
// adaptive Metropolis algorithm of Haario, Saksman and Tamminen (2001, Bernoulli 7(2) 223-242), with the
// Gelman-Rubin potential scale reduction factor per parameter to judge whether the chains agree.
//
// Each chain proposes y = x + L z, z standard normal, where L L' is the proposal covariance: first a
// diagonal one from the scales given, then, from iteration adapt_start on, (2.38^2 / d) (C + e D), C the
// covariance of the chain's own past states, D the diagonal of the squared scales and e = 1e-6
// (Haario et al. 2001, section 2). The history that C is taken over restarts at half the burn-in, so that
// the transient from the starting point does not stretch it; the proposal is frozen at the end of the
// burn-in, so the chain kept afterwards is a plain random-walk Metropolis chain with its target as the
// stationary distribution. A proposal outside the box, or where the log density is not finite, is
// rejected (the box is part of a uniform prior).
//
// Determinism: chain c draws from its own random stream (xoshiro256** seeded by splitmix64 from the seed
// and c) and never reads another chain, so the samples are the same for a seed whatever the number of
// threads the chains are spread over.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quorvale::calibrate {

// The log density of the target (up to a constant) at a point, for chain `chain`: called from the thread
// that runs that chain, so it may use state kept per chain. -infinity (or NaN) means impossible.
using LogDensity = std::function<double(std::span<const double> point, int chain)>;

struct SamplerOptions {
  int chains = 4;
  int iterations = 5000;  // per chain, burn-in included
  int burn_in = -1;       // iterations per chain discarded; < 0: half of iterations
  int thin = 5;           // every thin-th state after the burn-in is kept
  int adapt_start = 200;  // iterations with the initial proposal before it adapts
  std::uint64_t seed = 1;
  int threads = 0;  // 0: one per chain, up to the hardware's count
  // Called on the calling thread about every 50 ms with the log-density evaluations done and the total;
  // return false to cancel.
  std::function<bool(std::int64_t done, std::int64_t total)> progress;
};

struct SamplerResult {
  int dimensions = 0;
  int chains = 0;
  int kept_per_chain = 0;
  int burn_in = 0;
  int thin = 0;
  // samples[(c * kept_per_chain + k) * dimensions + j]: parameter j of the k-th kept state of chain c.
  std::vector<double> samples;
  std::vector<double> rhat;        // per parameter, split-chain Gelman-Rubin (see split_rhat)
  std::vector<double> acceptance;  // per chain, the share of proposals accepted after the burn-in
  double acceptance_rate = 0.0;    // over all chains after the burn-in
  std::int64_t evaluations = 0;    // of the log density, all chains
  bool cancelled = false;
};

// Runs the chains from starts[c * dimensions ..] (each inside the box, with a finite log density),
// proposing with the initial standard deviations `scales` (> 0) until the proposal adapts.
SamplerResult adaptive_metropolis(const LogDensity& log_density, std::span<const double> lower,
                                  std::span<const double> upper, std::span<const double> starts,
                                  std::span<const double> scales, const SamplerOptions& options);

// The potential scale reduction factor of Gelman and Rubin (1992, Statistical Science 7(4) 457-472) in
// its split-chain form (Gelman et al., Bayesian Data Analysis, 3rd ed., 2013, section 11.4): every chain
// of n draws is cut into halves, and with W the mean of the 2m half-chain variances and B/n the variance
// of their means, R-hat = sqrt(((n/2 - 1)/(n/2) W + B/n) / W). draws[c * n + i] is draw i of chain c.
// Near 1 when the chains agree; above 1.1 they have not converged. 1 when every draw is equal.
double split_rhat(std::span<const double> draws, int chains, int n);

// The q-quantile (0 <= q <= 1) of sorted values by linear interpolation between order statistics
// (h = (n - 1) q, the definition numpy and R take by default).
double quantile_sorted(std::span<const double> sorted, double q);

}  // namespace quorvale::calibrate
