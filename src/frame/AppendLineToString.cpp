// APPENDLINETOSTRING
//
//   text_in   in   text  the text so far; may be text_out itself
//   line      in   text  the new line, leading blanks kept
//   text_out  out  text  text_in, a line feed right after its last non-blank character, then the line
//
// Nothing is written past text_out's length: the line feed needs one free position, the line a second.
#include "frame/frame.hpp"

namespace quorvale {

void APPENDLINETOSTRING(std::string_view text_in, std::string_view line, Text text_out) noexcept {
  text_out = text_in;
  const std::int32_t last = text_out.trimmed_length();
  if (text_out.length() > last) {
    text_out[last] = '\n';
    if (text_out.length() > last + 1) text_out.write_from(last + 1, line);
  }
}

}  // namespace quorvale
