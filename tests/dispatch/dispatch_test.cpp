// The hot routines' two forms, portable and AVX2. This program runs in both (QUORVALE_VECTOR_PATH set by
// CTest) and checks, in the form in effect, that each routine gives the bits of its straightforward form
// (any NaN for a NaN, see same_value) written out here from the routine descriptions, on the cases that
// steer the fast loops: block and vector edges, undefined values, values too large for the proofs that
// drop the undefined test, NaN and infinities, tables with steps, NaN and disorder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frame/vector_path.hpp"
#include "losses/losses.hpp"
#include "routing/routing.hpp"
#include "tables/tables.hpp"
#include "unitgraph/unitgraph.hpp"

namespace quorvale {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Same bits, value by value, except that any two NaNs match: which NaN an operation on two NaNs of
// different sign returns depends on the order in which the compiler puts the operands of an addition or a
// multiplication, and that order differs between the scalar and the vector forms (and between builds of
// the same scalar form). Zeros of either sign, infinities and the undefined value are compared exactly.
bool same_value(double a, double b) {
  return (a != a && b != b) || std::memcmp(&a, &b, sizeof(double)) == 0;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_value(a[i], b[i])) return false;
  }
  return true;
}

// First index where two arrays differ, for the failure message.
std::string first_difference(const std::vector<double>& got, const std::vector<double>& want) {
  for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
    if (!same_value(got[i], want[i])) {
      return "index " + std::to_string(i) + ": " + std::to_string(got[i]) + " vs " + std::to_string(want[i]);
    }
  }
  return "sizes " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
}

TEST(VectorPath, FollowsTheEnvironment) {
  const char* requested = std::getenv("QUORVALE_VECTOR_PATH");
  const bool portable_asked = requested != nullptr && std::string(requested) == "portable";
#ifdef QUORVALE_HAVE_AVX2_PATH
  const bool avx2_possible = __builtin_cpu_supports("avx2");
#else
  const bool avx2_possible = false;
#endif
  const VectorPath expected = !portable_asked && avx2_possible ? VectorPath::avx2 : VectorPath::portable;
  EXPECT_EQ(expected, vector_path()) << "QUORVALE_VECTOR_PATH=" << (requested ? requested : "(unset)");
  EXPECT_EQ(expected == VectorPath::avx2, use_avx2());
  if (requested != nullptr && std::string(requested) == "avx2" && !avx2_possible) {
    GTEST_SKIP() << "this processor has no AVX2: the portable form ran in its place";
  }
}

// Series of the kinds the fast loops must tell apart.
enum class Kind { smooth, undefined_here_and_there, one_huge_value, nan_and_infinity, near_undefined };

std::vector<double> series(Kind kind, std::size_t n, double base, double swing) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i);
    v[i] = base + swing * std::sin(t * 0.013) * std::sin(t * 0.013) + 0.37 * std::cos(t * 0.7);
  }
  switch (kind) {
    case Kind::smooth:
      break;
    case Kind::undefined_here_and_there:
      for (std::size_t i = 3; i < n; i += 997) v[i] = UNDEFINED;
      if (n > 1030) v[1030] = UNDEFINED;  // just after a block edge
      break;
    case Kind::one_huge_value:
      if (n > 0) v[n / 2] = 3.0E37;
      break;
    case Kind::nan_and_infinity:
      // NaNs of both signs side by side: where two meet in one operation, which one the result carries
      // depends on the order of the operands.
      if (n > 2) v[n / 3] = kNaN;
      if (n > 3) v[n / 3 + 1] = -kNaN;
      if (n > 4) v[2 * n / 3] = kInf;
      if (n > 5) v[2 * n / 3 + 1] = -kInf;
      break;
    case Kind::near_undefined:
      for (std::size_t i = 0; i < n; ++i) v[i] = -0.999999E38 + v[i] * 1.0E30;
      break;
  }
  return v;
}

