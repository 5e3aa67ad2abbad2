// Tables, interpolation and time series: table look-up (linear, extrapolating, log-log), Akima slopes and
// evaluation, regularisation and resampling of time series, storage accumulation, least-squares fits and
// small dense linear systems. Other subsystems call these routines directly.
//
// Every array is a span over the caller's storage, sized by the caller's count; a routine reads and writes
// nothing beyond the spans it is given. Where a table and a parallel array are given, the shorter of the
// two sizes is the count used.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "frame/frame.hpp"

namespace quorvale {

// ---------------------------------------------------------------------------------------------------------
// Table interpolation
// ---------------------------------------------------------------------------------------------------------

// y = value at x of the straight line through (x1, y1) and (x2, y2); y1 when the two points coincide, the
// undefined value when the line is vertical with two different y.
void POINTONLINE(double x1, double y1, double x2, double y2, double x, double& y) noexcept;

// Straight-line look-up of every x_values[k] in the table (table_x non-decreasing); y_values[k] receives
// the result, the undefined value outside the table. Status codes of routine InterpolateLinear.
void INTERPOLATELINEAR(std::span<const double> table_x, std::span<const double> table_y,
                       std::span<const double> x_values, std::span<double> y_values,
                       std::int32_t& status_code, Text message) noexcept;

// As INTERPOLATELINEAR, but values outside the table lie on the extended first or last segment. Status
// codes of routine InterpolateLinearExtrap.
void INTERPOLATELINEAREXTRAP(std::span<const double> table_x, std::span<const double> table_y,
                             std::span<const double> x_values, std::span<double> y_values,
                             std::int32_t& status_code, Text message) noexcept;

// Straight-line look-up of one x between the natural logarithms of the table. Status codes of routine
// InterpolateLogLog.
void INTERPOLATELOGLOG(std::span<const double> table_x, std::span<const double> table_y, double x, double& y,
                       std::int32_t& status_code, Text message) noexcept;

// ---------------------------------------------------------------------------------------------------------
// Time series
// ---------------------------------------------------------------------------------------------------------

// Regular series from irregular points (times in minutes after the start of base_day). data_type is the
// keyword "INST-VAL", "INST-CUM", "PER-CUM" or "PER-AVER" (blank-padded). regular_values.size() is the
// capacity; count receives the number of ordinates produced. Status codes of routine IrregularToRegular.
void IRREGULARTOREGULAR(std::string_view data_type, std::int32_t base_day,
                        std::span<const std::int32_t> times, std::span<const double> values,
                        std::int32_t interval, std::int32_t start_day, std::int32_t start_time,
                        std::int32_t& count, std::span<double> regular_values, std::int32_t& status_code,
                        Text message) noexcept;

// Resample a regular series from old_interval to new_interval (same unit) by linear interpolation in time;
// new_series.size() is the new count, old_series.size() the old count. Reports nothing.
void CHANGETIMEINTERVAL(double old_interval, double new_interval, std::span<const double> old_series,
                        std::span<double> new_series) noexcept;

// Storage from inflow and outflow hydrographs (interval in minutes); storage in flow units x seconds,
// storage[0] = initial_storage. n is the shortest of the three spans. Reports nothing.
void INFLOWOUTFLOWTOSTORAGE(std::int32_t interval, double initial_storage, std::span<const double> inflow,
                            std::span<const double> outflow, std::span<double> storage) noexcept;

// ---------------------------------------------------------------------------------------------------------
// Akima interpolation
// ---------------------------------------------------------------------------------------------------------

// Akima slope at every table point (x strictly increasing). Status codes of routine AkimaCoefficients.
void AKIMACOEFFICIENTS(std::span<const double> x, std::span<const double> y, std::span<double> slopes,
                       std::int32_t& status_code, Text message) noexcept;

// Value at abscissa of the piecewise cubic through the table with the slopes of AKIMACOEFFICIENTS. Status
// codes of routine AkimaInterpolate.
void AKIMAINTERPOLATE(std::span<const double> x, std::span<const double> y, std::span<const double> slopes,
                      double abscissa, double& value, std::int32_t& status_code, Text message) noexcept;

// ---------------------------------------------------------------------------------------------------------
// Least squares and linear systems
// ---------------------------------------------------------------------------------------------------------

// Fit y = a + b x over the points whose y is defined. Status codes of routine LeastSquareLine.
void LEASTSQUARELINE(std::span<const double> x, std::span<const double> y, double& a, double& b,
                     std::int32_t& status_code, Text message) noexcept;

// Fit y = a + b x + c x^2 over the points whose y is defined; with fewer than three such points, the line
// (c = 0). A failure carries the status code of LeastSquareLine or MatrixDecomp unchanged.
void LEASTSQUAREPARABOLA(std::span<const double> x, std::span<const double> y, double& a, double& b,
                         double& c, std::int32_t& status_code, Text message) noexcept;

// Factor the n x n matrix (column by column, element (i, j) at [i + j n], 0-based) by Gaussian elimination
// with scaled partial pivoting. factored (n x n) may be the same storage as matrix. index[k] receives the
// 0-based row of the matrix that serves as pivot row k. Status codes of routine MatrixDecomp.
void MATRIXDECOMP(std::int32_t n, std::span<const double> matrix, std::span<double> factored,
                  std::span<std::int32_t> index, std::int32_t& status_code, Text message) noexcept;

// Solve the system factored by MATRIXDECOMP (which must have returned status code 0) for one right-hand
// side. Reports nothing.
void MATRIXSOLVE(std::int32_t n, std::span<const double> factored, std::span<const std::int32_t> index,
                 std::span<const double> rhs, std::span<double> solution) noexcept;

}  // namespace quorvale
