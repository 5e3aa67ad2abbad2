// The one CSV reader of the model layer (model/README.md, "CSV"): comma-separated records, RFC 4180
// quoting (a quoted field may hold commas, line breaks and "" for a quote), CR LF or LF line ends, a
// leading UTF-8 byte-order mark skipped, blank lines skipped, blanks around unquoted fields dropped. The
// separator is the comma, or the semicolon when the first record holds semicolons and no comma.
#pragma once

#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale::common {

class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits one record held whole in `text` (which may hold line breaks inside quotes). Returns false when
// a quote is left open at the end.
bool split_csv_record(std::string_view text, std::vector<std::string>& fields, char separator = ',');

class CsvReader {
 public:
  // Opens the file; throws CsvError "<path>: cannot open the file (<reason>)".
  explicit CsvReader(std::string path);

  // The next record into fields; false at the end of the file. Throws CsvError naming the file and the
  // line when a quoted field is not closed by the end of the file.
  bool next(std::vector<std::string>& fields);

  const std::string& path() const noexcept { return path_; }
  // The line the last record began on (1 for the header).
  std::size_t line() const noexcept { return line_; }
  // "<path>, line <N>" and, given a field name, ", field \"<name>\"": the place of the last record.
  std::string where(std::string_view field = {}) const;

 private:
  bool read_line(std::string& line);
  std::string path_;
  std::ifstream in_;
  std::size_t line_ = 0, next_line_ = 1;
  char separator_ = 0;  // set by the first record
};

// A decimal number: optional sign, digits with an optional point, an optional exponent. Hexadecimal
// (0x1p4), inf, nan and anything after the number are refused, as is a value beyond the range of a
// double; false then, and value is left as it was.
bool parse_decimal(std::string_view text, double& value) noexcept;

}  // namespace quorvale::common
