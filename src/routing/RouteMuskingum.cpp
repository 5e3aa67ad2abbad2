// ROUTEMUSKINGUM
//
// Routes an inflow hydrograph through a reach by the Muskingum method. The reach is split into N equal
// sub-reaches, each with storage constant K' = K / N; the hydrograph is routed through the first, the
// result through the second, and so on.
//
// Arguments, in order:
//   interval_minutes  in   int32        minutes between ordinates; > 0 (hours = minutes / 60)
//   k_hours           in   double       storage (travel-time) constant of the whole reach, hours; > 0, finite
//   x                 in   double       weighting factor, dimensionless, 0 to 0.5 inclusive
//   sub_reach_count   in   int32        N, number of equal sub-reaches; >= 1
//   initial_outflows  in   double[N]    outflow of sub-reach j at the first ordinate (flow unit of inflow)
//   final_outflows    out  double[N]    outflow of sub-reach j at the last ordinate (initial outflow when
//                                       there is one ordinate); feed it back as initial_outflows to route a
//                                       long record in consecutive blocks
//   inflow            in   double[n]    upstream hydrograph, any flow unit; read only before it is routed
//   outflow           out  double[n]    routed hydrograph at the downstream end; may be the inflow itself
//   status_code       out  int32        0, or routine 14 with the message below
//   message           out  text         the message of a report; left as given when nothing is reported
//
// Coefficients, with dt = interval / 60 and D = 2 K' (1 - x) + dt:
//   C1 = 2 dt / D,  C2 = (dt - 2 K' x) / D
//   O(i) = (C2 I(i) + (C1 - C2) I(i-1)) + (1 - C1) O(i-1)
// C2 weighs the current inflow, C1 - C2 the previous inflow, 1 - C1 the previous outflow.
//
// Status:
//   message 12, severity 4 — x outside 0 to 0.5, N <= 0, interval <= 0, K <= 0, or any of x, K not a finite
//     number (coefficients that cannot be formed): outflow and final outflows are all undefined. Text
//     "Invalid Muskingum parameters: K = <K>, x = <x>, Number of reaches = <N>".
//   message 1, severity 2 — C1 > 1 (dt > 2 K' (1 - x)) or C2 < 0 (dt < 2 K' x): routed all the same. Text
//     "Muskingum routing is unstable with the given parameters."
// An undefined ordinate is not an error: that outflow is undefined, and so is every later ordinate of the
// same sub-reach and of all sub-reaches downstream. With n < 1 no ordinate is read or written, and the
// final outflows are the initial outflows.
#include <cmath>

#include "frame/vector_path.hpp"
#include "routing/routing.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kInvalidParameters = 12;
constexpr std::int32_t kUnstable = 1;

struct Coefficients {
  double c2;            // weight of the current inflow
  double c1_minus_c2;   // weight of the previous inflow
  double one_minus_c1;  // weight of the previous outflow
};

inline double routed_value(const Coefficients& c, double previous_inflow, double current_inflow,
                           double previous_outflow) noexcept {
  return (c.c2 * current_inflow + c.c1_minus_c2 * previous_inflow) + c.one_minus_c1 * previous_outflow;
}

// One step of one sub-reach without a branch (for the lanes of a wave); an undefined operand makes the
// outflow undefined.
inline double wave_lane_step(const Coefficients& c, double previous_inflow, double current_inflow,
                             double previous_outflow) noexcept {
  const double routed = routed_value(c, previous_inflow, current_inflow, previous_outflow);
  const bool undefined =
      (previous_inflow == UNDEFINED) | (current_inflow == UNDEFINED) | (previous_outflow == UNDEFINED);
  return undefined ? UNDEFINED : routed;
}

