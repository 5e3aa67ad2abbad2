// What the three modified Puls routers share: the one-value look-up they make against their storage-outflow
// tables, and the exit taken when their work array cannot be had.
#pragma once

#include <span>

#include "frame/frame.hpp"
#include "tables/tables.hpp"

namespace quorvale::detail {

// y at x in the table (x column, y column) by one straight-line look-up; false when the look-up reported
// (its status code and message then stand in the caller's status_code and message).
inline bool puls_look_up(std::span<const double> table_x, std::span<const double> table_y, double x,
                         double& y, std::int32_t& status_code, Text message) noexcept {
  INTERPOLATELINEAR(table_x, table_y, std::span<const double>(&x, 1), std::span<double>(&y, 1), status_code,
                    message);
  return status_code == 0;
}

// Message 11 of every modified Puls router: the work array cannot be obtained, and each output given (the
// outflow ordinates, and the final outflows or storages) is left undefined.
inline constexpr std::int32_t kPulsNoMemory = 11;

template <class... Outputs>
void puls_no_memory(std::int32_t routine_number, std::int32_t& status_code, Text message,
                    Outputs... outputs) noexcept {
  set_undefined(outputs...);
  report_status(routine_number, kPulsNoMemory, "Cannot allocate memory for dynamic arrays.", message,
                status_code);
}

}  // namespace quorvale::detail
