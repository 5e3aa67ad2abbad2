/*
 * Turns a seed into the table of sampled values, one row per member and one column per sampled
 * value. draw fills it column by column: it makes numbers between 0 and 1, stratified or plain,
 * and passes them through the column's distribution. If correlations are asked for, the finished
 * columns are then reordered against normal scores, which changes who holds a value but not the
 * values. One generator is passed through all of this, so the order of the calls that take numbers
 * from it is part of the result: moving or adding one changes the members drawn from the same
 * seed.
 */
#include "ensemble/sampling.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "ensemble/ensemble.hpp"

namespace quorvale::ensemble {

namespace {
// Moves x on by a fixed odd step and returns a scrambled copy of it, so repeated calls on the same
// variable give different words.
std::uint64_t splitmix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// k must be 1 to 63: with 0 the right shift would be by 64, which is undefined.
std::uint64_t rotl(std::uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}
}  // namespace

Generator::Generator(std::uint64_t seed) {
  // seed is the constructor's own copy and advances with each word. Four different inputs to a
  // one-to-one scramble cannot all give zero, the one state the generator would never leave.
  for (auto& s : s_) s = splitmix(seed);
}

std::uint64_t Generator::next() {
  // Taken from the state before it moves on, as is t below; both need the old s_[1].
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

double Generator::uniform() {
  // Uses the top 53 bits, as many as a double holds. The added half keeps the lowest draw at 2^-54
  // instead of 0, where normal_quantile would give minus infinity.
  return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53;
}

// n must not be 0. The limit is a multiple of n: for n = 10 it ends in 610 where UINT64_MAX ends
// in 615, and draws from the limit up are made again. A call can therefore use more than one
// number of the stream.
std::uint64_t Generator::below(std::uint64_t n) {
  // Rejection keeps every value equally likely.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
  std::uint64_t x;
  do x = next();
  while (x >= limit);
  return x % n;
}

double normal_cdf(double x) {
  // erfc keeps the digits of small probabilities far below zero, where 1 + erf would cancel them
  // away.
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

double normal_quantile(double p) {
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                             1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                             6.680131188771972e+01, -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                             3.754408661907416e+00};
  // Written as a negation so that NaN also lands here and comes back as NaN, like values outside 0
  // to 1.
  if (!(p > 0.0 && p < 1.0)) return p == 0.0 ? -INFINITY : p == 1.0 ? INFINITY : NAN;
  double x;
  if (p < 0.02425) {
    // The lower tail works in the logarithm of p. The upper tail below uses the same coefficients
    // with the sign turned, and log1p keeps 1 - p exact enough there.
    const double q = std::sqrt(-2.0 * std::log(p));
    x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  } else if (p <= 1.0 - 0.02425) {
    const double q = p - 0.5, r = q * q;
    x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
  } else {
    const double q = std::sqrt(-2.0 * std::log1p(-p));
    x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
  }
  // One step of Halley's method on Phi(x) - p.
  const double e = normal_cdf(x) - p;
  // The error in p divided by the normal density at x, which is the Newton step that Halley's
  // formula then corrects.
  const double u = e * std::sqrt(2.0 * M_PI) * std::exp(x * x / 2.0);
  return x - u / (1.0 + x * u / 2.0);
}

// Goes column by column and reads only the lower triangle, so the upper one can be zeroed on the
// way. For 1, 0.5 / 0.5, 1 the factor is 1, 0 / 0.5, 0.866. On false the matrix is left partly
// overwritten.
bool cholesky(std::vector<double>& m, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    double diagonal = m[j * n + j];
    for (std::size_t k = 0; k < j; ++k) diagonal -= m[j * n + k] * m[j * n + k];
    // The bound also refuses matrices that are singular up to rounding, and the negated test
    // refuses NaN.
    if (!(diagonal > 1e-12)) return false;
    const double l = std::sqrt(diagonal);
    m[j * n + j] = l;
    for (std::size_t i = j + 1; i < n; ++i) {
      double v = m[i * n + j];
      for (std::size_t k = 0; k < j; ++k) v -= m[i * n + k] * m[j * n + k];
      m[i * n + j] = v / l;
    }
    for (std::size_t k = j + 1; k < n; ++k) m[j * n + k] = 0.0;
  }
  return true;
}

namespace {
// Ranks count from 1, and equal values share the mean of their places: 3, 1, 3 gives 2.5, 1, 2.5.
std::vector<double> ranks(const std::vector<double>& v) {
  std::vector<std::size_t> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
  std::vector<double> r(v.size());
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && v[order[j + 1]] == v[order[i]]) ++j;
    const double mean = 0.5 * (static_cast<double>(i) + static_cast<double>(j)) + 1.0;
    for (std::size_t t = i; t <= j; ++t) r[order[t]] = mean;
    i = j + 1;
  }
  return r;
}