// Ordinates first..last of one sub-reach with the undefined test, continuing from the inflow and outflow
// before first; previous_inflow is left at in[last - 1]. Returns the outflow at the last ordinate routed.
inline double route_tested_stretch(const Coefficients& c, const double* in, double* out, std::size_t first,
                                   std::size_t last, double& previous_inflow,
                                   double previous_outflow) noexcept {
  for (std::size_t i = first; i < last; ++i) {
    const double current_inflow = in[i];
    double routed = routed_value(c, previous_inflow, current_inflow, previous_outflow);
    if (previous_inflow == UNDEFINED || current_inflow == UNDEFINED || previous_outflow == UNDEFINED) {
      routed = UNDEFINED;
    }
    out[i] = routed;
    previous_inflow = current_inflow;
    previous_outflow = routed;
  }
  return previous_outflow;
}

// One sub-reach over the whole hydrograph: in[0..n) is its inflow (in[0] the inflow at the first
// ordinate), out may be in itself. Returns the outflow at the last ordinate.
double route_one_sub_reach(const Coefficients& c, double initial_outflow, const double* in, double* out,
                           std::size_t n) noexcept {
  double previous_inflow = in[0];
  out[0] = initial_outflow;
  return route_tested_stretch(c, in, out, 1, n, previous_inflow, initial_outflow);
}

// Where a stretch of ordinates can be routed without the undefined test. The test fires only on an operand
// equal to -1.0E38; an inflow or a state of magnitude 1.0E37 or more, infinite or not a number fails the
// proof and leaves that stretch to the tested loop. With |C2| + |C1 - C2| = a and |1 - C1| = b < 1, an
// outflow whose inflows stay within M and whose previous outflow is within K stays within
// max(K, a M / (1 - b)); the margin of 10 to 1.0E38 is far wider than the rounding of a block (each step
// moves the bound by a few units in the last place). Outflows that are finite and below 1.0E37 cannot be
// the undefined value, so the tested and the untested step give the same bits there.
constexpr double kClearOfUndefined = 1.0E37;
constexpr std::size_t kScanBlock = 1024;  // ordinates scanned just before they are routed, while cached

struct Bound {
  double growth = 0.0;  // a / (1 - b); 0 when the coefficients give no bound
  bool usable() const noexcept { return growth > 0.0; }
  // Bound on an outflow whose inflows are within inflow_bound and whose last outflow is previous_outflow;
  // infinite when nothing can be proved (either bound not below kClearOfUndefined, or not a number).
  double next(double inflow_bound, double previous_outflow) const noexcept {
    const double held = std::fabs(previous_outflow);
    if (!(held < kClearOfUndefined) || !(inflow_bound < kClearOfUndefined)) return HUGE_VAL;
    const double reached = growth * inflow_bound * (1.0 + 1e-9);
    return held > reached ? held : reached;
  }
};

Bound bound_of(const Coefficients& c) noexcept {
  const double a = std::fabs(c.c2) + std::fabs(c.c1_minus_c2);
  const double b = std::fabs(c.one_minus_c1);
  Bound bound;
  if (b < 1.0 && a >= 0.0) {
    const double growth = a / (1.0 - b);
    // A zero growth (no inflow weight) needs no bound on the inflow; any positive value does then.
    bound.growth = growth > 0.0 && std::isfinite(growth) ? growth : (growth == 0.0 ? 1e-300 : 0.0);
  }
  return bound;
}

// Largest magnitude among values[0..n); a NaN may or may not be seen, which the callers allow (a NaN never
// becomes the undefined value, and a state that is NaN fails the next proof).
inline double largest_magnitude(const double* values, std::size_t n) noexcept {
  double largest = 0.0;
  double lanes[4] = {0.0, 0.0, 0.0, 0.0};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    for (std::size_t l = 0; l < 4; ++l) {
      const double m = std::fabs(values[i + l]);
      lanes[l] = m > lanes[l] ? m : lanes[l];
    }
  }
  for (; i < n; ++i) {
    const double m = std::fabs(values[i]);
    largest = m > largest ? m : largest;
  }
  for (const double m : lanes) largest = m > largest ? m : largest;
  return largest;
}

