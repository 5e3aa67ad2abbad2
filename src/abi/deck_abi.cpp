// Exported entry point of the input deck listing.
#include <string_view>

#include "abi/abi.hpp"
#include "deck/deck.hpp"

using quorvale::abi::input_text;

extern "C" QUORVALE_API void QUORVALE_CALL COPYIN(const char* input_file_name, int32_t input_file_name_length,
                                                  const char* output_file_name,
                                                  int32_t output_file_name_length, int32_t* result_code) {
  // Either name may be null or have a length of 0 or less and then arrives as an empty view, but
  // result_code is dereferenced here and must be a valid pointer.
  QV_ENTRY(quorvale::COPYIN(input_text(input_file_name, input_file_name_length),
                            input_text(output_file_name, output_file_name_length), *result_code));
}
QV_DECORATED_ALIAS(COPYIN)
