// The fit of Muskingum K and x: recovery of known parameters, the stable region, determinism, the budget,
// cancellation and the reports on bad input.
#include "calibrate/calibrate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace quorvale::calibrate {
namespace {

// A gamma-shaped flood wave: base + (peak - base) ((t / tp) e^(1 - t / tp))^shape.
std::vector<double> wave(int ordinates, int interval_minutes, double base, double peak, double tp_hours,
                         double shape) {
  std::vector<double> q(static_cast<std::size_t>(ordinates));
  for (int i = 0; i < ordinates; ++i) {
    // r is time as a fraction of tp_hours. r e^(1 - r) is 0 at r = 0 and has its maximum 1 at r =
    // 1, so the wave starts at base and reaches peak at tp_hours. With tp_hours = 30 and 15
    // minutes that is ordinate 120.
    const double r = i * interval_minutes / 60.0 / tp_hours;
    q[static_cast<std::size_t>(i)] = base + (peak - base) * std::pow(r * std::exp(1.0 - r), shape);
  }
  return q;
}

// The textbook recurrence, written out here independently of the library: N sub-reaches one after the
// other, each with K / N, each starting at the first inflow.
std::vector<double> route_by_hand(const std::vector<double>& inflow, int interval_minutes, double k, double x,
                                  int reaches) {
  const double dt = interval_minutes / 60.0;
  const double ks = k / reaches;
  // The three weights share this divisor and add up to 1, so a steady flow passes unchanged. For K
  // = 3 h, x = 0.1, 3 sub-reaches and 15 minutes: ks = 1, d = 1.8 + 0.25 = 2.05, and the weights
  // are 0.05, 0.45 and 1.55 over 2.05.
  const double d = 2.0 * ks * (1.0 - x) + dt;
  const double c0 = (dt - 2.0 * ks * x) / d;          // weight of I(i)
  const double c1 = (dt + 2.0 * ks * x) / d;          // weight of I(i-1)
  const double c2 = (2.0 * ks * (1.0 - x) - dt) / d;  // weight of O(i-1)
  std::vector<double> q = inflow;
  for (int j = 0; j < reaches; ++j) {
    std::vector<double> out(q.size());
    out[0] = inflow[0];
    for (std::size_t i = 1; i < q.size(); ++i) out[i] = c0 * q[i] + c1 * q[i - 1] + c2 * out[i - 1];
    q = out;
  }
  return q;
}

// Leaves out a pair when either side has no value. b must be at least as long as a.
double sse(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (gof::has_value(a[i]) && gof::has_value(b[i])) s += (a[i] - b[i]) * (a[i] - b[i]);
  }
  return s;
}

// Adds normal noise by the Box-Muller formula. The sequence of std::mt19937 is fixed by the
// standard while that of std::normal_distribution is not, so writing the formula out keeps the
// draws for a seed independent of the standard library's own distribution.
void add_noise(std::vector<double>& q, double sigma, unsigned seed) {
  std::mt19937 engine(seed);
  for (double& v : q) {
    // The engine gives integers from 0 to 2^32 - 1. The added 0.5 keeps u1 strictly between 0 and
    // 1; a plain 0 would make the logarithm infinite.
    const double u1 = (engine() + 0.5) / 4294967296.0;
    const double u2 = (engine() + 0.5) / 4294967296.0;
    v += sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.141592653589793 * u2);
  }
}

bool stable(double k, double x, int reaches, int interval_minutes) {
  const double dt = interval_minutes / 60.0;
  const double ks = k / reaches;
  return 2.0 * ks * x <= dt && dt <= 2.0 * ks * (1.0 - x);
}

struct Recovery {
  const char* name;
  double k, x;
  int reaches, interval;
  Objective objective;
};