constexpr Kind kKinds[] = {Kind::smooth, Kind::undefined_here_and_there, Kind::one_huge_value,
                           Kind::nan_and_infinity, Kind::near_undefined};

// ---------------------------------------------------------------------------------------------------------
// Muskingum: O(i) = (C2 I(i) + (C1 - C2) I(i-1)) + (1 - C1) O(i-1), sub-reach after sub-reach, an undefined
// operand giving an undefined outflow.
// ---------------------------------------------------------------------------------------------------------
void route_by_hand(double c1, double c2, const std::vector<double>& initial, std::vector<double>& finals,
                   std::vector<double>& flow) {
  finals = initial;
  if (flow.empty()) return;
  for (std::size_t j = 0; j < initial.size(); ++j) {
    double previous_in = flow[0];
    double previous_out = initial[j];
    flow[0] = initial[j];
    for (std::size_t i = 1; i < flow.size(); ++i) {
      const double current_in = flow[i];
      double o = (c2 * current_in + (c1 - c2) * previous_in) + (1.0 - c1) * previous_out;
      if (previous_in == UNDEFINED || current_in == UNDEFINED || previous_out == UNDEFINED) o = UNDEFINED;
      flow[i] = o;
      previous_in = current_in;
      previous_out = o;
    }
    finals[j] = previous_out;
  }
}

