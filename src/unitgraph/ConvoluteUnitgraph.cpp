// CONVOLUTEUNITGRAPH
//
// Direct runoff from incremental excess by discrete convolution with a unit hydrograph, in blocks: the
// carry-over brings in what earlier excess still owes to this block and hands on what this block owes to
// the next. Consecutive blocks share one ordinate (the first ordinate of the next block is the last of
// this one), so carry_over_out[0] equals runoff[nx - 1].
//
// Arguments, in order:
//   unit_hydrograph  in   double[nu]  ordinates, flow per unit depth of excess; ordinate m (0-based) is the
//                                     response m intervals after the start of the excess interval. Not
//                                     tested for the undefined value.
//   carry_over_in    in   double[nu]  runoff owed to ordinates 0..nu-1 of this block by earlier excess; all
//                                     zero for the first block
//   carry_over_out   out  double[nu]  runoff owed to ordinates 0..nu-1 of the next block; may be the
//                                     carry_over_in array itself
//   excess           in   double[nx]  incremental excess depths; excess[k] belongs to the interval that ends
//                                     at ordinate k, so excess[0] (before the block) never enters the result
//   runoff           out  double[nx]  direct runoff ordinates; must not overlap excess
// nu is the shortest of the three unit-hydrograph sized spans and nx the shorter of excess and runoff. With
// nu or nx of 0 nothing is read or written. No status is reported.
//
// With 1-based j over the extended range 1 .. nx + nu - 1:
//   R(j) = (j <= nu ? carry_over_in(j) : 0) + sum over k = kstart .. kend, in increasing k, of
//          excess(k) × unit_hydrograph(j - k + 2),
//   kstart = (j <= nu ? 2 : j - nu + 2),  kend = min(j + 1, nx);
// runoff(j) = R(j) for j = 1..nx and carry_over_out(i) = R(nx + i - 1) for i = 1..nu. An undefined excess
// term, or a running sum that is already the undefined value, makes the rest of that sum undefined.
//
// Speed: every runoff ordinate keeps its own running sum with its terms in the order above, so the results
// are bit for bit those of the plain form (convolute_unit_graph_plain). Where no undefined excess lies in
// reach, sixteen consecutive ordinates (32 where the processor has AVX2) are summed together: the terms of
// the same unit-hydrograph ordinate form one contiguous run of excess, so each step is a few vector
// multiplies and adds, with every accumulator in a register. The undefined test
// is taken out of those blocks only when it provably cannot fire: no excess in reach is undefined, the
// start value is 0, and the sums are bounded well below 1.0E38 in magnitude, so that no partial sum can
// land on the undefined value by arithmetic.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/vector_path.hpp"
#include "unitgraph/unitgraph.hpp"

#ifdef QUORVALE_HAVE_AVX2_PATH
#include <immintrin.h>
#endif

namespace quorvale {
namespace {

// R(j) of the description, j 1-based. Once the sum is undefined it stays so; stopping there changes nothing.
inline double runoff_term_sum(const double* unit_hydrograph, std::size_t nu, const double* carry_over_in,
                              const double* excess, std::size_t nx, std::size_t j) noexcept {
  double sum = j <= nu ? carry_over_in[j - 1] : 0.0;
  const std::size_t kstart = j <= nu ? 2 : j - nu + 2;
  const std::size_t kend = std::min(j + 1, nx);
  for (std::size_t k = kstart; k <= kend; ++k) {
    const double term_excess = excess[k - 1];
    if (term_excess == UNDEFINED || sum == UNDEFINED) return UNDEFINED;
    sum = sum + term_excess * unit_hydrograph[j - k + 1];  // unit-hydrograph ordinate m = j - k + 2
  }
  return sum;
}

// True when no partial sum of finite terms can reach a magnitude of 1.0E38: each is bounded by
// max |excess| × sum |unit hydrograph| (times a rounding factor far below the margin of 10 used here).
// Non-finite terms need no bound: once a sum is infinite or NaN it can never become -1.0E38 again.
bool sums_stay_clear_of_undefined(std::span<const double> unit_hydrograph, std::span<const double> excess) {
  double unit_sum = 0.0;
  for (const double u : unit_hydrograph) {
    if (std::isfinite(u)) unit_sum += std::fabs(u);
  }
  double largest_excess = 0.0;
  for (const double e : excess) {
    if (std::isfinite(e) && e != UNDEFINED) largest_excess = std::max(largest_excess, std::fabs(e));
  }
  return unit_sum * largest_excess < 1.0E37;
}

// Finds whether an undefined excess value lies in a window of 1-based indices [first, last] whose ends only
// move forward; each excess value is examined at most once over all windows.
class UndefinedExcessScan {
 public:
  UndefinedExcessScan(const double* excess, std::size_t nx) noexcept : excess_(excess), nx_(nx) {}
  bool any_in(std::size_t first, std::size_t last) noexcept {
    if (next_undefined_ < first) {
      std::size_t k = first;
      while (k <= nx_ && excess_[k - 1] != UNDEFINED) ++k;
      next_undefined_ = k;
    }
    return next_undefined_ <= last;
  }