// Makes the observed flow from known parameters with route_by_hand and expects the fit to find
// them again. The five sets lie in the stable region, so the default restriction to it does not
// keep the fit from the truth.
TEST(FitMuskingum, RecoversNoiseFreeParameters) {
  const Recovery cases[] = {
      {"sample_reach", 3.0, 0.1, 3, 15, Objective::sse},   {"one_reach", 2.0, 0.1, 1, 30, Objective::sse},
      {"no_weighting", 6.0, 0.0, 2, 60, Objective::sse},  // x on the bound of its range
      {"many_reaches", 10.0, 0.08, 8, 15, Objective::sse}, {"by_kge", 3.0, 0.1, 3, 15, Objective::kge},
  };
  for (const Recovery& c : cases) {
    SCOPED_TRACE(c.name);
    // The time to peak shrinks as the interval grows: 30 h at 15 minutes, 15 h at 30 and 7.5 h at
    // 60, which puts the peak at ordinate 120, at 30 and between 7 and 8.
    const auto inflow = wave(400, c.interval, 100.0, 250.0, 30.0 * 15 / c.interval, 4.0);
    const auto observed = route_by_hand(inflow, c.interval, c.k, c.x, c.reaches);
    MuskingumFitOptions options;
    options.interval_minutes = c.interval;
    options.reaches = c.reaches;
    options.objective = c.objective;
    const MuskingumFit fit = fit_muskingum(inflow, observed, options);
    ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
    EXPECT_EQ(fit.reaches, c.reaches);
    // The tolerance is relative for K but absolute for x, since the no_weighting case has x = 0
    // and a relative one would be zero there.
    EXPECT_NEAR(fit.k_hours, c.k, 1e-3 * c.k);
    EXPECT_NEAR(fit.x, c.x, 1e-3) << fit.objective_value << " routings " << fit.routings;
    EXPECT_LE(fit.routings, options.max_routings);
    EXPECT_GT(fit.routings, 0);
    ASSERT_TRUE(fit.statistics.nse.has_value());
    EXPECT_GT(*fit.statistics.nse, 0.99999);
    EXPECT_FALSE(fit.unstable);
    EXPECT_TRUE(stable(fit.k_hours, fit.x, fit.reaches, c.interval));
    // The routed series returned is the fitted parameters' routing.
    const auto again = route_by_hand(inflow, c.interval, fit.k_hours, fit.x, fit.reaches);
    ASSERT_EQ(fit.routed.size(), again.size());
    for (std::size_t i = 0; i < again.size(); i += 37) EXPECT_NEAR(fit.routed[i], again[i], 1e-9 * again[i]);
  }
}

// Standard errors of K and x of a least-squares fit with noise sigma, from the linearised model:
// covariance sigma^2 (J^T J)^-1, J the derivatives of the routed series by K and x (central differences).
void standard_errors(const std::vector<double>& inflow, int interval, double k, double x, int reaches,
                     double sigma, double& se_k, double& se_x) {
  const double hk = 1e-5 * k, hx = 1e-6;
  const auto kp = route_by_hand(inflow, interval, k + hk, x, reaches);
  const auto km = route_by_hand(inflow, interval, k - hk, x, reaches);
  const auto xp = route_by_hand(inflow, interval, k, x + hx, reaches);
  const auto xm = route_by_hand(inflow, interval, k, x - hx, reaches);
  double a = 0, b = 0, c = 0;  // J^T J = [a b; b c]
  for (std::size_t i = 0; i < inflow.size(); ++i) {
    const double dk = (kp[i] - km[i]) / (2 * hk);
    const double dx = (xp[i] - xm[i]) / (2 * hx);
    a += dk * dk;
    b += dk * dx;
    c += dx * dx;
  }
  // The inverse of [a b; b c] is [c -b; -b a] / det, so the variance of K takes c and that of x
  // takes a. det goes to 0 when the two derivatives are proportional, because K and x then cannot
  // be told apart.
  const double det = a * c - b * b;
  se_k = sigma * std::sqrt(c / det);
  se_x = sigma * std::sqrt(a / det);
}