// One sub-reach over the whole hydrograph: in[0..n) is its inflow (in[0] the inflow at the first
// ordinate), out may be in itself. Stretches proved clear of the undefined value skip its test.
double route_one_sub_reach_fast(const Coefficients& c, double initial_outflow, const double* in, double* out,
                                std::size_t n) noexcept {
  const Bound bound = bound_of(c);
  if (!bound.usable()) return route_one_sub_reach(c, initial_outflow, in, out, n);
  double previous_inflow = in[0];
  double previous_outflow = initial_outflow;
  out[0] = initial_outflow;
  for (std::size_t first = 1; first < n; first += kScanBlock) {
    const std::size_t last = first + kScanBlock < n ? first + kScanBlock : n;
    double inflow_bound = largest_magnitude(in + first, last - first);
    const double previous = std::fabs(previous_inflow);
    inflow_bound = !(previous <= inflow_bound) ? previous : inflow_bound;
    if (inflow_bound < kClearOfUndefined && bound.next(inflow_bound, previous_outflow) < kClearOfUndefined) {
      for (std::size_t i = first; i < last; ++i) {
        const double current_inflow = in[i];
        previous_outflow = routed_value(c, previous_inflow, current_inflow, previous_outflow);
        out[i] = previous_outflow;
        previous_inflow = current_inflow;
      }
    } else {
      previous_outflow = route_tested_stretch(c, in, out, first, last, previous_inflow, previous_outflow);
    }
  }
  return previous_outflow;
}

// W consecutive sub-reaches advanced together along anti-diagonals: at wave step s, lane w (sub-reach w of
// the group) computes ordinate s - w. Lane w needs lane w-1 at the same ordinate, which lane w-1 computed
// at step s-1, and itself at the ordinate before; the lanes of one step are independent, which hides the
// latency of each sub-reach's chain of multiply-adds. Every ordinate keeps the plain form's arithmetic:
// the lanes are held in vectors of L doubles, and a vector multiply or add rounds each element exactly as
// the scalar operation does.
//
// in[0..n) is the inflow of the group's first sub-reach; out receives the outflow of its last, and may be
// in itself: the ordinate written at step s (s - W + 1) is never ahead of the one read (s).
// initial[w] is the initial outflow of lane w; the inflow of lane w at the first ordinate is lane w-1's
// initial outflow (in[0] for lane 0), as when the sub-reaches are routed one after another.
typedef double Pair __attribute__((vector_size(16)));
typedef long long PairMask __attribute__((vector_size(16)));
typedef double Quad __attribute__((vector_size(32)));
typedef long long QuadMask __attribute__((vector_size(32)));

// {a[i], b[j], ...} with b's elements numbered after a's.
#if defined(__clang__)
#define QV_SHUFFLE2(a, b, i, j) __builtin_shufflevector(a, b, i, j)
#define QV_SHUFFLE4(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
#define QV_SHUFFLE2(a, b, i, j) __builtin_shuffle(a, b, PairMask{i, j})
#define QV_SHUFFLE4(a, b, i, j, k, l) __builtin_shuffle(a, b, QuadMask{i, j, k, l})
#endif

template <class Vec>
struct VecTraits;
template <>
struct VecTraits<Pair> {
  using Mask = PairMask;
  static constexpr std::size_t lanes = 2;
  // The lanes of v moved up by one, the top lane of below entering lane 0.
  [[gnu::always_inline]] static inline Pair shift_in(Pair below, Pair v) noexcept {
    return QV_SHUFFLE2(below, v, 1, 2);
  }
};
// Inlined into the AVX2 routines only, so the ABI of a four-double argument never comes into play (GCC
// still warns at the end of the file, where it instantiates them).
#pragma GCC diagnostic ignored "-Wpsabi"
template <>
struct VecTraits<Quad> {
  using Mask = QuadMask;
  static constexpr std::size_t lanes = 4;
  [[gnu::always_inline]] static inline Quad shift_in(Quad below, Quad v) noexcept {
    return QV_SHUFFLE4(below, v, 3, 4, 5, 6);
  }
};

// Element-wise choice by a comparison mask (all bits set or none in each element).
template <class Vec, class Mask>
[[gnu::always_inline]] inline Vec vec_select(Mask mask, Vec when_set, Vec otherwise) noexcept {
#if defined(__clang__)
  // Vector casts reinterpret the bits.
  return (Vec)(((Mask)when_set & mask) | ((Mask)otherwise & ~mask));
#else
  return mask ? when_set : otherwise;
#endif
}

