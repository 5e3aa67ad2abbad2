// LEASTSQUAREPARABOLA
//
// Least-squares parabola y = a + b x + c x^2 through the points whose y is defined, from the 3 x 3 normal
// equations; with fewer than three such points, the least-squares line (c = 0).
//
// Arguments, in order:
//   x            in   double[n]  abscissas (never tested for the undefined value)
//   y            in   double[n]  ordinates; a point whose y is undefined is left out
//   a, b, c      out  double     coefficients; all undefined when the normal equations cannot be solved
//   status_code  out  int32      0, or the status code of the routine that failed, unchanged: routine 29
//                                (the line, fewer than three points) or routine 31 (the factoring)
//   message      out  text       the text of the report; left as given when nothing is reported
//
// Normal equations, sums over the points used (powers of x by repeated multiplication):
//   | m     Sx    Sx2 |   |a|   | Sy   |
//   | Sx    Sx2   Sx3 | x |b| = | Sxy  |
//   | Sx2   Sx3   Sx4 |   |c|   | Sx2y |
//
// Status (the status code of the routine that reported, handed on):
//   routine 29, message 12, severity 4 — fewer than three points and fewer than two for the line: a and b
//     undefined, c = 0; LEASTSQUARELINE's text
//   routine 29, message 1, severity 2 — fewer than three points, every x the same: the line's a, b
//     undefined, c = 0; LEASTSQUARELINE's text
//   routine 31, message 11 to 13, severity 4 — the normal matrix cannot be factored: a, b, c undefined; the
//     text is "Cannot fit a least-square parabola to data", a line feed, and MATRIXDECOMP's message
#include <algorithm>

#include "tables/tables.hpp"

namespace quorvale {

void LEASTSQUAREPARABOLA(std::span<const double> x, std::span<const double> y, double& a, double& b,
                         double& c, std::int32_t& status_code, Text message) noexcept {
  status_code = 0;
  const std::size_t n = std::min(x.size(), y.size());
  std::int32_t m = 0;
  double sx = 0.0, sx2 = 0.0, sx3 = 0.0, sx4 = 0.0, sy = 0.0, sxy = 0.0, sx2y = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (y[i] == UNDEFINED) continue;
    const double x1 = x[i];
    const double x2 = x1 * x1;
    const double x3 = x2 * x1;
    const double x4 = x3 * x1;
    ++m;
    sx += x1;
    sx2 += x2;
    sx3 += x3;
    sx4 += x4;
    sy += y[i];
    sxy += x1 * y[i];
    sx2y += x2 * y[i];
  }

  if (m < 3) {
    LEASTSQUARELINE(x.first(n), y.first(n), a, b, status_code, message);
    c = 0.0;
  } else {
    // Column by column: element (i, j) at [i + 3 j].
    double normal[9] = {static_cast<double>(m), sx, sx2, sx, sx2, sx3, sx2, sx3, sx4};
    const double rhs[3] = {sy, sxy, sx2y};
    std::int32_t index[3];
    MATRIXDECOMP(3, normal, normal, index, status_code, message);
    if (status_code == 0) {
      double solution[3];
      MATRIXSOLVE(3, normal, index, rhs, solution);
      a = solution[0];
      b = solution[1];
      c = solution[2];
    } else {
      a = UNDEFINED;
      b = UNDEFINED;
      c = UNDEFINED;
      PREPENDLINETOMESSAGE("Cannot fit a least-square parabola to data", message, message);
    }
  }
  if (status_code == 0) ENCODEERRORCODE(routine::LeastSquareParabola, 0, SEVERITY_NONE, status_code);
}

}  // namespace quorvale
