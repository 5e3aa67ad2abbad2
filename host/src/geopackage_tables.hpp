// The table classes over a GeoPackage connection: attribute tables, their rows and cursors, and the
// transaction that a save runs in.
#pragma once

#include <memory>
#include <string>

#include "sqlite_connection.hpp"

namespace quorvale::host {

// BEGIN IMMEDIATE on construction; COMMIT by commit(), ROLLBACK when it goes without one. The commit also
// records in gpkg_contents when the rows of each changed table were last changed.
class GpkgTransaction final : public Transaction {
 public:
  explicit GpkgTransaction(std::shared_ptr<Connection> c);
  ~GpkgTransaction() override;
  void commit() override;

 private:
  std::shared_ptr<Connection> c_;
};

// The standalone table of this name (a row of gpkg_contents); its table is read from the schema when it is
// first asked for.
std::shared_ptr<StandaloneTable> make_standalone_table(std::shared_ptr<Connection> c, std::string name);

}  // namespace quorvale::host
