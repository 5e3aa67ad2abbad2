// Opening SQLite files: the settings every connection gets, and names quoted into SQL.
#include "common/sqlite.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace s = quorvale::common::sqlite;

namespace {

TEST(Sqlite, QuotesIdentifiers) {
  EXPECT_EQ(s::quote_identifier("reaches"), "\"reaches\"");
  EXPECT_EQ(s::quote_identifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(s::quote_identifier(""), "\"\"");
}

TEST(Sqlite, OpensWithAnUntrustedSchemaAndReportsFailures) {
  const std::string path = std::string(QVM_COMMON_TEST_DIR) + "/open_test.sqlite";
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  std::string detail;
  ASSERT_EQ(s::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 100, &db, detail), SQLITE_OK) << detail;
  int trusted = -1, defensive = -1;
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
  EXPECT_EQ(trusted, 0);
  EXPECT_EQ(defensive, 1);
  // A view that calls a function with side effects is not run from the file's schema.
  ASSERT_EQ(sqlite3_exec(db, "CREATE VIEW v AS SELECT load_extension('x') AS y", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_NE(sqlite3_exec(db, "SELECT * FROM v", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  db = reinterpret_cast<sqlite3*>(&detail);  // overwritten with null on failure
  EXPECT_NE(
      s::open(std::string(QVM_COMMON_TEST_DIR) + "/no/such/dir/x.gpkg", SQLITE_OPEN_READONLY, 0, &db, detail),
      SQLITE_OK);
  EXPECT_EQ(db, nullptr);
  EXPECT_FALSE(detail.empty());
}

}  // namespace
