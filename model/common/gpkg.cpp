/*
 * Builds one fixed SQL script and runs it on an open database, so that a new file has its
 * GeoPackage header and core tables before the caller adds layers. The script is assembled once
 * from the header's constants and a literal, then shared by every later call. write_skeleton
 * passes it to SQLite in one go and turns a failure into an exception.
 */
#include "common/gpkg.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace quorvale::common::gpkg {

bool is_geopackage_application_id(std::int64_t id) noexcept {
  return id == kApplicationId || id == kApplicationId10 || id == kApplicationId11;
}

const std::string& skeleton_sql() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. The CREATE statements have no IF NOT EXISTS: on a database that already has these
  // tables the script fails at the first of them.
  static const std::string sql = "PRAGMA application_id = " + std::to_string(kApplicationId) + ";" +
                                 "PRAGMA user_version = " + std::to_string(kUserVersion) + ";" + R"sql(
CREATE TABLE gpkg_spatial_ref_sys (
  srs_name TEXT NOT NULL, srs_id INTEGER NOT NULL PRIMARY KEY, organization TEXT NOT NULL,
  organization_coordsys_id INTEGER NOT NULL, definition TEXT NOT NULL, description TEXT);
INSERT INTO gpkg_spatial_ref_sys VALUES
  ('Undefined cartesian SRS', -1, 'NONE', -1, 'undefined', 'undefined cartesian coordinate reference system'),
  ('Undefined geographic SRS', 0, 'NONE', 0, 'undefined', 'undefined geographic coordinate reference system'),
  ('WGS 84 geodetic', 4326, 'EPSG', 4326, 'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AXIS["Latitude",NORTH],AXIS["Longitude",EAST],AUTHORITY["EPSG","4326"]]',
   'longitude/latitude coordinates in decimal degrees on the WGS 84 spheroid');
CREATE TABLE gpkg_contents (
  table_name TEXT NOT NULL PRIMARY KEY, data_type TEXT NOT NULL, identifier TEXT UNIQUE,
  description TEXT DEFAULT '', last_change DATETIME NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now')),
  min_x DOUBLE, min_y DOUBLE, max_x DOUBLE, max_y DOUBLE, srs_id INTEGER,
  CONSTRAINT fk_gc_r_srs_id FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys(srs_id));
CREATE TABLE gpkg_geometry_columns (
  table_name TEXT NOT NULL, column_name TEXT NOT NULL, geometry_type_name TEXT NOT NULL,
  srs_id INTEGER NOT NULL, z TINYINT NOT NULL, m TINYINT NOT NULL,
  CONSTRAINT pk_geom_cols PRIMARY KEY (table_name, column_name),
  CONSTRAINT uk_gc_table_name UNIQUE (table_name),
  CONSTRAINT fk_gc_tn FOREIGN KEY (table_name) REFERENCES gpkg_contents(table_name),
  CONSTRAINT fk_gc_srs FOREIGN KEY (srs_id) REFERENCES gpkg_spatial_ref_sys (srs_id));
)sql";
  return sql;
}

void write_skeleton(sqlite3* db) {
  char* error = nullptr;
  // sqlite3_exec stops at the first statement that fails. Unless the caller has opened a
  // transaction, the statements before it stay in the file.
  if (sqlite3_exec(db, skeleton_sql().c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // The message is copied before sqlite3_free releases it. SQLite may leave error null, in which
    // case the connection's own message is used.
    const std::string text = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw std::runtime_error("writing the GeoPackage header: " + text);
  }
}

}  // namespace quorvale::common::gpkg
