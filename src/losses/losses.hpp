// Losses and baseflow: precipitation to excess (initial-constant, SCS curve number, Green-Ampt, impervious
// area), and the finishing of a runoff hydrograph (recession baseflow, hydrograph depth).
//
// Every series is a caller's array seen as a span of the caller's count; where a routine takes two series
// (precipitation and excess, direct runoff and its outputs) both spans have that same count, and an output
// series must not overlap an input series. Scalar in/out pairs (initial loss and remaining initial loss,
// cumulative values in and out, baseflow at start and at end) may be the caller's same variable: inputs are
// taken by value.
//
// Block-wise processing of a long storm: a caller passes each call's outgoing running quantity into the next
// call.
//  - LOSSINITIALCONSTANT (remaining initial loss) and LOSSSCSCURVENUMBER (cumulative precipitation) give
//    the same excess in blocks as in one call, bit for bit.
//  - LOSSGREENAMPT carries the remaining initial loss and the cumulative infiltration, but not a ponded
//    state: every call starts unponded at its own time zero. Split where the soil is not ponded and the
//    blocks agree with one call up to rounding; split inside a ponded period and the next block re-enters
//    ponding at its first rainy interval from the cumulative infiltration alone, which differs from one call
//    by the error of the explicit infiltration formula (about 1e-4 of the dimensionless time) and by the
//    clamping of small excess that is applied when ponding begins.
//  - BASEFLOWRECESSION treats ordinate 1 of every call as the start of the series (no decay, no threshold
//    test, no previous total). To continue a hydrograph, start the next block with the previous block's
//    last ordinate again, passing its baseflow at end and running peak: in ratio mode the blocks then agree
//    with one call up to rounding. In flow mode a call starts from the threshold flow rather than from the
//    recession flow in force at the cut; that gives the same totals unless the total, already below the
//    threshold flow, rises again and falls back just after the cut. Passing baseflow at end straight on to a
//    block that begins at the next ordinate misses that ordinate's decay.
#pragma once

#include <cstdint>
#include <span>

#include "frame/frame.hpp"

namespace quorvale {

// Blend the pervious-area excess with the precipitation on the impervious fraction, in place.
void IMPERVIOUSAREAEXCESS(double impervious_ratio, std::span<const double> precipitation,
                          std::span<double> excess, std::int32_t& status_code, Text message) noexcept;

// Pieces of IMPERVIOUSAREAEXCESS for the loss routines that blend each interval as they compute it, which
// saves a second pass over the series and gives the same numbers.
// Is r a valid impervious ratio (0 to 1; NaN is not)?
constexpr bool impervious_ratio_valid(double r) noexcept {
  return r >= 0.0 && r <= 1.0;
}
// The blend of one interval with a valid ratio: r x precipitation + (1 - r) x excess where the
// precipitation is defined, the excess unchanged where it is not.
struct ImperviousBlend {
  explicit constexpr ImperviousBlend(double r) noexcept : ratio(r), pervious(1.0 - r) {}
  constexpr double operator()(double precipitation, double pervious_excess) const noexcept {
    return precipitation != UNDEFINED ? ratio * precipitation + pervious * pervious_excess : pervious_excess;
  }
  double ratio;
  double pervious;
};
// The report of IMPERVIOUSAREAEXCESS: status 0 for a valid ratio (the excess already blended); for an
// invalid one the message, every excess value undefined, and the status of routine 4.
void impervious_area_report(double impervious_ratio, std::span<double> excess, std::int32_t& status_code,
                            Text message) noexcept;

// Initial loss filled first, then a constant loss rate (depth per hour) taken from every interval.
void LOSSINITIALCONSTANT(std::int32_t interval_minutes, double initial_loss, double& remaining_initial_loss,
                         double constant_loss_rate, double impervious_ratio,
                         std::span<const double> precipitation, std::span<double> excess,
                         std::int32_t& status_code, Text message) noexcept;

// The pervious-area part of LOSSINITIALCONSTANT (no impervious blending). Returns the depth the constant
// loss rate took: the depth left after the initial loss less the excess, summed over the defined intervals.
double initial_constant_pervious(std::int32_t interval_minutes, double initial_loss,
                                 double& remaining_initial_loss, double constant_loss_rate,
                                 std::span<const double> precipitation, std::span<double> excess) noexcept;

// SCS curve-number excess on cumulative precipitation (millimetres).
void LOSSSCSCURVENUMBER(double curve_number, double initial_abstraction, double cumulative_precipitation_in,
                        double& cumulative_precipitation_out, double impervious_ratio,
                        std::span<const double> precipitation, std::span<double> excess,
                        std::int32_t& status_code, Text message) noexcept;

// Initial loss followed by Green-Ampt infiltration under variable rain.
void LOSSGREENAMPT(std::int32_t interval_minutes, double initial_loss, double& remaining_initial_loss,
                   double moisture_deficit, double wetting_front_suction, double hydraulic_conductivity,
                   double cumulative_infiltration_in, double& cumulative_infiltration_out,
                   double impervious_ratio, std::span<const double> precipitation, std::span<double> excess,
                   std::int32_t& status_code, Text message) noexcept;

// Green-Ampt steps in dimensionless form (depths over suction times deficit, times over that depth divided
// by the conductivity).
// Cumulative infiltration F* under ponding at time t* >= 0, explicit inverse of t* = F* - ln(1 + F*).
void GREENAMPTINFILTRATION(double t_star, double& f_star) noexcept;
// Does ponding begin within this interval? Phase becomes 1 when it does (with the infiltration still
// needed before ponding, fp_star, and the ponding time tp_star); otherwise tc advances by one interval.
void GREENAMPTPONDTIME(double rain_rate, double f_star, double dt_star, double& tc, std::int32_t& phase,
                       double& fp_star, double& tp_star) noexcept;
// Shift from the ponding time to the time the ponded curve gives for the infiltration at ponding.
void GREENAMPTTIMECORRECTION(double& tcorr, double f_star, double tp_star) noexcept;

// Recession baseflow added to a direct-runoff hydrograph; no status (undefined in, undefined out).
void BASEFLOWRECESSION(std::int32_t interval_minutes, double recession_constant, double baseflow_at_start,
                       double& baseflow_at_end, double threshold_ratio, double& running_peak,
                       double threshold_flow, std::span<const double> direct_runoff,
                       std::span<double> baseflow, std::span<double> total_flow) noexcept;

// Volume of a hydrograph (m3/s) as a depth (mm) over a basin (km2), its peak and the time of the peak.
void HYDROGRAPHDEPTH(std::int32_t interval_minutes, double basin_area, std::span<const double> flows,
                     double& depth, double& peak_flow, std::int32_t& time_of_peak, std::int32_t& status_code,
                     Text message) noexcept;

}  // namespace quorvale
