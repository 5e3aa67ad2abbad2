// APPENDDOUBLETOSTRING
//
//   text_in         in   text    the text so far; may be text_out itself
//   value           in   double  number to write (number text rules in NumberText.cpp)
//   following_text  in   text    written directly after the number (no blank added)
//   text_out        out  text    text_in, one blank, the number text, then following_text; cut at its length
//
// The number is left out when text_out has no room for a blank and one character after its last non-blank
// character; the following text is written when at least one position is free.
#include "frame/message_append.hpp"

namespace quorvale {

void APPENDDOUBLETOSTRING(std::string_view text_in, double value, std::string_view following_text,
                          Text text_out) noexcept {
  const NumberText number = double_number_text(value);
  detail::append_number(text_in, number.view(), following_text, text_out);
}

}  // namespace quorvale
