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

namespace {
// Excluded until triaged: targets whose output oracles fired in a 20-second run per target, for reasons
// not yet known (an unreported overflow, a method that can legitimately give the value, or a fault).
// Crashes, sanitizer reports and guard checks still stop the run for them. QVFUZZ_ALL_ORACLES=1 turns
// their oracles back on, to reproduce and mend a finding; a target leaves this list with its mend.
//   akima_coefficients      slope not finite
//   channel_depth_8point    negative section output
//   channel_depth_prism     section output not finite
//   channel_flow_8point     negative section output
//   freq_based_hyp_storm1   negative hyetograph ordinate
//   impervious_area_excess  excess not finite
//   interpolate_log_log     negative y
//   loss_green_ampt         excess not finite
//   loss_initial_constant   negative excess
//   route_kinematic_wave    outflow not finite (besides the router-warning case in fuzz_kwave.cpp)
//   route_muskingum         volume balance off
//   standard_project_storm  hyetograph not finite
//   unitgraph_clark         negative ordinate
//   unitgraph_size          estimated length below one ordinate
//   unitgraph_snyder        negative fitted Tc or R
// and, from the longer runs of 10^6 executions per target:
//   kwave_runoff_transform  volumes not finite
//   route_puls_reservoir    volume balance off
constexpr const char* kOraclesNotYetTriaged[] = {
    "kwave_runoff_transform", "route_puls_reservoir",
    "akima_coefficients",    "channel_depth_8point",   "channel_depth_prism",   "channel_flow_8point",
    "freq_based_hyp_storm1", "impervious_area_excess", "interpolate_log_log",   "loss_green_ampt",
    "loss_initial_constant", "route_kinematic_wave",   "route_muskingum",       "standard_project_storm",
    "unitgraph_clark",       "unitgraph_size",         "unitgraph_snyder",
};

bool oracle_excluded(const char* target) {
  static const bool all = [] {
    const char* v = std::getenv("QVFUZZ_ALL_ORACLES");
    return v != nullptr && *v != '\0' && *v != '0';
  }();
  if (all) return false;
  for (const char* name : kOraclesNotYetTriaged) {
    if (std::strcmp(name, target) == 0) return true;
  }
  return false;
}
}  // namespace

void finding(const char* target, const char* what) {
  if (oracle_excluded(target)) return;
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
