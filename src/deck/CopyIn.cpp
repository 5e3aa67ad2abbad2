// COPYIN
//
// Copies an input deck of 80-column card images to a numbered listing. Cards given in free format are cut
// into fixed 8-column fields, continuation cards are merged into the record they continue, and control
// cards are left out.
//
// Arguments, in order:
//   input_file_name   in   text    path of the deck; trailing blanks are not part of it; opened for reading
//   output_file_name  in   text    path of the listing; trailing blanks are not part of it; created, or
//                                  replaced when it exists
//   result_code       out  int32   one of the four results below
//
// Results (no status code, no message text):
//    0  the deck was copied to its end (a "ZZ" card or the end of the file) and the listing written in full
//   -1  the deck holds no ordinary card (empty, or control cards only); the listing is left empty
//   -2  the input could not be opened (missing, unreadable, a directory, a name holding a zero character)
//       or a read failed part way; a listing already begun is removed
//   -3  the output could not be created (also when it names the input file itself, which replacing would
//       destroy); the input is closed again. Or a write failed: the partial listing is removed (emptied,
//       when the name is a link to it)
//
// The deck. A card is one line of the file: columns 1-2 hold its code, columns 3-80 its body. A shorter
// line reads as if padded with blanks to 80 columns, a longer one is cut at 80, a line ending in CR LF
// ends before the CR, and a last line without a line feed is a card as well.
//   Control cards "*N", "*L", "*F", "* ", "*D" are not copied and take no line number. "*F" switches the
//   format: fixed when its column 3 holds "I" (*FIX), free otherwise (*FREE). Every call starts fixed.
//   Text cards "ID", "KM", "KF", "ZW", "ZR", and every card read in fixed format, are copied column for
//   column: card column c is listing column c of the record's area (columns 1-2 blank), as ten 8-column
//   pieces.
//   In free format the body is cut into fields at blanks and commas; each field is right-justified in its
//   8 columns. A comma with no field before it is an empty field, except in column 3 and except the first
//   comma after a field that a blank ended. A field is placed as soon as it has 8 characters, the next
//   characters starting another field; a blank or comma right after such a field ends it as it would end
//   a shorter one. "KK" and "PN" cards have one free field and then the rest of the body as text in
//   fields 2 to 10.
//   A free card continues the record of the card before it when both have the same code, the one before
//   was cut into free fields throughout, its code is not one of "PG", "JD", "UK", "RK", "MA", "WP", "KP",
//   "RD", and no "EC" card has been read yet.
//   "ZZ", or the end of the file, ends the deck; cards after "ZZ" are not read.
//
// The listing. Each record is written in lines of ten fields; a line is 89 characters and a line feed:
//   columns 1-5    line number, counted through the whole listing ("*****" from 100000 on)
//   columns 6-7    the code of the card whose line follows (the record's own code within a long record)
//   columns 8-9    the record's own code
//   columns 10-89  the ten fields (a record of no fields gives one blank line)
// The record is assembled in a 400-column work area of 50 fields: when a continued record holds more
// than ten fields, its first line is written and the rest moves to the front; when a record fills all 50
// fields, those five lines are written before the next field is placed, so no field is lost. The last
// line is written with a blank first code, "ZZ" as its own code and a blank body.
#include <fcntl.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "deck/deck.hpp"
#include "frame/frame.hpp"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#undef SEVERITY_ERROR  // winerror.h's, not the frame's
#endif

