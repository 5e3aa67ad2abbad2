// The choice between the portable loops and the AVX2 loops of the hot routines. Both forms of every routine
// give the same bits; the wider one is only faster. The library is built without -march, so the AVX2 loops
// are compiled per function (target attribute) and chosen here, once per process.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUORVALE_HAVE_AVX2_PATH 1
#endif

namespace quorvale {

enum class VectorPath : std::uint8_t { portable, avx2 };

// AVX2 where the processor has it. QUORVALE_VECTOR_PATH=portable in the environment when the library is
// first used forces the portable loops (to compare the two forms, or to rule the wide one out); =avx2
// asks for the wide loops and still falls back to the portable ones on a processor without AVX2. The
// choice is made once and never changes afterwards, so it holds no mutable state.
VectorPath vector_path() noexcept;

inline bool use_avx2() noexcept {
#ifdef QUORVALE_HAVE_AVX2_PATH
  return vector_path() == VectorPath::avx2;
#else
  return false;
#endif
}

}  // namespace quorvale
