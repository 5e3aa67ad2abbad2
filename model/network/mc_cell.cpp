// One-cell-per-reach variable-parameter Muskingum-Cunge.
//
// Per step, from the inflow I1, I2 at the step's ends, the outflow O1 at its start and the lateral inflow
// Ql (mean of the step's two ordinates, m3/s into the reach):
//   Qr = (I1 + I2 + O1 + O2) / 4, O2 first estimated with the last step's coefficients (on the first
//   step of a run: max(0, O1 + I2 - I1));
//   C = c(Qr) dt / L, D = Qr / (T(Qr) S c(Qr) L), 2X = 1 - D (Cunge's), then held within [0, C] (C2 >= 0),
//   and 2X := 2 - C where C > 2 - 2X (C3 >= 0; X below 0 when C > 2);
//   d = 2 - 2X + C: O2 = [(C + 2X) I1 + (C - 2X) I2 + (2 - 2X - C) O1 + 2C Ql] / d;
// repeated with the new O2 in Qr until O2 changes by at most 1e-4 of itself plus 1e-9 m3/s, at most 8
// passes. Every coefficient is non-negative, they sum to one and the lateral weight 2C / d equals
// (C + 2X + C - 2X) / d: steady flow is kept exactly, and each step satisfies continuity with the storage
// K [X I + (1 - X) O], K = L / c, so that no water is lost or made for any Courant number.
#include "mc_cell.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace quorvale::model::network::cell {
namespace {

// Rating table of the trapezoid in dimensionless form (bottom width 1, n 1, slope 1): for a flow q* the
// normal depth eta gives G = dq*/deta / tau (the celerity's factor) and H = q* / (tau G) (the cell
// Reynolds number's factor), tau = 1 + 2 z eta the top width. Nodes at every flow whose binary mantissa
// ends in kBinBits zero bits from 2^kLowExponent to 2^kHighExponent (kBins nodes per octave, so that the
// fraction between two nodes is the flow's remaining mantissa bits); rows of side slope 0 to kZMax by kDz.
constexpr int kBinBits = 5;
constexpr int kLowExponent = -40, kHighExponent = 24;
constexpr std::size_t kNodes = static_cast<std::size_t>(kHighExponent - kLowExponent) << kBinBits;
constexpr double kZMax = 8.0, kDz = 1.0 / 32.0;
constexpr std::size_t kRows = static_cast<std::size_t>(kZMax / kDz) + 1;
constexpr int kShift = 52 - kBinBits;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kShift) - 1;

constexpr int kMaximumPasses = 8;
constexpr double kRelativeTolerance = 1e-4, kAbsoluteTolerance = 1e-9;

// Trapezoid of bottom b, side slope z (and the floodplain above bankfull when given): flow and dQ/dy at a
// depth, and the top width.
struct Section {
  double b, z, k, ks;  // k = sqrt(S) / n of the channel, ks of the floodplain
  double top = 0.0, plain = 0.0, y_bf = 0.0;
  void at(double y, double& q, double& dq, double& t) const {
    const double w = std::sqrt(1.0 + z * z);
    if (plain > 0.0 && y > y_bf) {
      const double a_bf = (b + z * y_bf) * y_bf, p = b + 2.0 * y_bf * w, h = y - y_bf;
      const double am = a_bf + top * h;
      const double qm = k * am * std::cbrt((am / p) * (am / p));
      const double wf = plain - top;
      const double af = wf * h, pf = wf + 2.0 * h;
      const double qf = ks * af * std::cbrt((af / pf) * (af / pf));
      q = qm + qf;
      dq = qm * (5.0 / 3.0) * top / am + qf * (5.0 / 3.0 * wf / af - 4.0 / 3.0 / pf);
      t = plain;
      return;
    }
    const double a = (b + z * y) * y, p = b + 2.0 * y * w;
    t = b + 2.0 * z * y;
    if (a <= 0.0) {
      q = dq = 0.0;
      return;
    }
    q = k * a * std::cbrt((a / p) * (a / p));
    dq = q * (5.0 / 3.0 * t / a - 4.0 / 3.0 * w / p);
  }
  // Normal depth of a flow: Newton from a bracket, falling back to bisection, to 1e-12 relative.
  double depth(double q) const {
    if (!(q > 0.0)) return 0.0;
    double lo = 0.0, hi = 1.0, fq = 0, dq = 0, t = 0;
    for (;;) {
      at(hi, fq, dq, t);
      if (fq >= q || hi > 1e6) break;
      lo = hi;
      hi *= 2.0;
    }
    double y = 0.5 * (lo + hi);
    for (int i = 0; i < 200; ++i) {
      at(y, fq, dq, t);
      if (fq > q)
        hi = y;
      else
        lo = y;
      double next = dq > 0.0 ? y - (fq - q) / dq : 0.5 * (lo + hi);
      if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
      if (std::fabs(next - y) <= 1e-12 * y) return next;
      y = next;
    }
    return y;
  }
};