// Measures the error of the fit against what the noise alone explains, instead of a fixed
// tolerance. The seeds are fixed, so the bounds of three standard errors do not pass or fail by
// chance from run to run.
TEST(FitMuskingum, RecoversParametersWithinTheNoise) {
  // The sample's reach: K = 3 h, x = 0.1, 3 sub-reaches, four days at 15 minutes, gauging noise of 1 cfs
  // on a wave from 100 to 250 cfs.
  const auto inflow = wave(384, 15, 100.0, 250.0, 30.0, 4.0);
  const auto truth = route_by_hand(inflow, 15, 3.0, 0.1, 3);
  double se_k = 0.0, se_x = 0.0;
  standard_errors(inflow, 15, 3.0, 0.1, 3, 1.0, se_k, se_x);
  // x is the weaker determined: about 0.04 here, K about 0.013 h.
  EXPECT_LT(se_x, 0.06);
  EXPECT_LT(se_k, 0.03);
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    auto observed = truth;
    add_noise(observed, 1.0, seed);
    MuskingumFitOptions options;
    options.interval_minutes = 15;
    options.reaches = 3;
    const MuskingumFit fit = fit_muskingum(inflow, observed, options);
    ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
    // The fit explains the observations at least as well as the truth does: it is the least-squares
    // minimum, and the truth is one of the parameter sets searched over.
    EXPECT_LE(fit.objective_value, sse(truth, observed) * (1.0 + 1e-9));
    // The residual is the noise: RMSE close to its standard deviation of 1.
    EXPECT_NEAR(*fit.statistics.rmse, 1.0, 0.15);
    // Within three standard errors of the truth.
    EXPECT_NEAR(fit.k_hours, 3.0, 3.0 * se_k);
    EXPECT_NEAR(fit.x, 0.1, 3.0 * se_x);
  }
}

// Gives max_reaches and does not set options.reaches, so the fit also has to choose the number of
// sub-reaches. The truth, 3, lies inside the range up to 5.
TEST(FitMuskingum, SearchesTheNumberOfSubReaches) {
  const auto inflow = wave(384, 15, 100.0, 250.0, 30.0, 4.0);
  const auto observed = route_by_hand(inflow, 15, 3.0, 0.1, 3);
  MuskingumFitOptions options;
  options.interval_minutes = 15;
  options.max_reaches = 5;
  int calls = 0;
  int last_done = 0;
  int budget_seen = 0;
  options.progress = [&](int done, int budget) {
    ++calls;
    EXPECT_EQ(done, last_done + 1);
    last_done = done;
    budget_seen = budget;
    return true;
  };
  const MuskingumFit fit = fit_muskingum(inflow, observed, options);
  ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
  EXPECT_EQ(fit.reaches, 3);
  EXPECT_NEAR(fit.k_hours, 3.0, 3e-3);
  EXPECT_NEAR(fit.x, 0.1, 1e-3);
  EXPECT_EQ(calls, fit.routings);
  // max_routings applies to each number of sub-reaches, so the budget reported for 1 to 5 of them
  // is five times as large.
  EXPECT_EQ(budget_seen, 5 * options.max_routings);
  EXPECT_LE(fit.routings, 5 * options.max_routings);
}

TEST(FitMuskingum, IsDeterministic) {
  const auto inflow = wave(300, 15, 50.0, 400.0, 20.0, 3.0);
  // These parameters are outside the stable region: ks = 2 h gives 2 ks x = 0.8 h against dt =
  // 0.25 h. The fit therefore cannot return them by default, and the test looks at repeatability
  // to the last bit, not at recovery.
  auto observed = route_by_hand(inflow, 15, 4.0, 0.2, 2);
  add_noise(observed, 3.0, 7);
  MuskingumFitOptions options;
  options.interval_minutes = 15;
  options.reaches = 2;
  const MuskingumFit a = fit_muskingum(inflow, observed, options);
  const MuskingumFit b = fit_muskingum(inflow, observed, options);
  ASSERT_EQ(a.status, FitStatus::ok);
  EXPECT_EQ(a.k_hours, b.k_hours);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.routings, b.routings);
  EXPECT_EQ(a.objective_value, b.objective_value);
  EXPECT_EQ(a.routed, b.routed);
}

