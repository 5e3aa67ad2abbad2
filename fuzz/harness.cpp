#include "harness.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvfuzz {
namespace {
std::vector<Target>& registry() {
  static std::vector<Target> targets;
  return targets;
}
}  // namespace

int register_target(const char* name, TargetFn fn) {
  auto& targets = registry();
  targets.push_back({name, fn});
  std::sort(targets.begin(), targets.end(),
            [](const Target& a, const Target& b) { return std::strcmp(a.name, b.name) < 0; });
  return static_cast<int>(targets.size());
}

[[noreturn]] void finding(const char* target, const char* what) {
  std::fprintf(stderr, "oracle: %s: %s\n", target, what);
  std::abort();
}

// QVFUZZ_TARGET=<name> sends every input to that one target (the first byte is still consumed, so that
// the corpus reads the same way), for runs that give each routine its own share of executions.
void run_one(const std::uint8_t* data, std::size_t size) {
  auto& targets = registry();
  if (size == 0 || targets.empty()) return;
  static const long only = [&targets]() -> long {
    const char* name = std::getenv("QVFUZZ_TARGET");
    if (name == nullptr || *name == '\0') return -1;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (std::strcmp(targets[i].name, name) == 0) return static_cast<long>(i);
    }
    std::fprintf(stderr, "QVFUZZ_TARGET=%s names no fuzz target\n", name);
    std::abort();
  }();
  Input in(data + 1, size - 1);
  targets[only >= 0 ? static_cast<std::size_t>(only) : data[0] % targets.size()].fn(in);
}
}  // namespace qvfuzz