template <class Vec, std::size_t V>
[[gnu::always_inline]] inline void route_wave_group(const Coefficients& c, const double* initial,
                                                    double* finals, const double* in, double* out,
                                                    std::size_t n) noexcept {
  using Traits = VecTraits<Vec>;
  using Mask = typename Traits::Mask;
  constexpr std::size_t L = Traits::lanes;
  constexpr std::size_t W = L * V;
  double previous_inflow[W];
  double previous_outflow[W];
  previous_inflow[0] = in[0];
  for (std::size_t w = 1; w < W; ++w) previous_inflow[w] = initial[w - 1];
  for (std::size_t w = 0; w < W; ++w) previous_outflow[w] = initial[w];

  const std::size_t last_ordinate = n - 1;
  const std::size_t last_step = last_ordinate + (W - 1);
  // Ramp steps, where some lanes have no ordinate to compute (before 1 or after n - 1).
  auto ramp_step = [&](std::size_t s) {
    double current_inflow[W];
    current_inflow[0] = s <= last_ordinate ? in[s] : 0.0;
    for (std::size_t w = 1; w < W; ++w) current_inflow[w] = previous_outflow[w - 1];
    for (std::size_t w = 0; w < W; ++w) {
      if (s < w + 1 || s - w > last_ordinate) continue;
      previous_outflow[w] = wave_lane_step(c, previous_inflow[w], current_inflow[w], previous_outflow[w]);
      previous_inflow[w] = current_inflow[w];
    }
    if (s >= W && s - (W - 1) <= last_ordinate) out[s - (W - 1)] = previous_outflow[W - 1];
  };

  std::size_t s = 1;
  for (; s < W && s <= last_step; ++s) ramp_step(s);

  // Every lane busy: steps W to n - 1, lanes in registers, in blocks of kScanBlock steps; a block whose
  // inflow and lane states are proved clear of the undefined value runs without its test.
  if (s <= last_ordinate) {
    Vec pin[V], pout[V];
    for (std::size_t v = 0; v < V; ++v) {
      for (std::size_t l = 0; l < L; ++l) {
        pin[v][l] = previous_inflow[L * v + l];
        pout[v][l] = previous_outflow[L * v + l];
      }
    }
    Vec c2, c1_minus_c2, one_minus_c1, undefined;
    for (std::size_t l = 0; l < L; ++l) {
      c2[l] = c.c2;
      c1_minus_c2[l] = c.c1_minus_c2;
      one_minus_c1[l] = c.one_minus_c1;
      undefined[l] = UNDEFINED;
    }
    const Bound bound = bound_of(c);
    while (s <= last_ordinate) {
      const std::size_t block_end = s + kScanBlock <= last_ordinate + 1 ? s + kScanBlock : last_ordinate + 1;
      bool clear = false;
      if (bound.usable()) {
        // Lane w's inflows over the block are the hydrograph's (lane 0) or lane w-1's outflows.
        double inflow_bound = largest_magnitude(in + s, block_end - s);
        clear = inflow_bound < kClearOfUndefined;
        for (std::size_t v = 0; v < V && clear; ++v) {
          for (std::size_t l = 0; l < L; ++l) {
            const double previous = std::fabs(pin[v][l]);
            inflow_bound = !(previous <= inflow_bound) ? previous : inflow_bound;
            inflow_bound = bound.next(inflow_bound, pout[v][l]);
          }
        }
        clear = clear && inflow_bound < kClearOfUndefined;
      }
      if (clear) {
        for (; s < block_end; ++s) {
          // Lane w's current inflow is lane w-1's previous outflow; lane 0's is the hydrograph's.
          Vec current[V];
          Vec head{};
          head[L - 1] = in[s];
          current[0] = Traits::shift_in(head, pout[0]);
#pragma GCC unroll 8
          for (std::size_t v = 1; v < V; ++v) current[v] = Traits::shift_in(pout[v - 1], pout[v]);
#pragma GCC unroll 8
          for (std::size_t v = 0; v < V; ++v) {
            pout[v] = (c2 * current[v] + c1_minus_c2 * pin[v]) + one_minus_c1 * pout[v];
            pin[v] = current[v];
          }
          out[s - (W - 1)] = pout[V - 1][L - 1];
        }
      } else {
        for (; s < block_end; ++s) {
          Vec current[V];
          Vec head{};
          head[L - 1] = in[s];
          current[0] = Traits::shift_in(head, pout[0]);
#pragma GCC unroll 8
          for (std::size_t v = 1; v < V; ++v) current[v] = Traits::shift_in(pout[v - 1], pout[v]);
#pragma GCC unroll 8
          for (std::size_t v = 0; v < V; ++v) {
            const Vec routed = (c2 * current[v] + c1_minus_c2 * pin[v]) + one_minus_c1 * pout[v];
            const Mask is_undefined =
                (pin[v] == undefined) | (current[v] == undefined) | (pout[v] == undefined);
            pout[v] = vec_select<Vec, Mask>(is_undefined, undefined, routed);
            pin[v] = current[v];
          }
          out[s - (W - 1)] = pout[V - 1][L - 1];
        }
      }
    }
    for (std::size_t v = 0; v < V; ++v) {
      for (std::size_t l = 0; l < L; ++l) {
        previous_inflow[L * v + l] = pin[v][l];
        previous_outflow[L * v + l] = pout[v][l];
      }
    }
  }
  for (; s <= last_step; ++s) ramp_step(s);
  out[0] = initial[W - 1];
  for (std::size_t w = 0; w < W; ++w) finals[w] = previous_outflow[w];
}

