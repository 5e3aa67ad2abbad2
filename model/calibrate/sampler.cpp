/*
 * Samples a log density inside a box with several adaptive Metropolis chains. adaptive_metropolis
 * starts threads that take chain numbers from a shared counter, and run_chain writes the states of
 * a chain to that chain's own record, so the threads share only atomics besides what the log
 * density itself uses. The calling thread meanwhile polls the progress function, then joins the
 * threads, and only after that merges the records in chain order and works out the acceptance
 * rates and R-hat.
 */
#include "calibrate/sampler.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace quorvale::calibrate {
namespace {

constexpr double kTwoPi = 6.283185307179586;

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// xoshiro256** (Blackman and Vigna), one per chain; normal deviates by Box-Muller.
class Random {
 public:
  // The multiplier is odd, so two streams of one seed never start from the same state. The four
  // words come from four different splitmix64 states and thus differ from one another, which rules
  // out the all-zero state that xoshiro cannot leave.
  Random(std::uint64_t seed, std::uint64_t stream) {
    std::uint64_t state = seed ^ (0xd1b54a32d192ed03ULL * (stream + 1));
    for (auto& word : s_) word = splitmix64(state);
  }
  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    // Taken before s_[1] changes. The order of the updates below matters too, since later ones
    // read words that earlier ones have changed.
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  // Uniform on (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }
  // Two uniforms give two normals; the second is kept for the next call. uniform() never returns
  // 0, so the logarithm stays finite.
  double normal() {
    if (has_spare_) {
      has_spare_ = false;
      return spare_;
    }
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    const double a = kTwoPi * uniform();
    spare_ = r * std::sin(a);
    has_spare_ = true;
    return r * std::cos(a);
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
  bool has_spare_ = false;
  double spare_ = 0.0;
};

// Lower Cholesky factor of the d x d symmetric matrix a (row-major); false when not positive definite.
bool cholesky(const std::vector<double>& a, int d, std::vector<double>& l) {
  l.assign(static_cast<std::size_t>(d * d), 0.0);
  for (int i = 0; i < d; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = a[i * d + j];
      for (int k = 0; k < j; ++k) sum -= l[i * d + k] * l[j * d + k];
      if (i == j) {
        // Written as a negation so that NaN fails too. l is then only partly filled and must not
        // be used.
        if (!(sum > 0.0)) return false;
        l[i * d + i] = std::sqrt(sum);
      } else {
        l[i * d + j] = sum / l[j * d + j];
      }
    }
  }
  return true;
}

// Running mean and co-moments of the states (Welford's update).
struct History {
  // Declared before the vectors because their initialisers read it, and members are initialised in
  // declaration order.
  int d = 0;
  double count = 0.0;
  std::vector<double> mean, before, comoment;
  explicit History(int dimensions)
      : d(dimensions),
        mean(static_cast<std::size_t>(d), 0.0),
        before(static_cast<std::size_t>(d), 0.0),
        comoment(static_cast<std::size_t>(d * d), 0.0) {}
  void clear() {
    count = 0.0;
    std::fill(mean.begin(), mean.end(), 0.0);
    std::fill(comoment.begin(), comoment.end(), 0.0);
  }
  void add(const std::vector<double>& x) {
    count += 1.0;
    before = mean;
    for (int j = 0; j < d; ++j) mean[j] += (x[j] - mean[j]) / count;
    for (int i = 0; i < d; ++i) {
      // One factor uses the old mean and the other the new one. For states 1 then 3 the second
      // step adds (3 - 1) * (3 - 2) = 2, and 2 / (2 - 1) is their sample variance.
      for (int j = 0; j < d; ++j) comoment[i * d + j] += (x[i] - before[i]) * (x[j] - mean[j]);
    }
  }
};

// kept holds the states end to end, one value per parameter; the two counters cover only
// iterations after the burn-in.
struct Chain {
  std::vector<double> kept;
  std::int64_t accepted = 0;
  std::int64_t proposed = 0;
};

void run_chain(int c, const LogDensity& log_density, std::span<const double> lower,
               std::span<const double> upper, std::span<const double> start, std::span<const double> scales,
               const SamplerOptions& o, int burn_in, Chain& chain, std::atomic<std::int64_t>& evaluations,
               const std::atomic<bool>& cancel) {
  const int d = static_cast<int>(scales.size());
  Random random(o.seed, static_cast<std::uint64_t>(c));
  std::vector<double> x(start.begin(), start.end()), y(static_cast<std::size_t>(d));
  double lp = log_density(x, c);
  evaluations.fetch_add(1, std::memory_order_relaxed);
  // The scale for d parameters: about 2.83 when d is 2.
  const double sd = 2.38 * 2.38 / d;
  constexpr double kEpsilon = 1e-6;
  std::vector<double> factor(static_cast<std::size_t>(d * d), 0.0);
  for (int j = 0; j < d; ++j) factor[j * d + j] = scales[j];
  History history(d);
  std::vector<double> covariance(static_cast<std::size_t>(d * d)), candidate;
  std::vector<double> z(static_cast<std::size_t>(d));
  for (int t = 0; t < o.iterations; ++t) {
    if (cancel.load(std::memory_order_relaxed)) return;
    // Adapt every 10 iterations during the burn-in (the factor changes slowly; the cost stays small).
    if (t >= o.adapt_start && t < burn_in && t % 10 == 0 && history.count > 2.0 * d) {
      for (int i = 0; i < d; ++i) {
        for (int j = 0; j < d; ++j) {
          // The small diagonal term keeps the matrix positive definite when the past states have
          // hardly moved in some direction.
          covariance[i * d + j] = sd * (history.comoment[i * d + j] / (history.count - 1.0) +
                                        (i == j ? kEpsilon * scales[i] * scales[i] : 0.0));
        }
      }
      // Factored into a spare matrix, so that a failure leaves the last good proposal in use.
      if (cholesky(covariance, d, candidate)) factor = candidate;
    }
    for (int j = 0; j < d; ++j) z[j] = random.normal();
    bool inside = true;
    for (int i = 0; i < d; ++i) {
      double step = 0.0;
      for (int j = 0; j <= i; ++j) step += factor[i * d + j] * z[j];
      y[i] = x[i] + step;
      inside = inside && y[i] >= lower[i] && y[i] <= upper[i];
    }
    const double u = random.uniform();  // drawn whether or not y is inside, to keep the stream aligned
    double ly = -std::numeric_limits<double>::infinity();
    // The density is not evaluated outside the box, so ly stays at -infinity and the proposal is
    // rejected.
    if (inside) {
      ly = log_density(y, c);
      evaluations.fetch_add(1, std::memory_order_relaxed);
    }
    // A higher density is always taken, a lower one with probability exp(ly - lp): a drop of 1
    // passes about 37% of the time.
    const bool accept = std::isfinite(ly) && (ly >= lp || std::log(u) < ly - lp);
    if (accept) {
      x.swap(y);
      lp = ly;
    }
    // Cleared before the add, so the new history begins with this iteration's state. Adaptation
    // then waits until more than 2d states have gathered again.
    if (t == burn_in / 2) history.clear();
    if (t < burn_in) history.add(x);
    if (t >= burn_in) {
      ++chain.proposed;
      if (accept) ++chain.accepted;
      // After a rejection x is unchanged and is stored again, as Metropolis sampling requires.
      // With 5000 iterations, a burn-in of 2500 and thin 5, t = 2500, 2505, ..., 4995 gives 500
      // states.
      if ((t - burn_in) % o.thin == 0) chain.kept.insert(chain.kept.end(), x.begin(), x.end());
    }
  }
}

}  // namespace

