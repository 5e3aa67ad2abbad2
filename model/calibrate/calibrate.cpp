#include "calibrate/calibrate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>

#include "calibrate/router.hpp"

namespace quorvale::calibrate {
namespace {

using detail::Router;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Pulls the stability bounds in by a relative hair so that the coefficients computed at a bound do not
// round over it; a trial the routine still warns about is rejected all the same.
constexpr double kBoundMargin = 1e-9;
// Simplex diameter, in the refinement's coordinates (each of range 1), at which it stops.
constexpr double kSimplexTolerance = 1e-6;

std::string number(double v) {
  std::ostringstream out;
  out.precision(10);
  out << v;
  return out.str();
}

// The search region. The grid covers it as the unit square (u, v): v gives x = v / 2, u places log K
// between the region's bounds of K at that x, so every grid point is admissible. The refinement works in
// (a, b) = ((log K - log k_lo) / (log k_hi - log k_lo), 2 x), k_lo and k_hi the bounds of K over all x:
// there the errors vary smoothly, while the bounds of K at one x bend the (u, v) square. A refinement trial
// outside the region is projected onto it (x into its range, then K between its bounds at that x).
struct Region {
  double reach_dt = 0.0;  // N dt, hours
  double k_min = 0.0;     // lower bound of K from the options (0: none)
  double k_max = 0.0;     // upper bound of K
  bool allow_unstable = false;

  // The bounds of K at x; false when none is admissible there (an upper bound of K below the smallest
  // stable K at that x), and then lo = hi.
  bool k_bounds(double x, double& lo, double& hi) const {
    lo = k_min;
    hi = k_max;
    if (!allow_unstable) {
      // N dt / (2 (1 - x)) <= K keeps C1 <= 1; K <= N dt / (2 x) keeps C2 >= 0.
      lo = std::max(lo, reach_dt / (2.0 * (1.0 - x)) * (1.0 + kBoundMargin));
      if (x > 0.0) hi = std::min(hi, reach_dt / (2.0 * x) * (1.0 - kBoundMargin));
    }
    const bool admissible = lo <= hi;
    hi = std::max(hi, lo);
    return admissible;
  }
  // The bounds of K over all x: at x = 0 the lower stability bound is smallest.
  double log_lo() const { return std::log(allow_unstable ? k_min : std::max(k_min, reach_dt / 2.0)); }
  double log_hi() const { return std::log(k_max); }
  double a_of(double k_hours) const {
    const double span = log_hi() - log_lo();
    return span > 0.0 ? (std::log(k_hours) - log_lo()) / span : 0.0;
  }
  double k_of(double a) const { return std::exp(log_lo() + a * (log_hi() - log_lo())); }

  // The grid point (u, v) in refinement coordinates.
  void grid_point(double u, double v, double& a, double& b) const {
    double lo = 0.0, hi = 0.0;
    k_bounds(0.5 * v, lo, hi);
    a = a_of(std::exp(std::log(lo) + u * (std::log(hi) - std::log(lo))));
    b = v;
  }

  // Projects (a, b) onto the region and gives its K and x; false when no K is admissible at that x.
  bool project(double& a, double& b, double& k_hours, double& x) const {
    b = std::clamp(b, 0.0, 1.0);
    x = 0.5 * b;
    double lo = 0.0, hi = 0.0;
    const bool admissible = k_bounds(x, lo, hi);
    k_hours = std::clamp(k_of(a), lo, hi);
    if (k_hours == lo || k_hours == hi) a = a_of(k_hours);
    return admissible;
  }
};

struct Point {
  double a = 0.0;  // refinement coordinates (see Region)
  double b = 0.0;
  double f = kInfinity;
};

// The fit for one number of sub-reaches.
class ReachFit {
 public:
  ReachFit(std::span<const double> inflow, std::span<const double> observed,
           const MuskingumFitOptions& options, std::int32_t reaches, const Region& region, int& routings_done,
           int routings_budget)
      : observed_(observed),
        options_(options),
        region_(region),
        router_(inflow, options.interval_minutes, reaches,
                options.initial_outflow ? *options.initial_outflow : inflow[0]),
        routings_done_(routings_done),
        routings_budget_(routings_budget),
        own_budget_(options.max_routings) {}

