// Input deck listing: the numbered copy of a card-image input deck.
#pragma once

#include <cstdint>
#include <string_view>

namespace quorvale {

// Result codes of COPYIN.
inline constexpr std::int32_t DECK_COPIED = 0;           // the deck was copied to its end
inline constexpr std::int32_t DECK_NOTHING_COPIED = -1;  // empty deck, or control cards only
inline constexpr std::int32_t DECK_INPUT_FAILED = -2;    // the input file could not be opened or read
inline constexpr std::int32_t DECK_OUTPUT_FAILED = -3;   // the output file could not be created or written

// Copy the deck in the file input_file_name to a numbered listing in output_file_name (argument block in
// CopyIn.cpp). Both names are the caller's texts; trailing blanks are not part of a name.
void COPYIN(std::string_view input_file_name, std::string_view output_file_name,
            std::int32_t& result_code) noexcept;

}  // namespace quorvale
