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

// One step of the storage-indication method: SI(t) = (I(t-1) + I(t)) / 2 + SI(t-1) - O(t-1), cut at 0,
// and O(t) looked up from SI(t) in the table, cut at 0. An undefined ordinate (before or now) makes both
// undefined. False when the look-up reported.
inline bool puls_step(double previous_inflow, double inflow, std::span<const double> table_si,
                      std::span<const double> table_o, double& si, double& o, std::int32_t& status_code,
                      Text message) noexcept {
  if (o == UNDEFINED || previous_inflow == UNDEFINED || inflow == UNDEFINED) {
    si = UNDEFINED;
    o = UNDEFINED;
    return true;
  }
  si = 0.5 * (inflow + previous_inflow) + (si - o);
  if (si < 0.0) si = 0.0;
  const bool looked_up = puls_look_up(table_si, table_o, si, o, status_code, message);
  if (o < 0.0) o = 0.0;
  return looked_up;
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
