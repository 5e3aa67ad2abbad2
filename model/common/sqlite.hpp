// SQLite as every file of the toolkit is opened: one place for the connection's settings, and names
// quoted, never pasted, into SQL.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace quorvale::common::sqlite {

// "name" with every double quote doubled: a table or column name from a file written by others.
std::string quote_identifier(std::string_view name);

// Opens path with sqlite3_open_v2 flags (SQLITE_OPEN_NOMUTEX is added) and the settings every connection
// has: extended result codes, a wait of busy_timeout_ms for a lock held by another program, and a schema
// that is not trusted to run code: the file's own triggers, views and checks run only functions free of
// side effects, and defensive mode keeps its schema and pages from being edited through SQL. Returns
// SQLITE_OK with *db open; otherwise an SQLite error code with *db null and detail saying why.
int open(const std::string& path, int flags, int busy_timeout_ms, sqlite3** db, std::string& detail) noexcept;

// The wait for a lock the model layer's files are opened with, milliseconds.
inline constexpr int kBusyTimeoutMs = 5000;

}  // namespace quorvale::common::sqlite