namespace quorvale {
namespace {

constexpr int kCardColumns = 80;
constexpr int kFirstBodyColumn = 2;  // card column 3, 0-based
constexpr int kFieldWidth = 8;
constexpr int kFieldsPerLine = 10;
constexpr int kAreaFields = 50;
constexpr int kAreaLength = kAreaFields * kFieldWidth;
constexpr int kNumberWidth = 5;
constexpr int kLineLength = kNumberWidth + 2 + 2 + kCardColumns;
constexpr std::int64_t kLargestLineNumber = 99999;

constexpr std::string_view kBlankCode = "  ";
constexpr std::string_view kEndCode = "ZZ";

bool is_one_of(std::string_view code, std::initializer_list<std::string_view> codes) noexcept {
  for (std::string_view candidate : codes) {
    if (code == candidate) return true;
  }
  return false;
}

bool is_control_card(std::string_view code) noexcept {
  return is_one_of(code, {"*N", "*L", "*F", "* ", "*D"});
}
bool is_text_card(std::string_view code) noexcept {
  return is_one_of(code, {"ID", "KM", "KF", "ZW", "ZR"});
}
bool is_split_card(std::string_view code) noexcept {
  return is_one_of(code, {"KK", "PN"});
}
bool never_continued(std::string_view code) noexcept {
  return is_one_of(code, {"PG", "JD", "UK", "RK", "MA", "WP", "KP", "RD"});
}
bool is_delimiter(char c) noexcept {
  return c == ' ' || c == ',';
}

struct Card {
  char columns[kCardColumns];
  std::string_view code() const noexcept { return {columns, 2}; }
};

// Reads the deck card by card through its own buffer.
class DeckReader {
 public:
  enum class Outcome { card, end, failed };

  explicit DeckReader(std::FILE* file) noexcept : file_(file) {}

  Outcome next(Card& card) noexcept {
    std::memset(card.columns, ' ', kCardColumns);
    int stored = 0;
    bool any_byte = false;
    bool ends_in_stored_cr = false;
    for (;;) {
      const int c = get();
      if (c == kEndOfData) {
        if (failed_) return Outcome::failed;
        if (!any_byte) return Outcome::end;
        break;
      }
      any_byte = true;
      if (c == '\n') break;
      const bool store = stored < kCardColumns;
      if (store) card.columns[stored++] = static_cast<char>(c);
      ends_in_stored_cr = store && c == '\r';
    }
    if (ends_in_stored_cr) card.columns[stored - 1] = ' ';
    return Outcome::card;
  }

 private:
  static constexpr int kEndOfData = -1;

  int get() noexcept {
    if (position_ == filled_) {
      filled_ = std::fread(buffer_, 1, sizeof buffer_, file_);
      position_ = 0;
      if (filled_ == 0) {
        failed_ = std::ferror(file_) != 0;
        return kEndOfData;
      }
    }
    return static_cast<unsigned char>(buffer_[position_++]);
  }

  std::FILE* file_;
  char buffer_[4096];
  std::size_t filled_ = 0;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// The work area of the record being assembled and the lines written from it.
class Listing {
 public:
  explicit Listing(std::FILE* file) noexcept : file_(file) { std::memset(area_, ' ', kAreaLength); }

  bool failed() const noexcept { return failed_; }
  bool has_record() const noexcept { return has_record_; }
  std::string_view code() const noexcept { return {code_, 2}; }

  void start_record(std::string_view code) noexcept {
    std::memcpy(code_, code.data(), 2);
    has_record_ = true;
  }

  // A continuation card follows: a record past one line gives up its first line to make room.
  void continue_record() noexcept {
    if (fields_ <= kFieldsPerLine) return;
    write_line(code(), area_);
    const int kept = fields_ - kFieldsPerLine;
    std::memmove(area_, area_ + kFieldsPerLine * kFieldWidth, static_cast<std::size_t>(kept * kFieldWidth));
    std::memset(area_ + kept * kFieldWidth, ' ', static_cast<std::size_t>(kFieldsPerLine * kFieldWidth));
    fields_ = kept;
  }

  // Write the record; its last line names next_code as the code of the line that follows.
  void end_record(std::string_view next_code) noexcept {
    if (!has_record_) return;
    const int lines = fields_ == 0 ? 1 : (fields_ + kFieldsPerLine - 1) / kFieldsPerLine;
    for (int line = 0; line < lines; ++line) {
      write_line(line + 1 == lines ? next_code : code(), area_ + line * kFieldsPerLine * kFieldWidth);
    }
    std::memset(area_, ' ', kAreaLength);
    fields_ = 0;
    has_record_ = false;
  }