TEST(FitMuskingum, KeepsToStableParametersUnlessAllowed) {
  // Truth K = 0.3 h through 3 sub-reaches at 15 minutes: 2 K' (1 - x) = 0.18 h < dt = 0.25 h, which the
  // routine reports unstable.
  const auto inflow = wave(200, 15, 10.0, 60.0, 6.0, 3.0);
  const auto observed = route_by_hand(inflow, 15, 0.3, 0.1, 3);
  MuskingumFitOptions options;
  options.interval_minutes = 15;
  options.reaches = 3;
  const MuskingumFit kept = fit_muskingum(inflow, observed, options);
  ASSERT_EQ(kept.status, FitStatus::ok) << kept.message;
  EXPECT_FALSE(kept.unstable);
  EXPECT_TRUE(kept.warning.empty());
  // With x = 0 the smallest stable K is 3 * 0.25 / 2 = 0.375 h, so this fit has to stay above the
  // true 0.3 h.
  EXPECT_TRUE(stable(kept.k_hours, kept.x, 3, 15)) << kept.k_hours << " " << kept.x;

  options.allow_unstable = true;
  const MuskingumFit allowed = fit_muskingum(inflow, observed, options);
  ASSERT_EQ(allowed.status, FitStatus::ok) << allowed.message;
  EXPECT_NEAR(allowed.k_hours, 0.3, 1e-3);
  EXPECT_NEAR(allowed.x, 0.1, 1e-3);
  EXPECT_TRUE(allowed.unstable);
  EXPECT_EQ(allowed.warning, "Muskingum routing is unstable with the given parameters.");
  // The truth reproduces the observed series almost exactly but lies outside the region of the
  // first fit, so lifting the restriction must lower the error.
  EXPECT_LT(allowed.objective_value, kept.objective_value);
}

TEST(FitMuskingum, KeepsToTheBoundsOfK) {
  // 3 sub-reaches at 15 minutes: stable K runs from 0.375 h (x = 0) up; an upper bound of 0.5 h leaves
  // only small x admissible (x <= 0.25), and the truth (K = 3 h) outside.
  const auto inflow = wave(384, 15, 100.0, 250.0, 30.0, 4.0);
  const auto observed = route_by_hand(inflow, 15, 3.0, 0.1, 3);
  // Three cases: an upper bound alone, a lower bound alone and both. The true K of 3 h is outside
  // each, so the fit cannot pass by settling at the truth.
  for (const auto& [lo, hi] : {std::pair{std::optional<double>{}, std::optional<double>{0.5}},
                               std::pair{std::optional<double>{3.5}, std::optional<double>{}},
                               std::pair{std::optional<double>{1.0}, std::optional<double>{2.0}}}) {
    MuskingumFitOptions options;
    options.interval_minutes = 15;
    options.reaches = 3;
    options.k_min_hours = lo;
    options.k_max_hours = hi;
    const MuskingumFit fit = fit_muskingum(inflow, observed, options);
    ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
    if (lo) EXPECT_GE(fit.k_hours, *lo);
    if (hi) EXPECT_LE(fit.k_hours, *hi);
    EXPECT_TRUE(stable(fit.k_hours, fit.x, 3, 15)) << fit.k_hours << " " << fit.x;
    EXPECT_LE(fit.routings, options.max_routings);
  }
}

TEST(FitMuskingum, SkipsObservedOrdinatesWithoutValue) {
  const auto inflow = wave(384, 15, 100.0, 250.0, 30.0, 4.0);
  auto observed = route_by_hand(inflow, 15, 3.0, 0.1, 3);
  // Takes out indices 0, 5, 10 and so on up to 380, which are 77 ordinates and include the first.
  for (std::size_t i = 0; i < observed.size(); i += 5) observed[i] = gof::kUndefined;
  // NaN counts as missing too, beside kUndefined. Index 3 is not a multiple of 5, so it is one
  // more gap and 384 - 77 - 1 = 306 pairs remain.
  observed[3] = std::nan("");
  MuskingumFitOptions options;
  options.interval_minutes = 15;
  options.reaches = 3;
  const MuskingumFit fit = fit_muskingum(inflow, observed, options);
  ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
  EXPECT_NEAR(fit.k_hours, 3.0, 3e-3);
  EXPECT_NEAR(fit.x, 0.1, 1e-3);
  EXPECT_EQ(fit.statistics.paired_count, 384u - 77u - 1u);
}