double quantile_sorted(std::span<const double> sorted, double q) {
  if (sorted.empty()) return std::numeric_limits<double>::quiet_NaN();
  // For 10, 20, 30, 40 and q = 0.9, h is 2.7 and the result 30 + 0.7 * 10 = 37. At q = 1 the limit
  // on hi keeps the index in range.
  const double h = (static_cast<double>(sorted.size()) - 1.0) * q;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

double split_rhat(std::span<const double> draws, int chains, int n) {
  const int half = n / 2;
  // Each variance divides by half - 1, so a half needs at least two draws.
  if (chains < 1 || half < 2) return std::numeric_limits<double>::quiet_NaN();
  const int m = 2 * chains;
  std::vector<double> means(static_cast<std::size_t>(m)), variances(static_cast<std::size_t>(m));
  for (int c = 0; c < chains; ++c) {
    for (int h = 0; h < 2; ++h) {
      // The first half and the last half of the chain (the middle draw of an odd n is left out).
      const std::size_t begin = static_cast<std::size_t>(c) * n + (h == 0 ? 0 : n - half);
      double mean = 0.0;
      for (int i = 0; i < half; ++i) mean += draws[begin + i];
      mean /= half;
      double ss = 0.0;
      for (int i = 0; i < half; ++i) ss += (draws[begin + i] - mean) * (draws[begin + i] - mean);
      means[2 * c + h] = mean;
      variances[2 * c + h] = ss / (half - 1);
    }
  }
  double w = 0.0, grand = 0.0;
  for (int k = 0; k < m; ++k) {
    w += variances[k] / m;
    grand += means[k] / m;
  }
  double b_over_n = 0.0;
  for (int k = 0; k < m; ++k) b_over_n += (means[k] - grand) * (means[k] - grand) / (m - 1);
  // No spread within any half: equal means give 1, different means infinity, and the division by
  // zero below is avoided.
  if (w == 0.0) return b_over_n == 0.0 ? 1.0 : std::numeric_limits<double>::infinity();
  const double var_plus = (half - 1.0) / half * w + b_over_n;
  return std::sqrt(var_plus / w);
}

SamplerResult adaptive_metropolis(const LogDensity& log_density, std::span<const double> lower,
                                  std::span<const double> upper, std::span<const double> starts,
                                  std::span<const double> scales, const SamplerOptions& options) {
  SamplerResult result;
  const int d = static_cast<int>(scales.size());
  result.dimensions = d;
  result.chains = options.chains;
  // Only a negative value selects the half; 0 means no burn-in, and then the proposal never
  // adapts.
  const int burn_in = options.burn_in < 0 ? options.iterations / 2 : options.burn_in;
  result.burn_in = burn_in;
  result.thin = options.thin;
  std::vector<Chain> chains(static_cast<std::size_t>(options.chains));
  std::atomic<std::int64_t> evaluations{0};
  std::atomic<bool> cancel{false};
  std::atomic<int> next_chain{0};
  // One evaluation at the start plus one per iteration. This is an upper bound, as proposals
  // outside the box are not evaluated.
  const std::int64_t total = static_cast<std::int64_t>(options.chains) * (options.iterations + 1);
  auto worker = [&] {
    // fetch_add gives each chain number to exactly one thread, and a thread takes another when its
    // chain is done.
    for (int c = next_chain.fetch_add(1); c < options.chains; c = next_chain.fetch_add(1)) {
      run_chain(c, log_density, lower, upper, starts.subspan(static_cast<std::size_t>(c) * d, d), scales,
                options, burn_in, chains[c], evaluations, cancel);
    }
  };
  int threads = options.threads > 0 ? options.threads
                                    : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  threads = std::max(1, std::min(threads, options.chains));
  std::vector<std::thread> pool;
  std::atomic<int> finished{0};
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      worker();
      finished.fetch_add(1);
    });
  }
  // Polls instead of joining at once, so that progress runs on the calling thread. After a cancel
  // it is not called again, and the chains stop at their next iteration.
  while (finished.load() < threads) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options.progress ? 50 : 5));
    if (options.progress && !cancel.load() && !options.progress(evaluations.load(), total)) cancel = true;
  }
  for (auto& t : pool) t.join();
  result.cancelled = cancel.load();
  result.evaluations = evaluations.load();
  if (result.cancelled) return result;

  // All chains run the same loop, so the first one's count holds for each; cancelled runs, where
  // counts may differ, have already returned.
  const int kept = static_cast<int>(chains.empty() ? 0 : chains[0].kept.size() / std::max(d, 1));
  result.kept_per_chain = kept;
  result.samples.reserve(static_cast<std::size_t>(options.chains) * kept * d);
  std::int64_t accepted = 0, proposed = 0;
  for (const Chain& chain : chains) {
    result.samples.insert(result.samples.end(), chain.kept.begin(), chain.kept.end());
    result.acceptance.push_back(chain.proposed ? static_cast<double>(chain.accepted) / chain.proposed : 0.0);
    accepted += chain.accepted;
    proposed += chain.proposed;
  }
  result.acceptance_rate = proposed ? static_cast<double>(accepted) / proposed : 0.0;
  std::vector<double> draws(static_cast<std::size_t>(options.chains) * kept);
  for (int j = 0; j < d; ++j) {
    // Picks parameter j out of the interleaved states, chain after chain, which is the layout
    // split_rhat reads.
    for (std::size_t i = 0; i < draws.size(); ++i) draws[i] = result.samples[i * d + j];
    result.rhat.push_back(split_rhat(draws, options.chains, kept));
  }
  return result;
}

}  // namespace quorvale::calibrate
