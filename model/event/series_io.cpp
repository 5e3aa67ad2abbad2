/*
 * Reads a time series from a CSV file or a GeoPackage table into a DataSeries of minutes since a
 * given start and the values at those times. Both readers take each time through parse_clock,
 * insist on strictly increasing times and on at least one row, and throw std::runtime_error naming
 * the path, and the row where one is at fault. They return either the complete series or nothing.
 */
#include "event/series_io.hpp"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/csv.hpp"
#include "common/sqlite.hpp"
#include "common/time.hpp"

namespace quorvale::event {

namespace {

// Strips spaces, tabs and carriage returns at both ends; text made only of these becomes empty.
std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

}  // namespace

std::string clock_text(std::int64_t t) {
  return common::format_iso8601(t);
}

// Returns false and leaves seconds untouched when the trimmed text is not a time.
bool parse_clock(const std::string& raw, std::int64_t& seconds) {
  const auto t = common::parse_iso8601(trim(raw));
  if (!t) return false;
  seconds = t->seconds();
  return true;
}

namespace detail {

// The time is taken from the first column whatever its header says; column selects only the value,
// by exact name.
DataSeries read_csv_series(const std::string& path, const std::string& column, std::int64_t start) {
  if (!std::ifstream(path, std::ios::binary))
    throw std::runtime_error(path +
                             ": cannot be opened; check the path (relative paths are read from "
                             "the model file's folder).");
  common::CsvReader in(path);
  std::vector<std::string> header;
  if (!in.next(header)) throw std::runtime_error(path + ": the file is empty; it needs a header row.");
  // With no column named, the value is the second field, which is why a header of fewer than two
  // fields is refused below.
  std::size_t value_index = 1;
  if (!column.empty()) {
    // One past the last index means not found. If a name occurs twice in the header, the last one
    // wins.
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
  std::vector<std::string> fields;
  while (in.next(fields)) {
    const std::string line_number = std::to_string(in.line());
    std::int64_t t = 0;
    if (!parse_clock(fields[0], t)) {
      throw std::runtime_error(path + ":" + line_number + ": '" + fields[0] +
                               "' is not a time; write it as YYYY-MM-DDTHH:MM:SS.");
    }
    double v = 0.0;
    // A row too short to reach the value column fails here too and is reported with an empty
    // value.
    if (value_index >= fields.size() || !common::parse_decimal(fields[value_index], v)) {
      throw std::runtime_error(path + ":" + line_number + ": the value '" +
                               (value_index < fields.size() ? fields[value_index] : std::string()) +
                               "' is not a number (decimal digits only, e.g. 12.5 or 1.2e3).");
    }
    // With a start of 06:00, a row at 06:15 gives 900 / 60 = 15.0; a row before the start gives
    // negative minutes.
    const double minutes = static_cast<double>(t - start) / 60.0;
    if (!series.minutes.empty() && !(minutes > series.minutes.back())) {
      throw std::runtime_error(path + ":" + line_number +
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
  return common::sqlite::quote_identifier(name);
}
}  // namespace

DataSeries read_gpkg_series(const std::string& path, const std::string& table, const std::string& time_column,
                            const std::string& value_column, const std::string& filter_column,
                            const std::string& filter_value, std::int64_t start) {
  sqlite3* db = nullptr;
  std::string detail;
  if (common::sqlite::open(path, SQLITE_OPEN_READONLY, common::sqlite::kBusyTimeoutMs, &db, detail) !=
      SQLITE_OK) {
    throw std::runtime_error(path + ": cannot be opened as a GeoPackage (" + detail + "); check the path.");
  }
  // Table and column names cannot be bound as parameters, so they are quoted into the text; the
  // filter value is bound.
  std::string sql = "SELECT " + quoted(time_column) + ", " + quoted(value_column) + " FROM " + quoted(table);
  if (!filter_column.empty()) sql += " WHERE " + quoted(filter_column) + " = ?1";
  // Times stored as text sort as characters, which is time order as long as all rows are written
  // in the same form.
  sql += " ORDER BY " + quoted(time_column);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    // The message belongs to the connection, so it is copied before the close.
    std::string detail = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error(path + ": cannot read table '" + table + "' (" + detail +
                             "); check the table and column names.");
  }
  if (!filter_column.empty()) sqlite3_bind_text(stmt, 1, filter_value.c_str(), -1, SQLITE_TRANSIENT);
  DataSeries series;
  series.origin = path + ", table " + table;
  // Row errors are kept here instead of thrown, so that the statement and the connection are
  // released first.
  std::string error;
  int row = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++row;
    // A NULL time comes back as a null pointer, tested before parsing.
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    std::int64_t seconds = 0;
    if (t == nullptr || !parse_clock(t, seconds)) {
      error = "row " + std::to_string(row) + ": the time '" + std::string(t ? t : "") +
              "' is not a time; store it as YYYY-MM-DDTHH:MM:SS.";
      break;
    }
    // SQLite types each value, not the column, and sqlite3_column_double would quietly turn NULL
    // or non-numeric text into 0.0.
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
  // The statement goes first: sqlite3_close refuses to close a connection that still has one open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (!error.empty()) throw std::runtime_error(path + ", table " + table + ", " + error);
  if (series.minutes.empty()) throw std::runtime_error(path + ", table " + table + ": holds no rows.");
  return series;
}

}  // namespace detail
}  // namespace quorvale::event
