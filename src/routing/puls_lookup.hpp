// The one-value table look-up the modified Puls routers make against their storage-outflow tables.
#pragma once

#include <span>

#include "frame/frame.hpp"
#include "tables/tables.hpp"

namespace quorvale::detail {

// y at x in the table (x column, y column) by one straight-line look-up; false when the look-up reported
// (its status code and message then stand in the caller's status_code and message).
inline bool puls_look_up(std::span<const double> table_x, std::span<const double> table_y, double x, double& y,
                         std::int32_t& status_code, Text message) noexcept {
  INTERPOLATELINEAR(table_x, table_y, std::span<const double>(&x, 1), std::span<double>(&y, 1), status_code,
                    message);
  return status_code == 0;
}

}  // namespace quorvale::detail