  void run() {
    const int side = own_budget_ >= 100 ? 8 : 4;
    // Cell centres of a side x side grid, row by row: one fixed order so that ties resolve the same way.
    Point best;
    for (int j = 0; j < side && !stopped(); ++j) {
      for (int i = 0; i < side && !stopped(); ++i) {
        double a = 0.0, b = 0.0;
        region_.grid_point((i + 0.5) / side, (j + 0.5) / side, a, b);
        const Point p = evaluate(a, b);
        if (p.f < best.f) best = p;
      }
    }
    if (!std::isfinite(best.f)) return;
    // Two passes of Nelder-Mead: the second from the first's end with a fresh simplex, which undoes a
    // simplex that collapsed before reaching the minimum.
    best = nelder_mead(best, 1.0 / side);
    best = nelder_mead(best, 0.25 / side);
    settled_ = !cancelled_ && last_diameter_ <= kSimplexTolerance;
  }

  // Whether the refinement shrank to its tolerance (false: the budget ran out first).
  bool settled() const { return settled_; }

  bool cancelled() const { return cancelled_; }
  bool found() const { return std::isfinite(best_f_); }
  double best_objective() const { return best_f_; }
  double best_k() const { return best_k_; }
  double best_x() const { return best_x_; }
  bool best_unstable() const { return best_unstable_; }
  const std::string& best_warning() const { return best_warning_; }
  std::vector<double>& best_routed() { return best_routed_; }
  int routings() const { return own_routings_; }

 private:
  bool stopped() const { return cancelled_ || own_routings_ >= own_budget_; }

  // The objective at (a, b) projected onto the region, routing the series unless that point was evaluated
  // before.
  Point evaluate(double a, double b) {
    double k = 0.0, x = 0.0;
    const bool admissible = region_.project(a, b, k, x);
    for (const Point& p : cache_) {
      if (p.a == a && p.b == b) return p;
    }
    Point p{a, b, kInfinity};
    if (!admissible || stopped()) return p;
    bool unstable = false;
    std::string warning;
    const bool routed = router_.route(k, x, unstable, &warning);
    ++own_routings_;
    ++routings_done_;
    if (routed && (options_.allow_unstable || !unstable)) p.f = objective(router_.outflow());
    cache_.push_back(p);
    if (p.f < best_f_) {
      best_f_ = p.f;
      best_k_ = k;
      best_x_ = x;
      best_unstable_ = unstable;
      best_warning_ = unstable ? warning : std::string();
      best_routed_ = router_.outflow();
    }
    if (options_.progress && !options_.progress(routings_done_, routings_budget_)) cancelled_ = true;
    return p;
  }

  // What the search minimises: the sum of squared errors, or 1 - KGE (an undefined KGE is the worst).
  double objective(const std::vector<double>& routed) const {
    if (options_.objective == Objective::sse) {
      const double sse = gof::sum_of_squared_errors(routed, observed_).sum;
      return std::isfinite(sse) ? sse : kInfinity;
    }
    const gof::Statistics st = gof::goodness_of_fit(routed, observed_);
    return st.kge ? 1.0 - *st.kge : kInfinity;
  }

  // Nelder-Mead in (a, b) (reflection 1, expansion 2, contraction 1/2, shrink 1/2), trial points projected
  // onto the region; stops at the tolerance or the budget.
  Point nelder_mead(Point start, double step) {
    std::array<Point, 3> s;
    s[0] = start;
    // Step into the region where the start lies on its upper side.
    const double da = start.a + step <= 1.0 ? step : -step;
    const double db = start.b + step <= 1.0 ? step : -step;
    s[1] = evaluate(start.a + da, start.b);
    s[2] = evaluate(start.a, start.b + db);
    auto order = [&s] {
      std::stable_sort(s.begin(), s.end(), [](const Point& a, const Point& b) { return a.f < b.f; });
    };
    auto diameter = [&s] {
      double d = 0.0;
      for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) d = std::max(d, std::hypot(s[a].a - s[b].a, s[a].b - s[b].b));
      }
      return d;
    };
    order();
    while (!stopped() && diameter() > kSimplexTolerance) {
      const double ca = 0.5 * (s[0].a + s[1].a);
      const double cb = 0.5 * (s[0].b + s[1].b);
      const Point r = evaluate(ca + (ca - s[2].a), cb + (cb - s[2].b));
      if (r.f < s[0].f) {
        const Point e = evaluate(ca + 2.0 * (ca - s[2].a), cb + 2.0 * (cb - s[2].b));
        s[2] = e.f < r.f ? e : r;
      } else if (r.f < s[1].f) {
        s[2] = r;
      } else {
        // Contract towards the better of the reflected and the worst point.
        const bool outside = r.f < s[2].f;
        const Point toward = outside ? r : s[2];
        const Point c = evaluate(ca + 0.5 * (toward.a - ca), cb + 0.5 * (toward.b - cb));
        if (c.f < toward.f) {
          s[2] = c;
        } else {
          for (int a = 1; a < 3; ++a) {
            s[a] = evaluate(s[0].a + 0.5 * (s[a].a - s[0].a), s[0].b + 0.5 * (s[a].b - s[0].b));
          }
        }
      }
      order();
    }
    last_diameter_ = diameter();
    return s[0];
  }

