#include "harness.hpp"

#include <algorithm>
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

void run_one(const std::uint8_t* data, std::size_t size) {
  auto& targets = registry();
  if (size == 0 || targets.empty()) return;
  Input in(data + 1, size - 1);
  targets[data[0] % targets.size()].fn(in);
}
}  // namespace qvfuzz