// The portable form: groups of 8 and 4 sub-reaches in two-double vectors. Returns the sub-reaches routed.
std::size_t route_groups_portable(const Coefficients& c, const double* initial, double* finals,
                                  const double* inflow, double* outflow, std::size_t sub_reaches,
                                  std::size_t n) noexcept {
  const double* in = inflow;
  std::size_t j = 0;
  for (; j + 8 <= sub_reaches; j += 8) {
    route_wave_group<Pair, 4>(c, initial + j, finals + j, in, outflow, n);
    in = outflow;
  }
  for (; j + 4 <= sub_reaches; j += 4) {
    route_wave_group<Pair, 2>(c, initial + j, finals + j, in, outflow, n);
    in = outflow;
  }
  return j;
}

#ifdef QUORVALE_HAVE_AVX2_PATH
// The AVX2 form: groups of 16, 8 and 4 sub-reaches in four-double vectors.
__attribute__((target("avx2"))) std::size_t route_groups_avx2(const Coefficients& c, const double* initial,
                                                              double* finals, const double* inflow,
                                                              double* outflow, std::size_t sub_reaches,
                                                              std::size_t n) noexcept {
  const double* in = inflow;
  std::size_t j = 0;
  for (; j + 16 <= sub_reaches; j += 16) {
    route_wave_group<Quad, 4>(c, initial + j, finals + j, in, outflow, n);
    in = outflow;
  }
  for (; j + 8 <= sub_reaches; j += 8) {
    route_wave_group<Quad, 2>(c, initial + j, finals + j, in, outflow, n);
    in = outflow;
  }
  for (; j + 4 <= sub_reaches; j += 4) {
    route_wave_group<Quad, 1>(c, initial + j, finals + j, in, outflow, n);
    in = outflow;
  }
  return j;
}
#endif

}  // namespace

void route_muskingum_sub_reaches_plain(double c1, double c2, std::span<const double> initial_outflows,
                                       std::span<double> final_outflows, const double* inflow,
                                       double* outflow, std::size_t n) noexcept {
  const Coefficients c{c2, c1 - c2, 1.0 - c1};
  if (n == 0) {
    for (std::size_t j = 0; j < initial_outflows.size(); ++j) final_outflows[j] = initial_outflows[j];
    return;
  }
  // The inflow of each sub-reach is the outflow of the one before, routed in place in the outflow array.
  const double* in = inflow;
  for (std::size_t j = 0; j < initial_outflows.size(); ++j) {
    final_outflows[j] = route_one_sub_reach(c, initial_outflows[j], in, outflow, n);
    in = outflow;
  }
  if (initial_outflows.empty() && outflow != inflow) {
    for (std::size_t i = 0; i < n; ++i) outflow[i] = inflow[i];
  }
}