 private:
  const double* excess_;
  std::size_t nx_;
  std::size_t next_undefined_ = 0;  // first undefined index at or after the last scan start; nx + 1 if none
};

typedef double Lanes2 __attribute__((vector_size(2 * sizeof(double))));
constexpr std::size_t kBlock = 16;  // runoff ordinates summed together: eight vectors of two

inline Lanes2 load2(const double* p) noexcept {
  Lanes2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store2(double* p, Lanes2 v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

// R(j0) .. R(j0 + 15) for ordinates wholly inside the block (nu < j0 and j0 + 15 < nx, 1-based): start 0,
// terms for unit-hydrograph ordinate m = nu down to 1, i.e. increasing k. Lane w takes excess(j0 + w - m +
// 2), which is 0-based excess[j0 + 1 - m + w]: one contiguous run per m.
inline void sum_block(const double* unit_hydrograph, std::size_t nu, const double* excess, std::size_t j0,
                      double* out) noexcept {
  Lanes2 s0 = {0.0, 0.0};
  Lanes2 s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  for (std::size_t m = nu; m >= 1; --m) {
    const double u = unit_hydrograph[m - 1];
    const Lanes2 b = {u, u};
    const double* run = excess + (j0 + 1 - m);
    s0 = s0 + load2(run) * b;
    s1 = s1 + load2(run + 2) * b;
    s2 = s2 + load2(run + 4) * b;
    s3 = s3 + load2(run + 6) * b;
    s4 = s4 + load2(run + 8) * b;
    s5 = s5 + load2(run + 10) * b;
    s6 = s6 + load2(run + 12) * b;
    s7 = s7 + load2(run + 14) * b;
  }
  store2(out, s0);
  store2(out + 2, s1);
  store2(out + 4, s2);
  store2(out + 6, s3);
  store2(out + 8, s4);
  store2(out + 10, s5);
  store2(out + 12, s6);
  store2(out + 14, s7);
}

#ifdef QUORVALE_HAVE_AVX2_PATH
constexpr std::size_t kWideBlock = 32;  // runoff ordinates summed together: eight vectors of four

// sum_block for 32 ordinates in four-double vectors: the same terms in the same order for every lane. The
// arithmetic is written with the vector operators, not intrinsics, so that the compiler orders the operands
// of each addition as it does in the scalar form (which NaN an addition of two NaNs returns depends on it).
__attribute__((target("avx2"))) void sum_wide_block(const double* unit_hydrograph, std::size_t nu,
                                                    const double* excess, std::size_t j0,
                                                    double* out) noexcept {
  __m256d s0 = _mm256_setzero_pd();
  __m256d s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  for (std::size_t m = nu; m >= 1; --m) {
    const __m256d b = _mm256_broadcast_sd(unit_hydrograph + (m - 1));
    const double* run = excess + (j0 + 1 - m);
    s0 = s0 + _mm256_loadu_pd(run) * b;
    s1 = s1 + _mm256_loadu_pd(run + 4) * b;
    s2 = s2 + _mm256_loadu_pd(run + 8) * b;
    s3 = s3 + _mm256_loadu_pd(run + 12) * b;
    s4 = s4 + _mm256_loadu_pd(run + 16) * b;
    s5 = s5 + _mm256_loadu_pd(run + 20) * b;
    s6 = s6 + _mm256_loadu_pd(run + 24) * b;
    s7 = s7 + _mm256_loadu_pd(run + 28) * b;
  }
  _mm256_storeu_pd(out, s0);
  _mm256_storeu_pd(out + 4, s1);
  _mm256_storeu_pd(out + 8, s2);
  _mm256_storeu_pd(out + 12, s3);
  _mm256_storeu_pd(out + 16, s4);
  _mm256_storeu_pd(out + 20, s5);
  _mm256_storeu_pd(out + 24, s6);
  _mm256_storeu_pd(out + 28, s7);
}
#endif

struct Sizes {
  std::size_t nu;
  std::size_t nx;
};

Sizes convolution_sizes(std::span<const double> unit_hydrograph, std::span<const double> carry_over_in,
                        std::span<double> carry_over_out, std::span<const double> excess,
                        std::span<double> runoff) noexcept {
  return {std::min({unit_hydrograph.size(), carry_over_in.size(), carry_over_out.size()}),
          std::min(excess.size(), runoff.size())};
}

}  // namespace

void convolute_unit_graph_plain(std::span<const double> unit_hydrograph,
                                std::span<const double> carry_over_in, std::span<double> carry_over_out,
                                std::span<const double> excess, std::span<double> runoff) noexcept {
  // Plain variables, not a structured binding: the lambdas below capture them.
  const Sizes sizes = convolution_sizes(unit_hydrograph, carry_over_in, carry_over_out, excess, runoff);
  const std::size_t nu = sizes.nu;
  const std::size_t nx = sizes.nx;
  if (nu == 0 || nx == 0) return;
  const auto r = [&](std::size_t j) {
    double sum = j <= nu ? carry_over_in[j - 1] : 0.0;
    const std::size_t kstart = j <= nu ? 2 : j - nu + 2;
    const std::size_t kend = std::min(j + 1, nx);
    for (std::size_t k = kstart; k <= kend; ++k) {
      if (excess[k - 1] == UNDEFINED || sum == UNDEFINED) {
        sum = UNDEFINED;
      } else {
        sum = sum + excess[k - 1] * unit_hydrograph[j - k + 1];
      }
    }
    return sum;
  };
  for (std::size_t j = 1; j <= nx; ++j) runoff[j - 1] = r(j);
  for (std::size_t i = 1; i <= nu; ++i) carry_over_out[i - 1] = r(nx + i - 1);
}

void CONVOLUTEUNITGRAPH(std::span<const double> unit_hydrograph, std::span<const double> carry_over_in,
                        std::span<double> carry_over_out, std::span<const double> excess,
                        std::span<double> runoff) noexcept {
  const Sizes sizes = convolution_sizes(unit_hydrograph, carry_over_in, carry_over_out, excess, runoff);
  const std::size_t nu = sizes.nu;
  const std::size_t nx = sizes.nx;
  if (nu == 0 || nx == 0) return;
  const double* u = unit_hydrograph.data();
  const double* c_in = carry_over_in.data();
  const double* x = excess.data();
  double* y = runoff.data();

  std::size_t j = 1;
  // Ordinates that start from the carry-over, with fewer terms than nu.
  for (; j <= nx && j <= nu; ++j) y[j - 1] = runoff_term_sum(u, nu, c_in, x, nx, j);

  // Ordinates with all nu terms (kend = j + 1 <= nx), sixteen (or 32 with AVX2) at a time.
  if (j + kBlock <= nx && sums_stay_clear_of_undefined(unit_hydrograph.first(nu), excess.first(nx))) {
    UndefinedExcessScan scan(x, nx);
#ifdef QUORVALE_HAVE_AVX2_PATH
    if (use_avx2()) {
      for (; j + kWideBlock <= nx; j += kWideBlock) {
        if (scan.any_in(j - nu + 2, j + kWideBlock)) {
          for (std::size_t w = 0; w < kWideBlock; ++w) {
            y[j + w - 1] = runoff_term_sum(u, nu, c_in, x, nx, j + w);
          }
        } else {
          sum_wide_block(u, nu, x, j, y + (j - 1));
        }
      }
    }
#endif
    for (; j + kBlock <= nx; j += kBlock) {
      if (scan.any_in(j - nu + 2, j + kBlock)) {
        for (std::size_t w = 0; w < kBlock; ++w) y[j + w - 1] = runoff_term_sum(u, nu, c_in, x, nx, j + w);
      } else {
        sum_block(u, nu, x, j, y + (j - 1));
      }
    }
  }
  for (; j <= nx; ++j) y[j - 1] = runoff_term_sum(u, nu, c_in, x, nx, j);

  // Carry-over: R(nx) .. R(nx + nu - 1). R(nx + i - 1) reads carry_over_in only at index nx + i - 2 >= i - 1,
  // never at an index already written, so the two arrays may be the same.
  double* c_out = carry_over_out.data();
  for (std::size_t i = 1; i <= nu; ++i) c_out[i - 1] = runoff_term_sum(u, nu, c_in, x, nx, nx + i - 1);
}

}  // namespace quorvale
