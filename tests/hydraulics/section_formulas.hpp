// Independent hydraulics of simple shapes for the tests: the closed formulas of a trapezoid and of a
// circular segment, Manning's flow, and plain bisection for normal depths. Nothing here calls the library.
#pragma once

#include <array>
#include <cmath>
#include <functional>

namespace quorvale::test {

inline constexpr double kP23 = 0.6666666865348816;
inline constexpr double kP53 = 1.6666666269302368;

// Trapezoid of bottom width b and side slope z at depth y.
struct Trapezoid {
  double b, z;
  double area(double y) const { return (b + z * y) * y; }
  double top_width(double y) const { return b + 2.0 * z * y; }
  double perimeter(double y) const { return b + 2.0 * y * std::sqrt(z * z + 1.0); }
  double conveyance(double y, double n) const {
    const double a = area(y);
    return a * std::pow(a / perimeter(y), kP23) / n;
  }
  double flow(double y, double n, double s) const { return std::sqrt(s) * conveyance(y, n); }
};

// Root of an increasing function g on (lo, hi) by plain bisection to a width far below any tolerance.
inline double bisect(const std::function<double(double)>& g, double lo, double hi) {
  for (int i = 0; i < 200 && hi - lo > 1e-13 * (1.0 + hi); ++i) {
    const double mid = 0.5 * (lo + hi);
    (g(mid) < 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// Normal depth of a trapezoid by bisection of Manning's formula.
inline double trapezoid_normal_depth(const Trapezoid& t, double n, double s, double q) {
  double hi = 1.0;
  while (t.flow(hi, n, s) < q) hi *= 2.0;
  return bisect([&](double y) { return t.flow(y, n, s) - q; }, 0.0, hi);
}

// Circular segment of diameter d at depth y, with the full-precision pi.
struct Circle {
  double d;
  double area(double y) const {
    const double r = 0.5 * d;
    const double theta = 2.0 * std::acos((r - y) / r);
    return r * r * (theta - std::sin(theta)) / 2.0;
  }
  double perimeter(double y) const { return d * std::acos((0.5 * d - y) / (0.5 * d)); }
  double top_width(double y) const { return 2.0 * std::sqrt(y * (d - y)); }
  double manning_flow(double y, double n, double s) const {
    const double a = area(y);
    return std::sqrt(s) * a * std::pow(a / perimeter(y), 2.0 / 3.0) / n;
  }
};

// An eight-point section: stations, elevations, n.
struct EightPoint {
  std::array<double, 8> x;
  std::array<double, 8> y;
  std::array<double, 3> n;
};

// The eight-point section of a trapezoidal channel of bottom width b, side slope z and bank height h, with
// overbanks that rise from the banks (flat for 10 units, then up by 3 over the next 10).
inline EightPoint trapezoid_section(double b, double z, double h, std::array<double, 3> n) {
  const double left_bank = 0.0;
  const double toe = left_bank + z * h;
  const double right_bank = toe + b + z * h;
  return {{left_bank - 20.0, left_bank - 10.0, left_bank, toe, toe + b, right_bank, right_bank + 10.0,
           right_bank + 20.0},
          {h + 3.0, h, h, 0.0, 0.0, h, h, h + 3.0},
          n};
}

}  // namespace quorvale::test
