// CHANGETIMEINTERVAL
//
// Resamples a regular series to another interval by linear interpolation in time.
//
// Arguments, in order:
//   old_interval  in   double           interval of the old series (any time unit); > 0
//   new_interval  in   double           interval of the new series, same unit; > 0
//   old_series    in   double[old n]    the series to resample; undefined ordinates allowed
//   new_series    out  double[new n]    the resampled series; must not overlap old_series
//
// New ordinate j (1-based) stands at t = (j - 1) x new interval, accumulated as a running sum. With
// k = floor(t / old interval) + 1, old ordinate k lies at or before t and k + 1 after it:
//   new(j) = old(k) + ((t - (k - 1) x old interval) (old(k + 1) - old(k))) / old interval
// undefined when either old ordinate is. A t at or beyond the last old ordinate holds the last old value;
// the first new value is the first old one and the last new value the last old one, whatever its time.
// A t that cannot be placed on the old series (before it, or not a number) gives an undefined ordinate.
// With no old ordinate, every new ordinate is undefined. Reports nothing.
//
// k is computed as t / old interval + 0.5 rounded to the nearest whole number, halves away from zero.
// When both intervals are whole numbers (whole minutes, the rule) the same k and the same values come
// from exact integer arithmetic in doubles, four ordinates at a time where the processor allows it: see
// resample_whole_intervals_avx2 below.
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QV_TABLES_AVX2 1
#endif

#include "frame/vector_path.hpp"
#include "tables/tables.hpp"

