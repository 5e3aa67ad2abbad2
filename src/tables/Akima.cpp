// AKIMACOEFFICIENTS and AKIMAINTERPOLATE
//
// Smooth interpolation by Akima's method: a slope at every table point from the slopes of the segments
// around it, then the piecewise cubic Hermite curve through the points with those slopes.
//
// AKIMACOEFFICIENTS, arguments in order:
//   x            in   double[N]  abscissas, strictly increasing
//   y            in   double[N]  ordinates
//   slopes       out  double[N]  slope dy/dx at every point; untouched when N < 3 or on an error
//   status_code  out  int32      0, or routine 37 with the message below
//   message      out  text       the text of the message; left as given when nothing is reported
//
// With segment slopes m(i) = (y(i+1) - y(i)) / (x(i+1) - x(i)), the slope at point i is
//   t(i) = (w1 a + w2 b) / (w1 + w2), or (a + b) / 2 when w1 = w2 = 0,
// where, in the interior, w1 = |m(i+1) - m(i)|, w2 = |m(i-1) - m(i-2)|, a = m(i-1), b = m(i) (Akima's
// weighting). The end points take a = 2 m(1) - m(2), b = m(1) (mirrored at the last point) with equal
// weights, which gives t(1) = (3 m(1) - m(2)) / 2; the second and last-but-one points use the nearest slope
// difference in place of the one that would lie beyond the table. With three points the second point is
// both, and both of its weights are |m(2) - m(1)|.
//
// Status (severity 4, slopes not written):
//   message 12, severity 4 — two neighbouring x not strictly increasing. Text "Independent variable is not
//     unique and increasing."
//   message 13, severity 4 — the work array of segment slopes cannot be had. Text "Cannot allocate memory for
//     dynamic array."
//
// AKIMAINTERPOLATE, arguments in order:
//   x, y         in   double[N]  the table given to AKIMACOEFFICIENTS
//   slopes       in   double[N]  the slopes it computed
//   abscissa     in   double     X, where the curve is evaluated
//   value        out  double     the curve at X; not written when N < 2
//   status_code  out  int32      0, or routine 38 with a message below
//   message      out  text       the text of the message; left as given when nothing is reported
//
// On segment k (x(k) <= X < x(k+1); the first or last segment beyond the ends, and at X = x(N)), with
// h = X - x(k), D = x(k+1) - x(k), s = (y(k+1) - y(k)) / D:
//   value = y(k) + t(k) h + h^2 (3 s - 2 t(k) - t(k+1)) / D + h^3 (t(k) + t(k+1) - 2 s) / D^2
// Two points give the straight line through them.
//
// Status:
//   message 1, severity 2 — X outside x(1) to x(N): the end segment's curve is extended. Text "Value is
//     extrapolated from cubic spline"
//   message 11, severity 4 — fewer than two points: value not written. Text "Only one data point for
//     interpolation"
//   message 12, severity 4 — the segment that holds X has x(k+1) <= x(k) (a table AKIMACOEFFICIENTS would
//     refuse): the curve there divides by its length, so no value; value not written. Text "Independent
//     variable is not unique and increasing."
#include <algorithm>
#include <cmath>

#include "tables/tables.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kNotIncreasing = 12;
constexpr std::int32_t kNoMemory = 13;
constexpr std::int32_t kExtrapolated = 1;
constexpr std::int32_t kOnePoint = 11;
constexpr std::int32_t kSegmentNotIncreasing = 12;

}  // namespace

