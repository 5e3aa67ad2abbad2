/*
 * Samples K, x and three error-model parameters by Markov chain Monte Carlo and turns the draws
 * into summaries and a band of routed flow. A least-squares fit comes first: it validates the
 * series, and its residuals set the prior box, the chains' starts and the step widths. The sampler
 * then calls a log posterior that routes the inflow in the chain's own router and scores the
 * result with the error likelihood. The kept draws are converted back to K, summarised per
 * parameter, and an even selection of them is routed again for the band.
 */
#include "calibrate/bayes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "calibrate/router.hpp"

namespace quorvale::calibrate {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kLogTwoPi = 1.8378770664093453;

// Everything but status and message keeps its default, so a cancelled run returns no least-squares
// fit and gives its routing count only in the text.
MuskingumPosterior failed(FitStatus status, std::string message) {
  MuskingumPosterior p;
  p.status = status;
  p.message = std::move(message);
  return p;
}

// The box of the prior, in the sampled coordinates (log K, x, log sigma0, sigma1, phi).
struct Box {
  // Both ends are inclusive. The third coordinate holds sigma0 itself, on its natural scale; only
  // K is sampled as a logarithm.
  std::array<double, kPosteriorParameters> lo{}, hi{};
};

}  // namespace

double error_log_likelihood(std::span<const double> routed, std::span<const double> observed, double sigma0,
                            double sigma1, double phi) {
  // The comparisons are negated so that a NaN parameter is rejected too. Keeping phi strictly
  // inside (-1, 1) makes the innovation variance positive and its logarithm finite.
  if (!(sigma0 > 0.0) || !(sigma1 >= 0.0) || !(phi > -1.0 && phi < 1.0)) return -kInfinity;
  // What is left of a unit variance after the part carried over from the previous ordinate: phi =
  // 0.6 leaves 0.64, a standard deviation of 0.8.
  const double innovation_variance = 1.0 - phi * phi;
  const double log_innovation_sd = 0.5 * std::log(innovation_variance);
  double sum = 0.0;
  bool previous = false;  // whether ordinate t - 1 was paired
  double eta_previous = 0.0;
  const std::size_t n = std::min(routed.size(), observed.size());
  for (std::size_t t = 0; t < n; ++t) {
    const double s = routed[t];
    const double o = observed[t];
    if (!gof::has_value(s) || !gof::has_value(o)) {
      previous = false;
      continue;
    }
    // Holding negative routed flow at 0 keeps sigma at least sigma0, so the division and the
    // logarithm stay defined. With sigma0 = 2 and sigma1 = 0.1, s = 50 gives 7 and s = -5 gives 2.
    const double sigma = sigma0 + sigma1 * std::max(s, 0.0);
    const double eta = (o - s) / sigma;
    if (previous) {
      const double z = eta - phi * eta_previous;
      // The density is that of the observed flow, not of eta, hence the -log(sigma) term; without
      // it a larger sigma would cost nothing.
      sum += -std::log(sigma) - log_innovation_sd - 0.5 * (kLogTwoPi + z * z / innovation_variance);
    } else {
      sum += -std::log(sigma) - 0.5 * (kLogTwoPi + eta * eta);
    }
    previous = true;
    eta_previous = eta;
  }
  // An overflow or NaN becomes an impossible point. Series without a single paired ordinate give
  // 0.
  return std::isfinite(sum) ? sum : -kInfinity;
}

std::string convergence_warning(const MuskingumPosterior& p) {
  std::size_t worst = 0;
  for (std::size_t j = 1; j < kPosteriorParameters; ++j) {
    if (!(p.parameters[j].rhat <= p.parameters[worst].rhat)) worst = j;
  }
  const double r = p.parameters[worst].rhat;
  // Exactly 1.1 still passes. A failed fit, whose R-hats are all 0, gives no warning.
  if (r <= kRhatLimit) return {};
  std::ostringstream out;
  out.precision(3);
  out << "The chains have not converged (R-hat of " << kPosteriorNames[worst] << " is " << r << ", above "
      << kRhatLimit << "): the posterior figures are not to be trusted; run more iterations.";
  return out.str();
}