struct Table {
  std::vector<double> gh;  // [row][node][G, H]
  double low = 0.0, high = 0.0;
  std::uint64_t base = 0;
};

const Table& table() {
  static const Table t = [] {
    Table tab;
    tab.gh.resize(kRows * (kNodes + 1) * 2);
    tab.low = std::ldexp(1.0, kLowExponent);
    tab.high = std::ldexp(1.0, kHighExponent);
    tab.base = std::bit_cast<std::uint64_t>(tab.low) >> kShift;
    for (std::size_t row = 0; row < kRows; ++row) {
      const Section s{1.0, static_cast<double>(row) * kDz, 1.0, 0.0};
      for (std::size_t i = 0; i <= kNodes; ++i) {
        const double q = std::bit_cast<double>((tab.base + i) << kShift);
        const double y = s.depth(q);
        double fq, dq, top;
        s.at(y, fq, dq, top);
        const double g = dq / top;
        tab.gh[(row * (kNodes + 1) + i) * 2] = g;
        tab.gh[(row * (kNodes + 1) + i) * 2 + 1] = fq / (top * g);
      }
    }
    return tab;
  }();
  return t;
}

Section section_of(const CellReach& r) {
  Section s{r.bottom_width, r.side_slope, std::sqrt(r.slope) / r.n, 0.0};
  if (r.bankfull_depth > 0.0) {
    s.ks = std::sqrt(r.slope) / r.floodplain_n;
    s.top = r.top_width;
    s.plain = r.floodplain_width;
    s.y_bf = r.bankfull_depth;
  }
  return s;
}

}  // namespace

CellReach make_cell_reach(const ReachRecord& reach, std::int32_t interval_minutes) {
  CellReach r;
  r.length = reach.length;
  r.slope = reach.slope;
  r.n = reach.mannings_n;
  r.bottom_width = reach.bottom_width;
  r.side_slope = reach.side_slope;
  r.dt = static_cast<double>(interval_minutes) * 60.0;
  r.bankfull_flow = std::numeric_limits<double>::infinity();
  if (reach.top_width > reach.bottom_width && reach.side_slope > 0.0 && reach.floodplain_n > 0.0) {
    r.top_width = reach.top_width;
    r.floodplain_width =
        reach.floodplain_width > reach.top_width ? reach.floodplain_width : 3.0 * reach.top_width;
    r.floodplain_n = reach.floodplain_n;
    r.bankfull_depth = (r.top_width - r.bottom_width) / (2.0 * r.side_slope);
    const Section s = section_of(r);
    double q, dq, t;
    s.at(r.bankfull_depth, q, dq, t);
    r.bankfull_flow = q;
  }
  if (r.bottom_width > 0.0 && r.side_slope <= kZMax) {
    r.table = true;
    const double k = std::sqrt(r.slope) / r.n;
    r.kc = r.dt * k * std::cbrt(r.bottom_width * r.bottom_width) / r.length;
    r.kd = r.bottom_width / (r.slope * r.length);
    r.sq = 1.0 / (k * r.bottom_width * r.bottom_width * std::cbrt(r.bottom_width * r.bottom_width));
    const double zr = r.side_slope / kDz;
    r.zrow = std::min(static_cast<std::int32_t>(zr), static_cast<std::int32_t>(kRows) - 2);
    r.zweight = zr - r.zrow;
    (void)table();
  }
  return r;
}

void courant_reynolds_exact(const CellReach& reach, double q, double& courant, double& reynolds) {
  const Section s = section_of(reach);
  const double floor_q = reach.table ? table().low / reach.sq : 1e-12;
  if (!(q > floor_q)) q = floor_q;
  const double y = s.depth(q);
  double fq, dq, t;
  s.at(y, fq, dq, t);
  const double c = dq / t;
  courant = c * reach.dt / reach.length;
  reynolds = q / (t * reach.slope * c * reach.length);
}