// A column whose values are all equal has no spread and gives 0 / 0, which is NaN.
double pearson(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  const double mx = std::accumulate(x.begin(), x.end(), 0.0) / n;
  const double my = std::accumulate(y.begin(), y.end(), 0.0) / n;
  double sxy = 0.0, sxx = 0.0, syy = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxy / std::sqrt(sxx * syy);
}
}  // namespace

double rank_correlation(const std::vector<double>& x, const std::vector<double>& y) {
  return pearson(ranks(x), ranks(y));
}

// x is written only in the last loop, so a false return leaves it as it was, though random has
// moved on by then. It fails when there are no more members than columns, since the scores'
// correlation matrix is then singular.
bool impose_rank_correlation(std::vector<double>& x, std::size_t members, std::size_t dims,
                             const std::vector<double>& correlation, Generator& random) {
  const std::size_t n = members;
  // Scores: each column a random permutation of the van der Waerden scores.
  std::vector<double> scores(n);
  // Dividing by n + 1 keeps clear of 0 and 1, whose quantiles are infinite. Three members get the
  // quantiles of 0.25, 0.5 and 0.75: -0.674, 0 and 0.674.
  for (std::size_t i = 0; i < n; ++i)
    scores[i] = normal_quantile(static_cast<double>(i + 1) / static_cast<double>(n + 1));
  std::vector<double> s(n * dims);
  for (std::size_t j = 0; j < dims; ++j) {
    std::vector<double> column = scores;
    // A Fisher-Yates shuffle. below(i + 1) may return i itself, which is needed for all orders to
    // be equally likely.
    for (std::size_t i = n - 1; i > 0; --i) std::swap(column[i], column[random.below(i + 1)]);
    for (std::size_t i = 0; i < n; ++i) s[i * dims + j] = column[i];
  }
  // T, the scores' own correlation, and the factors T = Q Q', C = P P'.
  std::vector<double> t(dims * dims);
  std::vector<std::vector<double>> columns(dims, std::vector<double>(n));
  for (std::size_t j = 0; j < dims; ++j)
    for (std::size_t i = 0; i < n; ++i) columns[j][i] = s[i * dims + j];
  for (std::size_t a = 0; a < dims; ++a)
    for (std::size_t b = 0; b < dims; ++b) t[a * dims + b] = a == b ? 1.0 : pearson(columns[a], columns[b]);
  // Copied because cholesky overwrites its argument and the caller's matrix must stay whole.
  std::vector<double> p = correlation;
  if (!cholesky(t, dims) || !cholesky(p, dims)) return false;
  // S* = S Q'^-1 P': each row solved against Q (forward substitution), then multiplied by P.
  std::vector<double> target(n * dims);
  std::vector<double> z(dims);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t a = 0; a < dims; ++a) {
      // The shuffled columns are correlated a little by chance. Solving against Q takes that out
      // before P puts in what was asked for; multiplying by P alone would leave the chance part in
      // the result.
      double v = s[i * dims + a];
      for (std::size_t b = 0; b < a; ++b) v -= t[a * dims + b] * z[b];
      z[a] = v / t[a * dims + a];
    }
    for (std::size_t a = 0; a < dims; ++a) {
      double v = 0.0;
      for (std::size_t b = 0; b <= a; ++b) v += p[a * dims + b] * z[b];
      target[i * dims + a] = v;
    }
  }
  // Each column of x takes the ranks of its target column.
  for (std::size_t j = 0; j < dims; ++j) {
    std::vector<double> values(n), goal(n);
    for (std::size_t i = 0; i < n; ++i) values[i] = x[i * dims + j], goal[i] = target[i * dims + j];
    std::sort(values.begin(), values.end());
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return goal[a] < goal[b]; });
    // The member with the r-th smallest target gets the r-th smallest value of the column, so the
    // column keeps its values, Latin hypercube strata included.
    for (std::size_t r = 0; r < n; ++r) x[order[r] * dims + j] = values[r];
  }
  return true;
}

// ---- Distributions and drawing ------------------------------------------------------------------------

