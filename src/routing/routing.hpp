// Hydrologic routing: Muskingum, modified Puls and Muskingum-Cunge.
#pragma once

#include <cstdint>
#include <span>

#include "frame/frame.hpp"

namespace quorvale {

// ---- Muskingum ----------------------------------------------------------------------------------------

// Muskingum routing through sub_reach_count equal sub-reaches (argument block in RouteMuskingum.cpp).
// inflow and outflow may be the same storage; both have ordinate_count elements (empty when it is below 1).
void ROUTEMUSKINGUM(std::int32_t interval_minutes, double k_hours, double x, std::int32_t sub_reach_count,
                    std::span<const double> initial_outflows, std::span<double> final_outflows,
                    std::span<const double> inflow, std::span<double> outflow, std::int32_t& status_code,
                    Text message) noexcept;

// The Muskingum recurrence itself, after validation: routes `inflow` through every sub-reach with the
// given coefficients (c1, c2 as in RouteMuskingum.cpp). Exposed for the benchmark and for tests that check
// the fast path against the plain sub-reach-after-sub-reach loop.
void route_muskingum_sub_reaches(double c1, double c2, std::span<const double> initial_outflows,
                                 std::span<double> final_outflows, const double* inflow, double* outflow,
                                 std::size_t ordinate_count) noexcept;

// The same recurrence, one sub-reach after another over the whole hydrograph (the reference form).
void route_muskingum_sub_reaches_plain(double c1, double c2, std::span<const double> initial_outflows,
                                       std::span<double> final_outflows, const double* inflow, double* outflow,
                                       std::size_t ordinate_count) noexcept;

}  // namespace quorvale
