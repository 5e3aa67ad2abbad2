// Helpers shared by the kinematic-wave routines: bounded conversion of counts and the initial storage of a
// reach from its initial-flow profile.
#include <cmath>

#include "kwave/kwave.hpp"

namespace quorvale::detail {

std::int32_t whole_part_clamped(double value, std::int32_t low, std::int32_t high) noexcept {
  if (!(value >= static_cast<double>(low))) return low;
  if (value >= static_cast<double>(high)) return high;
  return static_cast<std::int32_t>(value);
}

double reach_initial_storage(double length, double inflow_area, std::span<const double> profile, double alpha,
                             double m) noexcept {
  if (profile.empty()) return 0.0;
  const double inverse_m = 1.0 / m;
  auto area = [&](double q) { return std::pow(q / alpha, inverse_m); };
  if (profile.size() == 1) return length * ((inflow_area + area(profile[0])) / 2.0);
  // The profile values stand at equal spacing from the upstream end to the downstream end of the reach, so
  // the trapezoidal rule over that spacing is the storage whatever the number of values.
  double sum = 0.0;
  double previous = area(profile[0]);
  for (std::size_t k = 1; k < profile.size(); ++k) {
    const double current = area(profile[k]);
    sum += (previous + current) / 2.0;
    previous = current;
  }
  return length * (sum / static_cast<double>(profile.size() - 1));
}

bool allocate_work(ScratchArray<double>& array, std::int64_t count) noexcept {
  return count <= kMostWorkValues && array.allocate(count);
}

}  // namespace quorvale::detail
