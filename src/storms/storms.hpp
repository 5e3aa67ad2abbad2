// Design storms: hyetographs (depth per interval, millimetres) from depth-duration data of one exceedance
// frequency, and the 96-hour standard project storm.
#pragma once

#include <cstdint>
#include <span>

#include "frame/frame.hpp"

namespace quorvale {

// Frequency-based hypothetical storm with a least-squares log-log parabola through the depth-duration data
// (argument block in FreqBasedHypStorm.cpp). depths.size() is n (at most 12 are used), hyetograph.size()
// the array size.
void FREQBASEDHYPSTORM(std::int32_t interval_minutes, std::int32_t return_period, double storm_area,
                       std::span<const double> depths, std::int32_t peak_position,
                       std::int32_t& ordinate_count, std::span<double> hyetograph, std::int32_t& status_code,
                       Text message) noexcept;

// The same storm with the cumulative curve interpolated log-log between the reduced depths themselves
// (argument block in FreqBasedHypStorm1.cpp).
void FREQBASEDHYPSTORM1(std::int32_t interval_minutes, std::int32_t return_period, double storm_area,
                        std::span<const double> depths, std::int32_t peak_position,
                        std::int32_t& ordinate_count, std::span<double> hyetograph, std::int32_t& status_code,
                        Text message) noexcept;

// Standard project storm of 96 hours (argument block in StandardProjectStorm.cpp).
void STANDARDPROJECTSTORM(std::int32_t interval_minutes, double index_precipitation, double index_multiplier,
                          double basin_area, bool concentrated, std::int32_t& ordinate_count,
                          std::span<double> hyetograph, std::int32_t& status_code, Text message) noexcept;

}  // namespace quorvale