namespace quorvale {
namespace {

// The running-sum form for new ordinates first to last - 1 (0-based); t is the time of ordinate first - 1.
void resample_plain(double old_interval, double new_interval, const double* old_values, std::size_t old_count,
                    double* new_values, std::size_t first, std::size_t last, double t) noexcept {
  // k >= 1 from q = 0.5 on, k >= old_count from q = old_count - 0.5 on (rounding halves away from zero).
  const double hold_from = static_cast<double>(old_count) - 0.5;
  for (std::size_t j = first; j < last; ++j) {
    t += new_interval;
    const double q = t / old_interval + 0.5;
    double value;
    if (!(q >= 0.5)) {
      value = UNDEFINED;
    } else if (q >= hold_from) {
      value = old_values[old_count - 1];
    } else {
      // q is below old_count here, so it converts exactly; the rounding of its fraction decides k.
      const auto whole = static_cast<std::int64_t>(q);
      const std::int64_t k = whole + (q - static_cast<double>(whole) >= 0.5 ? 1 : 0);
      const double before = old_values[k - 1];
      const double after = old_values[k];
      value =
          before == UNDEFINED || after == UNDEFINED
              ? UNDEFINED
              : before + ((t - static_cast<double>(k - 1) * old_interval) * (after - before)) / old_interval;
    }
    new_values[j] = value;
  }
}

#ifdef QV_TABLES_AVX2
// Whole-number intervals below this bound keep every time and product below 2^48, where the argument of
// resample_whole_intervals_avx2 holds with a wide margin.
constexpr double kExactTimeLimit = 281474976710656.0;  // 2^48

bool whole_number(double value) noexcept {
  return value >= 1.0 && value < kExactTimeLimit && std::floor(value) == value;
}

// Whole-number intervals o (old) and n (new), times T = j n below 2^48: the running sum of n is exact, so
// t = j n. With T = Q o + r (0 <= r < o, integers), t / o lies at least 1 / o away from every integer
// unless r = 0, which keeps the rounded quotient and the +0.5 on the same side of every half-integer:
// k = Q + 1 exactly as the running-sum form finds it, and t - (k - 1) o = r exactly. Q itself is
// floor(T / o + 0.5 / o): the +0.5 / o moves the quotient off the integers by more than the error of
// forming it with the reciprocal, so the floor is exact. The values are then the interpolation formula,
// operation for operation, four ordinates at a time (the division of a vector is correctly rounded in
// each lane, as the scalar one).
//
// Ordinates first to last - 1 (0-based), all before the first that holds the last old value, so that
// old(k + 1) exists for each of them.
// Whole ratios of whole-number intervals, where the positions of the general form follow a fixed pattern
// and are read with plain loads. With p = o / n whole (a finer or equal series), ordinate j = q p + i has
// k - 1 = q and r = i n; with s = n / o whole (a coarser series), k - 1 = j s and r = 0. Where r = 0 the
// formula's quotient (0 x (after - before)) / o is a zero or a NaN that the division by o (whole, >= 1)
// leaves as it is, so it is not formed. Ordinates first to last - 1, as below; returns false, writing
// nothing, when neither ratio is whole.
__attribute__((target("avx2"))) bool resample_whole_ratio_avx2(double old_interval, double new_interval,
                                                               const double* old_values,
                                                               std::size_t old_count, double* new_values,
                                                               std::size_t first, std::size_t last) noexcept {
  const auto o = static_cast<std::int64_t>(old_interval);
  const auto n = static_cast<std::int64_t>(new_interval);
  const __m256d undefined = _mm256_set1_pd(UNDEFINED);
  const __m256d zero = _mm256_setzero_pd();
  if (o % n == 0) {
    const auto p = static_cast<std::size_t>(o / n);
    std::size_t j = first;
    if (p == 1) {
      for (; j + 4 <= last; j += 4) {
        const __m256d before = _mm256_loadu_pd(old_values + j);
        const __m256d after = _mm256_loadu_pd(old_values + j + 1);
        const __m256d value = _mm256_add_pd(before, _mm256_mul_pd(zero, _mm256_sub_pd(after, before)));
        const __m256d no_value = _mm256_or_pd(_mm256_cmp_pd(before, undefined, _CMP_EQ_OQ),
                                              _mm256_cmp_pd(after, undefined, _CMP_EQ_OQ));
        _mm256_storeu_pd(new_values + j, _mm256_blendv_pd(value, undefined, no_value));
      }
    } else if (p <= 4) {
      // Four old segments at a time, one vector per position i in the segment (lane l for segment q + l),
      // then interleaved into the p x 4 consecutive ordinates. The vector of i = 0 has r = 0.
      const __m256d o_lanes = _mm256_set1_pd(old_interval);
      std::size_t q = (first + p - 1) / p;
      if (q * p > first) {
        resample_plain(old_interval, new_interval, old_values, old_count, new_values, first,
                       q * p < last ? q * p : last, static_cast<double>(first - 1) * new_interval);
      }
      for (; (q + 4) * p <= last; q += 4) {
        const __m256d before = _mm256_loadu_pd(old_values + q);
        const __m256d after = _mm256_loadu_pd(old_values + q + 1);
        const __m256d difference = _mm256_sub_pd(after, before);
        const __m256d no_value = _mm256_or_pd(_mm256_cmp_pd(before, undefined, _CMP_EQ_OQ),
                                              _mm256_cmp_pd(after, undefined, _CMP_EQ_OQ));
        __m256d at[4];
        at[0] = _mm256_blendv_pd(_mm256_add_pd(before, _mm256_mul_pd(zero, difference)), undefined, no_value);
        for (std::size_t i = 1; i < p; ++i) {
          const __m256d r = _mm256_set1_pd(static_cast<double>(i) * new_interval);
          const __m256d value = _mm256_add_pd(before, _mm256_div_pd(_mm256_mul_pd(r, difference), o_lanes));
          at[i] = _mm256_blendv_pd(value, undefined, no_value);
        }
        double* out = new_values + q * p;
        if (p == 2) {
          const __m256d low = _mm256_unpacklo_pd(at[0], at[1]);   // a0 b0 a2 b2
          const __m256d high = _mm256_unpackhi_pd(at[0], at[1]);  // a1 b1 a3 b3
          _mm256_storeu_pd(out, _mm256_permute2f128_pd(low, high, 0x20));
          _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(low, high, 0x31));
        } else if (p == 3) {
          const __m256d pairs_ab = _mm256_unpacklo_pd(at[0], at[1]);      // a0 b0 | a2 b2
          const __m256d pairs_ca = _mm256_shuffle_pd(at[2], at[0], 0xA);  // c0 a1 | c2 a3
          const __m256d pairs_bc = _mm256_unpackhi_pd(at[1], at[2]);      // b1 c1 | b3 c3
          _mm256_storeu_pd(out, _mm256_permute2f128_pd(pairs_ab, pairs_ca, 0x20));
          _mm256_storeu_pd(out + 4, _mm256_blend_pd(pairs_bc, pairs_ab, 0xC));
          _mm256_storeu_pd(out + 8, _mm256_permute2f128_pd(pairs_ca, pairs_bc, 0x31));
        } else {
          const __m256d t0 = _mm256_unpacklo_pd(at[0], at[1]);  // a0 b0 a2 b2
          const __m256d t1 = _mm256_unpackhi_pd(at[0], at[1]);  // a1 b1 a3 b3
          const __m256d t2 = _mm256_unpacklo_pd(at[2], at[3]);  // c0 d0 c2 d2
          const __m256d t3 = _mm256_unpackhi_pd(at[2], at[3]);  // c1 d1 c3 d3
          _mm256_storeu_pd(out, _mm256_permute2f128_pd(t0, t2, 0x20));
          _mm256_storeu_pd(out + 4, _mm256_permute2f128_pd(t1, t3, 0x20));
          _mm256_storeu_pd(out + 8, _mm256_permute2f128_pd(t0, t2, 0x31));
          _mm256_storeu_pd(out + 12, _mm256_permute2f128_pd(t1, t3, 0x31));
        }
      }
      j = q * p > first ? q * p : first;
    } else {
      // One old segment at a time: its p ordinates in vectors of four (r = 0, n, 2n, 3n, then 4n, ...). A
      // vector that runs past the segment writes the first ordinates of the next one, which the next
      // segment writes again.
      const std::size_t vectors = (p + 3) / 4;
      const __m256d o_lanes = _mm256_set1_pd(old_interval);
      const __m256d r_step = _mm256_set1_pd(4.0 * new_interval);
      const __m256d r_first = _mm256_mul_pd(_mm256_setr_pd(0, 1, 2, 3), _mm256_set1_pd(new_interval));
      std::size_t q = (first + p - 1) / p;
      if (q * p > first) {
        resample_plain(old_interval, new_interval, old_values, old_count, new_values, first,
                       q * p < last ? q * p : last, static_cast<double>(first - 1) * new_interval);
      }
      for (; q * p + 4 * vectors <= last; ++q) {
        const __m256d before = _mm256_broadcast_sd(old_values + q);
        const __m256d after = _mm256_broadcast_sd(old_values + q + 1);
        const __m256d difference = _mm256_sub_pd(after, before);
        const __m256d no_value = _mm256_or_pd(_mm256_cmp_pd(before, undefined, _CMP_EQ_OQ),
                                              _mm256_cmp_pd(after, undefined, _CMP_EQ_OQ));
        __m256d r = r_first;
        for (std::size_t v = 0; v < vectors; ++v) {
          const __m256d value = _mm256_add_pd(before, _mm256_div_pd(_mm256_mul_pd(r, difference), o_lanes));
          _mm256_storeu_pd(new_values + q * p + 4 * v, _mm256_blendv_pd(value, undefined, no_value));
          r = _mm256_add_pd(r, r_step);
        }
      }
      j = q * p > first ? q * p : first;
    }
    if (j < last) {
      resample_plain(old_interval, new_interval, old_values, old_count, new_values, j, last,
                     static_cast<double>(j - 1) * new_interval);
    }
    return true;
  }
  if (n % o == 0) {
    const auto stride = static_cast<std::size_t>(n / o);
    std::size_t j = first;
    // Four ordinates at a time, each pair (before, after) read as one two-double load.
    for (; j + 4 <= last; j += 4) {
      const double* at = old_values + j * stride;
      const __m256d even =
          _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(at)), _mm_loadu_pd(at + 2 * stride), 1);
      const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(at + stride)),
                                               _mm_loadu_pd(at + 3 * stride), 1);
      const __m256d before = _mm256_unpacklo_pd(even, odd);
      const __m256d after = _mm256_unpackhi_pd(even, odd);
      const __m256d value = _mm256_add_pd(before, _mm256_mul_pd(zero, _mm256_sub_pd(after, before)));
      const __m256d no_value = _mm256_or_pd(_mm256_cmp_pd(before, undefined, _CMP_EQ_OQ),
                                            _mm256_cmp_pd(after, undefined, _CMP_EQ_OQ));
      _mm256_storeu_pd(new_values + j, _mm256_blendv_pd(value, undefined, no_value));
    }
    for (; j < last; ++j) {
      const double before = old_values[j * stride];
      const double after = old_values[j * stride + 1];
      const double value = before + 0.0 * (after - before);
      new_values[j] = before == UNDEFINED || after == UNDEFINED ? UNDEFINED : value;
    }
    return true;
  }
  return false;
}