TEST(FitMuskingum, StopsWhenCancelledAndKeepsTheBestSoFar) {
  const auto inflow = wave(384, 15, 100.0, 250.0, 30.0, 4.0);
  const auto observed = route_by_hand(inflow, 15, 3.0, 0.1, 3);
  MuskingumFitOptions options;
  options.interval_minutes = 15;
  options.reaches = 3;
  // Returns false for the first time at done = 10, so the fit must end right after its tenth
  // routing.
  options.progress = [](int done, int) { return done < 10; };
  const MuskingumFit fit = fit_muskingum(inflow, observed, options);
  EXPECT_EQ(fit.status, FitStatus::cancelled);
  EXPECT_EQ(fit.routings, 10);
  EXPECT_EQ(fit.message, "The fit was cancelled after 10 routings.");
  // A cancelled fit still carries parameters and a full routed series, unlike invalid_input, where
  // routed stays empty.
  EXPECT_GT(fit.k_hours, 0.0);
  EXPECT_EQ(fit.routed.size(), inflow.size());
}

TEST(FitMuskingum, SmallBudgetIsKept) {
  const auto inflow = wave(384, 15, 100.0, 250.0, 30.0, 4.0);
  auto observed = route_by_hand(inflow, 15, 3.0, 0.1, 3);
  // 20 is the smallest budget that the fit accepts, as ReportsBadInput shows. Running on a small
  // budget is not an error: the status must be ok, and accuracy is not checked here.
  for (int budget : {20, 37, 100}) {
    MuskingumFitOptions options;
    options.interval_minutes = 15;
    options.reaches = 3;
    options.max_routings = budget;
    const MuskingumFit fit = fit_muskingum(inflow, observed, options);
    ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
    EXPECT_LE(fit.routings, budget);
  }
}

// Where the search stopped. Each case's data are made so that the least-squares optimum lies outside the
// admissible region, or the budget is too small, and the bound it must then end on is known beforehand.
struct BoundCase {
  const char* name;
  double k, x;       // the data's parameters
  int data_reaches;  // the data are routed through this many sub-reaches of K / data_reaches
  int reaches;       // fitted for this many
  std::optional<double> k_min, k_max;
  int max_routings;
  std::vector<Bound> expected;
};

TEST(FitMuskingum, SaysWhichBoundItStoppedOn) {
  const std::vector<BoundCase> cases = {
      // x = 0.15 through 2 sub-reaches of 1 h at 15 minutes: stability needs 2 (K/2) x <= 0.25 h, so
      // x <= 0.125 at K = 2 h.
      {"stability limit of x", 2.0, 0.15, 2, 2, {}, {}, 300, {Bound::stability_x}},
      // K = 0.3 h in 3 sub-reaches: 2 (K/3) (1 - x) < 0.25 h for every x; the smallest stable K is wanted.
      {"stability limit of K", 0.3, 0.1, 3, 3, {}, {}, 300, {Bound::stability_k}},
      // One linear reservoir of 3 h fitted with three sub-reaches, whose cascade spreads a wave less for
      // the same K: x would have to be negative.
      {"x at 0", 3.0, 0.0, 1, 3, {}, {}, 300, {Bound::x_min}},
      {"upper bound of K given", 3.0, 0.1, 3, 3, {}, 2.0, 300, {Bound::k_max}},
      {"lower bound of K given", 3.0, 0.1, 3, 3, 3.5, {}, 300, {Bound::k_min}},
      {"routing budget", 3.0, 0.1, 3, 3, {}, {}, 20, {Bound::routing_budget}},
      {"inside", 3.0, 0.1, 3, 3, {}, {}, 300, {}},
  };
  const auto inflow = wave(384, 15, 100.0, 250.0, 30.0, 4.0);
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto observed = route_by_hand(inflow, 15, c.k, c.x, c.data_reaches);
    MuskingumFitOptions options;
    options.interval_minutes = 15;
    options.reaches = c.reaches;
    options.k_min_hours = c.k_min;
    options.k_max_hours = c.k_max;
    options.max_routings = c.max_routings;
    const MuskingumFit fit = fit_muskingum(inflow, observed, options);
    ASSERT_EQ(fit.status, FitStatus::ok) << fit.message;
    // The bound named must be reported; a fit pushed into a corner may be on a second one too.
    const std::string words = bound_explanation(fit, options, Audience::command_line);
    for (const Bound b : c.expected) {
      EXPECT_NE(std::find(fit.at_bound.begin(), fit.at_bound.end(), b), fit.at_bound.end())
          << bound_name(b) << " missing at K " << fit.k_hours << ", x " << fit.x << ": " << words;
    }
    if (c.expected.empty()) {
      EXPECT_TRUE(fit.at_bound.empty()) << words;
    }
    EXPECT_EQ(words.empty(), fit.at_bound.empty());
    EXPECT_LE(fit.k_lower_hours, fit.k_hours);
    EXPECT_GE(fit.k_upper_hours, fit.k_hours);
  }
}

