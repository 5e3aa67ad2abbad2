// The GeoPackage file: opening and creating it, the checks that it is one, and its list of contents.
#include "quorvale/host/geopackage.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/gpkg.hpp"
#include "geopackage_tables.hpp"
#include "sqlite_connection.hpp"

namespace quorvale::host {
namespace {

// Maps a field type to the column type name that create_attributes_table writes into its CREATE
// TABLE statement. The names come only from this fixed list, so they can go into the SQL text
// unquoted.
std::string_view sql_type(FieldType type) {
  switch (type) {
    case FieldType::integer:
      return "INTEGER";
    case FieldType::smallint:
      return "SMALLINT";
    case FieldType::real:
      return "DOUBLE";
    case FieldType::text:
      return "TEXT";
    case FieldType::datetime:
      return "DATETIME";
    case FieldType::date:
      return "DATE";
  }
  // Reached only for a value outside the cases above; without it such a value would run off the
  // end of a function that must return something.
  return "TEXT";
}

}  // namespace

GeoPackage::GeoPackage(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

GeoPackage::~GeoPackage() = default;

// Checks from the cheapest to the most specific: a regular file, then the application id, then the
// gpkg_contents table. The table list is read last because its query joins gpkg_contents and would
// fail with a raw SQLite error if that table were missing.
std::shared_ptr<GeoPackage> GeoPackage::open(const std::string& path, const OpenOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw HostError("The file '" + path + "' does not exist or is not a file.");
  }
  auto c = connect(path, options, false);
  const std::int64_t id = query_integer(c, "PRAGMA application_id");
  if (!common::gpkg::is_geopackage_application_id(id)) {
    throw HostError("The file '" + path +
                    "' is not a GeoPackage (an SQLite database without the GeoPackage "
                    "application id).");
  }
  if (query_integer(
          c, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'gpkg_contents'") != 1) {
    throw HostError("The file '" + path + "' is not a GeoPackage (it has no gpkg_contents table).");
  }
  std::shared_ptr<GeoPackage> doc(new GeoPackage(std::move(c)));
  doc->reload_table_list();
  return doc;
}

std::shared_ptr<GeoPackage> GeoPackage::create(const std::string& path, const OpenOptions& options) {
  std::error_code ec;
  // symlink_status does not follow links, so even a link that leads nowhere counts as existing.
  // This test has to stay ahead of the try block, whose handler deletes what is at the path.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    throw HostError("The file '" + path + "' exists already.");
  }
  if (options.read_only) throw HostError("A GeoPackage cannot be created read-only.");
  // Declared outside the try block so that the handler can close the connection before it removes
  // the file.
  std::shared_ptr<Connection> c;
  try {
    c = connect(path, options, true);
    c->exec("BEGIN IMMEDIATE");
    c->exec(common::gpkg::skeleton_sql().c_str());
    c->exec("COMMIT");
  } catch (...) {
    // Closing first ends any transaction still open and lets go of the file. The removal reports
    // into ec instead of throwing, so the caller gets the error that stopped the creation.
    c.reset();
    std::filesystem::remove(path, ec);
    throw;
  }
  std::shared_ptr<GeoPackage> doc(new GeoPackage(std::move(c)));
  doc->reload_table_list();
  return doc;
}

const std::string& GeoPackage::path() const {
  return connection_->path;
}

// Also true for a file opened for writing that SQLite could open only for reading, because connect
// asks SQLite as well as the options.
bool GeoPackage::read_only() const {
  return connection_->read_only;
}

// Builds the new list in a local vector and moves it into place at the end, so a failing query
// leaves the old list as it was. Each reload makes new table objects; a pointer handed out earlier
// stays valid but is no longer the object in the list.
void GeoPackage::reload_table_list() {
  std::vector<std::shared_ptr<StandaloneTable>> tables;
  // The inner join drops rows of gpkg_contents that have no table in the schema. The order by
  // rowid decides the index that standalone_table uses.
  Statement s(connection_,
              "SELECT c.table_name, m.name FROM gpkg_contents c JOIN sqlite_master m ON m.type = 'table' AND "
              "m.name = c.table_name COLLATE NOCASE WHERE c.data_type = 'attributes' ORDER BY c.rowid");
  // SQLite knows a table by its name in any letter case, gpkg_contents by its exact text: a table listed
  // twice in two cases is one table, listed once where it first appears, under the spelling that matches
  // the schema when one of them does.
  std::vector<std::pair<std::string, std::string>> listed;  // (name as listed, name in the schema)
  while (s.step()) {
    const auto* listed_name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    const auto* schema_name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 1));
    // SQLite gives a null pointer for a NULL value, from which a string cannot be built. The text
    // is copied here because the next step invalidates both pointers.
    std::pair<std::string, std::string> entry{listed_name ? listed_name : "", schema_name ? schema_name : ""};
    auto same = std::find_if(listed.begin(), listed.end(),
                             [&](const auto& e) { return iequals(e.second, entry.second); });
    // With a schema table ROADS and the rows 'roads' and then 'ROADS', the first row adds (roads,
    // ROADS); the second finds that entry and changes its listed name to ROADS, keeping its place.
    if (same == listed.end())
      listed.push_back(std::move(entry));
    else if (same->first != same->second && entry.first == entry.second)
      same->first = entry.first;
  }
  // The tables get the spelling of gpkg_contents, not of the schema, since
  // Connection::touch_contents finds its row by exact text.
  for (const auto& [name, schema_name] : listed) tables.push_back(make_standalone_table(connection_, name));
  tables_ = std::move(tables);
}

