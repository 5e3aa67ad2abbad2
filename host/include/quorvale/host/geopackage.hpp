// A map document kept in a GeoPackage file: its standalone tables are the file's attribute tables (the
// rows of gpkg_contents with data type 'attributes'), in the order in which they were added to the file.
// Rows come in the order of the table's integer primary key. DATETIME fields hold GeoPackage text
// ("YYYY-MM-DDTHH:MM:SS.SSSZ"), read back to the second as clock times: the zone letter is written because
// the format asks for it, but nothing converts between time zones.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quorvale/host/interfaces.hpp"

namespace quorvale::host {

enum class FieldType { integer, smallint, real, text, datetime, date };

struct FieldDefinition {
  std::string name;
  FieldType type;
  bool not_null = false;
};

struct OpenOptions {
  // Open without write access even when the file could be written.
  bool read_only = false;
  // How long a read or write waits for another program's lock before it fails, in milliseconds: long
  // enough for another desktop's Save of a long series to finish, so that a second Save waits its turn.
  int busy_timeout_ms = 60000;
};

class GeoPackage final : public MapDocument {
 public:
  // Opens an existing GeoPackage. Fails, leaving the file as it was, when the file does not exist, is not
  // an SQLite database or is a database without the GeoPackage identification and contents table.
  static std::shared_ptr<GeoPackage> open(const std::string& path, const OpenOptions& options = {});
  // Creates a new, empty GeoPackage; fails when the path exists already.
  static std::shared_ptr<GeoPackage> create(const std::string& path, const OpenOptions& options = {});

  ~GeoPackage() override;

  const std::string& path() const;
  bool read_only() const;

  // Adds an attribute table with an integer primary key "fid" followed by the given fields, and lists it in
  // gpkg_contents. The name must be new to the file.
  void create_attributes_table(std::string_view name, const std::vector<FieldDefinition>& fields,
                               std::string_view description = {});

  // The standalone table of exactly this name; throws HostError when there is none.
  std::shared_ptr<StandaloneTable> find_standalone_table(std::string_view name);

  int standalone_table_count() const override;
  std::shared_ptr<StandaloneTable> standalone_table(int index) override;
  // Reads the list of tables from the file again: what another program added, or what a rolled-back
  // transaction took away.
  void reload_table_list();

  struct Connection;

 private:
  explicit GeoPackage(std::shared_ptr<Connection> connection);

  std::shared_ptr<Connection> connection_;
  std::vector<std::shared_ptr<StandaloneTable>> tables_;
};

}  // namespace quorvale::host