TEST(FitMuskingum, StabilityLimitFitAndItsWords) {
  // The x = 0.15 data of two 1 h sub-reaches: the stable fit ends at x = dt N / (2 K) = 0.125, where
  // allowing unstable parameters recovers the truth.
  const auto inflow = wave(384, 15, 100.0, 250.0, 30.0, 4.0);
  const auto observed = route_by_hand(inflow, 15, 2.0, 0.15, 2);
  MuskingumFitOptions options;
  options.interval_minutes = 15;
  options.reaches = 2;
  const MuskingumFit kept = fit_muskingum(inflow, observed, options);
  ASSERT_EQ(kept.status, FitStatus::ok) << kept.message;
  EXPECT_NEAR(kept.x, 0.25 * 2 / (2.0 * kept.k_hours), 1e-6);
  EXPECT_NEAR(kept.x, 0.125, 2e-3);
  // Each reader is told what it can change: the flag, the keyword, and in the form (which routes only
  // stable parameters) no mention of allowing unstable ones.
  const std::string words = bound_explanation(kept, options, Audience::command_line);
  EXPECT_NE(words.find("stability limit"), std::string::npos) << words;
  EXPECT_NE(words.find("--allow-unstable"), std::string::npos) << words;
  EXPECT_NE(bound_explanation(kept, options, Audience::python).find("allow_unstable=True"),
            std::string::npos);
  const std::string form = bound_explanation(kept, options, Audience::form);
  EXPECT_NE(form.find("stability limit"), std::string::npos) << form;
  EXPECT_EQ(form.find("unstable param"), std::string::npos) << form;
  EXPECT_EQ(form.find("--"), std::string::npos) << form;

  options.allow_unstable = true;
  const MuskingumFit free = fit_muskingum(inflow, observed, options);
  ASSERT_EQ(free.status, FitStatus::ok) << free.message;
  EXPECT_NEAR(free.x, 0.15, 1e-3);
  EXPECT_NEAR(free.k_hours, 2.0, 1e-3);
  EXPECT_TRUE(free.at_bound.empty());
}

TEST(RouteMuskingum, OneRoutingForShowingParameters) {
  const auto inflow = wave(100, 15, 100.0, 250.0, 6.0, 4.0);
  // Both start with the wrong value, so the checks below prove that a successful call clears them.
  std::string message = "old";
  bool unstable = true;
  const auto routed = route_muskingum(inflow, 15, 3.0, 0.1, 3, std::nullopt, &message, &unstable);
  ASSERT_TRUE(routed.has_value());
  const auto expected = route_by_hand(inflow, 15, 3.0, 0.1, 3);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_NEAR((*routed)[i], expected[i], 1e-12 * expected[i]);
  EXPECT_TRUE(message.empty());
  EXPECT_FALSE(unstable);
  // A given initial outflow starts every sub-reach there.
  const auto from_zero = route_muskingum(inflow, 15, 3.0, 0.1, 3, 0.0, nullptr, nullptr);
  ASSERT_TRUE(from_zero.has_value());
  EXPECT_EQ((*from_zero)[0], 0.0);
  // The routine's own texts: its warning for unstable parameters, its error for invalid ones.
  ASSERT_TRUE(route_muskingum(inflow, 15, 0.3, 0.1, 3, std::nullopt, &message, &unstable).has_value());
  EXPECT_TRUE(unstable);
  EXPECT_EQ(message, "Muskingum routing is unstable with the given parameters.");
  EXPECT_FALSE(route_muskingum(inflow, 15, 3.0, 0.7, 3, std::nullopt, &message, &unstable).has_value());
  // rfind from position 0 tests whether the text begins with this prefix; the values that follow
  // are left open.
  EXPECT_EQ(message.rfind("Invalid Muskingum parameters: K = ", 0), 0u) << message;
  EXPECT_FALSE(route_muskingum(inflow, 15, 3.0, 0.1, 0, std::nullopt, &message, nullptr).has_value());
  EXPECT_EQ(message, "The number of sub-reaches must be at least 1.");
}

