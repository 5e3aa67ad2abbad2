// The message buffer of the C API: every fallible qvm_ call ends with (char* message, size_t
// message_size), and this is the one place that fills it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace quorvale::capi {

// Copies text into message[0..size), cut to fit and always terminated; nothing when message is null or
// size is 0.
inline void put_message(char* message, std::size_t size, std::string_view text) noexcept {
  if (message == nullptr || size == 0) return;
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n > 0) std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

}  // namespace quorvale::capi
