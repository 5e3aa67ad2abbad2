// The common steps of appending a number text and a following text to a message.
#pragma once

#include "frame/frame.hpp"

namespace quorvale::detail {

inline void append_number(std::string_view text_in, std::string_view number, std::string_view following_text,
                          Text text_out) noexcept {
  text_out = text_in;
  std::int32_t last = text_out.trimmed_length();
  // Room for the separating blank and at least one character of the number.
  if (text_out.length() > last + 1) text_out.write_from(last + 1, number);
  last = text_out.trimmed_length();
  if (text_out.length() > last) text_out.write_from(last, following_text);
}

}  // namespace quorvale::detail
