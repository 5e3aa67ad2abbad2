// Fuzz target of the input deck listing. Each input becomes a deck file in a private temporary directory
// (made for the input and removed with everything in it afterwards), copied under name texts of arbitrary
// length: padded with blanks, cut short, empty, naming the deck itself, a directory or a missing one.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "harness.hpp"

namespace {

// Card-shaped pieces, so that arbitrary bytes reach the control, text, split, merging and end rules.
constexpr const char* kPieces[] = {
    "*FREE\n",
    "*FIX\n",
    "*F\n",
    "*L\n",
    "* \n",
    "*N\n",
    "*D\n",
    "ZZ",
    "EC",
    "KK",
    "PN",
    "ID",
    "KM",
    "PG",
    "RD",
    "QI",
    "QI",
    "BA",
    ",",
    ",,",
    " ",
    "  ",
    "\n",
    "\r\n",
    "\r",
    "12345678",
    "1.5",
    "-0.25",
    "                                                                         ",
    ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,",
    "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25"};
constexpr std::size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];

std::string make_deck(qvfuzz::Input& in) {
  std::string deck;
  while (!in.empty() && deck.size() < 16384) {
    const std::uint8_t b = in.byte();
    if (b & 0x80) {
      deck += kPieces[(b & 0x7F) % kPieceCount];
    } else {
      deck += static_cast<char>(b == 0x7F ? in.byte() : b);
    }
  }
  return deck;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A complete listing: lines of 89 characters and a line feed, the last one the blank "ZZ" line.
void check_listing(const std::string& listing) {
  constexpr std::size_t kLine = 90;
  if (listing.empty() || listing.size() % kLine != 0) std::abort();
  for (std::size_t at = kLine - 1; at < listing.size(); at += kLine) {
    if (listing[at] != '\n') std::abort();
  }
  const std::string last = listing.substr(listing.size() - kLine);
  if (last.compare(5, 4, "  ZZ") != 0 || last.find_first_not_of(' ', 9) != kLine - 1) std::abort();
}

// Fill a name text: the name, then blanks to the buffer's length.
void fill_name(qvfuzz::TextBuffer& text, const std::string& name) {
  const std::size_t length = static_cast<std::size_t>(text.length());
  name.copy(text.data(), std::min(length, name.size()));
}

}  // namespace

QV_FUZZ_TARGET(copyin) {
  std::string dir = (std::filesystem::temp_directory_path() / "qvfuzz-deck-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return;
  const std::string deck_path = dir + "/deck.dat";
  const std::string listing_path = dir + "/deck.lst";

  const std::uint8_t output_kind = in.byte() % 8;
  std::string output_name = listing_path;
  if (output_kind == 5) output_name = deck_path;
  if (output_kind == 6) output_name = dir + "/";
  if (output_kind == 7) output_name = dir + "/missing/deck.lst";

  // Length words: the name with some trailing blanks, negative, or (kind 4) cut short. An output name is
  // cut only inside the private directory, so that nothing is ever created outside it.
  const std::int32_t input_pad = in.count(24);
  const std::int32_t output_pad = in.count(24);
  const std::int32_t input_length =
      input_pad < 0 ? input_pad : static_cast<std::int32_t>(deck_path.size()) + input_pad;
  std::int32_t output_length =
      output_pad < 0 ? output_pad : static_cast<std::int32_t>(output_name.size()) + output_pad;
  if (output_kind == 4) {
    const std::int32_t keep = static_cast<std::int32_t>(dir.size()) + 1;
    output_length = keep + static_cast<std::int32_t>(in.byte() % (output_name.size() - keep + 1));
  }

  const std::string deck = make_deck(in);
  {
    std::ofstream file(deck_path, std::ios::binary);
    file.write(deck.data(), static_cast<std::streamsize>(deck.size()));
  }

  qvfuzz::TextBuffer input_text(input_length > 0 ? input_length : 0);
  qvfuzz::TextBuffer output_text(output_length > 0 ? output_length : 0);
  fill_name(input_text, deck_path);
  fill_name(output_text, output_name);
  qvfuzz::Buffer<std::int32_t> result(1);
  COPYIN(input_text.data(), input_length, output_text.data(), output_length, result.data());
  input_text.check();
  output_text.check();
  result.check();

  const std::int32_t code = result.data()[0];
  if (code != 0 && code != -1 && code != -2 && code != -3) std::abort();
  if (read_file(deck_path) != deck) std::abort();  // the deck itself is never written
  if (input_pad < 0) {
    if (code != -2) std::abort();
  } else if (output_kind >= 5 || (output_pad < 0 && output_kind != 4)) {
    if (code != -3) std::abort();
  } else if (output_kind < 4) {
    const std::string listing = read_file(listing_path);
    if (code == 0) check_listing(listing);
    if (code == -1 && !listing.empty()) std::abort();
    if (code < -1) std::abort();
  }

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
