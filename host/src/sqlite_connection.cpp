#include "sqlite_connection.hpp"

#include <algorithm>
#include <cctype>

#include "common/sqlite.hpp"

namespace quorvale::host {

std::string quote_identifier(std::string_view name) {
  return common::sqlite::quote_identifier(name);
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

Connection::~Connection() {
  // Every statement belongs to an object that holds this connection, so none is left here.
  if (db) sqlite3_close_v2(db);
}

std::string Connection::describe(int rc) const {
  const int primary = rc & 0xff;
  const std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return "The file '" + path + "' is locked by another program (" + detail + ").";
  }
  if (primary == SQLITE_READONLY) return "The file '" + path + "' cannot be written (" + detail + ").";
  if (primary == SQLITE_NOTADB) return "The file '" + path + "' is not a GeoPackage (" + detail + ").";
  if (detail.rfind("unsafe use of ", 0) == 0) {
    // The file's own schema (a trigger, a view, a check) calls a function that may act outside the file.
    return "GeoPackage '" + path + "': " + detail +
           " in the file's own triggers, views or checks; functions that can act outside the file are not "
           "run "
           "from a file's schema, so remove the trigger or view that calls it.";
  }
  return "GeoPackage '" + path + "': " + detail + ".";
}

void Connection::fail(int rc) const {
  throw HostError(describe(rc));
}

void Connection::exec(const char* sql) const {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc);
}

void Connection::require_writable(std::string_view what) const {
  if (read_only) {
    throw HostError(std::string(what) + " cannot be changed: the file '" + path + "' is open read-only.");
  }
}

void Connection::touch_contents(const std::string& table_name) const {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db,
                              "UPDATE gpkg_contents SET last_change = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') "
                              "WHERE table_name = ?1",
                              -1, &stmt, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_bind_text(stmt, 1, table_name.data(), static_cast<int>(table_name.size()), SQLITE_TRANSIENT);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_OK) fail(rc);
}

Statement::Statement(std::shared_ptr<Connection> c, const std::string& sql) : c_(std::move(c)) {
  const int rc = sqlite3_prepare_v3(c_->db, sql.c_str(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) c_->fail(rc);
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  sqlite3_reset(stmt_);
  c_->fail(rc);
}

std::int64_t query_integer(const std::shared_ptr<Connection>& c, const std::string& sql) {
  Statement s(c, sql);
  return s.step() ? sqlite3_column_int64(s.get(), 0) : 0;
}

std::shared_ptr<Connection> connect(const std::string& path, const OpenOptions& options, bool create) {
  auto c = std::make_shared<Connection>();
  c->path = path;
  int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  // A GeoPackage comes from anyone. Its schema may hold triggers, views and checks; with the schema not
  // trusted, those run only functions that SQLite knows to be free of side effects, so opening or saving
  // into a file never lets the file's own code reach outside it. Triggers that only write rows (as the
  // R-tree triggers of a spatial index do) still run. Defensive mode keeps the file's schema and pages from
  // being edited through SQL, so that a statement cannot corrupt the file. (common::sqlite::open sets both,
  // for every file of the toolkit.)
  std::string detail;
  if (common::sqlite::open(path, flags, options.busy_timeout_ms, &c->db, detail) != SQLITE_OK) {
    throw HostError("The file '" + path + "' cannot be opened (" + detail + ").");
  }
  // A file the operating system does not let us write opens read-only; say so on the first write.
  c->read_only = options.read_only || sqlite3_db_readonly(c->db, "main") == 1;
  return c;
}

}  // namespace quorvale::host