__attribute__((target("avx2"))) void resample_whole_intervals_avx2(double old_interval, double new_interval,
                                                                   const double* old_values,
                                                                   std::size_t old_count, double* new_values,
                                                                   std::size_t first,
                                                                   std::size_t last) noexcept {
  const __m256d o = _mm256_set1_pd(old_interval);
  const __m256d inverse = _mm256_set1_pd(1.0 / old_interval);
  const __m256d half_step = _mm256_set1_pd(0.5 / old_interval);
  const __m256d undefined = _mm256_set1_pd(UNDEFINED);
  const __m256d step = _mm256_set1_pd(4.0 * new_interval);
  __m256d t =
      _mm256_mul_pd(_mm256_add_pd(_mm256_set1_pd(static_cast<double>(first)), _mm256_setr_pd(0, 1, 2, 3)),
                    _mm256_set1_pd(new_interval));
  // Four consecutive new times span at most four old ordinates when the new interval is not the longer.
  const bool window = new_interval <= old_interval;
  const std::int64_t last_window = static_cast<std::int64_t>(old_count) - 5;  // old[q0 .. q0 + 4] exist
  const __m256i one = _mm256_set1_epi64x(1);

  std::size_t j = first;
#pragma GCC unroll 4
  for (; j + 4 <= last; j += 4) {
    const __m256d q = _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(t, inverse), half_step),
                                      _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_sub_pd(t, _mm256_mul_pd(q, o));
    __m256d before, after;
    const std::int64_t q0 = static_cast<std::int64_t>(_mm256_cvtsd_f64(q));
    if (window && q0 <= last_window) {
      // Gather from a window of old[q0 .. q0 + 4]: lane i takes element q(i) - q0 (0 to 3), moved as two
      // 32-bit halves.
      const __m256d lower = _mm256_loadu_pd(old_values + q0);
      const __m256d upper = _mm256_loadu_pd(old_values + q0 + 1);
      const __m256i offset = _mm256_cvtepi32_epi64(
          _mm256_cvttpd_epi32(_mm256_sub_pd(q, _mm256_set1_pd(static_cast<double>(q0)))));
      const __m256i low_half = _mm256_slli_epi64(offset, 1);
      const __m256i halves =
          _mm256_or_si256(low_half, _mm256_slli_epi64(_mm256_add_epi64(low_half, one), 32));
      before = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(lower), halves));
      after = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(upper), halves));
    } else {
      alignas(32) double lanes[4];
      _mm256_store_pd(lanes, q);
      const auto k0 = static_cast<std::size_t>(lanes[0]);
      const auto k1 = static_cast<std::size_t>(lanes[1]);
      const auto k2 = static_cast<std::size_t>(lanes[2]);
      const auto k3 = static_cast<std::size_t>(lanes[3]);
      before = _mm256_setr_pd(old_values[k0], old_values[k1], old_values[k2], old_values[k3]);
      after = _mm256_setr_pd(old_values[k0 + 1], old_values[k1 + 1], old_values[k2 + 1], old_values[k3 + 1]);
    }
    __m256d value = _mm256_add_pd(before, _mm256_div_pd(_mm256_mul_pd(r, _mm256_sub_pd(after, before)), o));
    const __m256d no_value = _mm256_or_pd(_mm256_cmp_pd(before, undefined, _CMP_EQ_OQ),
                                          _mm256_cmp_pd(after, undefined, _CMP_EQ_OQ));
    value = _mm256_blendv_pd(value, undefined, no_value);
    _mm256_storeu_pd(new_values + j, value);
    t = _mm256_add_pd(t, step);
  }
  if (j < last) {
    resample_plain(old_interval, new_interval, old_values, old_count, new_values, j, last,
                   static_cast<double>(j - 1) * new_interval);
  }
}
#endif

}  // namespace

