// Shared helpers of the unit-hydrograph tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "frame/frame.hpp"
#include "support/guarded.hpp"

namespace quorvale::test {

// The packed status code routine x 512 + message x 8 + severity, written out independently of the frame.
constexpr std::int32_t status_of(std::int32_t routine_number, std::int32_t message_number,
                                 std::int32_t severity) {
  return routine_number * 512 + message_number * 8 + severity;
}

// Qu = area / (3.6 x interval in hours): the flow that carries 1 mm over the basin in one interval.
inline double unit_volume_flow(double area_km2, std::int32_t interval_minutes) {
  return area_km2 / (3.6 * (interval_minutes / 60.0));
}

inline double sum_of(const double* values, std::size_t n) {
  return std::accumulate(values, values + n, 0.0);
}

// Equality of the bit patterns (distinguishes -0.0 from 0.0 and compares NaNs).
inline bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace quorvale::test
