// Time series from CSV files for calibrate-muskingum: a header row, one time column in ISO 8601 and one
// value column. Errors name the file, the line and the field, and say what to change.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvale::cli::calibrate_csv {

class CsvError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar (H. Hinnant's algorithm).
inline std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Time {
  std::int64_t milliseconds = 0;  // since 1970-01-01T00:00, in UTC when has_offset, else as written
  bool has_offset = false;        // a Z or +HH:MM was given
};

// Reads YYYY-MM-DD, then optionally T (or a blank) HH:MM, :SS, .fraction (to milliseconds), and Z or
// +HH:MM / -HH:MM / +HHMM / +HH. Empty when the text is not such a time.
inline std::optional<Time> parse_iso8601(const std::string& text) {
  std::size_t p = 0;
  const std::size_t n = text.size();
  auto digits = [&](int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i, ++p) {
      if (p >= n || text[p] < '0' || text[p] > '9') return false;
      value = value * 10 + (text[p] - '0');
    }
    return true;
  };
  auto expect = [&](char c) {
    if (p < n && text[p] == c) {
      ++p;
      return true;
    }
    return false;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
  if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') || !digits(2, day))
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  Time t;
  if (p < n && (text[p] == 'T' || text[p] == 't' || text[p] == ' ')) {
    ++p;
    if (!digits(2, hour) || !expect(':') || !digits(2, minute)) return std::nullopt;
    if (expect(':')) {
      if (!digits(2, second)) return std::nullopt;
      if (expect('.') || expect(',')) {
        int place = 100;
        const std::size_t start = p;
        while (p < n && text[p] >= '0' && text[p] <= '9') {
          millis += (text[p] - '0') * place;
          place /= 10;
          ++p;
        }
        if (p == start) return std::nullopt;
      }
    }
    // 24:00 is not accepted: a series names the next day's 00:00.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (p < n && (text[p] == 'Z' || text[p] == 'z')) {
      ++p;
      t.has_offset = true;
    } else if (p < n && (text[p] == '+' || text[p] == '-')) {
      const int sign = text[p] == '-' ? -1 : 1;
      ++p;
      int oh = 0, om = 0;
      if (!digits(2, oh)) return std::nullopt;
      if (expect(':')) {
        if (!digits(2, om)) return std::nullopt;
      } else if (p < n) {
        if (!digits(2, om)) return std::nullopt;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      t.has_offset = true;
      // Local time minus the offset is UTC.
      minute -= sign * (oh * 60 + om);
    }
  }
  if (p != n) return std::nullopt;
  const std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  t.milliseconds = ((days * 24 + hour) * 60 + minute) * 60000LL + second * 1000LL + millis;
  return t;
}

// One comma-separated record; double quotes around a field, "" inside one for a quote. A quote left open
// at the end of the line is an error (a field never spans lines in these files).
inline bool split_record(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < line.size() && line[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return !quoted;
}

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
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CsvError(path + ": cannot open the file (" + std::string(std::strerror(errno)) + ")");
  Series s;
  s.path = path;
  std::string line;
  std::vector<std::string> fields;
  std::size_t line_number = 0;
  std::size_t time_at = 0, value_at = 0, header_fields = 0;
  bool have_header = false;
  auto where = [&](const std::string& field) {
    return path + ", line " + std::to_string(line_number) +
           (field.empty() ? "" : ", field \"" + field + "\"");
  };
  while (std::getline(in, line)) {
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line_number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (trim(line).empty()) continue;
    if (!split_record(line, fields)) throw CsvError(where("") + ": a quoted field is not closed on its line");
    for (auto& f : fields) f = trim(f);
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
      char* end = nullptr;
      errno = 0;
      value = std::strtod(value_text.c_str(), &end);
      if (end == value_text.c_str() || *end != '\0') {
        throw CsvError(where(s.value_column) + ": '" + value_text +
                       "' is not a number (leave the field empty, or write NA, where there is no value)");
      }
      if (!std::isfinite(value) || errno == ERANGE) {
        throw CsvError(where(s.value_column) + ": '" + value_text + "' is not a finite number");
      }
    }
    s.time_texts.push_back(time_text);
    s.times.push_back(*t);
    s.values.push_back(value);
    s.lines.push_back(line_number);
  }
  if (in.bad()) throw CsvError(path + ": read error (" + std::string(std::strerror(errno)) + ")");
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