  void write_final_line() noexcept {
    std::memset(area_, ' ', kCardColumns);
    std::memcpy(code_, kEndCode.data(), 2);
    write_line(kBlankCode, area_);
  }

  // The next field, right-justified in its 8 columns (chars.size() <= 8; empty for an empty field).
  void place_right(std::string_view chars) noexcept {
    char* slot = next_slot();
    const std::size_t lead = kFieldWidth - chars.size();
    std::memset(slot, ' ', lead);
    if (!chars.empty()) std::memcpy(slot + lead, chars.data(), chars.size());
  }

  // The next field, 8 characters as they stand.
  void place_piece(const char* piece) noexcept { std::memcpy(next_slot(), piece, kFieldWidth); }

 private:
  char* next_slot() noexcept {
    if (fields_ == kAreaFields) {
      for (int line = 0; line < kAreaFields / kFieldsPerLine; ++line) {
        write_line(code(), area_ + line * kFieldsPerLine * kFieldWidth);
      }
      std::memset(area_, ' ', kAreaLength);
      fields_ = 0;
    }
    return area_ + kFieldWidth * fields_++;
  }

  void write_line(std::string_view next_code, const char* body) noexcept {
    char line[kLineLength + 1];
    ++line_number_;
    if (line_number_ > kLargestLineNumber) {
      std::memset(line, '*', kNumberWidth);
    } else {
      std::memset(line, ' ', kNumberWidth);
      std::int64_t rest = line_number_;
      for (int at = kNumberWidth - 1; rest > 0; --at, rest /= 10)
        line[at] = static_cast<char>('0' + rest % 10);
    }
    std::memcpy(line + kNumberWidth, next_code.data(), 2);
    std::memcpy(line + kNumberWidth + 2, code_, 2);
    std::memcpy(line + kNumberWidth + 4, body, kCardColumns);
    line[kLineLength] = '\n';
    if (!failed_ && std::fwrite(line, 1, sizeof line, file_) != sizeof line) failed_ = true;
  }