  std::span<const double> observed_;
  const MuskingumFitOptions& options_;
  Region region_;
  Router router_;
  int& routings_done_;
  int routings_budget_;
  int own_budget_;
  int own_routings_ = 0;
  bool cancelled_ = false;
  bool settled_ = false;
  double last_diameter_ = kInfinity;
  std::vector<Point> cache_;

  double best_f_ = kInfinity;
  double best_k_ = 0.0;
  double best_x_ = 0.0;
  bool best_unstable_ = false;
  std::string best_warning_;
  std::vector<double> best_routed_;
};

// Within this fraction of the search range of a coordinate, a parameter counts as on its bound.
constexpr double kOnBound = 1e-4;

// The edges of the region the fit (k, x) lies on, and the bounds of K at x.
void find_bounds(const Region& region, bool settled, MuskingumFit& fit) {
  const double x = fit.x;
  double lo = 0.0, hi = 0.0;
  region.k_bounds(x, lo, hi);
  fit.k_lower_hours = lo;
  fit.k_upper_hours = hi;
  const double span = region.log_hi() - region.log_lo();
  const double tol = kOnBound * (span > 0.0 ? span : 1.0);
  const double log_k = std::log(fit.k_hours);
  auto near = [&](double bound) { return bound > 0.0 && std::abs(log_k - std::log(bound)) <= tol; };
  std::vector<Bound>& at = fit.at_bound;
  if (!region.allow_unstable) {
    if (near(region.reach_dt / (2.0 * (1.0 - x)))) at.push_back(Bound::stability_k);
    if (x > 0.0 && near(region.reach_dt / (2.0 * x))) at.push_back(Bound::stability_x);
  }
  if (x <= 0.5 * kOnBound) at.push_back(Bound::x_min);
  if (x >= 0.5 * (1.0 - kOnBound)) at.push_back(Bound::x_max);
  if (near(region.k_min)) at.push_back(Bound::k_min);
  if (near(region.k_max)) at.push_back(Bound::k_max);
  if (!settled) at.push_back(Bound::routing_budget);
}

MuskingumFit invalid(std::string message) {
  MuskingumFit fit;
  fit.status = FitStatus::invalid_input;
  fit.message = std::move(message);
  return fit;
}

}  // namespace

