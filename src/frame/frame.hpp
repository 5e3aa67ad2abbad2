// Library frame: status codes, the routine table, fixed-length texts, message building, undefined and
// missing values, and scratch arrays. Every other subsystem reports through these routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

namespace quorvale {

// ---------------------------------------------------------------------------------------------------------
// Reserved values
// ---------------------------------------------------------------------------------------------------------

// Marks an ordinate or result that has no value; compared by exact equality, never with a tolerance.
inline constexpr double UNDEFINED = -1.0E38;
// Marks an integer result that was not computed.
inline constexpr std::int32_t UNDEFINED_INT = std::numeric_limits<std::int32_t>::min();
// The two missing-value codes of the missing-value convention; the library itself uses UNDEFINED.
inline constexpr double MISSING_901 = -901.0;
inline constexpr double MISSING_902 = -902.0;

double UNDEFINEDDBL() noexcept;
bool ISUNDEFINEDDBL(double value) noexcept;
std::int32_t UNDEFINEDINT() noexcept;
bool ISMISSINGVALUE(double value) noexcept;
// Replace every missing value (-901 or -902) by the undefined value, in place.
void MISSINGTOUNDEFINED(std::span<double> values) noexcept;
// Replace every undefined value by -901, in place.
void UNDEFINEDTOMISSING(std::span<double> values) noexcept;

// ---------------------------------------------------------------------------------------------------------
// Fixed-length text
// ---------------------------------------------------------------------------------------------------------

// A view of a caller's fixed-length, blank-padded text (characters plus a length, no terminating zero).
// Assigning to a Text copies characters into the caller's storage: a longer source is cut at the length,
// a shorter one is padded with blanks. Note that assigning one Text to another copies the characters,
// as a text assignment does, and does not rebind the view.
class Text {
 public:
  Text() noexcept = default;
  Text(char* data, std::int32_t length) noexcept
      : data_(data), length_(data != nullptr && length > 0 ? length : 0) {}
  Text(const Text&) noexcept = default;
  Text& operator=(const Text& other) noexcept {
    if (this == &other) return *this;
    assign(other.view());
    return *this;
  }
  Text& operator=(std::string_view source) noexcept {
    assign(source);
    return *this;
  }

  char* data() const noexcept { return data_; }
  std::int32_t length() const noexcept { return length_; }
  char& operator[](std::int32_t index) const noexcept { return data_[index]; }  // 0-based
  std::string_view view() const noexcept { return {data_, static_cast<std::size_t>(length_)}; }
  operator std::string_view() const noexcept { return view(); }

  // Length without trailing blanks.
  std::int32_t trimmed_length() const noexcept;
  std::string_view trimmed() const noexcept {
    return view().substr(0, static_cast<std::size_t>(trimmed_length()));
  }

  // Fixed-length assignment; the source may overlap this text.
  void assign(std::string_view source) noexcept;
  // Write source at 0-based position `at`, cut at the end, and blank everything after it.
  void write_from(std::int32_t at, std::string_view source) noexcept;
  // Comparison ignoring trailing blanks of both sides.
  bool equals(std::string_view other) const noexcept;

