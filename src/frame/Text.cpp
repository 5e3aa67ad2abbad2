// Fixed-length text: the caller's characters plus a length, blank-padded, never zero-terminated.
#include <cstring>

#include "frame/frame.hpp"

namespace quorvale {

std::size_t trimmed_size(std::string_view text) noexcept {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

std::int32_t Text::trimmed_length() const noexcept {
  return static_cast<std::int32_t>(trimmed_size(view()));
}

void Text::assign(std::string_view source) noexcept {
  if (length_ == 0) return;
  const std::size_t length = static_cast<std::size_t>(length_);
  const std::size_t copied = source.size() < length ? source.size() : length;
  // memmove: the source may be this very text, or a part of it.
  if (copied > 0 && source.data() != data_) std::memmove(data_, source.data(), copied);
  if (copied < length) std::memset(data_ + copied, ' ', length - copied);
}

void Text::write_from(std::int32_t at, std::string_view source) noexcept {
  if (at < 0 || at >= length_) return;
  Text(data_ + at, length_ - at).assign(source);
}

bool Text::equals(std::string_view other) const noexcept {
  return view().substr(0, trimmed_size(view())) == other.substr(0, trimmed_size(other));
}

}  // namespace quorvale
