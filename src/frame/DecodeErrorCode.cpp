// DECODEERRORCODE
//
// Unpacks a status code.
//
//   status_code     in   int32  as returned by a routine
//   routine_name    out  text   the routine's 32-character row of the routine table, or "Unknown Subroutine"
//                               when the routine field is 0 or above 38; fixed-length rules (cut or padded)
//   message_number  out  int32  bits 3-8, 0 to 63
//   severity        out  int32  bits 0-2, 0 to 7
//
// Nothing is reported; the routine number itself is not returned, the name stands for it.
#include "frame/frame.hpp"

namespace quorvale {

void DECODEERRORCODE(std::int32_t status_code, Text routine_name, std::int32_t& message_number,
                     std::int32_t& severity) noexcept {
  const std::uint32_t packed = static_cast<std::uint32_t>(status_code);
  severity = static_cast<std::int32_t>(packed & 7u);
  message_number = static_cast<std::int32_t>((packed >> 3) & 63u);
  const std::int32_t number = static_cast<std::int32_t>((packed >> 9) & 16383u);
  const std::string_view row = routine_table_row(number);
  routine_name = row.empty() ? std::string_view("Unknown Subroutine") : row;
}

}  // namespace quorvale