MuskingumFit fit_muskingum(std::span<const double> inflow, std::span<const double> observed,
                           const MuskingumFitOptions& options) {
  const std::int32_t reach_lo = options.max_reaches > 0 ? 1 : options.reaches;
  const std::int32_t reach_hi = options.max_reaches > 0 ? options.max_reaches : options.reaches;
  if (options.interval_minutes <= 0) {
    return invalid("The interval must be a positive number of minutes; it is " +
                   std::to_string(options.interval_minutes) + ".");
  }
  if (options.max_reaches <= 0 && options.reaches < 1) {
    return invalid("The number of sub-reaches must be at least 1; it is " + std::to_string(options.reaches) +
                   ".");
  }
  if (options.max_routings < 20) {
    return invalid("The routing budget must be at least 20 routings; it is " +
                   std::to_string(options.max_routings) + ".");
  }
  if (inflow.size() != observed.size()) {
    return invalid("The inflow has " + std::to_string(inflow.size()) + " ordinates and the observed flow " +
                   std::to_string(observed.size()) + "; give both at the same times.");
  }
  if (inflow.size() < 3) {
    return invalid("A fit of K and x needs at least 3 ordinates; the inflow has " +
                   std::to_string(inflow.size()) + ".");
  }
  for (std::size_t i = 0; i < inflow.size(); ++i) {
    if (!gof::has_value(inflow[i])) {
      // Routing carries an undefined ordinate through to the end of the series.
      return invalid("Inflow ordinate " + std::to_string(i + 1) +
                     " has no value; every later routed ordinate would be undefined. Fill the gap first.");
    }
  }
  if (options.initial_outflow && !gof::has_value(*options.initial_outflow)) {
    return invalid("The initial outflow must be a finite number.");
  }
  std::size_t usable = 0;
  for (std::size_t i = 1; i < observed.size(); ++i) usable += gof::has_value(observed[i]) ? 1 : 0;
  if (usable < 2) {
    return invalid("The observed flow has a value at " + std::to_string(usable) +
                   " ordinates after the first; a fit of K and x needs at least 2.");
  }
  const double dt = options.interval_minutes / 60.0;
  const double record_hours = static_cast<double>(inflow.size() - 1) * dt;
  if (options.k_min_hours && !(*options.k_min_hours > 0.0 && std::isfinite(*options.k_min_hours))) {
    return invalid("The lower bound of K must be a positive number of hours; it is " +
                   number(*options.k_min_hours) + ".");
  }
  if (options.k_max_hours && !(*options.k_max_hours > 0.0 && std::isfinite(*options.k_max_hours))) {
    return invalid("The upper bound of K must be a positive number of hours; it is " +
                   number(*options.k_max_hours) + ".");
  }
  if (options.k_min_hours && options.k_max_hours && *options.k_max_hours < *options.k_min_hours) {
    return invalid("The upper bound of K (" + number(*options.k_max_hours) +
                   " h) is below its lower bound (" + number(*options.k_min_hours) + " h).");
  }

  MuskingumFit result;
  result.status = FitStatus::ok;
  // The whole fit's most routings, as the progress callback is told it (held to what an int can say).
  const long long whole_budget = static_cast<long long>(options.max_routings) * (reach_hi - reach_lo + 1);
  const int budget = static_cast<int>(std::min<long long>(whole_budget, std::numeric_limits<int>::max()));
  int routings_done = 0;
  bool any_region = false;
  double best_objective = kInfinity;
  Region best_region;
  bool best_settled = true;
  // A wider counter, so that a maximum of INT32_MAX sub-reaches still ends the loop.
  for (std::int64_t reach_count = reach_lo; reach_count <= reach_hi; ++reach_count) {
    const auto n = static_cast<std::int32_t>(reach_count);
    Region region;
    region.reach_dt = n * dt;
    region.allow_unstable = options.allow_unstable;
    // The smallest stable K of n sub-reaches is n dt / 2 (at x = 0), the largest lower bound n dt (x = 0.5).
    region.k_max = options.k_max_hours ? *options.k_max_hours : std::max(record_hours, region.reach_dt);
    region.k_min =
        options.k_min_hours ? *options.k_min_hours : (options.allow_unstable ? region.reach_dt / 20.0 : 0.0);
    if (!options.allow_unstable && region.k_max < region.reach_dt / 2.0) continue;
    if (region.k_max < region.k_min) continue;
    any_region = true;
    ReachFit fit(inflow, observed, options, n, region, routings_done, budget);
    fit.run();
    result.routings = routings_done;
    // A later number of sub-reaches must do strictly better.
    if (fit.found() && fit.best_objective() < best_objective) {
      best_objective = fit.best_objective();
      result.k_hours = fit.best_k();
      result.x = fit.best_x();
      result.reaches = n;
      result.unstable = fit.best_unstable();
      result.warning = fit.best_warning();
      result.routed = std::move(fit.best_routed());
      best_region = region;
      best_settled = fit.settled();
    }
    if (fit.cancelled()) {
      result.status = FitStatus::cancelled;
      result.message = "The fit was cancelled after " + std::to_string(routings_done) + " routings.";
      break;
    }
  }
  if (!any_region) {
    return invalid("No stable parameters lie within the bounds of K: the smallest stable K of " +
                   std::to_string(reach_lo) + " sub-reaches at this interval is " +
                   number(reach_lo * dt / 2.0) +
                   " h. Raise the upper bound of K, use fewer sub-reaches or allow "
                   "unstable parameters.");
  }
  if (!std::isfinite(best_objective)) {
    if (result.status == FitStatus::cancelled) return result;
    MuskingumFit none = invalid(options.objective == Objective::kge
                                    ? "No parameters gave a defined Kling-Gupta efficiency (is the observed "
                                      "flow constant?); fit by the sum of squared errors instead."
                                    : "No parameters gave a finite sum of squared errors.");
    none.routings = routings_done;
    return none;
  }
  result.objective_value = options.objective == Objective::kge ? 1.0 - best_objective : best_objective;
  if (result.status == FitStatus::ok) find_bounds(best_region, best_settled, result);
  result.statistics = gof::goodness_of_fit(result.routed, observed);
  return result;
}

