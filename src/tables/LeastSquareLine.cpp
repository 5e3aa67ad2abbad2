// LEASTSQUARELINE
//
// Least-squares straight line y = a + b x through the points whose y is defined.
//
// Arguments, in order:
//   x            in   double[n]  abscissas (never tested for the undefined value)
//   y            in   double[n]  ordinates; a point whose y is undefined is left out
//   a            out  double     intercept; the abscissa of the line when it is vertical
//   b            out  double     slope; undefined when the line is vertical
//   status_code  out  int32      0, or routine 29 with a message below
//   message      out  text       the text of the message; left as given when nothing is reported
//
// Over the m points used, with x_mean = Sx / m, Sxx = sum (x - x_mean)^2, Sxy = sum (x - x_mean) y:
//   b = Sxy / Sxx,  a = (Sy - Sx b) / m
//
// Status:
//   message 12, severity 4 — fewer than two points with defined y: a and b undefined. Text "Insufficient data
//     for least-square fit line."
//   message 1, severity 2 — every x used is the same (Sxx = 0): a = that x, b undefined. Text "Least-square
//     fit line is vertical."
#include <algorithm>

#include "tables/tables.hpp"

namespace quorvale {
namespace {
constexpr std::int32_t kVertical = 1;
constexpr std::int32_t kInsufficientData = 12;
}  // namespace

void LEASTSQUARELINE(std::span<const double> x, std::span<const double> y, double& a, double& b,
                     std::int32_t& status_code, Text message) noexcept {
  std::int32_t message_number = 0;
  const std::size_t n = std::min(x.size(), y.size());
  std::int32_t m = 0;
  double sx = 0.0;
  double sy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (y[i] == UNDEFINED) continue;
    ++m;
    sx += x[i];
    sy += y[i];
  }
  if (m < 2) {
    message_number = kInsufficientData;
    message = "Insufficient data for least-square fit line.";
    a = UNDEFINED;
    b = UNDEFINED;
  } else {
    const double x_mean = sx / m;
    double sxx = 0.0;
    double sxy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (y[i] == UNDEFINED) continue;
      const double dx = x[i] - x_mean;
      sxx += dx * dx;
      sxy += dx * y[i];
    }
    if (sxx == 0.0) {
      message_number = kVertical;
      message = "Least-square fit line is vertical.";
      a = x_mean;
      b = UNDEFINED;
    } else {
      b = sxy / sxx;
      a = (sy - sx * b) / m;
    }
  }
  ENCODEERRORCODE(routine::LeastSquareLine, message_number, severity_for_message(message_number),
                  status_code);
}

}  // namespace quorvale
