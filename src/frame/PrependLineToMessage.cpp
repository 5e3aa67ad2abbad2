// PREPENDLINETOMESSAGE
//
//   line      in   text  the new first line; its trailing blanks are dropped
//   message   in   text  the message so far; may be text_out itself
//   text_out  out  text  the trimmed line, a line feed, then the message without its leading and trailing
//                        blanks, blanks to the end
//
// Everything is cut at text_out's length. The line must not share storage with text_out.
#include <algorithm>
#include <cstring>

#include "frame/frame.hpp"

namespace quorvale {

void PREPENDLINETOMESSAGE(std::string_view line, std::string_view message, Text text_out) noexcept {
  const std::size_t length = static_cast<std::size_t>(text_out.length());
  if (length == 0) return;
  const std::size_t message_end = trimmed_size(message);
  std::size_t message_start = 0;
  while (message_start < message_end && message[message_start] == ' ') ++message_start;
  const std::size_t line_length = trimmed_size(line);

  // The message moves first, to start after the line and its line feed; memmove because the message may
  // be text_out itself.
  char* out = text_out.data();
  const std::size_t body_at = line_length + 1;
  std::size_t body_end = body_at;
  if (body_at < length) {
    const std::size_t moved = std::min(message_end - message_start, length - body_at);
    std::memmove(out + body_at, message.data() + message_start, moved);
    body_end = body_at + moved;
  }
  std::memcpy(out, line.data(), std::min(line_length, length));
  if (line_length < length) out[line_length] = '\n';
  if (body_end < length) std::memset(out + body_end, ' ', length - body_end);
}

}  // namespace quorvale
