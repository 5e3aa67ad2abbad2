// Bayesian fit of the Muskingum K and x of a reach, with the parameters of an error model estimated
// jointly, by the adaptive Metropolis sampler of sampler.hpp.
//
// Error model. With s_t the inflow routed with K and x and o_t the observed flow, the error
// e_t = o_t - s_t has the standard deviation
//     sigma_t = sigma0 + sigma1 s_t              (sigma0 > 0, sigma1 >= 0; s_t below 0 taken as 0)
// which grows linearly with the flow, and the standardised errors eta_t = e_t / sigma_t follow a
// stationary first-order autoregression of unit variance:
//     eta_t = phi eta_(t-1) + sqrt(1 - phi^2) z_t,   z_t standard normal.
// This is the Gaussian case of the likelihood family of Schoups and Vrugt (2010, Water Resources Research
// 46, W10531: linear heteroscedasticity, AR(1) correlation), without its skew and kurtosis. Evin et al.
// (2013, Water Resources Research 49, 4518-4524) show that heteroscedasticity and autocorrelation
// inferred jointly with the model parameters can interact badly; read the posterior of sigma1 and phi
// before trusting the band. An ordinate without an observed value breaks the autoregression: the next
// observed ordinate starts it afresh (eta ~ N(0, 1)).
//
// Prior: uniform in (log K, x, sigma0, sigma1, phi) over the box
//     K within the bounds of the least-squares fit's region (and stable for x unless allowed),
//     0 <= x <= 0.5, 1e-6 m <= sigma0 <= 10 (sd(o) + m), 0 <= sigma1 <= 1, -0.99 <= phi <= 0.99,
// m the mean absolute observed flow: log-uniform in K, uniform in the rest. (A log-uniform sigma0 would
// put much of its mass where sigma1 s alone makes the spread, and the chains wander there.)
//
// The chains start around the least-squares fit (fit_muskingum), spread by their own random streams.
// The band is the 5, 50 and 95 % quantile at every ordinate of the inflow routed with posterior draws
// of K and x: the uncertainty of the routed flow from the parameters, without the errors themselves.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calibrate/calibrate.hpp"
#include "calibrate/sampler.hpp"

namespace quorvale::calibrate {

struct BayesOptions {
  // interval_minutes, reaches (max_reaches is not used), allow_unstable, the bounds of K and the initial
  // outflow as for the least-squares fit, which also gives the chains their start.
  MuskingumFitOptions fit;
  int chains = 4;
  int iterations = 5000;  // per chain
  int burn_in = -1;       // per chain; < 0: half the iterations
  int thin = 5;
  std::uint64_t seed = 1;
  int threads = 0;         // 0: as many as the hardware has, at most one per chain
  int band_samples = 400;  // posterior draws routed for the band (at most the draws kept)
  // Called on the calling thread with the routings done and the most the sampling takes; false cancels.
  std::function<bool(std::int64_t done, std::int64_t total)> progress;
};

// The sampled parameters, in this order.
inline constexpr std::size_t kPosteriorParameters = 5;
inline constexpr std::array<std::string_view, kPosteriorParameters> kPosteriorNames = {
    "k_hours", "x", "sigma0", "sigma1", "phi"};

struct ParameterSummary {
  double mean = 0.0, sd = 0.0, median = 0.0, p05 = 0.0, p95 = 0.0;
  double rhat = 0.0;  // split-chain Gelman-Rubin
};

// R-hat above this: the chains have not converged.
inline constexpr double kRhatLimit = 1.1;

struct MuskingumPosterior {
  FitStatus status = FitStatus::invalid_input;
  std::string message;

  MuskingumFit least_squares;  // the start of the chains
  int chains = 0, iterations = 0, burn_in = 0, thin = 0, kept_per_chain = 0;
  std::uint64_t seed = 0;
  // samples[i * kPosteriorParameters + j]: parameter j (kPosteriorNames) of draw i, draws chain by chain.
  std::vector<double> samples;
  std::array<ParameterSummary, kPosteriorParameters> parameters{};
  double correlation_k_x = 0.0;  // Pearson's r of K and x over the draws
  double acceptance_rate = 0.0;  // after the burn-in, all chains
  bool converged = false;        // every R-hat at most kRhatLimit
  std::int64_t routings = 0;     // of the series, least squares, sampling and band together
  // The 5, 50 and 95 % quantiles of the routed flow at every ordinate.
  std::vector<double> band05, band50, band95;
};

MuskingumPosterior fit_muskingum_bayes(std::span<const double> inflow, std::span<const double> observed,
                                       const BayesOptions& options);

// The log likelihood of the error model above for the routed series s against observed o, with
// sigma0, sigma1 and phi; -infinity for parameters outside their ranges. Paired ordinates only.
double error_log_likelihood(std::span<const double> routed, std::span<const double> observed, double sigma0,
                            double sigma1, double phi);

// "The chains have not converged ..." when they have not, naming the worst parameter; else "".
std::string convergence_warning(const MuskingumPosterior& posterior);

}  // namespace quorvale::calibrate