inline void courant_reynolds_fast(const CellReach& reach, const Table& tab, double q, double& courant,
                                  double& reynolds) {
  double qs = q * reach.sq;
  if (!(qs >= tab.low)) qs = tab.low;
  if (!(qs < tab.high) || !(q <= reach.bankfull_flow) || !reach.table) {
    courant_reynolds_exact(reach, q, courant, reynolds);
    return;
  }
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(qs);
  const std::size_t node = static_cast<std::size_t>((bits >> kShift) - tab.base);
  const double f = static_cast<double>(bits & kFractionMask) * 0x1p-47;
  const double* r0 = tab.gh.data() + (static_cast<std::size_t>(reach.zrow) * (kNodes + 1) + node) * 2;
  const double* r1 = r0 + (kNodes + 1) * 2;
  const double g0 = r0[0] + f * (r0[2] - r0[0]), h0 = r0[1] + f * (r0[3] - r0[1]);
  const double g1 = r1[0] + f * (r1[2] - r1[0]), h1 = r1[1] + f * (r1[3] - r1[1]);
  courant = reach.kc * (g0 + reach.zweight * (g1 - g0));
  reynolds = reach.kd * (h0 + reach.zweight * (h1 - h0));
}

void courant_reynolds(const CellReach& reach, double q, double& courant, double& reynolds) {
  courant_reynolds_fast(reach, table(), q, courant, reynolds);
}

void route_cell(const CellReach& reach, std::span<const double> inflow, std::span<const double> lateral,
                std::span<double> outflow, std::span<double, kStateValues> state, CellTally* tally) {
  const std::size_t n = std::min({inflow.size(), lateral.size(), outflow.size()});
  if (n == 0) return;
  const Table& tab = table();
  double o1 = std::isnan(state[0]) ? inflow[0] + lateral[0] : state[0];
  // The last step's coefficients, for the first estimate of the next.
  bool have_last = !std::isnan(state[1]);
  double last_c = state[1], last_2x = state[2], last_inv = state[3];
  outflow[0] = o1;
  double storage_change = 0.0, clipped = 0.0;
  std::size_t passes_total = 0, lowered = 0;
  const bool keep_storage = tally && tally->keep_storage;
  const double dt = reach.dt;
  for (std::size_t t = 1; t < n; ++t) {
    const double i1 = inflow[t - 1], i2 = inflow[t];
    const double ql = 0.5 * (lateral[t - 1] + lateral[t]);
    double estimate = have_last ? std::max(0.0, ((last_c + last_2x) * i1 + (last_c - last_2x) * i2 +
                                                 (2.0 - last_2x - last_c) * o1 + 2.0 * last_c * ql) *
                                                    last_inv)
                                : std::max(0.0, o1 + (i2 - i1));
    double o2 = 0.0, two_x = 0.0, courant = 0.0, inv = 0.0;  // o2: set by the first pass
    bool low = false;
    for (int pass = 1;; ++pass) {
      double reynolds;
      courant_reynolds_fast(reach, tab, 0.25 * (i1 + i2 + o1 + estimate), courant, reynolds);
      two_x = std::min(1.0 - reynolds, courant);
      if (two_x < 0.0) two_x = 0.0;
      low = courant > 2.0 - two_x;
      if (low) two_x = 2.0 - courant;
      inv = 1.0 / (2.0 - two_x + courant);
      o2 = ((courant + two_x) * i1 + (courant - two_x) * i2 + (2.0 - two_x - courant) * o1 +
            2.0 * courant * ql) *
           inv;
      ++passes_total;
      if (std::fabs(o2 - estimate) <= kRelativeTolerance * std::fabs(o2) + kAbsoluteTolerance ||
          pass == kMaximumPasses)
        break;
      estimate = o2;
    }
    if (low) ++lowered;
    if (o2 < 0.0) {
      // Only a withdrawal (negative lateral inflow) can ask for a negative outflow: none flows instead, and
      // the water this adds is counted.
      clipped += (dt / courant * (1.0 - 0.5 * two_x) + 0.5 * dt) * -o2;
      o2 = 0.0;
    }
    if (keep_storage)
      storage_change += dt / courant * (0.5 * two_x * (i2 - i1) + (1.0 - 0.5 * two_x) * (o2 - o1));
    outflow[t] = o2;
    o1 = o2;
    have_last = true;
    last_c = courant;
    last_2x = two_x;
    last_inv = inv;
  }
  state[0] = o1;
  state[1] = have_last ? last_c : state[1];
  state[2] = last_2x;
  state[3] = last_inv;
  if (tally) {
    tally->storage_change += storage_change;
    tally->clipped += clipped;
    tally->steps += n - 1;
    tally->passes += passes_total;
    tally->lowered += lowered;
  }
}

}  // namespace quorvale::model::network::cell
