/*
 * Reads and writes the rows of GeoPackage attribute tables through SQLite. A standalone table
 * opens its table on first use; the table reads the schema once, prepares its statements and hands
 * out cursors and rows, which share ownership of it. A cursor fetches rows by key in pages, and a
 * row keeps its values in memory until store() or delete_row() passes them back to the table.
 * Changes go through one helper that notes the table's name on the shared connection, and the
 * transaction's commit uses those names to update gpkg_contents.
 */
#include "geopackage_tables.hpp"

#include <algorithm>
#include <map>
#include <vector>

namespace quorvale::host {
namespace {

// Rows fetched per step of a search: a search holds no statement open between steps, so rows may be
// changed and deleted while it runs.
constexpr int kSearchPageRows = 1024;

// What a field's declared type means for reading and writing it.
enum class Storage { integer, real, text, datetime, date, blob, other };

// The tests go from exact names to parts of names: "MEDIUMINT" is an integer, "VARCHAR(20)" and
// "TEXT(50)" are text. A type that fits none, such as "NUMERIC", becomes other, for which
// bind_value() neither refuses nor converts anything.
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

// A field's position in the table's list is its index for callers and also its column number in
// the page query.
struct Field {
  std::string name;
  Storage storage;
};

class GpkgRow;

// Must be owned by a shared_ptr, because search(), create_row() and fetch_page() call
// shared_from_this().
class GpkgTable final : public Table, public std::enable_shared_from_this<GpkgTable> {
 public:
  GpkgTable(std::shared_ptr<Connection> c, std::string name) : c_(std::move(c)), name_(std::move(name)) {
    // Ordering by cid gives the fields the order in which the table declares them.
    Statement info(c_, "SELECT name, type, pk FROM pragma_table_info(?1) ORDER BY cid");
    info.bind(1, std::string_view(name_));
    int pk_columns = 0;
    while (info.step()) {
      const auto* n = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0));
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1));
      const int pk = sqlite3_column_int(info.get(), 2);
      fields_.push_back({n ? n : "", storage_of(t ? t : "")});
      // pk is 0 for a column outside the primary key, else its position in the key counted from 1.
      if (pk > 0) {
        ++pk_columns;
        // SQLite makes a key column stand for the row number only when its type is exactly
        // INTEGER; "INT PRIMARY KEY" does not do so and is refused below.
        if (upper(t ? t : "") == "INTEGER") key_ = static_cast<int>(fields_.size()) - 1;
      }
    }
    if (fields_.empty()) throw HostError("The table '" + name_ + "' does not exist in '" + c_->path + "'.");
    // A key of two columns gives a count of 2 and is refused, since rows are found by one integer.
    if (pk_columns != 1 || key_ < 0) {
      throw HostError("The table '" + name_ +
                      "' has no INTEGER PRIMARY KEY field, which a GeoPackage "
                      "attribute table must have.");
    }
    // In a WITHOUT ROWID table the integer key does not number new rows, so every row created here would
    // fail on its empty key: refuse the table before anything is routed from it.
    if (query_without_rowid()) {
      throw HostError(
          "The table '" + name_ +
          "' is a WITHOUT ROWID table, which a GeoPackage attribute table "
          "cannot be: its INTEGER PRIMARY KEY does not number new rows. Copy its rows into a table "
          "with an ordinary INTEGER PRIMARY KEY (for example with ogr2ogr) and use that one.");
    }
    std::string columns;
    for (const Field& f : fields_) columns += (columns.empty() ? "" : ", ") + quote_identifier(f.name);
    const std::string table = quote_identifier(name_);
    const std::string key = quote_identifier(fields_[key_].name);
    // Naming the columns, rather than using *, ties column i of the result to fields_[i]. The
    // order by key lets a cursor go on above the last key it read, so no offset is needed and
    // deleted rows do not shift the next page.
    page_ = std::make_unique<Statement>(c_, "SELECT " + columns + " FROM " + table + " WHERE " + key +
                                                " >= ?1 AND " + key + " <= ?2 ORDER BY " + key + " LIMIT " +
                                                std::to_string(kSearchPageRows));
    max_key_ = std::make_unique<Statement>(c_, "SELECT max(" + key + ") FROM " + table);
    delete_ = std::make_unique<Statement>(c_, "DELETE FROM " + table + " WHERE " + key + " = ?1");
  }

  const std::string& name() const { return name_; }
  const std::vector<Field>& fields() const { return fields_; }
  int key() const { return key_; }
  Connection& connection() const { return *c_; }

  std::unique_ptr<Cursor> search() override;
  // Ignores letter case and returns -1 for an unknown name, which check_index() refuses if it is
  // passed on.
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
      throw HostError("Field index " + std::to_string(field_index) + " is outside the fields of table '" +
                      name_ + "' (0 to " + std::to_string(fields_.size() - 1) + ").");
    }
  }

  std::string what() const { return "The table '" + name_ + "'"; }

  // One page of rows with keys from `first` to `last`, fetched into `out`.
  void fetch_page(std::int64_t first, std::int64_t last, std::vector<std::shared_ptr<Row>>& out);
  // On an empty table max() still gives one row, holding NULL, which SQLite reads as the integer
  // 0.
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
  bool query_without_rowid() const {
    Statement list(c_, "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1");
    list.bind(1, std::string_view(name_));
    return list.step() && sqlite3_column_int(list.get(), 0) != 0;
  }
  // Runs a change of rows so that gpkg_contents.last_change changes with it: inside the open transaction
  // (its commit sets the time), or else in a transaction of its own.
  template <class Change>
  auto changing(Change&& change);

  Statement& statement_for(std::map<std::vector<bool>, std::unique_ptr<Statement>>& cache,
                           const std::vector<bool>& set, bool insert);

  // Declared before the statements, so that it is destroyed after them: members go in reverse
  // order, and this reference keeps the connection alive until they are gone.
  std::shared_ptr<Connection> c_;
  std::string name_;
  std::vector<Field> fields_;
  // Stays -1 until the constructor finds the key; a table without one throws there, so other
  // methods can use it as an index.
  int key_ = -1;
  std::unique_ptr<Statement> page_, max_key_, delete_;
  // One statement for each combination of set fields, filled by statement_for().
  std::map<std::vector<bool>, std::unique_ptr<Statement>> inserts_, updates_;
};

// A row in memory, either fetched or new. Its values are a copy taken at fetch time; set_ marks
// the fields changed since the last store, and only those are written.
class GpkgRow final : public Row {
 public:
  GpkgRow(std::shared_ptr<GpkgTable> table, std::int64_t oid, std::vector<Value> values, bool stored)
      : table_(std::move(table)),
        oid_(oid),
        values_(std::move(values)),
        set_(values_.size(), false),
        stored_(stored) {}

  std::int64_t oid() const override { return oid_; }

  // Returns what memory holds. A value given to set_value() comes back as it was given, even where
  // storing converts it, as with date text.
  Value value(int field_index) const override {
    table_->check_index(field_index);
    return values_[field_index];
  }

  // The key is refused because update() and remove() find the row by it. Whether the value suits
  // the field is checked only in store(), by bind_value().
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
    // A stored row may have the key 0, which is also what oid() says of a row not yet stored.
    if (!stored_) {
      // If the insert throws, the row still counts as not stored and its marks remain, so store()
      // can be called again.
      oid_ = table_->insert(values_, set_);
      // Only the key is copied back; defaults that the database fills in for fields left unset are
      // not read into the row.
      values_[table_->key()] = Value(oid_);
      stored_ = true;
    } else if (std::find(set_.begin(), set_.end(), true) != set_.end()) {
      table_->update(oid_, values_, set_);
    }
    std::fill(set_.begin(), set_.end(), false);
  }

  // Deleting twice does nothing the second time. The mark is set only after remove() succeeds.
  void delete_row() override {
    if (deleted_) return;
    if (!stored_)
      throw HostError("A row of table '" + table_->name() + "' that was never stored cannot be deleted.");
    table_->remove(oid_);
    deleted_ = true;
  }

 private:
  std::shared_ptr<GpkgTable> table_;
  std::int64_t oid_;
  std::vector<Value> values_;
  std::vector<bool> set_;
  bool stored_;
  bool deleted_ = false;
};

// Walks the table in key order, one page at a time, and returns null at the end and on later
// calls.
class GpkgCursor final : public Cursor {
 public:
  // The largest key is fixed at the start, so rows added above it during the search are not
  // returned and a loop that adds rows comes to an end. It is read through the member, since the
  // parameter has been moved from.
  GpkgCursor(std::shared_ptr<GpkgTable> table) : table_(std::move(table)), last_(table_->max_key()) {}

  std::shared_ptr<Row> next_row() override {
    // Both are 0 at first, so the first call fetches a page too.
    if (next_ == buffer_.size()) {
      if (done_) return nullptr;
      buffer_.clear();
      next_ = 0;
      table_->fetch_page(first_, last_, buffer_);
      // A short page is the last one: 2500 rows come as 1024, 1024 and 452. With exactly 2048 rows
      // a third, empty page ends the search.
      if (buffer_.size() < static_cast<std::size_t>(kSearchPageRows)) done_ = true;
      if (buffer_.empty()) return nullptr;
      // The next page starts above the last key read; nothing lies above the largest key there is.
      const std::int64_t read = buffer_.back()->oid();
      if (read == INT64_MAX)
        done_ = true;
      else
        first_ = read + 1;
    }
    // The row was read with its page. If it has been deleted since, it is still returned, and
    // storing a change to it throws.
    return buffer_[next_++];
  }

 private:
  std::shared_ptr<GpkgTable> table_;
  std::int64_t last_;
  // The smallest key a row may have is a key like any other.
  std::int64_t first_ = INT64_MIN;
  std::vector<std::shared_ptr<Row>> buffer_;
  std::size_t next_ = 0;
  bool done_ = false;
};

class GpkgStandaloneTable final : public StandaloneTable {
 public:
  GpkgStandaloneTable(std::shared_ptr<Connection> c, std::string name)
      : c_(std::move(c)), name_(std::move(name)) {}
  std::string name() const override { return name_; }
  std::shared_ptr<Table> table() override {
    // Opening waits until here, so a table that the constructor refuses can still be listed. After
    // a failure the pointer stays empty and the next call tries again.
    if (!table_) table_ = std::make_shared<GpkgTable>(c_, name_);
    return table_;
  }

 private:
  std::shared_ptr<Connection> c_;
  std::string name_;
  std::shared_ptr<GpkgTable> table_;
};

std::unique_ptr<Cursor> GpkgTable::search() {
  return std::make_unique<GpkgCursor>(shared_from_this());
}

std::shared_ptr<Row> GpkgTable::create_row() {
  // All values start as NULL and none is marked as set.
  return std::make_shared<GpkgRow>(shared_from_this(), 0, std::vector<Value>(fields_.size()), false);
}

std::unique_ptr<Transaction> GpkgTable::begin_transaction() {
  c_->require_writable(what());
  return std::make_unique<GpkgTransaction>(c_);
}

// Goes by the type of the stored value, not the declared one, because SQLite lets a column hold
// either. The column number also indexes fields_, so the statement must select all fields in their
// order.
Value GpkgTable::read_column(sqlite3_stmt* stmt, int column) const {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
      return Value();
    case SQLITE_INTEGER:
      return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT:
      return Value(sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      // The length comes from SQLite, so text with a zero byte inside is not cut short; it is
      // asked for after the text, when it counts the bytes of that form.
      std::string text(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
      const Storage s = fields_[column].storage;
      if (s == Storage::datetime || s == Storage::date) {
        // Text in a date field that is not a date is returned as text, so the row can still be
        // read.
        if (auto t = DateTime::parse(text)) return Value(*t);
      }
      return Value(std::move(text));
    }
    default:
      // Binary data is shown as a description only. The stored bytes stay as they are unless the
      // field is set, since a store writes only set fields.
      return Value("(binary data, " + std::to_string(sqlite3_column_bytes(stmt, column)) + " bytes)");
  }
}

// Refuses numbers for date fields, and text or date-times for numeric ones. NULL always passes
// here, leaving NOT NULL to the database. Text for a date field is parsed and rewritten:
// "2024-05-01 06:30+02:00" is stored as "2024-05-01T04:30:00.000Z" in a DATETIME field and as
// "2024-05-01" in a DATE field.
void GpkgTable::bind_value(Statement& s, int index, int field_index, const Value& v) const {
  const Field& f = fields_[field_index];
  auto refuse = [&] {
    throw HostError("Field '" + f.name + "' of table '" + name_ + "' cannot hold " + std::string(v.kind()) +
                    ".");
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
            // refuse() always throws, so t holds a value on the next line.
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

// Appends the whole page to out before returning. The range includes both ends.
void GpkgTable::fetch_page(std::int64_t first, std::int64_t last, std::vector<std::shared_ptr<Row>>& out) {
  Resetting r(*page_);
  page_->bind(1, first);
  page_->bind(2, last);
  auto self = shared_from_this();
  while (page_->step()) {
    std::vector<Value> values;
    values.reserve(fields_.size());
    for (int i = 0; i < static_cast<int>(fields_.size()); ++i) values.push_back(read_column(page_->get(), i));
    // The key is read as an integer straight from its column, since later changes to the row
    // depend on it.
    const std::int64_t oid = sqlite3_column_int64(page_->get(), key_);
    out.push_back(std::make_shared<GpkgRow>(self, oid, std::move(values), true));
  }
}

// Builds the SQL on first use and keeps it under the pattern of set fields. With fields fid, a, b
// and the last two set, an insert has (a, b) VALUES (?1, ?2), and an update has a = ?2, b = ?3
// WHERE fid = ?1. Callers must bind in this same order.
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
      // A new row with no field set is still valid: the database numbers it and fills in the
      // defaults.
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
      sql = "UPDATE " + table + " SET " + assignments + " WHERE " + quote_identifier(fields_[key_].name) +
            " = ?1";
    }
    slot = std::make_unique<Statement>(c_, sql);
  }
  return *slot;
}

