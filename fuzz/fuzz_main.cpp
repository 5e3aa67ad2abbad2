// libFuzzer entry point.
#include "harness.hpp"

// Hands each input to run_one; returning 0 lets libFuzzer keep it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qvfuzz::run_one(data, size);
  return 0;
}
