// The SQLite layer under the GeoPackage classes: one connection per open file, prepared statements that
// are finalized with their owner, and the descriptions of SQLite's failures that the user sees.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "quorvale/host/geopackage.hpp"

namespace quorvale::host {

// Table and field names come from files written by others: always quoted, never pasted.
std::string quote_identifier(std::string_view name);
bool iequals(std::string_view a, std::string_view b);
std::string upper(std::string_view s);

// One SQLite connection per open file, shared by the document, its tables, their rows and cursors.
struct GeoPackage::Connection {
  sqlite3* db = nullptr;
  std::string path;
  bool read_only = false;
  // Tables whose rows changed in the open transaction; their gpkg_contents.last_change is set when it
  // commits.
  std::set<std::string> changed_tables;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // A description of the last failure, for the user.
  std::string describe(int rc) const;
  [[noreturn]] void fail(int rc) const;
  void exec(const char* sql) const;
  void require_writable(std::string_view what) const;
  bool in_transaction() const { return sqlite3_get_autocommit(db) == 0; }
  // Sets gpkg_contents.last_change of the table to now, in whatever transaction is open.
  void touch_contents(const std::string& table_name) const;
};

using Connection = GeoPackage::Connection;

// A prepared statement, finalized with its owner.
class Statement {
 public:
  Statement(std::shared_ptr<Connection> c, const std::string& sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  sqlite3_stmt* get() const { return stmt_; }
  const Connection& connection() const { return *c_; }

  // Steps once; true while a row is there. Throws on failure.
  bool step();
  // Runs a statement that returns no rows, and makes it ready for the next use.
  void run() {
    step();
    reset();
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  void bind(int index, std::int64_t v) { check(sqlite3_bind_int64(stmt_, index, v)); }
  void bind(int index, double v) { check(sqlite3_bind_double(stmt_, index, v)); }
  void bind(int index, std::string_view v) {
    check(sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  }
  void bind_null(int index) { check(sqlite3_bind_null(stmt_, index)); }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) c_->fail(rc);
  }
  std::shared_ptr<Connection> c_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement however the scope is left.
class Resetting {
 public:
  explicit Resetting(Statement& s) : s_(s) {}
  ~Resetting() { s_.reset(); }

 private:
  Statement& s_;
};

// The first integer of a one-row query (a pragma, a count); 0 when it returns no row.
std::int64_t query_integer(const std::shared_ptr<Connection>& c, const std::string& sql);

// Opens the file with the settings every connection of the host has: extended result codes, the lock
// timeout, and a schema that is not trusted to run code (see connect's body).
std::shared_ptr<Connection> connect(const std::string& path, const OpenOptions& options, bool create);

}  // namespace quorvale::host
