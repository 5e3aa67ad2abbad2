// Scratch arrays: working storage a routine takes at entry and gives back on every path. A failed request
// returns null; the routine then reports its allocation message instead of the library throwing.
#include <cstdlib>

#include "frame/frame.hpp"

namespace quorvale {
namespace {
// Test hook only: requests left before the one that fails (0 = never fail). Per thread, so tests that arm
// it cannot disturb calls made on other threads.
thread_local int requests_before_failure = 0;
}  // namespace

void scratch_fail_nth_request(int n) noexcept {
  requests_before_failure = n > 0 ? n : 0;
}

namespace detail {

void* scratch_allocate(std::size_t bytes) noexcept {
  if (requests_before_failure > 0 && --requests_before_failure == 0) return nullptr;
  // One byte at least, so that an empty array is still a valid, distinct block.
  return std::malloc(bytes > 0 ? bytes : 1);
}

void scratch_release(void* block) noexcept {
  std::free(block);
}

}  // namespace detail
}  // namespace quorvale
