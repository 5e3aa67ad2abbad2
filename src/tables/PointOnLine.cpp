// POINTONLINE
//
//   x1, y1  in   double  first point of the line
//   x2, y2  in   double  second point of the line
//   x       in   double  abscissa at which the line is evaluated
//   y       out  double  ((x - x2) (y2 - y1)) / (x2 - x1) + y2 when x1 differs from x2; y1 when the two
//                        points coincide; the undefined value when the line is vertical (x1 = x2, y1 != y2)
//
// Reports nothing.
#include "tables/table_lookup.hpp"
#include "tables/tables.hpp"

namespace quorvale {

void POINTONLINE(double x1, double y1, double x2, double y2, double x, double& y) noexcept {
  y = detail::point_on_line(x1, y1, x2, y2, x);
}

}  // namespace quorvale
