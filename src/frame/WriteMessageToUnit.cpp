// WRITEMESSAGETOUNIT
//
//   unit     in  int32  output unit: 0 or less is standard output; above 0, the open file descriptor of that
//                       number (1 is standard output, 2 standard error); a unit that is not open gets nothing
//   message  in  text   lines separated by line feeds
//
// Each line is one record, written as a blank followed by the line and a line feed. The last line is
// written without its trailing blanks and only when something is left of it, so a message that ends in a
// line feed gives no record for the empty last line.
#include <unistd.h>

#include <cerrno>

#include "frame/frame.hpp"

namespace quorvale {
namespace {

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void write_record(int fd, std::string_view segment) {
  write_all(fd, " ", 1);
  write_all(fd, segment.data(), segment.size());
  write_all(fd, "\n", 1);
}

}  // namespace

void WRITEMESSAGETOUNIT(std::int32_t unit, std::string_view message) noexcept {
  const int fd = unit > 0 ? static_cast<int>(unit) : STDOUT_FILENO;
  std::size_t position = 0;
  for (;;) {
    const std::size_t feed = message.find('\n', position);
    if (feed == std::string_view::npos) break;
    write_record(fd, message.substr(position, feed - position));
    position = feed + 1;
  }
  const std::string_view rest = message.substr(position);
  const std::size_t rest_length = trimmed_size(rest);
  if (rest_length > 0) write_record(fd, rest.substr(0, rest_length));
}

}  // namespace quorvale