void CHANGETIMEINTERVAL(double old_interval, double new_interval, std::span<const double> old_series,
                        std::span<double> new_series) noexcept {
  const std::size_t old_count = old_series.size();
  const std::size_t new_count = new_series.size();
  if (new_count == 0) return;
  if (old_count == 0) {
    for (double& value : new_series) value = UNDEFINED;
    return;
  }
  const double* old_values = old_series.data();
  double* new_values = new_series.data();
  new_values[0] = old_values[0];
  // Ordinates 1 .. new_count - 2 (0-based) are interpolated; the last is the last old value.
  const std::size_t last = new_count > 1 ? new_count - 1 : 1;

#ifdef QV_TABLES_AVX2
  if (last > 1 && whole_number(old_interval) && whole_number(new_interval) &&
      static_cast<double>(new_count) * new_interval < kExactTimeLimit &&
      static_cast<double>(old_count) * old_interval < kExactTimeLimit && use_avx2()) {
    // From the first j with j n >= (old_count - 1) o on, k >= old_count: the last old value is held.
    const auto o = static_cast<std::int64_t>(old_interval);
    const auto n = static_cast<std::int64_t>(new_interval);
    const std::int64_t hold_time = static_cast<std::int64_t>(old_count - 1) * o;
    const auto hold_from = static_cast<std::size_t>((hold_time + n - 1) / n);
    const std::size_t interpolated_end = hold_from < 1 ? 1 : (hold_from < last ? hold_from : last);
    if (!resample_whole_ratio_avx2(old_interval, new_interval, old_values, old_count, new_values, 1,
                                   interpolated_end)) {
      resample_whole_intervals_avx2(old_interval, new_interval, old_values, old_count, new_values, 1,
                                    interpolated_end);
    }
    for (std::size_t j = interpolated_end; j < last; ++j) new_values[j] = old_values[old_count - 1];
    new_values[new_count - 1] = old_values[old_count - 1];
    return;
  }
#endif

  resample_plain(old_interval, new_interval, old_values, old_count, new_values, 1, last, 0.0);
  new_values[new_count - 1] = old_values[old_count - 1];
}

}  // namespace quorvale