 private:
  char* data_ = nullptr;
  std::int32_t length_ = 0;
};

// Trimmed length of any character run (trailing blanks removed).
std::size_t trimmed_size(std::string_view text) noexcept;

// ---------------------------------------------------------------------------------------------------------
// Status codes and the routine table
// ---------------------------------------------------------------------------------------------------------

// Rows of the routine table: the number a routine packs into its status codes, counted from 1 in the
// order of frame/routine_table.def.
namespace routine {
namespace detail {
enum Number : std::int32_t {
  kBeforeFirst = 0,
#define QV_ROUTINE(name) name,
#include "frame/routine_table.def"
#undef QV_ROUTINE
  kAfterLast
};
}  // namespace detail

#define QV_ROUTINE(name) inline constexpr std::int32_t name = detail::name;
#include "frame/routine_table.def"
#undef QV_ROUTINE
inline constexpr std::int32_t count = detail::kAfterLast - 1;
}  // namespace routine

// Width of every row of the routine table.
inline constexpr std::int32_t ROUTINE_NAME_LENGTH = 32;

// The 32-character, blank-padded row `number` (1 to routine::count) of the routine table; an empty view
// otherwise.
std::string_view routine_table_row(std::int32_t number) noexcept;

// Severities used by the library.
inline constexpr std::int32_t SEVERITY_NONE = 0;
inline constexpr std::int32_t SEVERITY_WARNING = 2;
inline constexpr std::int32_t SEVERITY_ERROR = 4;

// The severity that belongs to a message number: 4 from 11 up, 2 from 1 to 10, 0 for 0.
constexpr std::int32_t severity_for_message(std::int32_t message_number) noexcept {
  return message_number >= 11 ? SEVERITY_ERROR : (message_number != 0 ? SEVERITY_WARNING : SEVERITY_NONE);
}

// Pack routine number x 512 + message number x 8 + severity; 0 when the message number is 0.
void ENCODEERRORCODE(std::int32_t routine_number, std::int32_t message_number, std::int32_t severity,
                     std::int32_t& status_code) noexcept;
// Unpack a status code into the routine's name (fixed-length rules), message number and severity.
void DECODEERRORCODE(std::int32_t status_code, Text routine_name, std::int32_t& message_number,
                     std::int32_t& severity) noexcept;

// ---------------------------------------------------------------------------------------------------------
// Message building
// ---------------------------------------------------------------------------------------------------------

// Work field that holds a number text.
struct NumberText {
  char field[16];
  std::size_t size = 0;
  std::string_view view() const noexcept { return {field, size}; }
};

// The number text of a double: "0.0", fixed point with trailing zeros removed, scientific 1PE11.4,
// or asterisks when the value does not fit its field.
NumberText double_number_text(double value) noexcept;
// The number text of an integer: its decimal digits with sign, no blanks.
NumberText integer_number_text(std::int32_t value) noexcept;

// text_out = text_in, a blank, the number, then following_text. text_in may be text_out itself.
void APPENDDOUBLETOSTRING(std::string_view text_in, double value, std::string_view following_text,
                          Text text_out) noexcept;
void APPENDINTEGERTOSTRING(std::string_view text_in, std::int32_t value, std::string_view following_text,
                           Text text_out) noexcept;
// text_out = text_in, a line feed, then the line. text_in may be text_out itself.
void APPENDLINETOSTRING(std::string_view text_in, std::string_view line, Text text_out) noexcept;
// text_out = trimmed line, a line feed, the message without leading or trailing blanks. The message may be
// text_out itself; the line must not be.
void PREPENDLINETOMESSAGE(std::string_view line, std::string_view message, Text text_out) noexcept;
// Write the message one record per line, each record a blank and the line. unit <= 0 is standard output;
// a unit above 0 is the open file descriptor of that number.
void WRITEMESSAGETOUNIT(std::int32_t unit, std::string_view message) noexcept;

// ---------------------------------------------------------------------------------------------------------
// Failure exits
// ---------------------------------------------------------------------------------------------------------

// Sets every output it is given to the undefined value: single results and whole arrays alike. A failure
// exit names the outputs its routine's failure path leaves undefined, so the exit reads as one line.
inline void set_undefined() noexcept {}
template <class... Rest>
void set_undefined(double& value, Rest&&... rest) noexcept;
template <class... Rest>
void set_undefined(std::span<double> values, Rest&&... rest) noexcept;

template <class... Rest>
void set_undefined(double& value, Rest&&... rest) noexcept {
  value = UNDEFINED;
  set_undefined(std::forward<Rest>(rest)...);
}
template <class... Rest>
void set_undefined(std::span<double> values, Rest&&... rest) noexcept {
  for (double& value : values) value = UNDEFINED;
  set_undefined(std::forward<Rest>(rest)...);
}

// Reports message `message_number` of routine `routine_number`: `text` becomes the caller's message and the
// status code packs the number with the severity that belongs to it (severity_for_message).
inline void report_status(std::int32_t routine_number, std::int32_t message_number, std::string_view text,
                          Text message, std::int32_t& status_code) noexcept {
  message = text;
  ENCODEERRORCODE(routine_number, message_number, severity_for_message(message_number), status_code);
}

// The same with the offending value after the text, as "<text> <value>".
inline void report_status(std::int32_t routine_number, std::int32_t message_number, std::string_view text,
                          double value, Text message, std::int32_t& status_code) noexcept {
  message = text;
  APPENDDOUBLETOSTRING(message, value, " ", message);
  ENCODEERRORCODE(routine_number, message_number, severity_for_message(message_number), status_code);
}

// ---------------------------------------------------------------------------------------------------------
// Scratch arrays
// ---------------------------------------------------------------------------------------------------------

namespace detail {
void* scratch_allocate(std::size_t bytes) noexcept;
void scratch_release(void* block) noexcept;
}  // namespace detail

// Test hook: the n-th scratch request from now on (1 = the next one) on this thread fails; 0 disarms.
void scratch_fail_nth_request(int n) noexcept;

// A working array a routine obtains at entry and releases on every path (by scope). allocate() returns
// false instead of throwing when the memory cannot be had; the contents are not initialised.
template <class T>
class ScratchArray {
 public:
  ScratchArray() noexcept = default;
  ScratchArray(const ScratchArray&) = delete;
  ScratchArray& operator=(const ScratchArray&) = delete;
  ~ScratchArray() { detail::scratch_release(data_); }

  [[nodiscard]] bool allocate(std::int64_t count) noexcept {
    detail::scratch_release(data_);
    data_ = nullptr;
    size_ = 0;
    const std::int64_t wanted = count > 0 ? count : 0;
    if (static_cast<std::uint64_t>(wanted) > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
      return false;
    }
    void* block = detail::scratch_allocate(static_cast<std::size_t>(wanted) * sizeof(T));
    if (block == nullptr) return false;
    data_ = static_cast<T*>(block);
    size_ = static_cast<std::size_t>(wanted);
    return true;
  }
  T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::span<T> span() const noexcept { return {data_, size_}; }
  T& operator[](std::size_t index) const noexcept { return data_[index]; }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

// A caller's array as a span: empty when the count is 0 or less or the pointer is null.
template <class T>
std::span<T> caller_array(T* data, std::int32_t count) noexcept {
  if (data == nullptr || count <= 0) return {};
  return {data, static_cast<std::size_t>(count)};
}

}  // namespace quorvale