std::string_view bound_name(Bound bound) {
  switch (bound) {
    case Bound::stability_k:
      return "stability_k";
    case Bound::stability_x:
      return "stability_x";
    case Bound::x_min:
      return "x_min";
    case Bound::x_max:
      return "x_max";
    case Bound::k_min:
      return "k_min";
    case Bound::k_max:
      return "k_max";
    case Bound::routing_budget:
      return "routing_budget";
  }
  return "unknown";
}

std::string bound_explanation(const MuskingumFit& fit, const MuskingumFitOptions& options,
                              Audience audience) {
  auto option = [&](const char* flag, const char* keyword, const char* words) {
    return std::string(audience == Audience::command_line ? flag
                       : audience == Audience::python     ? keyword
                                                          : words);
  };
  // K of one sub-reach, as it enters the stability conditions.
  const std::string k_reach = fit.reaches > 1 ? "(K/" + std::to_string(fit.reaches) + ")" : "K";
  std::string text;
  auto add = [&text](const std::string& sentence) { text += (text.empty() ? "" : " ") + sentence; };
  const std::string allow = option("--allow-unstable", "allow_unstable=True", "");
  for (const Bound b : fit.at_bound) {
    switch (b) {
      case Bound::stability_k:
        add("K = " + number(fit.k_hours) + " h is the smallest K the routine routes stably at x = " +
            number(fit.x) + " (2 " + k_reach + " (1 - x) = dt); the data may want a smaller K: try " +
            (allow.empty() ? "fewer sub-reaches or a shorter interval."
                           : "fewer sub-reaches, a shorter interval, or " + allow + "."));
        break;
      case Bound::stability_x:
        add("x = " + number(fit.x) + " is at the stability limit for K = " + number(fit.k_hours) + " h (2 " +
            k_reach +
            " x = dt, beyond which the routine warns of instability); the data may want a larger "
            "x: try " +
            (allow.empty() ? std::string() : allow + ", ") + "fewer sub-reaches or a longer interval.");
        break;
      case Bound::x_min:
        add("x = 0, its smallest value: the data call for at least the attenuation of a linear reservoir; "
            "try fewer sub-reaches.");
        break;
      case Bound::x_max:
        add("x = 0.5, its largest value: the reach hardly attenuates the wave.");
        break;
      case Bound::k_min:
        add("K = " + number(fit.k_hours) + " h is at the lower bound of K" +
            (options.k_min_hours ? std::string(" given") : std::string(" (its default)")) + "; " +
            (options.k_min_hours
                 ? "lower " + option("--k-min", "the lower bound in k_bounds", "the lower bound of K")
                 : std::string("give a lower bound of K")) +
            " if a smaller K is plausible.");
        break;
      case Bound::k_max:
        add("K = " + number(fit.k_hours) + " h is at the upper bound of K" +
            (options.k_max_hours ? std::string(" given") : std::string(" (the record length)")) + "; " +
            (options.k_max_hours
                 ? "raise " + option("--k-max", "the upper bound in k_bounds", "the upper bound of K")
                 : std::string("give a larger upper bound of K")) +
            " if a larger K is plausible.");
        break;
      case Bound::routing_budget:
        add("The search used all " + std::to_string(options.max_routings) +
            " routings allowed before it settled; raise " +
            option("--max-routings", "max_routings", "the routing budget") + " for a closer fit.");
        break;
    }
  }
  return text;
}

std::optional<std::vector<double>> route_muskingum(std::span<const double> inflow,
                                                   std::int32_t interval_minutes, double k_hours, double x,
                                                   std::int32_t reaches,
                                                   std::optional<double> initial_outflow,
                                                   std::string* message, bool* unstable) {
  if (unstable != nullptr) *unstable = false;
  if (message != nullptr) message->clear();
  if (inflow.empty()) return std::vector<double>{};
  if (reaches < 1) {
    if (message != nullptr) *message = "The number of sub-reaches must be at least 1.";
    return std::nullopt;
  }
  Router router(inflow, interval_minutes, reaches, initial_outflow ? *initial_outflow : inflow[0]);
  bool warned = false;
  if (!router.route(k_hours, x, warned, message)) return std::nullopt;
  if (unstable != nullptr) *unstable = warned;
  return router.outflow();
}

}  // namespace quorvale::calibrate
