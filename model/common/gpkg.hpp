// The skeleton every GeoPackage the toolkit writes starts from: the header (application id and
// version), the spatial reference systems every GeoPackage carries, with their descriptions, and the
// empty gpkg_contents and gpkg_geometry_columns tables.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;

namespace quorvale::common::gpkg {

inline constexpr std::int64_t kApplicationId = 0x47504B47;  // "GPKG"
// Files of the first two versions of the format carry "GP10" and "GP11" instead.
inline constexpr std::int64_t kApplicationId10 = 0x47503130;
inline constexpr std::int64_t kApplicationId11 = 0x47503131;
inline constexpr int kUserVersion = 10301;  // version 1.3.1

// True for any of the three application ids above.
bool is_geopackage_application_id(std::int64_t id) noexcept;

// The SQL that writes the skeleton into an empty database; it opens and ends no transaction, so that
// the caller writes the skeleton and its own tables in one.
const std::string& skeleton_sql();

// Runs skeleton_sql() on db; throws std::runtime_error with SQLite's message on failure.
void write_skeleton(sqlite3* db);

}  // namespace quorvale::common::gpkg
