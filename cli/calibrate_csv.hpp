// Time series from CSV files for calibrate-muskingum: a header row, one time column in ISO 8601 and one
// value column, read with the model layer's CSV reader. Errors name the file, the line and the field, and say what to change.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/csv.hpp"
#include "common/time.hpp"

namespace quorvale::cli::calibrate_csv {

class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Times as the model layer reads them (model/common/time.hpp): in UTC, and has_offset tells whether the
// text gave Z or an offset.
using Time = common::Time;
using common::parse_iso8601;

inline std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

struct Series {
  std::string path;
  std::string time_column, value_column;
  std::vector<std::string> time_texts;  // as written, for the routed file
  std::vector<Time> times;
  std::vector<double> values;  // NaN where the field is empty or NA / NaN / null
  std::vector<std::size_t> lines;
};

inline bool is_missing_text(const std::string& s) {
  return s.empty() || s == "NA" || s == "NaN" || s == "nan" || s == "NAN" || s == "null" || s == "NULL";
}

// Reads `path`. time_column / value_column name the header fields to use; empty: the first column for the
// time and the first other column for the value.
inline Series read_series(const std::string& path, const std::string& time_column,
                          const std::string& value_column) {
  std::unique_ptr<common::CsvReader> reader;
  try {
    reader = std::make_unique<common::CsvReader>(path);
  } catch (const common::CsvError& e) {
    throw CsvError(e.what());
  }
  common::CsvReader& in = *reader;
  Series s;
  s.path = path;
  std::vector<std::string> fields;
  std::size_t line_number = 0;
  std::size_t time_at = 0, value_at = 0, header_fields = 0;
  bool have_header = false;
  auto where = [&](const std::string& field) {
    return path + ", line " + std::to_string(line_number) +
           (field.empty() ? "" : ", field \"" + field + "\"");
  };
  for (;;) {
    try {
      if (!in.next(fields)) break;
    } catch (const common::CsvError& e) {
      throw CsvError(e.what());
    }
    line_number = in.line();
    if (!have_header) {
      have_header = true;
      header_fields = fields.size();
      if (fields.size() < 2) {
        throw CsvError(where("") +
                       ": the header has one column; the file needs a header row with a time "
                       "column and a value column, e.g. \"time,flow\"");
      }
      auto find = [&](const std::string& name, const char* option) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
          if (fields[i] == name) return i;
        }
        std::string names;
        for (const auto& f : fields) names += (names.empty() ? "" : ", ") + f;
        throw CsvError(where("") + ": no column \"" + name + "\" in the header (" + names + "); check " +
                       option);
      };
      time_at = time_column.empty() ? 0 : find(time_column, "the time column option");
      if (!value_column.empty()) {
        value_at = find(value_column, "the value column option");
      } else {
        value_at = time_at == 0 ? 1 : 0;
      }
      if (value_at == time_at) throw CsvError(where("") + ": the time and value columns are the same column");
      s.time_column = fields[time_at];
      s.value_column = fields[value_at];
      continue;
    }
    if (fields.size() <= std::max(time_at, value_at)) {
      throw CsvError(where("") + ": " + std::to_string(fields.size()) + " fields, but the header has " +
                     std::to_string(header_fields));
    }
    const std::string& time_text = fields[time_at];
    const auto t = parse_iso8601(time_text);
    if (!t) {
      // On the first row the column itself is the likelier mistake.
      const std::string hint =
          s.times.empty() ? "; if another column holds the times, name it with --time-column" : "";
      throw CsvError(where(s.time_column) + ": '" + time_text +
                     "' is not an ISO 8601 time; write YYYY-MM-DDTHH:MM[:SS] (optionally with Z or +HH:MM)" +
                     hint);
    }
    const std::string& value_text = fields[value_at];
    double value = std::nan("");
    if (!is_missing_text(value_text)) {
      if (!common::parse_decimal(value_text, value)) {
        throw CsvError(where(s.value_column) + ": '" + value_text +
                       "' is not a number (decimal digits only, e.g. 12.5 or 1.2e3; leave the field empty, "
                       "or write NA, where there is no value)");
      }
    }
    s.time_texts.push_back(time_text);
    s.times.push_back(*t);
    s.values.push_back(value);
    s.lines.push_back(line_number);
  }
  if (!have_header) throw CsvError(path + ": the file is empty; it needs a header row and one row per time");
  // Times with and without a UTC offset cannot be put on one axis.
  for (std::size_t i = 1; i < s.times.size(); ++i) {
    if (s.times[i].has_offset != s.times[0].has_offset) {
      line_number = s.lines[i];
      throw CsvError(where(s.time_column) + ": '" + s.time_texts[i] + "' " +
                     (s.times[i].has_offset ? "has" : "has no") + " UTC offset, unlike line " +
                     std::to_string(s.lines[0]) + "; give every time the same way");
    }
  }
  return s;
}

}  // namespace quorvale::cli::calibrate_csv