TEST(VectorPathMuskingum, EveryGroupingAndBlockEdgeGivesTheHandLoopBitForBit) {
  struct Parameters {
    std::int32_t interval;
    double k_per_reach;
    double x;
  };
  // Stable; unstable (C1 > 1); x = 0.5 (C2 < 0 for these K).
  const Parameters parameters[] = {{60, 2.0, 0.2}, {600, 0.5, 0.1}, {60, 3.0, 0.5}};
  const std::int32_t reach_counts[] = {1, 2, 3, 4, 5, 8, 12, 16, 17, 21, 33};
  const std::size_t lengths[] = {1, 2, 5, 40, 1025, 3001};
  for (const Parameters& p : parameters) {
    for (const std::int32_t reaches : reach_counts) {
      const double k = p.k_per_reach * reaches;
      const double dt = static_cast<double>(p.interval) / 60.0;
      const double k_sub = k / static_cast<double>(reaches);
      const double d = 2.0 * k_sub * (1.0 - p.x) + dt;
      const double c1 = 2.0 * dt / d;
      const double c2 = (dt - 2.0 * k_sub * p.x) / d;
      for (const std::size_t n : lengths) {
        for (const Kind kind : kKinds) {
          const std::vector<double> inflow = series(kind, n, 100.0, 80.0);
          std::vector<double> initial(static_cast<std::size_t>(reaches));
          for (std::size_t j = 0; j < initial.size(); ++j) initial[j] = 90.0 + 3.0 * static_cast<double>(j);
          if (kind == Kind::near_undefined) initial.assign(initial.size(), inflow.empty() ? 0.0 : inflow[0]);
          std::vector<double> expected = inflow, expected_finals;
          route_by_hand(c1, c2, initial, expected_finals, expected);
          for (const bool in_place : {false, true}) {
            std::vector<double> flow = inflow, outflow(n, 456.0), finals(initial.size(), 123.0);
            char text[80];
            std::int32_t status = -1;
            ROUTEMUSKINGUM(p.interval, k, p.x, reaches, initial, finals, flow, in_place ? flow : outflow,
                           status, Text(text, 80));
            const std::vector<double>& got = in_place ? flow : outflow;
            ASSERT_TRUE(same_bits(got, expected))
                << reaches << " sub-reaches, " << n << " ordinates, kind " << static_cast<int>(kind)
                << (in_place ? " in place" : "") << ", dt " << p.interval << ": "
                << first_difference(got, expected);
            ASSERT_TRUE(same_bits(finals, expected_finals)) << reaches << " x " << n;
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Convolution: R(j) = (j <= nu ? carry(j) : 0) + sum over k = kstart..kend of excess(k) u(j - k + 2), in
// increasing k, an undefined term or sum making the rest undefined.
// ---------------------------------------------------------------------------------------------------------
TEST(VectorPathConvolution, EveryBlockWidthGivesTheDescribedSumBitForBit) {
  const std::size_t unit_lengths[] = {1, 2, 7, 31, 33, 200};
  const std::size_t excess_lengths[] = {1, 5, 33, 64, 65, 100, 1000, 3001};
  for (const std::size_t nu : unit_lengths) {
    std::vector<double> uh(nu), carry_in(nu);
    for (std::size_t m = 0; m < nu; ++m) {
      const double t = 6.0 * static_cast<double>(m + 1) / static_cast<double>(nu);
      uh[m] = t * t * std::exp(-t);
      carry_in[m] = 0.5 / static_cast<double>(m + 1);
    }
    for (const std::size_t nx : excess_lengths) {
      for (const Kind kind : kKinds) {
        const std::vector<double> excess = series(kind, nx, 0.2, 3.0);
        auto r = [&](std::size_t j) {
          double sum = j <= nu ? carry_in[j - 1] : 0.0;
          const std::size_t kstart = j <= nu ? 2 : j - nu + 2;
          const std::size_t kend = std::min(j + 1, nx);
          for (std::size_t k = kstart; k <= kend; ++k) {
            if (excess[k - 1] == UNDEFINED || sum == UNDEFINED) {
              sum = UNDEFINED;
            } else {
              sum = sum + excess[k - 1] * uh[j - k + 1];
            }
          }
          return sum;
        };
        std::vector<double> expected_runoff(nx), expected_carry(nu);
        for (std::size_t j = 1; j <= nx; ++j) expected_runoff[j - 1] = r(j);
        for (std::size_t i = 1; i <= nu; ++i) expected_carry[i - 1] = r(nx + i - 1);

        std::vector<double> runoff(nx, 456.0), carry_out(nu, 123.0);
        CONVOLUTEUNITGRAPH(uh, carry_in, carry_out, excess, runoff);
        ASSERT_TRUE(same_bits(runoff, expected_runoff))
            << "nu " << nu << ", nx " << nx << ", kind " << static_cast<int>(kind) << ": "
            << first_difference(runoff, expected_runoff);
        ASSERT_TRUE(same_bits(carry_out, expected_carry)) << "nu " << nu << ", nx " << nx;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Resampling: t is the running sum of the new interval, k = t / old + 0.5 rounded (halves away from zero),
// new = old(k) + ((t - (k - 1) old) (old(k + 1) - old(k))) / old; first and last values carried over.
// ---------------------------------------------------------------------------------------------------------
std::vector<double> resample_by_hand(double o, double n, const std::vector<double>& old_series,
                                     std::size_t new_count) {
  std::vector<double> out(new_count);
  if (new_count == 0) return out;
  const std::size_t old_count = old_series.size();
  if (old_count == 0) {
    out.assign(new_count, UNDEFINED);
    return out;
  }
  out[0] = old_series[0];
  double t = 0.0;
  for (std::size_t j = 1; j + 1 < new_count; ++j) {
    t += n;
    const double q = t / o + 0.5;
    if (!(q >= 0.5)) {
      out[j] = UNDEFINED;
      continue;
    }
    const double k = std::round(q);  // halves away from zero
    if (k >= static_cast<double>(old_count)) {
      out[j] = old_series[old_count - 1];
      continue;
    }
    const auto kk = static_cast<std::size_t>(k);
    const double before = old_series[kk - 1];
    const double after = old_series[kk];
    out[j] = before == UNDEFINED || after == UNDEFINED
                 ? UNDEFINED
                 : before + ((t - static_cast<double>(kk - 1) * o) * (after - before)) / o;
  }
  out[new_count - 1] = old_series[old_count - 1];
  return out;
}

TEST(VectorPathResampling, WholeRatiosAndOtherIntervalsGiveTheRunningSumFormBitForBit) {
  struct Intervals {
    double old_interval, new_interval;
  };
  const Intervals intervals[] = {{15, 15}, {60, 15}, {15, 5}, {30, 15}, {45, 15}, {75, 15}, {120, 15},
                                 {15, 30}, {15, 60}, {5, 15}, {15, 45}, {15, 14}, {14, 15}, {1, 1}};
  const std::size_t old_counts[] = {1, 2, 3, 7, 100, 1001};
  const std::size_t new_counts[] = {1, 2, 3, 50, 997, 4000};
  for (const Intervals& iv : intervals) {
    for (const std::size_t old_count : old_counts) {
      for (const Kind kind : kKinds) {
        std::vector<double> old_series = series(kind, old_count, 100.0, 80.0);
        if (old_count > 5) old_series[5] = -0.0;
        for (const std::size_t new_count : new_counts) {
          const std::vector<double> expected =
              resample_by_hand(iv.old_interval, iv.new_interval, old_series, new_count);
          std::vector<double> got(new_count, 456.0);
          CHANGETIMEINTERVAL(iv.old_interval, iv.new_interval, old_series, got);
          ASSERT_TRUE(same_bits(got, expected))
              << iv.old_interval << " -> " << iv.new_interval << ", " << old_count << " -> " << new_count
              << ", kind " << static_cast<int>(kind) << ": " << first_difference(got, expected);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Look-ups: the first value found by halving, every later one by walking one pair at a time from where the
// last search ended; the results follow the segment (and landing) the walk finds.
// ---------------------------------------------------------------------------------------------------------
std::vector<double> look_up_by_walking(const std::vector<double>& tx, const std::vector<double>& ty,
                                       const std::vector<double>& xs) {
  const auto nt = static_cast<std::ptrdiff_t>(tx.size());
  auto at = [&](std::ptrdiff_t i) { return tx[static_cast<std::size_t>(i - 1)]; };
  enum { inside, on_upper, outside };
  std::ptrdiff_t lo = 1;
  bool started = false;
  std::vector<double> ys(xs.size());
  for (std::size_t k = 0; k < xs.size(); ++k) {
    const double x = xs[k];
    if (x == UNDEFINED) {
      ys[k] = UNDEFINED;
      continue;
    }
    const bool halving = !started;
    started = true;
    std::ptrdiff_t hi = nt;
    if (halving) lo = nt / 2;
    int landing = outside;
    for (;;) {
      const double xj = at(lo + 1);
      if (x < xj) {
        if (at(lo) <= x) {
          landing = inside;
          break;
        }
        if (lo < 2) break;
        if (halving) {
          hi = lo;
          lo = lo / 2;
        } else {
          --lo;
        }
      } else if (x == xj) {
        landing = on_upper;
        break;
      } else if (xj != xj || lo + 1 >= nt) {
        break;
      } else {
        lo = halving ? lo + (hi - lo) / 2 : lo + 1;
      }
    }
    const auto l = static_cast<std::size_t>(lo - 1);
    const std::size_t h = l + 1;
    if (landing == inside) {
      ys[k] = x == tx[l] ? ty[l] : (ty[h] - ty[l]) * ((x - tx[l]) / (tx[h] - tx[l])) + ty[l];
    } else if (landing == on_upper) {
      ys[k] = tx[l] != tx[h] || ty[l] == ty[h] ? ty[h] : UNDEFINED;
    } else {
      ys[k] = UNDEFINED;
    }
  }
  return ys;
}

TEST(VectorPathLookups, ValuesInAnyOrderLandWhereTheWalkLandsThem) {
  struct Table {
    const char* name;
    std::vector<double> x, y;
  };
  std::vector<Table> tables;
  for (const std::size_t nt : {2, 3, 50, 1000}) {
    Table t{"curved", {}, {}};
    for (std::size_t i = 0; i < nt; ++i) {
      const double x = 0.5 * static_cast<double>(i) + 1e-3 * static_cast<double>(i * i);
      t.x.push_back(x);
      t.y.push_back(std::pow(x, 1.6));
    }
    tables.push_back(t);
  }
  {
    // Vertical steps (two y on one x) and a repeated pair, every few pairs.
    Table t{"steps", {}, {}};
    for (std::size_t i = 0; i < 600; ++i) {
      const double x = static_cast<double>(i / 3);
      t.x.push_back(x);
      t.y.push_back(i % 3 == 2 ? std::sqrt(x) + 1.0 : std::sqrt(x) + static_cast<double>(i % 3));
    }
    tables.push_back(t);
  }
  {
    Table t = tables[3];
    t.name = "NaN inside";
    t.x[400] = kNaN;
    tables.push_back(t);
  }
  {
    Table t = tables[3];
    t.name = "out of order";
    std::swap(t.x[300], t.x[700]);
    tables.push_back(t);
  }
  std::mt19937_64 random(20261222);
  for (const Table& t : tables) {
    std::vector<double> xs;
    const double top = t.x.back() == t.x.back() ? t.x.back() : 600.0;
    std::uniform_real_distribution<double> anywhere(-0.1 * top, 1.1 * top);
    std::uniform_int_distribution<std::size_t> pair(0, t.x.size() - 1);
    for (std::size_t k = 0; k < 6000; ++k) {
      switch (k % 11) {
        case 3:
          xs.push_back(t.x[pair(random)]);  // exactly on a table x
          break;
        case 7:
          xs.push_back(k % 2 ? kNaN : (k % 3 ? kInf : -kInf));
          break;
        case 9:
          xs.push_back(k % 4 ? UNDEFINED : t.x.front());
          break;
        default:
          xs.push_back(anywhere(random));
      }
    }
    // The same values sorted, then in random order: the walk's cheap case and the gallop's.
    for (const bool sorted : {true, false}) {
      std::vector<double> values = xs;
      if (sorted) std::sort(values.begin(), values.end(), [](double a, double b) { return a < b; });
      const std::vector<double> expected = look_up_by_walking(t.x, t.y, values);
      std::vector<double> got(values.size(), 456.0);
      char text[120];
      std::int32_t status = -1;
      INTERPOLATELINEAR(t.x, t.y, values, got, status, Text(text, 120));
      ASSERT_TRUE(same_bits(got, expected))
          << t.name << " (" << t.x.size() << " pairs), " << (sorted ? "sorted" : "random order") << ": "
          << first_difference(got, expected);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Green-Ampt in its three passes, with its sub-steps called by hand: the depths copied into the excess, the
// interval loop, then the impervious blend over the whole series.
// ---------------------------------------------------------------------------------------------------------
struct GreenAmptRun {
  std::vector<double> excess;
  double remaining = 0.0;
  double infiltration = 0.0;
  std::int32_t status = -1;
};

GreenAmptRun green_ampt_by_hand(std::int32_t interval, double initial_loss, double dtheta, double psi,
                                double k, double infiltration_in, double ratio, const std::vector<double>& p,
                                std::size_t excess_size) {
  GreenAmptRun run;
  run.excess.assign(excess_size, 456.0);
  std::vector<double>& e = run.excess;
  const std::size_t n = std::min(p.size(), excess_size);
  for (std::size_t i = 0; i < n; ++i) e[i] = p[i];
  const double s = psi * dtheta;
  const double dt = static_cast<double>(interval) * (k / s) / 60.0;
  double f = infiltration_in / s, remaining = initial_loss, tc = 0.0, te = 0.0, f1 = 0.0, f2 = 0.0;
  double tcorr = 0.0, fp = 0.0, tp = 0.0;
  enum : std::int32_t { filling = -1, unponded = 0, begins = 1, ponded = 2 };
  std::int32_t phase = remaining > 0.0 ? filling : unponded;
  std::size_t i = 0;
  while (i < n) {
    if (p[i] == UNDEFINED) {
      ++i;
      continue;
    }
    if (phase == filling) {
      if (p[i] <= remaining) {
        e[i] = 0.0;
        remaining -= p[i];
        ++i;
        continue;
      }
      e[i] = p[i] - remaining;
      remaining = 0.0;
      phase = unponded;
    }
    if (phase == unponded) {
      const double r = e[i] / s;
      const double w = dt != 0.0 ? r / dt : (r > 0.0 ? kInf : (r < 0.0 ? -kInf : r));
      GREENAMPTPONDTIME(w, f, dt, tc, phase, fp, tp);
      if (phase == unponded) {
        e[i] = 0.0;
        f += r;
        ++i;
        continue;
      }
    }
    if (phase == begins) {
      e[i] -= s * fp;
      f += fp;
      te = tc + dt;
      tc = tp;
      phase = ponded;
      GREENAMPTTIMECORRECTION(tcorr, f, tp);
      tc += tcorr;
      te += tcorr;
      GREENAMPTINFILTRATION(tc, f1);
      GREENAMPTINFILTRATION(te, f2);
      const double df = f2 - f1;
      f += df;
      e[i] -= s * df;
      if (e[i] < 1e-5) e[i] = 0.0;
    }
    if (phase == ponded) {
      ++i;
      if (i >= n) break;
      f1 = f2;
      const double r = e[i] / s;
      tc = te;
      te += dt;
      GREENAMPTINFILTRATION(te, f2);
      const double df = f2 - f1;
      if (df <= r) {
        e[i] -= s * df;
        f += df;
      } else {
        phase = unponded;
        tc -= tcorr;
      }
    }
  }
  run.infiltration = s * f;
  run.remaining = remaining;
  char text[80];
  IMPERVIOUSAREAEXCESS(ratio, std::span<const double>(p.data(), n), e, run.status, Text(text, 80));
  return run;
}

TEST(LossGreenAmptOnePass, GivesTheThreePassFormBitForBitAcrossChunkEdges) {
  // Bursts 200 intervals apart and long bursts that stay ponded over the chunk edges at 2048 and 4096, an
  // undefined depth just after the first and just before the second.
  auto storm = [](std::size_t n) {
    std::vector<double> p(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double wave = std::sin(static_cast<double>(i) * (2.0 * 3.141592653589793 / 200.0));
      p[i] = wave > 0.0 ? 40.0 * wave * wave : 0.0;
      if ((i >= 1990 && i < 2300) || (i >= 4000 && i < 4200)) p[i] = 12.0 + 0.01 * static_cast<double>(i % 7);
    }
    for (const std::size_t at : {std::size_t{2050}, std::size_t{4095}, std::size_t{777}}) {
      if (at < n) p[at] = UNDEFINED;
    }
    return p;
  };
  const std::size_t lengths[] = {0, 1, 2, 2047, 2048, 2049, 5000, 9000};
  const double ratios[] = {0.0, 0.2, 1.0, 1.5, kNaN};
  const double initial_losses[] = {0.0, 5.0, 1.0E9};
  for (const std::size_t n : lengths) {
    const std::vector<double> p = storm(n);
    for (const double ratio : ratios) {
      for (const double initial_loss : initial_losses) {
        for (const std::size_t extra : {std::size_t{0}, std::size_t{3}}) {
          const GreenAmptRun expected =
              green_ampt_by_hand(15, initial_loss, 0.3, 110.0, 10.0, 2.0, ratio, p, n + extra);
          GreenAmptRun got;
          got.excess.assign(n + extra, 456.0);
          char text[80];
          LOSSGREENAMPT(15, initial_loss, got.remaining, 0.3, 110.0, 10.0, 2.0, got.infiltration, ratio, p,
                        got.excess, got.status, Text(text, 80));
          ASSERT_TRUE(same_bits(got.excess, expected.excess))
              << n << " intervals, ratio " << ratio << ", initial loss " << initial_loss << ": "
              << first_difference(got.excess, expected.excess);
          ASSERT_TRUE(
              same_bits({got.remaining, got.infiltration}, {expected.remaining, expected.infiltration}));
          ASSERT_EQ(expected.status, got.status);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvale
