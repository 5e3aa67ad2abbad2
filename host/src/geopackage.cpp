#include "quorvale/host/geopackage.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

namespace quorvale::host {
namespace {

constexpr std::int64_t kGeoPackageApplicationId = 0x47504B47;  // "GPKG"
// Files of the first two versions of the format carry "GP10" and "GP11" instead.
constexpr std::int64_t kGeoPackage10ApplicationId = 0x47503130;
constexpr std::int64_t kGeoPackage11ApplicationId = 0x47503131;
constexpr int kGeoPackageUserVersion = 10301;
// Rows fetched per step of a search: a search holds no statement open between steps, so rows may be
// changed and deleted while it runs.
constexpr int kSearchPageRows = 1024;

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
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

// What a field's declared type means for reading and writing it.
enum class Storage { integer, real, text, datetime, date, blob, other };

Storage storage_of(std::string_view declared) {
  const std::string t = upper(declared);
  if (t == "DATETIME") return Storage::datetime;
  if (t == "DATE") return Storage::date;
  if (t == "BOOLEAN" || t.find("INT") != std::string::npos) return Storage::integer;
  if (t == "DOUBLE" || t == "REAL" || t == "FLOAT" || t.find("DOUB") != std::string::npos ||
      t.find("FLOA") != std::string::npos) {
    return Storage::real;
  }
  if (t.rfind("TEXT", 0) == 0 || t.find("CHAR") != std::string::npos || t.find("CLOB") != std::string::npos) {
    return Storage::text;
  }
  if (t == "BLOB" || t.empty()) return Storage::blob;
  return Storage::other;
}

std::string_view sql_type(FieldType type) {
  switch (type) {
    case FieldType::integer: return "INTEGER";
    case FieldType::smallint: return "SMALLINT";
    case FieldType::real: return "DOUBLE";
    case FieldType::text: return "TEXT";
    case FieldType::datetime: return "DATETIME";
    case FieldType::date: return "DATE";
  }
  return "TEXT";
}

}  // namespace

// One SQLite connection per open file, shared by the document, its tables, their rows and cursors.
struct GeoPackage::Connection {
  sqlite3* db = nullptr;
  std::string path;
  bool read_only = false;

  ~Connection() {
    // Every statement belongs to an object that holds this connection, so none is left here.
    if (db) sqlite3_close_v2(db);
  }

  // A description of the last failure, for the user.
  std::string describe(int rc) const {
    const int primary = rc & 0xff;
    const std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      return "The file '" + path + "' is locked by another program (" + detail + ").";
    }
    if (primary == SQLITE_READONLY) return "The file '" + path + "' cannot be written (" + detail + ").";
    if (primary == SQLITE_NOTADB) return "The file '" + path + "' is not a GeoPackage (" + detail + ").";
    return "GeoPackage '" + path + "': " + detail + ".";
  }

  [[noreturn]] void fail(int rc) const { throw HostError(describe(rc)); }

  void exec(const char* sql) const {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc);
  }

  void require_writable(std::string_view what) const {
    if (read_only) {
      throw HostError(std::string(what) + " cannot be changed: the file '" + path + "' is open read-only.");
    }
  }
};

namespace {

using Connection = GeoPackage::Connection;

// A prepared statement, finalized with its owner.
class Statement {
 public:
  Statement(std::shared_ptr<Connection> c, const std::string& sql) : c_(std::move(c)) {
    const int rc = sqlite3_prepare_v3(c_->db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt_, nullptr);
    if (rc != SQLITE_OK) c_->fail(rc);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  sqlite3_stmt* get() const { return stmt_; }
  const Connection& connection() const { return *c_; }

  // Steps once; true while a row is there. Throws on failure.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    sqlite3_reset(stmt_);
    c_->fail(rc);
  }
  // Runs a statement that returns no rows, and makes it ready for the next use.
  void run() {
    step();
    reset();
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  void bind(int index, std::int64_t v) { check(sqlite3_bind_int64(stmt_, index, v)); }
  void bind(int index, double v) { check(sqlite3_bind_double(stmt_, index, v)); }
  void bind(int index, std::string_view v) {
    check(sqlite3_bind_text(stmt_, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  }
  void bind_null(int index) { check(sqlite3_bind_null(stmt_, index)); }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) c_->fail(rc);
  }
  std::shared_ptr<Connection> c_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement however the scope is left.
class Resetting {
 public:
  explicit Resetting(Statement& s) : s_(s) {}
  ~Resetting() { s_.reset(); }

 private:
  Statement& s_;
};

struct Field {
  std::string name;
  Storage storage;
};

class GpkgRow;

class GpkgTable final : public Table, public std::enable_shared_from_this<GpkgTable> {
 public:
  GpkgTable(std::shared_ptr<Connection> c, std::string name) : c_(std::move(c)), name_(std::move(name)) {
    Statement info(c_, "SELECT name, type, pk FROM pragma_table_info(?1) ORDER BY cid");
    info.bind(1, std::string_view(name_));
    int pk_columns = 0;
    while (info.step()) {
      const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0));
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1));
      const int pk = sqlite3_column_int(info.get(), 2);
      fields_.push_back({n ? n : "", storage_of(t ? t : "")});
      if (pk > 0) {
        ++pk_columns;
        if (upper(t ? t : "") == "INTEGER") key_ = static_cast<int>(fields_.size()) - 1;
      }
    }
    if (fields_.empty()) throw HostError("The table '" + name_ + "' does not exist in '" + c_->path + "'.");
    if (pk_columns != 1 || key_ < 0) {
      throw HostError("The table '" + name_ + "' has no INTEGER PRIMARY KEY field, which a GeoPackage "
                      "attribute table must have.");
    }
    std::string columns;
    for (const Field& f : fields_) columns += (columns.empty() ? "" : ", ") + quote_identifier(f.name);
    const std::string table = quote_identifier(name_);
    const std::string key = quote_identifier(fields_[key_].name);
    page_ = std::make_unique<Statement>(c_, "SELECT " + columns + " FROM " + table + " WHERE " + key + " > ?1 AND " +
                                                key + " <= ?2 ORDER BY " + key + " LIMIT " +
                                                std::to_string(kSearchPageRows));
    max_key_ = std::make_unique<Statement>(c_, "SELECT max(" + key + ") FROM " + table);
    delete_ = std::make_unique<Statement>(c_, "DELETE FROM " + table + " WHERE " + key + " = ?1");
  }

  const std::string& name() const { return name_; }
  const std::vector<Field>& fields() const { return fields_; }
  int key() const { return key_; }
  Connection& connection() const { return *c_; }

  std::unique_ptr<Cursor> search() override;
  int find_field(std::string_view name) const override {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (iequals(fields_[i].name, name)) return static_cast<int>(i);
    }
    return -1;
  }
  int field_count() const override { return static_cast<int>(fields_.size()); }
  std::string field_name(int field_index) const override {
    check_index(field_index);
    return fields_[field_index].name;
  }
  std::shared_ptr<Row> create_row() override;
  std::unique_ptr<Transaction> begin_transaction() override;

  void check_index(int field_index) const {
    if (field_index < 0 || field_index >= static_cast<int>(fields_.size())) {
      throw HostError("Field index " + std::to_string(field_index) + " is outside the fields of table '" + name_ +
                      "' (0 to " + std::to_string(fields_.size() - 1) + ").");
    }
  }

  std::string what() const { return "The table '" + name_ + "'"; }

  // One page of rows with keys above `after` and at most `last`, fetched into `out`.
  void fetch_page(std::int64_t after, std::int64_t last, std::vector<std::shared_ptr<Row>>& out);
  std::int64_t max_key() {
    Resetting r(*max_key_);
    if (!max_key_->step()) return 0;
    return sqlite3_column_int64(max_key_->get(), 0);
  }

  Value read_column(sqlite3_stmt* stmt, int column) const;
  void bind_value(Statement& s, int index, int field_index, const Value& v) const;

  std::int64_t insert(const std::vector<Value>& values, const std::vector<bool>& set);
  void update(std::int64_t oid, const std::vector<Value>& values, const std::vector<bool>& set);
  void remove(std::int64_t oid);

 private:
  Statement& statement_for(std::map<std::vector<bool>, std::unique_ptr<Statement>>& cache,
                           const std::vector<bool>& set, bool insert);

  std::shared_ptr<Connection> c_;
  std::string name_;
  std::vector<Field> fields_;
  int key_ = -1;
  std::unique_ptr<Statement> page_, max_key_, delete_;
  std::map<std::vector<bool>, std::unique_ptr<Statement>> inserts_, updates_;
};

class GpkgRow final : public Row {
 public:
  GpkgRow(std::shared_ptr<GpkgTable> table, std::int64_t oid, std::vector<Value> values)
      : table_(std::move(table)), oid_(oid), values_(std::move(values)), set_(values_.size(), false) {}

  std::int64_t oid() const override { return oid_; }

  Value value(int field_index) const override {
    table_->check_index(field_index);
    return values_[field_index];
  }

  void set_value(int field_index, Value value) override {
    table_->check_index(field_index);
    if (field_index == table_->key()) {
      throw HostError("The field '" + table_->fields()[field_index].name + "' is the key of table '" +
                      table_->name() + "' and cannot be set.");
    }
    values_[field_index] = std::move(value);
    set_[field_index] = true;
  }

  void store() override {
    if (deleted_) throw HostError("A deleted row of table '" + table_->name() + "' cannot be stored.");
    if (oid_ == 0) {
      oid_ = table_->insert(values_, set_);
      values_[table_->key()] = Value(oid_);
    } else if (std::find(set_.begin(), set_.end(), true) != set_.end()) {
      table_->update(oid_, values_, set_);
    }
    std::fill(set_.begin(), set_.end(), false);
  }

  void delete_row() override {
    if (deleted_) return;
    if (oid_ == 0) throw HostError("A row of table '" + table_->name() + "' that was never stored cannot be deleted.");
    table_->remove(oid_);
    deleted_ = true;
  }

 private:
  std::shared_ptr<GpkgTable> table_;
  std::int64_t oid_;
  std::vector<Value> values_;
  std::vector<bool> set_;
  bool deleted_ = false;
};

class GpkgCursor final : public Cursor {
 public:
  GpkgCursor(std::shared_ptr<GpkgTable> table) : table_(std::move(table)), last_(table_->max_key()) {}

  std::shared_ptr<Row> next_row() override {
    if (next_ == buffer_.size()) {
      if (done_) return nullptr;
      buffer_.clear();
      next_ = 0;
      table_->fetch_page(after_, last_, buffer_);
      if (buffer_.size() < static_cast<std::size_t>(kSearchPageRows)) done_ = true;
      if (buffer_.empty()) return nullptr;
      after_ = buffer_.back()->oid();
    }
    return buffer_[next_++];
  }

 private:
  std::shared_ptr<GpkgTable> table_;
  std::int64_t last_;
  std::int64_t after_ = INT64_MIN;
  std::vector<std::shared_ptr<Row>> buffer_;
  std::size_t next_ = 0;
  bool done_ = false;
};

class GpkgTransaction final : public Transaction {
 public:
  explicit GpkgTransaction(std::shared_ptr<Connection> c) : c_(std::move(c)) {
    if (!sqlite3_get_autocommit(c_->db)) {
      throw HostError("A transaction is already open on the file '" + c_->path + "'.");
    }
    // IMMEDIATE takes the write lock now, so that a file locked by another program fails here and not
    // half-way through the changes.
    c_->exec("BEGIN IMMEDIATE");
  }
  ~GpkgTransaction() override {
    if (!sqlite3_get_autocommit(c_->db)) sqlite3_exec(c_->db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() override {
    if (sqlite3_get_autocommit(c_->db)) throw HostError("The transaction on '" + c_->path + "' was ended already.");
    c_->exec("COMMIT");
  }

 private:
  std::shared_ptr<Connection> c_;
};

class GpkgStandaloneTable final : public StandaloneTable {
 public:
  GpkgStandaloneTable(std::shared_ptr<Connection> c, std::string name) : c_(std::move(c)), name_(std::move(name)) {}
  std::string name() const override { return name_; }
  std::shared_ptr<Table> table() override {
    if (!table_) table_ = std::make_shared<GpkgTable>(c_, name_);
    return table_;
  }

 private:
  std::shared_ptr<Connection> c_;
  std::string name_;
  std::shared_ptr<GpkgTable> table_;
};

std::unique_ptr<Cursor> GpkgTable::search() { return std::make_unique<GpkgCursor>(shared_from_this()); }

std::shared_ptr<Row> GpkgTable::create_row() {
  return std::make_shared<GpkgRow>(shared_from_this(), 0, std::vector<Value>(fields_.size()));
}

std::unique_ptr<Transaction> GpkgTable::begin_transaction() {
  c_->require_writable(what());
  return std::make_unique<GpkgTransaction>(c_);
}

Value GpkgTable::read_column(sqlite3_stmt* stmt, int column) const {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL: return Value();
    case SQLITE_INTEGER: return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      std::string text(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      const Storage s = fields_[column].storage;
      if (s == Storage::datetime || s == Storage::date) {
        if (auto t = DateTime::parse(text)) return Value(*t);
      }
      return Value(std::move(text));
    }
    default:
      return Value("(binary data, " + std::to_string(sqlite3_column_bytes(stmt, column)) + " bytes)");
  }
}

void GpkgTable::bind_value(Statement& s, int index, int field_index, const Value& v) const {
  const Field& f = fields_[field_index];
  auto refuse = [&] {
    throw HostError("Field '" + f.name + "' of table '" + name_ + "' cannot hold " + std::string(v.kind()) + ".");
  };
  const bool numeric = f.storage == Storage::integer || f.storage == Storage::real;
  const bool temporal = f.storage == Storage::datetime || f.storage == Storage::date;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) {
          s.bind_null(index);
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
          if (temporal) refuse();
          s.bind(index, x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (numeric) refuse();
          if (temporal) {
            const auto t = DateTime::parse(x);
            if (!t) refuse();
            s.bind(index, f.storage == Storage::date ? t->to_gpkg_date_text() : t->to_gpkg_text());
          } else {
            s.bind(index, std::string_view(x));
          }
        } else {
          if (numeric) refuse();
          s.bind(index, f.storage == Storage::date ? x.to_gpkg_date_text() : x.to_gpkg_text());
        }
      },
      v.storage());
}

void GpkgTable::fetch_page(std::int64_t after, std::int64_t last, std::vector<std::shared_ptr<Row>>& out) {
  Resetting r(*page_);
  page_->bind(1, after);
  page_->bind(2, last);
  auto self = shared_from_this();
  while (page_->step()) {
    std::vector<Value> values;
    values.reserve(fields_.size());
    for (int i = 0; i < static_cast<int>(fields_.size()); ++i) values.push_back(read_column(page_->get(), i));
    const std::int64_t oid = sqlite3_column_int64(page_->get(), key_);
    out.push_back(std::make_shared<GpkgRow>(self, oid, std::move(values)));
  }
}

Statement& GpkgTable::statement_for(std::map<std::vector<bool>, std::unique_ptr<Statement>>& cache,
                                    const std::vector<bool>& set, bool insert) {
  auto& slot = cache[set];
  if (!slot) {
    const std::string table = quote_identifier(name_);
    std::string sql;
    if (insert) {
      std::string columns, params;
      int p = 0;
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!set[i]) continue;
        columns += (columns.empty() ? "" : ", ") + quote_identifier(fields_[i].name);
        params += (params.empty() ? "?" : ", ?") + std::to_string(++p);
      }
      sql = columns.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                            : "INSERT INTO " + table + " (" + columns + ") VALUES (" + params + ")";
    } else {
      std::string assignments;
      int p = 1;  // ?1 is the key
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!set[i]) continue;
        assignments += (assignments.empty() ? "" : ", ") + quote_identifier(fields_[i].name) + " = ?" +
                       std::to_string(++p);
      }
      sql = "UPDATE " + table + " SET " + assignments + " WHERE " + quote_identifier(fields_[key_].name) + " = ?1";
    }
    slot = std::make_unique<Statement>(c_, sql);
  }
  return *slot;
}

std::int64_t GpkgTable::insert(const std::vector<Value>& values, const std::vector<bool>& set) {
  c_->require_writable(what());
  Statement& s = statement_for(inserts_, set, true);
  Resetting r(s);
  int p = 0;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (set[i]) bind_value(s, ++p, static_cast<int>(i), values[i]);
  }
  s.step();
  return sqlite3_last_insert_rowid(c_->db);
}

void GpkgTable::update(std::int64_t oid, const std::vector<Value>& values, const std::vector<bool>& set) {
  c_->require_writable(what());
  Statement& s = statement_for(updates_, set, false);
  Resetting r(s);
  s.bind(1, oid);
  int p = 1;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (set[i]) bind_value(s, ++p, static_cast<int>(i), values[i]);
  }
  s.step();
  if (sqlite3_changes(c_->db) == 0) {
    throw HostError("Row " + std::to_string(oid) + " of table '" + name_ + "' no longer exists.");
  }
}

void GpkgTable::remove(std::int64_t oid) {
  c_->require_writable(what());
  Resetting r(*delete_);
  delete_->bind(1, oid);
  delete_->step();
  if (sqlite3_changes(c_->db) == 0) {
    throw HostError("Row " + std::to_string(oid) + " of table '" + name_ + "' no longer exists.");
  }
}

std::int64_t pragma_integer(const std::shared_ptr<Connection>& c, const std::string& sql) {
  Statement s(c, sql);
  return s.step() ? sqlite3_column_int64(s.get(), 0) : 0;
}

std::shared_ptr<Connection> connect(const std::string& path, const OpenOptions& options, bool create) {
  auto c = std::make_shared<Connection>();
  c->path = path;
  int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (create) flags |= SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(path.c_str(), &c->db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string detail = c->db ? sqlite3_errmsg(c->db) : sqlite3_errstr(rc);
    throw HostError("The file '" + path + "' cannot be opened (" + detail + ").");
  }
  sqlite3_extended_result_codes(c->db, 1);
  sqlite3_busy_timeout(c->db, std::max(0, options.busy_timeout_ms));
  // A file the operating system does not let us write opens read-only; say so on the first write.
  c->read_only = options.read_only || sqlite3_db_readonly(c->db, "main") == 1;
  return c;
}

}  // namespace

GeoPackage::GeoPackage(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

GeoPackage::~GeoPackage() = default;

std::shared_ptr<GeoPackage> GeoPackage::open(const std::string& path, const OpenOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw HostError("The file '" + path + "' does not exist or is not a file.");
  }
  auto c = connect(path, options, false);
  const std::int64_t id = pragma_integer(c, "PRAGMA application_id");
  if (id != kGeoPackageApplicationId && id != kGeoPackage10ApplicationId && id != kGeoPackage11ApplicationId) {
    throw HostError("The file '" + path + "' is not a GeoPackage (an SQLite database without the GeoPackage "
                    "application id).");
  }
  if (pragma_integer(c, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'gpkg_contents'") != 1) {
    throw HostError("The file '" + path + "' is not a GeoPackage (it has no gpkg_contents table).");
  }
  std::shared_ptr<GeoPackage> doc(new GeoPackage(std::move(c)));
  doc->reload_table_list();
  return doc;
}

std::shared_ptr<GeoPackage> GeoPackage::create(const std::string& path, const OpenOptions& options) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    throw HostError("The file '" + path + "' exists already.");
  }
  if (options.read_only) throw HostError("A GeoPackage cannot be created read-only.");
  std::shared_ptr<Connection> c;
  try {
    c = connect(path, options, true);
    c->exec("BEGIN IMMEDIATE");
    c->exec(("PRAGMA application_id = " + std::to_string(kGeoPackageApplicationId) + ";" +
             "PRAGMA user_version = " + std::to_string(kGeoPackageUserVersion) + ";")
                .c_str());
    c->exec(R"sql(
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
COMMIT;
)sql");
  } catch (...) {
    c.reset();
    std::filesystem::remove(path, ec);
    throw;
  }
  std::shared_ptr<GeoPackage> doc(new GeoPackage(std::move(c)));
  doc->reload_table_list();
  return doc;
}

const std::string& GeoPackage::path() const { return connection_->path; }

bool GeoPackage::read_only() const { return connection_->read_only; }

void GeoPackage::reload_table_list() {
  std::vector<std::shared_ptr<StandaloneTable>> tables;
  Statement s(connection_,
              "SELECT c.table_name FROM gpkg_contents c JOIN sqlite_master m ON m.type = 'table' AND "
              "m.name = c.table_name COLLATE NOCASE WHERE c.data_type = 'attributes' ORDER BY c.rowid");
  while (s.step()) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    tables.push_back(std::make_shared<GpkgStandaloneTable>(connection_, name ? name : ""));
  }
  tables_ = std::move(tables);
}

void GeoPackage::create_attributes_table(std::string_view name, const std::vector<FieldDefinition>& fields,
                                         std::string_view description) {
  connection_->require_writable("The GeoPackage");
  const std::string n(name);
  if (n.empty() || upper(n).rfind("GPKG_", 0) == 0 || upper(n).rfind("SQLITE_", 0) == 0) {
    throw HostError("'" + n + "' cannot be the name of an attribute table.");
  }
  std::string columns = "\"fid\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL";
  std::vector<std::string> seen{"fid"};
  for (const FieldDefinition& f : fields) {
    if (f.name.empty() ||
        std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return iequals(s, f.name); })) {
      throw HostError("The field name '" + f.name + "' is empty or used twice in table '" + n + "'.");
    }
    seen.push_back(f.name);
    columns += ", " + quote_identifier(f.name) + " " + std::string(sql_type(f.type)) + (f.not_null ? " NOT NULL" : "");
  }
  GpkgTransaction transaction(connection_);
  {
    Statement exists(connection_, "SELECT count(*) FROM sqlite_master WHERE name = ?1 COLLATE NOCASE");
    exists.bind(1, std::string_view(n));
    if (exists.step() && sqlite3_column_int(exists.get(), 0) != 0) {
      throw HostError("The file '" + path() + "' has a table named '" + n + "' already.");
    }
  }
  connection_->exec(("CREATE TABLE " + quote_identifier(n) + " (" + columns + ")").c_str());
  {
    Statement add(connection_,
                  "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, last_change) "
                  "VALUES (?1, 'attributes', ?1, ?2, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
    add.bind(1, std::string_view(n));
    add.bind(2, description);
    add.run();
  }
  transaction.commit();
  reload_table_list();
}

std::shared_ptr<StandaloneTable> GeoPackage::find_standalone_table(std::string_view name) {
  for (const auto& t : tables_) {
    if (t->name() == name) return t;
  }
  throw HostError("The GeoPackage '" + path() + "' has no attribute table named '" + std::string(name) + "'.");
}

int GeoPackage::standalone_table_count() const { return static_cast<int>(tables_.size()); }

std::shared_ptr<StandaloneTable> GeoPackage::standalone_table(int index) {
  if (index < 0 || index >= standalone_table_count()) {
    throw HostError("There is no standalone table at index " + std::to_string(index) + ".");
  }
  return tables_[index];
}

}  // namespace quorvale::host