  std::FILE* file_;
  char area_[kAreaLength];
  int fields_ = 0;
  char code_[2] = {' ', ' '};
  bool has_record_ = false;
  std::int64_t line_number_ = 0;
  bool failed_ = false;
};

// Cut the card from `from` on into free-format fields and place them. With first_only, stop after the
// first field (an empty one when the rest of the card is blank) and return the column after the field and
// the blank or comma that ended it; otherwise return the end of the card.
int cut_free_fields(const Card& card, int from, bool first_only, Listing& listing) noexcept {
  char token[kFieldWidth];
  std::size_t length = 0;
  bool blank_ended = false;  // the last field was ended by a blank and no comma has come since
  bool placed_full = false;  // the last field was placed on reaching 8 characters, nothing has come since
  for (int column = from; column < kCardColumns; ++column) {
    const char c = card.columns[column];
    if (is_delimiter(c)) {
      if (length > 0 || placed_full) {
        if (length > 0) listing.place_right({token, length});
        length = 0;
        placed_full = false;
        blank_ended = c == ' ';
        if (first_only) return column + 1;
      } else if (c == ',' && column != kFirstBodyColumn) {
        if (blank_ended) {
          blank_ended = false;
        } else {
          listing.place_right({});
          if (first_only) return column + 1;
        }
      }
      continue;
    }
    blank_ended = false;
    placed_full = false;
    token[length++] = c;
    if (length == kFieldWidth) {
      listing.place_right({token, length});
      length = 0;
      placed_full = true;
      if (first_only) {
        const int next = column + 1;
        return next < kCardColumns && is_delimiter(card.columns[next]) ? next + 1 : next;
      }
    }
  }
  if (length > 0 || first_only) listing.place_right({token, length});
  return kCardColumns;
}

// Card columns 1-80 as ten pieces, the code's two columns blank.
void copy_text(const Card& card, Listing& listing) noexcept {
  char image[kCardColumns];
  std::memcpy(image, card.columns, kCardColumns);
  image[0] = ' ';
  image[1] = ' ';
  for (int piece = 0; piece < kFieldsPerLine; ++piece) listing.place_piece(image + piece * kFieldWidth);
}

// One free field, then the rest of the body as text in fields 2 to 10.
void copy_split(const Card& card, Listing& listing) noexcept {
  int column = cut_free_fields(card, kFirstBodyColumn, true, listing);
  for (int field = 2; field <= kFieldsPerLine; ++field) {
    char piece[kFieldWidth];
    std::memset(piece, ' ', kFieldWidth);
    for (int k = 0; k < kFieldWidth && column < kCardColumns; ++k) piece[k] = card.columns[column++];
    listing.place_piece(piece);
  }
}

std::int32_t copy_deck(std::FILE* input, std::FILE* output) noexcept {
  DeckReader reader(input);
  Listing listing(output);
  Card card;
  bool free_format = false;
  bool continuation_ended = false;  // an "EC" card has been read
  bool last_continuable = false;    // the previous ordinary card may be continued by one of its code
  bool any_ordinary = false;
  for (;;) {
    const DeckReader::Outcome outcome = reader.next(card);
    if (outcome == DeckReader::Outcome::failed) return DECK_INPUT_FAILED;
    if (outcome == DeckReader::Outcome::end) {
      if (!any_ordinary) return DECK_NOTHING_COPIED;
      break;
    }
    const std::string_view code = card.code();
    if (is_control_card(code)) {
      if (code == "*F") free_format = card.columns[kFirstBodyColumn] != 'I';
      continue;
    }
    any_ordinary = true;
    if (code == kEndCode) break;
    if (code == "EC") continuation_ended = true;

    if (listing.has_record() && last_continuable && !continuation_ended && code == listing.code()) {
      listing.continue_record();
    } else {
      listing.end_record(code);
      listing.start_record(code);
    }
    if (!free_format || is_text_card(code)) {
      copy_text(card, listing);
      last_continuable = false;
    } else if (is_split_card(code)) {
      copy_split(card, listing);
      last_continuable = false;
    } else {
      cut_free_fields(card, kFirstBodyColumn, false, listing);
      last_continuable = !never_continued(code);
    }
    if (listing.failed()) return DECK_OUTPUT_FAILED;
  }
  listing.end_record(kEndCode);
  listing.write_final_line();
  return listing.failed() ? DECK_OUTPUT_FAILED : DECK_COPIED;
}

// A caller's file name as a zero-terminated path; false when it cannot name a file.
bool make_path(std::string_view name, ScratchArray<char>& path) noexcept {
  name = name.substr(0, trimmed_size(name));
  if (name.find('\0') != std::string_view::npos) return false;
  if (!path.allocate(static_cast<std::int64_t>(name.size()) + 1)) return false;
  if (!name.empty()) std::memcpy(path.data(), name.data(), name.size());
  path[name.size()] = '\0';
  return true;
}

#if defined(_WIN32)
// Windows has no inode numbers (stat gives 0 for every file): a file is known by its volume's serial
// number and its file index, read from the open handle.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool regular = false;
};

bool identify(HANDLE handle, FileIdentity& identity) noexcept {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index_high = info.nFileIndexHigh;
  identity.index_low = info.nFileIndexLow;
  identity.regular =
      GetFileType(handle) == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return true;
}

bool identify(std::FILE* file, FileIdentity& identity) noexcept {
  return identify(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), identity);
}

// The identity of whatever the name refers to now; false when nothing can be opened under it.
bool identify(const char* path, FileIdentity& identity) noexcept {
  HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = identify(handle, identity);
  CloseHandle(handle);
  return known;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) noexcept {
  return a.volume == b.volume && a.index_high == b.index_high && a.index_low == b.index_low;
}

// "N": the handle is not inherited by child processes.
constexpr const char* kReadMode = "rbN";
constexpr const char* kWriteMode = "wbN";
#else
struct FileIdentity {
  struct stat status;
  bool regular = false;
};

bool identify(std::FILE* file, FileIdentity& identity) noexcept {
  if (fstat(fileno(file), &identity.status) != 0) return false;
  identity.regular = S_ISREG(identity.status.st_mode);
  return !S_ISDIR(identity.status.st_mode);
}

bool identify(const char* path, FileIdentity& identity) noexcept {
  if (stat(path, &identity.status) != 0) return false;
  identity.regular = S_ISREG(identity.status.st_mode);
  return true;
}

bool same_file(const FileIdentity& a, const FileIdentity& b) noexcept {
  return a.status.st_dev == b.status.st_dev && a.status.st_ino == b.status.st_ino;
}

// "e": the descriptor is closed on exec.
constexpr const char* kReadMode = "rbe";
constexpr const char* kWriteMode = "wbe";
#endif

std::FILE* open_input(const char* path, FileIdentity& identity) noexcept {
  std::FILE* file = std::fopen(path, kReadMode);
  if (file == nullptr) return nullptr;
  if (!identify(file, identity)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

std::FILE* open_output(const char* path, const FileIdentity& input_identity,
                       FileIdentity& identity) noexcept {
  FileIdentity existing;
  if (identify(path, existing) && same_file(existing, input_identity)) return nullptr;
  std::FILE* file = std::fopen(path, kWriteMode);
  if (file == nullptr) return nullptr;
  if (!identify(file, identity)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

// Take back an incomplete listing: remove the name when it is the file itself, empty the file when the
// name is a link to it. Devices and pipes cannot be taken back.
void discard_output(const char* path, const FileIdentity& identity) noexcept {
  if (!identity.regular) return;
#if defined(_WIN32)
  FileIdentity now;
  if (identify(path, now) && same_file(now, identity)) std::remove(path);
#else
  struct stat now;
  if (lstat(path, &now) == 0 && S_ISREG(now.st_mode) && now.st_dev == identity.status.st_dev &&
      now.st_ino == identity.status.st_ino) {
    unlink(path);
  } else if (stat(path, &now) == 0 && now.st_dev == identity.status.st_dev &&
             now.st_ino == identity.status.st_ino) {
    const int descriptor = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor >= 0) close(descriptor);
  }
#endif
}

}  // namespace

void COPYIN(std::string_view input_file_name, std::string_view output_file_name,
            std::int32_t& result_code) noexcept {
  result_code = DECK_NOTHING_COPIED;
  ScratchArray<char> input_path;
  FileIdentity input_identity;
  std::FILE* input =
      make_path(input_file_name, input_path) ? open_input(input_path.data(), input_identity) : nullptr;
  if (input == nullptr) {
    result_code = DECK_INPUT_FAILED;
    return;
  }
  ScratchArray<char> output_path;
  FileIdentity output_identity;
  std::FILE* output = make_path(output_file_name, output_path)
                          ? open_output(output_path.data(), input_identity, output_identity)
                          : nullptr;
  if (output == nullptr) {
    std::fclose(input);
    result_code = DECK_OUTPUT_FAILED;
    return;
  }

  std::int32_t result = copy_deck(input, output);
  std::fclose(input);
  // The listing is complete only when the last buffered lines reached the file as well.
  if (std::fclose(output) != 0 && result == DECK_COPIED) result = DECK_OUTPUT_FAILED;
  if (result == DECK_INPUT_FAILED || result == DECK_OUTPUT_FAILED)
    discard_output(output_path.data(), output_identity);
  result_code = result;
}

}  // namespace quorvale
