// APPENDINTEGERTOSTRING
//
//   text_in         in   text    the text so far; may be text_out itself
//   value           in   int32   number to write, as its decimal digits with a sign when negative
//   following_text  in   text    written directly after the number (no blank added)
//   text_out        out  text    text_in, one blank, the number, then following_text; cut at its length
#include "frame/message_append.hpp"

namespace quorvale {

void APPENDINTEGERTOSTRING(std::string_view text_in, std::int32_t value, std::string_view following_text,
                           Text text_out) noexcept {
  const NumberText number = integer_number_text(value);
  detail::append_number(text_in, number.view(), following_text, text_out);
}

}  // namespace quorvale