void AKIMACOEFFICIENTS(std::span<const double> x, std::span<const double> y, std::span<double> slopes,
                       std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  const std::size_t n = std::min({x.size(), y.size(), slopes.size()});
  ScratchArray<double> segment_slopes;
  if (n < 3) {
    // Nothing to compute: no segment has neighbours on both sides.
  } else if (!segment_slopes.allocate(static_cast<std::int64_t>(n))) {
    message_number = kNoMemory;
    message = "Cannot allocate memory for dynamic array.";
  } else {
    // m[i] (0-based) is the slope of the segment from point i to point i + 1: m(i + 1) of the formulas.
    double* m = segment_slopes.data();
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double dx = x[i + 1] - x[i];
      if (dx <= 0.0) {
        message_number = kNotIncreasing;
        message = "Independent variable is not unique and increasing.";
        break;
      }
      m[i] = (y[i + 1] - y[i]) / dx;
    }
    if (message_number == 0) {
      const std::size_t last = n - 1;
      for (std::size_t i = 0; i < n; ++i) {
        double w1, w2, a, b;
        if (i == 0) {
          w1 = std::fabs(m[1] - m[0]);
          w2 = w1;
          a = 2.0 * m[0] - m[1];
          b = m[0];
        } else if (i == 1) {
          // The difference beyond the segment on the right is |m(3) - m(2)|; a three-point table has no
          // third segment, and the nearest difference stands in for it.
          w1 = n > 3 ? std::fabs(m[2] - m[1]) : std::fabs(m[1] - m[0]);
          w2 = std::fabs(m[1] - m[0]);
          a = m[0];
          b = m[1];
        } else if (i == last - 1) {
          w1 = std::fabs(m[last - 1] - m[last - 2]);
          w2 = std::fabs(m[last - 2] - m[last - 3]);
          a = m[last - 2];
          b = m[last - 1];
        } else if (i == last) {
          w1 = std::fabs(m[last - 1] - m[last - 2]);
          w2 = w1;
          a = m[last - 1];
          b = 2.0 * m[last - 1] - m[last - 2];
        } else {
          w1 = std::fabs(m[i + 1] - m[i]);
          w2 = std::fabs(m[i - 1] - m[i - 2]);
          a = m[i - 1];
          b = m[i];
        }
        slopes[i] = w1 > 0.0 || w2 > 0.0 ? (w1 * a + w2 * b) / (w1 + w2) : (a + b) / 2.0;
      }
    }
  }
  ENCODEERRORCODE(routine::AkimaCoefficients, message_number, severity_for_message(message_number),
                  status_code);
}

void AKIMAINTERPOLATE(std::span<const double> x, std::span<const double> y, std::span<const double> slopes,
                      double abscissa, double& value, std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  const std::size_t n = std::min({x.size(), y.size(), slopes.size()});
  const double X = abscissa;
  if (n < 2) {
    message_number = kOnePoint;
    message = "Only one data point for interpolation";
  } else {
    if (X < x[0] || X > x[n - 1]) {
      message_number = kExtrapolated;
      message = "Value is extrapolated from cubic spline";
    }
    if (n == 2 && !(x[1] > x[0])) {
      message_number = kSegmentNotIncreasing;
      message = "Independent variable is not unique and increasing.";
    } else if (n == 2) {
      value = y[0] + ((y[1] - y[0]) * (X - x[0])) / (x[1] - x[0]);
    } else {
      // k (0-based) is the lower end of the segment: the first point above X, less one, or the last segment.
      std::size_t k = n - 2;
      for (std::size_t i = 1; i < n; ++i) {
        if (X < x[i]) {
          k = i - 1;
          break;
        }
      }
      const double h = X - x[k];
      const double d = x[k + 1] - x[k];
      if (!(d > 0.0)) {
        message_number = kSegmentNotIncreasing;
        message = "Independent variable is not unique and increasing.";
      } else {
        const double s = (y[k + 1] - y[k]) / d;
        value = y[k] + slopes[k] * h + (h * h) * (3.0 * s - 2.0 * slopes[k] - slopes[k + 1]) / d +
                (h * h * h) * (slopes[k] + slopes[k + 1] - 2.0 * s) / (d * d);
      }
    }
  }
  ENCODEERRORCODE(routine::AkimaInterpolate, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