// The fast form: groups of sub-reaches along anti-diagonals, the sub-reaches left over one by one, each
// stretch proved clear of the undefined value without its test. Bit-identical to the plain form.
void route_muskingum_sub_reaches(double c1, double c2, std::span<const double> initial_outflows,
                                 std::span<double> final_outflows, const double* inflow, double* outflow,
                                 std::size_t n) noexcept {
  const std::size_t sub_reaches = initial_outflows.size();
  if (n < 2 || sub_reaches == 0) {
    route_muskingum_sub_reaches_plain(c1, c2, initial_outflows, final_outflows, inflow, outflow, n);
    return;
  }
  const Coefficients c{c2, c1 - c2, 1.0 - c1};
  std::size_t j = 0;
  if (sub_reaches >= 4) {
#ifdef QUORVALE_HAVE_AVX2_PATH
    if (use_avx2()) {
      j = route_groups_avx2(c, initial_outflows.data(), final_outflows.data(), inflow, outflow, sub_reaches,
                            n);
    } else {
      j = route_groups_portable(c, initial_outflows.data(), final_outflows.data(), inflow, outflow,
                                sub_reaches, n);
    }
#else
    j = route_groups_portable(c, initial_outflows.data(), final_outflows.data(), inflow, outflow, sub_reaches,
                              n);
#endif
  }
  const double* in = j > 0 ? outflow : inflow;
  for (; j < sub_reaches; ++j) {
    final_outflows[j] = route_one_sub_reach_fast(c, initial_outflows[j], in, outflow, n);
    in = outflow;
  }
}

void ROUTEMUSKINGUM(std::int32_t interval_minutes, double k_hours, double x, std::int32_t sub_reach_count,
                    std::span<const double> initial_outflows, std::span<double> final_outflows,
                    std::span<const double> inflow, std::span<double> outflow, std::int32_t& status_code,
                    Text message) noexcept {
  std::int32_t message_number = 0;
  const double dt = static_cast<double>(interval_minutes) / 60.0;
  double c1 = 0.0;
  double c2 = 0.0;

  // Negated comparisons so that a NaN fails them.
  bool invalid = !(x <= 0.5) || !(x >= 0.0) || sub_reach_count <= 0 || !(dt > 0.0) || !(k_hours > 0.0) ||
                 !std::isfinite(k_hours);
  if (!invalid) {
    const double k_sub = k_hours / static_cast<double>(sub_reach_count);
    const double d = 2.0 * k_sub * (1.0 - x) + dt;
    c1 = 2.0 * dt / d;
    c2 = (dt - 2.0 * k_sub * x) / d;
    // A K so large that the coefficients overflow cannot be routed either.
    invalid = !std::isfinite(c1) || !std::isfinite(c2);
  }

  if (invalid) {
    message_number = kInvalidParameters;
    message = "Invalid Muskingum parameters: K = ";
    APPENDDOUBLETOSTRING(message, k_hours, ", x = ", message);
    APPENDDOUBLETOSTRING(message, x, ", Number of reaches = ", message);
    APPENDINTEGERTOSTRING(message, sub_reach_count, " ", message);
    for (double& value : outflow) value = UNDEFINED;
    for (double& value : final_outflows) value = UNDEFINED;
  } else {
    if (c1 > 1.0 || c2 < 0.0) {
      message_number = kUnstable;
      message = "Muskingum routing is unstable with the given parameters.";
    }
    route_muskingum_sub_reaches(c1, c2, initial_outflows, final_outflows, inflow.data(), outflow.data(),
                                inflow.size());
  }
  ENCODEERRORCODE(routine::RouteMuskingum, message_number, severity_for_message(message_number), status_code);
}

}  // namespace quorvale