// The change must return a value, since it is kept in a variable until the commit is done;
// update() and remove() return true just for this.
template <class Change>
auto GpkgTable::changing(Change&& change) {
  c_->require_writable(what());
  if (c_->in_transaction()) {
    auto result = change();
    // Noted only after the change succeeded, for the commit of the transaction that is already
    // open.
    c_->changed_tables.insert(name_);
    return result;
  }
  // Starting the transaction clears the list of changed tables, so the name is added after it. If
  // the change throws, the destructor rolls it back.
  GpkgTransaction own(c_);
  auto result = change();
  c_->changed_tables.insert(name_);
  own.commit();
  return result;
}

std::int64_t GpkgTable::insert(const std::vector<Value>& values, const std::vector<bool>& set) {
  return changing([&] {
    Statement& s = statement_for(inserts_, set, true);
    Resetting r(s);
    int p = 0;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (set[i]) bind_value(s, ++p, static_cast<int>(i), values[i]);
    }
    s.step();
    // Read at once, before another insert on the connection can replace the number.
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(c_->db));
  });
}

void GpkgTable::update(std::int64_t oid, const std::vector<Value>& values, const std::vector<bool>& set) {
  changing([&] {
    Statement& s = statement_for(updates_, set, false);
    Resetting r(s);
    s.bind(1, oid);
    int p = 1;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (set[i]) bind_value(s, ++p, static_cast<int>(i), values[i]);
    }
    s.step();
    // SQLite counts matched rows even when the new values equal the old, so 0 means that no row
    // has this key. Throwing here also undoes a transaction opened just for this change.
    if (sqlite3_changes(c_->db) == 0) {
      throw HostError("Row " + std::to_string(oid) + " of table '" + name_ + "' no longer exists.");
    }
    return true;
  });
}

void GpkgTable::remove(std::int64_t oid) {
  changing([&] {
    Resetting r(*delete_);
    delete_->bind(1, oid);
    delete_->step();
    // A row that is already gone is an error, not a silent success.
    if (sqlite3_changes(c_->db) == 0) {
      throw HostError("Row " + std::to_string(oid) + " of table '" + name_ + "' no longer exists.");
    }
    return true;
  });
}

}  // namespace

// SQLite has no nested BEGIN, so a second transaction on the same connection is refused with a
// message of its own.
GpkgTransaction::GpkgTransaction(std::shared_ptr<Connection> c) : c_(std::move(c)) {
  if (c_->in_transaction()) throw HostError("A transaction is already open on the file '" + c_->path + "'.");
  // IMMEDIATE takes the write lock now, so that a file locked by another program fails here and not
  // half-way through the changes.
  c_->exec("BEGIN IMMEDIATE");
  c_->changed_tables.clear();
}

GpkgTransaction::~GpkgTransaction() {
  // After a commit no transaction is open and this is skipped. It calls SQLite directly and
  // ignores the result, because a destructor must not throw.
  if (c_->in_transaction()) sqlite3_exec(c_->db, "ROLLBACK", nullptr, nullptr, nullptr);
  c_->changed_tables.clear();
}

void GpkgTransaction::commit() {
  // SQLite can end a transaction by itself after some errors, such as a full disk; reporting that
  // keeps lost changes from passing as committed.
  if (!c_->in_transaction()) throw HostError("The transaction on '" + c_->path + "' was ended already.");
  // The contents table says when each table last changed; it changes with the rows or not at all.
  for (const std::string& name : c_->changed_tables) c_->touch_contents(name);
  // The list is cleared only once this has succeeded. If it throws with the transaction still
  // open, the destructor rolls back.
  c_->exec("COMMIT");
  c_->changed_tables.clear();
}

std::shared_ptr<StandaloneTable> make_standalone_table(std::shared_ptr<Connection> c, std::string name) {
  return std::make_shared<GpkgStandaloneTable>(std::move(c), std::move(name));
}

}  // namespace quorvale::host
