/*
 * Splits CSV text into fields and parses decimal numbers strictly. CsvReader::next pulls physical
 * lines through read_line, settles the separator at the first non-blank record and hands the text
 * to split_csv_record. When that reports an open quote, one more line is joined on and the whole
 * record is split again from its start. The line counters kept along the way let where() name a
 * record's place in error messages.
 */
#include "common/csv.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quorvale::common {
namespace {

bool blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

bool split_csv_record(std::string_view text, std::vector<std::string>& fields, char separator) {
  fields.clear();
  std::string field;
  bool quoted = false, was_quoted = false;
  std::size_t kept = 0;  // length of field up to the end of its last quoted part or non-blank
  // Cutting to kept drops trailing blanks outside quotes; leading blanks go only if no part was
  // quoted, since blanks inside quotes are data.
  auto finish = [&] {
    field.resize(kept);
    std::size_t b = 0;
    if (!was_quoted)
      while (b < field.size() && blank(field[b])) ++b;
    fields.push_back(field.substr(b));
    field.clear();
    kept = 0;
    was_quoted = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      kept = field.size();
    } else if (c == '"') {
      bool all_blank = !was_quoted;
      for (char b : field) all_blank = all_blank && blank(b);
      if (all_blank) field.clear();  // blanks before the opening quote are not data
      quoted = was_quoted = true;
      kept = field.size();
    } else if (c == separator) {
      finish();
    } else {
      field += c;
      if (!blank(c) && c != '\r') kept = field.size();
    }
  }
  // No separator follows the last field, so empty text still gives one empty field, and "a," gives
  // two.
  finish();
  return !quoted;
}

CsvReader::CsvReader(std::string path) : path_(std::move(path)), in_(path_, std::ios::binary) {
  if (!in_) throw CsvError(path_ + ": cannot open the file (" + std::string(std::strerror(errno)) + ")");
}

bool CsvReader::read_line(std::string& line) {
  if (!std::getline(in_, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The mark can stand only before the first line; next_line_ is still 1 then because it is raised
  // afterwards.
  if (next_line_ == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  ++next_line_;
  return true;
}

bool CsvReader::next(std::vector<std::string>& fields) {
  std::string record, line;
  for (;;) {
    if (!read_line(record)) {
      if (in_.bad()) throw CsvError(path_ + ": read error (" + std::string(std::strerror(errno)) + ")");
      return false;
    }
    // Set before continuation lines are read, so errors name the line where the record starts.
    line_ = next_line_ - 1;
    bool empty = true;
    for (char c : record) empty = empty && (blank(c) || c == '\r');
    if (!empty) break;
  }
  if (separator_ == 0) {
    // The first record decides: semicolons and no comma outside quotes make ';' the separator.
    bool quoted = false, comma = false, semicolon = false;
    for (char c : record) {
      // A doubled quote flips the state twice and so leaves it unchanged.
      if (c == '"') quoted = !quoted;
      comma = comma || (!quoted && c == ',');
      semicolon = semicolon || (!quoted && c == ';');
    }
    separator_ = semicolon && !comma ? ';' : ',';
  }
  while (!split_csv_record(record, fields, separator_)) {
    if (!read_line(line)) throw CsvError(where() + ": a quoted field is not closed by the end of the file");
    // getline took the line feed and read_line a carriage return before it, so a CR LF inside
    // quotes comes back as a plain LF.
    record += '\n';
    record += line;
  }
  return true;
}

std::string CsvReader::where(std::string_view field) const {
  std::string w = path_ + ", line " + std::to_string(line_);
  if (!field.empty()) w += ", field \"" + std::string(field) + "\"";
  return w;
}

bool parse_decimal(std::string_view text, double& value) noexcept {
  std::size_t p = 0;
  const std::size_t n = text.size();
  if (p < n && (text[p] == '+' || text[p] == '-')) ++p;
  std::size_t digits = 0;
  while (p < n && text[p] >= '0' && text[p] <= '9') ++p, ++digits;
  if (p < n && text[p] == '.') {
    ++p;
    while (p < n && text[p] >= '0' && text[p] <= '9') ++p, ++digits;
  }
  // Refuses empty text, a lone sign and a lone point, so text[0] exists further down.
  if (digits == 0) return false;
  if (p < n && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (p < n && (text[p] == '+' || text[p] == '-')) ++p;
    const std::size_t e = p;
    while (p < n && text[p] >= '0' && text[p] <= '9') ++p;
    if (p == e) return false;
  }
  if (p != n) return false;
  // from_chars takes no leading '+'.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  double v = 0.0;
  const auto [end, ec] = std::from_chars(first, text.data() + n, v);
  if (ec != std::errc() || end != text.data() + n || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace quorvale::common
