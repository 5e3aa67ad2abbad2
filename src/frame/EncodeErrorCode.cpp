// ENCODEERRORCODE
//
// Packs a status code: routine number x 512 + message number x 8 + severity.
//
//   routine_number  in   int32  row of the routine table (1 to 38 name a routine); not clamped or masked
//   message_number  in   int32  0 (nothing to report) or 1 to 63; any other value packs as 63
//   severity        in   int32  0 to 7; any other value packs as 7
//   status_code     out  int32  the packed value; 0 whenever the message number is 0
//
// The fields are combined in unsigned arithmetic: the routine number is shifted as a 32-bit pattern, so no
// routine number can overflow a signed shift; bits shifted out above bit 31 are lost.
#include "frame/frame.hpp"

namespace quorvale {

void ENCODEERRORCODE(std::int32_t routine_number, std::int32_t message_number, std::int32_t severity,
                     std::int32_t& status_code) noexcept {
  if (message_number == 0) {
    status_code = 0;
    return;
  }
  const std::uint32_t message =
      (message_number >= 0 && message_number <= 63) ? static_cast<std::uint32_t>(message_number) : 63u;
  const std::uint32_t level = (severity >= 0 && severity <= 7) ? static_cast<std::uint32_t>(severity) : 7u;
  std::uint32_t packed = static_cast<std::uint32_t>(routine_number) << 6;
  packed = (packed | message) << 3;
  packed |= level;
  status_code = static_cast<std::int32_t>(packed);
}

}  // namespace quorvale
