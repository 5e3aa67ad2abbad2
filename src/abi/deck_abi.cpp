// Exported entry point of the input deck listing.
#include <string_view>

#include "abi/abi.hpp"
#include "deck/deck.hpp"

namespace {
// A caller's input text: empty when the pointer is null or the length is 0 or less.
std::string_view caller_text(const char* data, int32_t length) noexcept {
  if (data == nullptr || length <= 0) return {};
  return {data, static_cast<std::size_t>(length)};
}
}  // namespace

extern "C" QUORVALE_API void QUORVALE_CALL COPYIN(const char* input_file_name, int32_t input_file_name_length,
                                                  const char* output_file_name,
                                                  int32_t output_file_name_length, int32_t* result_code) {
  QV_ENTRY(quorvale::COPYIN(caller_text(input_file_name, input_file_name_length),
                            caller_text(output_file_name, output_file_name_length), *result_code));
}
QV_DECORATED_ALIAS(COPYIN)