TEST(FitMuskingum, ReportsBadInput) {
  const std::vector<double> inflow{10, 20, 30, 20, 10};
  const std::vector<double> observed{10, 12, 20, 25, 15};
  struct Case {
    const char* name;
    std::vector<double> inflow, observed;
    MuskingumFitOptions options;
    std::string message;
  };
  // Starts from hourly options and applies the case's own change, so the message cannot come from
  // another setting.
  auto with = [](auto change) {
    MuskingumFitOptions o;
    o.interval_minutes = 60;
    change(o);
    return o;
  };
  const double U = gof::kUndefined;
  // Ordinates in the messages count from 1: the gap at index 2 is ordinate 3. In observed_empty
  // the first value is not counted, which leaves 1 of the 2 needed. A constant observed flow has a
  // standard deviation of 0, by which the Kling-Gupta efficiency divides.
  const Case cases[] = {
      {"interval", inflow, observed, with([](auto& o) { o.interval_minutes = 0; }),
       "The interval must be a positive number of minutes; it is 0."},
      {"reaches", inflow, observed, with([](auto& o) { o.reaches = 0; }),
       "The number of sub-reaches must be at least 1; it is 0."},
      {"lengths",
       inflow,
       {1, 2, 3},
       with([](auto&) {}),
       "The inflow has 5 ordinates and the observed flow 3; give both at the same times."},
      {"short",
       {1, 2},
       {1, 2},
       with([](auto&) {}),
       "A fit of K and x needs at least 3 ordinates; the inflow has 2."},
      {"inflow_gap",
       {10, 20, U, 20, 10},
       observed,
       with([](auto&) {}),
       "Inflow ordinate 3 has no value; every later routed ordinate would be undefined. Fill the gap first."},
      {"observed_empty",
       inflow,
       {10, U, U, U, 3},
       with([](auto&) {}),
       "The observed flow has a value at 1 ordinates after the first; a fit of K and x needs at least 2."},
      {"k_bounds", inflow, observed, with([](auto& o) {
         o.k_min_hours = 5.0;
         o.k_max_hours = 2.0;
       }),
       "The upper bound of K (2 h) is below its lower bound (5 h)."},
      {"k_max_below_stable", inflow, observed, with([](auto& o) {
         // Two sub-reaches at 60 minutes need 2 (K / 2) (1 - x) >= 1 h, so K is at least 1 h,
         // reached at x = 0, and an upper bound of 0.5 h leaves nothing to search.
         o.reaches = 2;
         o.k_max_hours = 0.5;
       }),
       "No stable parameters lie within the bounds of K: the smallest stable K of 2 sub-reaches at this "
       "interval is 1 h. Raise the upper bound of K, use fewer sub-reaches or allow unstable parameters."},
      {"budget", inflow, observed, with([](auto& o) { o.max_routings = 5; }),
       "The routing budget must be at least 20 routings; it is 5."},
      {"constant_observed_kge",
       inflow,
       {7, 7, 7, 7, 7},
       with([](auto& o) { o.objective = Objective::kge; }),
       "No parameters gave a defined Kling-Gupta efficiency (is the observed flow constant?); fit by the sum "
       "of squared errors instead."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MuskingumFit fit = fit_muskingum(c.inflow, c.observed, c.options);
    EXPECT_EQ(fit.status, FitStatus::invalid_input);
    EXPECT_EQ(fit.message, c.message);
    EXPECT_TRUE(fit.routed.empty());
  }
}

}  // namespace
}  // namespace quorvale::calibrate
