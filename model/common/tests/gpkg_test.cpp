// The GeoPackage skeleton: the header values readers check, and the three SRS rows every GeoPackage must
// hold, with their descriptions.
#include "common/gpkg.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace g = quorvale::common::gpkg;

namespace {

std::int64_t integer(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
  std::int64_t v = -999;
  if (sqlite3_step(s) == SQLITE_ROW) v = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return v;
}

TEST(GeoPackage, SkeletonHeaderAndReferenceSystems) {
  EXPECT_EQ(g::kApplicationId, ('G' << 24) | ('P' << 16) | ('K' << 8) | 'G');
  EXPECT_TRUE(g::is_geopackage_application_id(0x47503131));  // "GP11"
  EXPECT_FALSE(g::is_geopackage_application_id(0));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  g::write_skeleton(db);
  EXPECT_EQ(integer(db, "PRAGMA application_id"), 1196444487);
  EXPECT_EQ(integer(db, "PRAGMA user_version"), 10301);
  EXPECT_EQ(integer(db,
                    "SELECT count(*) FROM gpkg_spatial_ref_sys WHERE srs_id IN (-1, 0, 4326) AND "
                    "description IS NOT NULL AND description <> ''"),
            3);
  EXPECT_EQ(integer(db, "SELECT count(*) FROM gpkg_contents"), 0);
  EXPECT_EQ(integer(db, "SELECT count(*) FROM gpkg_geometry_columns"), 0);
  // The constraints hold: a geometry column of a table not in gpkg_contents is refused.
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  EXPECT_NE(sqlite3_exec(db, "INSERT INTO gpkg_geometry_columns VALUES ('none', 'geom', 'POINT', 4326, 0, 0)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Twice on one database: the tables exist already.
  EXPECT_THROW(g::write_skeleton(db), std::runtime_error);
  sqlite3_close(db);
}

}  // namespace