// Creates the table and its gpkg_contents row in one transaction, so neither is left without the
// other. The names are checked before anything is written.
void GeoPackage::create_attributes_table(std::string_view name, const std::vector<FieldDefinition>& fields,
                                         std::string_view description) {
  connection_->require_writable("The GeoPackage");
  const std::string n(name);
  // Compared in upper case, so 'Gpkg_x' is refused like 'gpkg_x'. SQLite reserves the sqlite_
  // prefix for itself, and the GeoPackage standard uses gpkg_ for its own tables.
  if (n.empty() || upper(n).rfind("GPKG_", 0) == 0 || upper(n).rfind("SQLITE_", 0) == 0) {
    throw HostError("'" + n + "' cannot be the name of an attribute table.");
  }
  std::string columns = "\"fid\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL";
  // Starts with the key column, so a field called 'FID' is refused as a duplicate; SQLite compares
  // column names without regard to case.
  std::vector<std::string> seen{"fid"};
  for (const FieldDefinition& f : fields) {
    if (f.name.empty() ||
        std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return iequals(s, f.name); })) {
      throw HostError("The field name '" + f.name + "' is empty or used twice in table '" + n + "'.");
    }
    seen.push_back(f.name);
    columns += ", " + quote_identifier(f.name) + " " + std::string(sql_type(f.type)) +
               (f.not_null ? " NOT NULL" : "");
  }
  // Inside a transaction already open (a Save that creates its run table), the table comes and goes with
  // that transaction; otherwise it has one of its own.
  std::optional<GpkgTransaction> transaction;
  if (!connection_->in_transaction()) transaction.emplace(connection_);
  {
    // The query has no type filter, so a view or index of that name counts too. The block
    // finalizes the statement before the CREATE TABLE runs.
    Statement exists(connection_, "SELECT count(*) FROM sqlite_master WHERE name = ?1 COLLATE NOCASE");
    exists.bind(1, std::string_view(n));
    if (exists.step() && sqlite3_column_int(exists.get(), 0) != 0) {
      throw HostError("The file '" + path() + "' has a table named '" + n + "' already.");
    }
  }
  // Identifiers cannot be bound as parameters, so the table name goes into the text quoted, as the
  // field names did above.
  connection_->exec(("CREATE TABLE " + quote_identifier(n) + " (" + columns + ")").c_str());
  {
    // The first parameter is used twice: the identifier is the same as the table name.
    Statement add(connection_,
                  "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, last_change) "
                  "VALUES (?1, 'attributes', ?1, ?2, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
    add.bind(1, std::string_view(n));
    add.bind(2, description);
    add.run();
  }
  // Without a transaction of its own, the method leaves the commit to whoever opened the outer
  // one. A throw before this point rolls back its own transaction.
  if (transaction) transaction->commit();
  // The reload reads through the same connection, so it sees the new table even while an outer
  // transaction is uncommitted.
  reload_table_list();
}

// Compares exact text, unlike the check for an existing table: a table listed as 'Runs' is not
// found as 'runs'. It throws rather than returning null.
std::shared_ptr<StandaloneTable> GeoPackage::find_standalone_table(std::string_view name) {
  for (const auto& t : tables_) {
    if (t->name() == name) return t;
  }
  throw HostError("The GeoPackage '" + path() + "' has no attribute table named '" + std::string(name) +
                  "'.");
}

int GeoPackage::standalone_table_count() const {
  return static_cast<int>(tables_.size());
}

// Indexes count from 0: with three tables, 0 to 2 are valid and -1 or 3 throws.
std::shared_ptr<StandaloneTable> GeoPackage::standalone_table(int index) {
  if (index < 0 || index >= standalone_table_count()) {
    throw HostError("There is no standalone table at index " + std::to_string(index) + ".");
  }
  return tables_[index];
}

}  // namespace quorvale::host
