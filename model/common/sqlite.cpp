/*
 * Opens connections with one set of settings and quotes names for use in SQL. A caller of open
 * gets either a fully configured handle or a null one with the reason in detail.
 */
#include "common/sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace quorvale::common::sqlite {

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

int open(const std::string& path, int flags, int busy_timeout_ms, sqlite3** db,
         std::string& detail) noexcept {
  *db = nullptr;
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // Copied before the close below, which frees the message along with the handle.
    detail = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close(handle);
    return rc;
  }
  sqlite3_extended_result_codes(handle, 1);
  int applied = -1;
  // Success alone is not enough: the value reported back is checked too. Starting at -1, applied
  // cannot pass for 0 if nothing was written.
  if (sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &applied) != SQLITE_OK || applied != 0 ||
      sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, &applied) != SQLITE_OK || applied != 1) {
    detail =
        "this SQLite library cannot refuse to run code from a file's schema (SQLite 3.31 or later is needed)";
    sqlite3_close(handle);
    return SQLITE_ERROR;
  }
  sqlite3_busy_timeout(handle, std::max(0, busy_timeout_ms));
  *db = handle;
  return SQLITE_OK;
}

}  // namespace quorvale::common::sqlite