MuskingumPosterior fit_muskingum_bayes(std::span<const double> inflow, std::span<const double> observed,
                                       const BayesOptions& options) {
  if (options.chains < 2) {
    return failed(FitStatus::invalid_input,
                  "The Bayesian fit needs at least 2 chains to judge convergence; it was given " +
                      std::to_string(options.chains) + ".");
  }
  // Must precede the next check, which divides by thin.
  if (options.thin < 1) {
    return failed(FitStatus::invalid_input,
                  "The thinning must be at least 1; it is " + std::to_string(options.thin) + ".");
  }
  // With the defaults, 5000 iterations give a burn-in of 2500, and 2500 / 5 leaves 500 draws per
  // chain.
  const int burn_in = options.burn_in < 0 ? options.iterations / 2 : options.burn_in;
  if (options.iterations < 100 || burn_in >= options.iterations ||
      (options.iterations - burn_in) / options.thin < 8) {
    return failed(FitStatus::invalid_input,
                  "The chains need at least 100 iterations, of which at least 8 kept after the burn-in (" +
                      std::to_string(options.iterations) + " iterations, " + std::to_string(burn_in) +
                      " burn-in, thinning " + std::to_string(options.thin) + ").");
  }
  if (options.fit.max_reaches > 0) {
    return failed(FitStatus::invalid_input,
                  "The Bayesian fit is for a given number of sub-reaches; give reaches, not max_reaches.");
  }

  MuskingumFitOptions ls_options = options.fit;
  // Squared error whatever objective the caller chose: it matches a Gaussian likelihood with
  // constant sigma and phi = 0, so its optimum is a fitting start.
  ls_options.objective = Objective::sse;
  // The caller's callback expects the sampler's counts, so the least-squares stage runs without
  // reporting and cannot be cancelled.
  ls_options.progress = {};
  MuskingumPosterior post;
  post.least_squares = fit_muskingum(inflow, observed, ls_options);
  // The code below leans on the checks made in this fit: equal lengths, at least 3 ordinates, a
  // finite inflow and at least 2 observed values, so inflow[0] exists and count is not 0.
  if (post.least_squares.status != FitStatus::ok) {
    MuskingumPosterior p = failed(post.least_squares.status, post.least_squares.message);
    p.least_squares = std::move(post.least_squares);
    return p;
  }
  const MuskingumFit& ls = post.least_squares;
  post.routings = ls.routings;
  const std::int32_t reaches = ls.reaches;
  const double dt = options.fit.interval_minutes / 60.0;
  const double reach_dt = reaches * dt;
  // The same rule as in the least-squares fit, so that its K and x reproduce its routed series
  // here.
  const double initial = options.fit.initial_outflow ? *options.fit.initial_outflow : inflow[0];

  // Scale of the flows and the residuals of the least-squares fit.
  double abs_sum = 0.0, sum = 0.0, sum2 = 0.0, res2 = 0.0, lag = 0.0, routed_sum = 0.0;
  std::size_t paired = 0, lag_pairs = 0;
  double prev_res = 0.0;
  bool prev = false;
  for (std::size_t t = 0; t < observed.size(); ++t) {
    if (!gof::has_value(observed[t])) {
      prev = false;
      continue;
    }
    const double o = observed[t];
    const double e = o - ls.routed[t];
    abs_sum += std::abs(o);
    sum += o;
    sum2 += o * o;
    res2 += e * e;
    routed_sum += std::max(ls.routed[t], 0.0);
    if (prev) {
      lag += e * prev_res;
      ++lag_pairs;
    }
    prev_res = e;
    prev = true;
    ++paired;
  }
  const double count = static_cast<double>(paired);
  const double m = abs_sum / count;
  // Rounding can make the difference slightly negative for a nearly constant record, which would
  // give the square root a NaN.
  const double sd_o = std::sqrt(std::max(0.0, sum2 / count - (sum / count) * (sum / count)));
  // A perfect fit has no residuals; the floor of a thousandth of the mean flow keeps starts and
  // step widths positive. With m = 50 it is 0.05.
  const double sigma_ls = std::max(std::sqrt(res2 / count), 1e-3 * (m > 0.0 ? m : 1.0));
  // Lag-one autocorrelation about zero, from neighbouring observed ordinates only.
  const double phi_ls = lag_pairs > 0 && res2 > 0.0 ? std::clamp(lag / res2, -0.9, 0.9) : 0.0;
  const double mean_routed = std::max(routed_sum / count, 1e-12);

  // The prior box in the sampled coordinates.
  Box box;
  // N dt / 2 is the smallest stable K, reached at x = 0; for larger x the stability test cuts
  // further. Three sub-reaches at 1 h give 1.5 h, or 0.15 h when instability is allowed.
  const double k_lo = options.fit.k_min_hours
                          ? *options.fit.k_min_hours
                          : (options.fit.allow_unstable ? reach_dt / 20.0 : reach_dt / 2.0);
  const double record_hours = static_cast<double>(inflow.size() - 1) * dt;
  const double k_hi = options.fit.k_max_hours ? *options.fit.k_max_hours : std::max(record_hours, reach_dt);
  const double scale = m > 0.0 ? m : 1.0;
  // The order must match kPosteriorNames and the indices used in log_posterior.
  box.lo = {std::log(k_lo), 0.0, 1e-6 * scale, 0.0, -0.99};
  box.hi = {std::log(k_hi), 0.5, 10.0 * (sd_o + scale), 1.0, 0.99};

  // The conditions hold per sub-reach, hence K / N. For K = 6 h, 3 sub-reaches and dt = 1 h, x =
  // 0.2 gives 3.2 >= 1 and 0.8 <= 1 and passes; x = 0.3 gives 1.2 > 1 and fails.
  auto stable = [&](double k, double x) {
    if (options.fit.allow_unstable) return true;
    const double ks = k / reaches;
    return 2.0 * ks * (1.0 - x) >= dt && 2.0 * ks * x <= dt;
  };

  // One router per chain; the log posterior (uniform prior: the likelihood inside the box).
  std::vector<detail::Router> routers;
  // A router holds the outflow of its latest routing, so chains running on separate threads must
  // not share one.
  routers.reserve(static_cast<std::size_t>(options.chains));
  for (int c = 0; c < options.chains; ++c)
    routers.emplace_back(inflow, options.fit.interval_minutes, reaches, initial);
  // The cheap stability test comes before the routing. The box is not tested here: the start loop
  // checks it, and the sampler receives its bounds. No Jacobian is needed, as the prior is uniform
  // in log K itself.
  const LogDensity log_posterior = [&](std::span<const double> p, int chain) {
    const double k = std::exp(p[0]);
    const double x = p[1];
    if (!stable(k, x)) return -kInfinity;
    bool unstable = false;
    detail::Router& router = routers[static_cast<std::size_t>(chain)];
    if (!router.route(k, x, unstable, nullptr)) return -kInfinity;
    if (unstable && !options.fit.allow_unstable) return -kInfinity;
    return error_log_likelihood(router.outflow(), observed, p[2], p[3], p[4]);
  };

  // Starts around the least-squares fit, spread by a stream of their own (chain index past the chains').
  std::vector<double> starts;
  // sigma_ls / mean_routed is the slope sigma1 that alone would give the residual spread at mean
  // flow: 5 / 100 = 0.05, hence a width of 0.0025.
  const std::array<double, kPosteriorParameters> scales = {0.01, 0.005, 0.05, 0.05 * sigma_ls / mean_routed,
                                                           0.02};
  {
    std::uint64_t state = options.seed ^ 0x5bd1e995ULL;
    auto uniform = [&state] {
      std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      // The upper 53 bits fill a double's significand, and the added half step keeps the result
      // above 0.
      return (static_cast<double>((z ^ (z >> 31)) >> 11) + 0.5) * 0x1.0p-53;
    };
    for (int c = 0; c < options.chains; ++c) {
      std::array<double, kPosteriorParameters> p{};
      for (int attempt = 0; attempt < 1000; ++attempt) {
        // Spreads K by about 5 % either way.
        p[0] = std::log(ls.k_hours) + 0.1 * (uniform() - 0.5);
        p[1] = std::clamp(ls.x + 0.04 * (uniform() - 0.5), 0.0, 0.5);
        // sigma0 starts at 0.3 to 1 times sigma_ls and sigma1 at up to half the slope, so the
        // spread at mean flow starts at no more than 1.5 sigma_ls.
        p[2] = sigma_ls * (0.3 + 0.7 * uniform());
        p[3] = 0.5 * uniform() * sigma_ls / mean_routed;
        p[4] = std::clamp(phi_ls + 0.2 * (uniform() - 0.5), -0.98, 0.98);
        // Random spreads can leave the stable region near its edge; the fit itself is inside it.
        if (attempt == 999) {
          p[0] = std::log(ls.k_hours);
          p[1] = ls.x;
        }
        bool inside = true;
        for (std::size_t j = 0; j < kPosteriorParameters; ++j)
          inside = inside && p[j] >= box.lo[j] && p[j] <= box.hi[j];
        // A point outside the box is dropped without being routed.
        if (inside && std::isfinite(log_posterior(p, c))) break;
      }
      starts.insert(starts.end(), p.begin(), p.end());
    }
  }

  SamplerOptions so;
  so.chains = options.chains;
  so.iterations = options.iterations;
  so.burn_in = burn_in;
  so.thin = options.thin;
  so.seed = options.seed;
  so.threads = options.threads;
  const std::int64_t band_draws_max = options.band_samples;
  if (options.progress) {
    // The total includes the band draws, which are routed after the sampling without further
    // calls.
    so.progress = [&](std::int64_t done, std::int64_t total) {
      return options.progress(done, total + band_draws_max);
    };
  }
  const SamplerResult r = adaptive_metropolis(log_posterior, box.lo, box.hi, starts, scales, so);
  post.routings += r.evaluations;
  if (r.cancelled)
    return failed(FitStatus::cancelled,
                  "The Bayesian fit was cancelled after " + std::to_string(post.routings) + " routings.");

  post.chains = options.chains;
  post.iterations = options.iterations;
  post.burn_in = burn_in;
  post.thin = options.thin;
  post.seed = options.seed;
  post.kept_per_chain = r.kept_per_chain;
  post.acceptance_rate = r.acceptance_rate;
  const std::size_t draws = static_cast<std::size_t>(r.chains) * r.kept_per_chain;
  post.samples.resize(draws * kPosteriorParameters);
  for (std::size_t i = 0; i < draws; ++i) {
    const double* p = &r.samples[i * kPosteriorParameters];
    double* q = &post.samples[i * kPosteriorParameters];
    q[0] = std::exp(p[0]);
    q[1] = p[1];
    q[2] = p[2];
    q[3] = p[3];
    q[4] = p[4];
  }
  // Summaries, and R-hat of the reported parameters themselves.
  std::vector<double> column(draws), sorted;
  std::array<double, kPosteriorParameters> means{};
  post.converged = true;
  for (std::size_t j = 0; j < kPosteriorParameters; ++j) {
    for (std::size_t i = 0; i < draws; ++i) column[i] = post.samples[i * kPosteriorParameters + j];
    ParameterSummary& s = post.parameters[j];
    double total = 0.0;
    for (double v : column) total += v;
    s.mean = total / static_cast<double>(draws);
    means[j] = s.mean;
    double ss = 0.0;
    for (double v : column) ss += (v - s.mean) * (v - s.mean);
    s.sd = std::sqrt(ss / static_cast<double>(draws - 1));
    s.rhat = split_rhat(column, r.chains, r.kept_per_chain);
    // Sorted in a copy, because split_rhat needs the column chain by chain.
    sorted = column;
    std::sort(sorted.begin(), sorted.end());
    s.median = quantile_sorted(sorted, 0.5);
    s.p05 = quantile_sorted(sorted, 0.05);
    s.p95 = quantile_sorted(sorted, 0.95);
    // Negated so that a NaN R-hat counts as not converged.
    if (!(s.rhat <= kRhatLimit)) post.converged = false;
  }
  {
    double skx = 0.0, skk = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < draws; ++i) {
      const double dk = post.samples[i * kPosteriorParameters] - means[0];
      const double dx = post.samples[i * kPosteriorParameters + 1] - means[1];
      skx += dk * dx;
      skk += dk * dk;
      sxx += dx * dx;
    }
    // A parameter that never moved has no variance; 0 is reported instead of 0 / 0.
    post.correlation_k_x = skk > 0.0 && sxx > 0.0 ? skx / std::sqrt(skk * sxx) : 0.0;
  }

  // The band: draws spread evenly over the pooled chains, routed, quantiles per ordinate.
  // The routed draws are held together, so a long series routes fewer of them: at most 2e7 values
  // (160 MB), never fewer than 50 draws.
  const std::size_t n = inflow.size();
  // 100,000 ordinates allow 200 draws; 1,000,000 would allow 20 and are raised to 50.
  const std::size_t memory_cap = std::max<std::size_t>(50, 20000000 / std::max<std::size_t>(n, 1));
  const std::size_t band_n =
      std::min({draws, static_cast<std::size_t>(std::max(options.band_samples, 1)), memory_cap});
  std::vector<double> routed(band_n * n);
  detail::Router& router = routers[0];
  for (std::size_t b = 0; b < band_n; ++b) {
    // Multiplying first spreads the remainder: 4 of 10 draws are 0, 2, 5 and 7. As band_n is at
    // most draws, none repeats.
    const std::size_t i = b * draws / band_n;
    bool unstable = false;
    router.route(post.samples[i * kPosteriorParameters], post.samples[i * kPosteriorParameters + 1], unstable,
                 nullptr);
    std::copy(router.outflow().begin(), router.outflow().end(),
              routed.begin() + static_cast<std::ptrdiff_t>(b * n));
    ++post.routings;
  }
  post.band05.resize(n);
  post.band50.resize(n);
  post.band95.resize(n);
  std::vector<double> at(band_n);
  for (std::size_t t = 0; t < n; ++t) {
    // Quantiles are taken at each ordinate separately, so a band line need not be the routing of
    // any one draw.
    for (std::size_t b = 0; b < band_n; ++b) at[b] = routed[b * n + t];
    std::sort(at.begin(), at.end());
    post.band05[t] = quantile_sorted(at, 0.05);
    post.band50[t] = quantile_sorted(at, 0.5);
    post.band95[t] = quantile_sorted(at, 0.95);
  }
  // Set last, since a new result starts out as invalid_input.
  post.status = FitStatus::ok;
  return post;
}

}  // namespace quorvale::calibrate