double Distribution::quantile(double u) const {
  switch (kind) {
    case Kind::Uniform:
      return a + (b - a) * u;
    case Kind::Normal:
      return a + b * normal_quantile(u);
    case Kind::Lognormal:
      return std::exp(a + b * normal_quantile(u));
    case Kind::Triangular: {
      const double low = a, mode = b, high = c;
      // The probability below the mode, where the two square-root branches meet.
      const double f = (mode - low) / (high - low);
      return u < f ? low + std::sqrt(u * (high - low) * (mode - low))
                   : high - std::sqrt((1.0 - u) * (high - low) * (high - mode));
    }
    case Kind::List: {
      // Takes the first value whose cumulative weight is above u, so a u equal to a bound belongs
      // to the next value. The min keeps a u that reaches the last bound on the last value.
      const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), u);
      return values[std::min<std::size_t>(static_cast<std::size_t>(it - cumulative.begin()),
                                          values.size() - 1)];
    }
  }
  return NAN;
}

// A description for people: numbers are cut to six significant digits and cannot be read back
// exactly.
std::string Distribution::text() const {
  auto n = [](double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return std::string(b);
  };
  switch (kind) {
    case Kind::Uniform:
      return "uniform(" + n(a) + ", " + n(b) + ")";
    case Kind::Normal:
      return "normal(mean " + n(a) + ", sd " + n(b) + ")";
    case Kind::Lognormal:
      return "lognormal(mean_log " + n(a) + ", sd_log " + n(b) + ")";
    case Kind::Triangular:
      return "triangular(" + n(a) + ", " + n(b) + ", " + n(c) + ")";
    case Kind::List:
      return "list of " + std::to_string(values.size()) + " values";
  }
  return "";
}

// values is laid out by member, so value j of member i is at i * d + j. e.correlation must be d x
// d in the order of e.dims, even when nothing is correlated.
Sample draw(const Ensemble& e) {
  Sample s;
  s.members = e.members;
  s.dims = e.dims.size();
  const std::size_t n = static_cast<std::size_t>(e.members), d = s.dims;
  s.values.assign(n * d, 0.0);
  Generator random(e.seed);
  // The distribution of each sampled value, in the order of e.dims.
  std::vector<const Distribution*> of;
  for (const auto& p : e.perturbations) {
    // A perturbation drawn per target fills one column for each target, all from the same
    // distribution; otherwise one column serves all its targets.
    for (std::size_t t = 0; t < (p.per_target ? p.targets.size() : 1); ++t) of.push_back(&p.distribution);
  }
  // The storm row is drawn like any other value, from a list of row numbers with the storms'
  // weights. It is declared outside the if because of keeps a pointer to it.
  Distribution rows;
  if (!e.storms.empty()) {
    rows.kind = Distribution::Kind::List;
    double run = 0.0;
    for (std::size_t r = 0; r < e.storms.size(); ++r) {
      rows.values.push_back(static_cast<double>(r));
      rows.cumulative.push_back(run += e.storms[r].weight);
    }
    // The running sum may end a rounding error away from 1.
    rows.cumulative.back() = 1.0;
    of.push_back(&rows);
  }
  std::vector<double> u(n);
  std::vector<std::size_t> strata(n);
  for (std::size_t j = 0; j < d; ++j) {
    if (e.latin_hypercube) {
      std::iota(strata.begin(), strata.end(), 0);
      // Shuffles the strata so that member number and stratum are unrelated. With 4 members, a
      // member in stratum 2 that draws 0.5 gets u = 2.5 / 4 = 0.625.
      for (std::size_t i = n - 1; i > 0; --i) std::swap(strata[i], strata[random.below(i + 1)]);
      for (std::size_t i = 0; i < n; ++i)
        u[i] = (static_cast<double>(strata[i]) + random.uniform()) / static_cast<double>(n);
    } else {
      for (std::size_t i = 0; i < n; ++i) u[i] = random.uniform();
    }
    for (std::size_t i = 0; i < n; ++i) s.values[i * d + j] = of[j]->quantile(u[i]);
  }
  bool correlated = false;
  for (std::size_t a = 0; a < d; ++a)
    for (std::size_t b = 0; b < d; ++b)
      correlated = correlated || (a != b && e.correlation[a * d + b] != 0.0);
  // Skipped when everything off the diagonal is 0, so independent values stay in drawn order and a
  // small ensemble cannot fail here.
  if (correlated && !impose_rank_correlation(s.values, n, d, e.correlation, random)) {
    throw std::runtime_error(e.path + ": the rank correlations could not be imposed on " + std::to_string(n) +
                             " members; give more members.");
  }
  // -1 means no storm row. Otherwise the row is the last column, read after the reordering so that
  // it is the one the member ended up with; the cast is exact, as whole numbers were put in.
  s.storm_row.assign(n, -1);
  if (!e.storms.empty()) {
    for (std::size_t i = 0; i < n; ++i) s.storm_row[i] = static_cast<std::int64_t>(s.values[i * d + d - 1]);
  }
  return s;
}

}  // namespace quorvale::ensemble
