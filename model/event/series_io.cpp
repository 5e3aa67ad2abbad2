#include "event/series_io.hpp"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quorvale::event {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's civil-from-days inverse).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '"')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '"')) --b;
  return s.substr(a, b - a);
}

std::vector<std::string> split_csv_line(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      fields.push_back(trim(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(trim(field));
  return fields;
}

bool parse_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

}  // namespace

std::string clock_text(std::int64_t t) {
  std::int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  std::int64_t rest = t - days * 86400;
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y), m,
                d, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return buffer;
}

bool parse_clock(const std::string& raw, std::int64_t& seconds) {
  const std::string text = trim(raw);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double s = 0.0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return false;
  std::size_t at = 10;
  if (at < text.size()) {
    if (text[at] != 'T' && text[at] != ' ') return false;
    ++at;
    int used_time = 0;
    if (std::sscanf(text.c_str() + at, "%2d:%2d%n", &h, &mi, &used_time) != 2 || used_time != 5) return false;
    at += 5;
    if (at < text.size() && text[at] == ':') {
      char* end = nullptr;
      s = std::strtod(text.c_str() + at + 1, &end);
      at = static_cast<std::size_t>(end - text.c_str());
    }
    if (at < text.size() && text[at] == 'Z') ++at;
    if (at != text.size()) return false;
  }
  if (mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || !(s >= 0.0 && s < 61.0))
    return false;
  // A day the month does not have (2023-02-29, 2024-04-31) is not a date, not the first of the next month.
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return false;
  seconds = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
            mi * 60 + static_cast<std::int64_t>(std::llround(s));
  return true;
}

namespace detail {

DataSeries read_csv_series(const std::string& path, const std::string& column, std::int64_t start) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error(path +
                             ": cannot be opened; check the path (relative paths are read from "
                             "the model file's folder).");
  std::string header_line;
  if (!std::getline(in, header_line))
    throw std::runtime_error(path + ": the file is empty; it needs a header row.");
  if (header_line.size() >= 3 && static_cast<unsigned char>(header_line[0]) == 0xEF) header_line.erase(0, 3);
  const char separator =
      header_line.find(';') != std::string::npos && header_line.find(',') == std::string::npos ? ';' : ',';
  const auto header = split_csv_line(header_line, separator);
  std::size_t value_index = 1;
  if (!column.empty()) {
    value_index = header.size();
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (header[i] == column) value_index = i;
    }
    if (value_index == header.size()) {
      std::string names;
      for (const auto& h : header) names += (names.empty() ? "" : ", ") + h;
      throw std::runtime_error(path + ":1: has no column '" + column + "'; the header row names: " + names +
                               ".");
    }
  } else if (header.size() < 2) {
    throw std::runtime_error(path + ":1: needs a time column and a value column.");
  }
  DataSeries series;
  series.origin = path + (column.empty() ? "" : ", column " + column);
  std::string line;
  int line_number = 1;
  while (std::getline(in, line)) {
    ++line_number;
    if (trim(line).empty()) continue;
    const auto fields = split_csv_line(line, separator);
    std::int64_t t = 0;
    if (!parse_clock(fields[0], t)) {
      throw std::runtime_error(path + ":" + std::to_string(line_number) + ": '" + fields[0] +
                               "' is not a time; write it as YYYY-MM-DDTHH:MM:SS.");
    }
    double v = 0.0;
    if (value_index >= fields.size() || !parse_number(fields[value_index], v)) {
      throw std::runtime_error(path + ":" + std::to_string(line_number) + ": the value '" +
                               (value_index < fields.size() ? fields[value_index] : std::string()) +
                               "' is not a number.");
    }
    const double minutes = static_cast<double>(t - start) / 60.0;
    if (!series.minutes.empty() && !(minutes > series.minutes.back())) {
      throw std::runtime_error(path + ":" + std::to_string(line_number) +
                               ": times must increase from row to row; sort the file by time.");
    }
    series.minutes.push_back(minutes);
    series.values.push_back(v);
  }
  if (series.minutes.empty()) throw std::runtime_error(path + ": holds no rows below the header.");
  return series;
}

namespace {
std::string quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}
}  // namespace

DataSeries read_gpkg_series(const std::string& path, const std::string& table, const std::string& time_column,
                            const std::string& value_column, const std::string& filter_column,
                            const std::string& filter_value, std::int64_t start) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::string detail = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    throw std::runtime_error(path + ": cannot be opened as a GeoPackage (" + detail + "); check the path.");
  }
  std::string sql = "SELECT " + quoted(time_column) + ", " + quoted(value_column) + " FROM " + quoted(table);
  if (!filter_column.empty()) sql += " WHERE " + quoted(filter_column) + " = ?1";
  sql += " ORDER BY " + quoted(time_column);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    std::string detail = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error(path + ": cannot read table '" + table + "' (" + detail +
                             "); check the table and column names.");
  }
  if (!filter_column.empty()) sqlite3_bind_text(stmt, 1, filter_value.c_str(), -1, SQLITE_TRANSIENT);
  DataSeries series;
  series.origin = path + ", table " + table;
  std::string error;
  int row = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++row;
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    std::int64_t seconds = 0;
    if (t == nullptr || !parse_clock(t, seconds)) {
      error = "row " + std::to_string(row) + ": the time '" + std::string(t ? t : "") +
              "' is not a time; store it as YYYY-MM-DDTHH:MM:SS.";
      break;
    }
    if (sqlite3_column_type(stmt, 1) != SQLITE_INTEGER && sqlite3_column_type(stmt, 1) != SQLITE_FLOAT) {
      error = "row " + std::to_string(row) + ": the value is not a number.";
      break;
    }
    const double minutes = static_cast<double>(seconds - start) / 60.0;
    if (!series.minutes.empty() && !(minutes > series.minutes.back())) {
      error = "row " + std::to_string(row) + ": two rows have the same time; keep one.";
      break;
    }
    series.minutes.push_back(minutes);
    series.values.push_back(sqlite3_column_double(stmt, 1));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (!error.empty()) throw std::runtime_error(path + ", table " + table + ", " + error);
  if (series.minutes.empty()) throw std::runtime_error(path + ", table " + table + ": holds no rows.");
  return series;
}

}  // namespace detail
}  // namespace quorvale::event
