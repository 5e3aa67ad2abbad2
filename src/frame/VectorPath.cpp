/*
 * Chooses the portable or AVX2 path once per process, on first use.
 */
#include <cstdlib>
#include <cstring>

#include "frame/vector_path.hpp"

namespace quorvale {
namespace {

VectorPath choose_vector_path() noexcept {
  const char* requested = std::getenv("QUORVALE_VECTOR_PATH");
  // Exact, case-sensitive match; any other value is ignored.
  if (requested != nullptr && std::strcmp(requested, "portable") == 0) return VectorPath::portable;
#ifdef QUORVALE_HAVE_AVX2_PATH
  if (__builtin_cpu_supports("avx2")) return VectorPath::avx2;
#endif
  return VectorPath::portable;
}

}  // namespace

VectorPath vector_path() noexcept {
  // Initialised once, even with concurrent first calls; later environment changes have no effect.
  static const VectorPath chosen = choose_vector_path();
  return chosen;
}

}  // namespace quorvale
