// The host's object model as a command and its forms see it: the application with its document and status
// bar, the map document with its standalone tables, tables, cursors and rows, the step progressor, message
// boxes and the file-system check. Every operation that fails throws HostError with a description meant
// for the user; none ends the process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvale/host/value.hpp"

namespace quorvale::host {

class Row {
 public:
  virtual ~Row() = default;
  // The row's key in its table; 0 for a created row that has not been stored.
  virtual std::int64_t oid() const = 0;
  // Field values by the index that Table::find_field gives. An index outside the table's fields throws.
  virtual Value value(int field_index) const = 0;
  virtual void set_value(int field_index, Value value) = 0;
  // Writes the row: an update of the fields that were set, or the insertion of a created row. Takes effect
  // at once unless a transaction of the table is open, in which case it is part of that transaction.
  virtual void store() = 0;
  // Removes the row from its table, with the same timing as store().
  virtual void delete_row() = 0;
};

class Cursor {
 public:
  virtual ~Cursor() = default;
  // The next row, or nothing after the last row (and on every call after that).
  virtual std::shared_ptr<Row> next_row() = 0;
};

// An open transaction of a table's file. Changes made through the table are kept only when commit()
// succeeds; destroying the object without a commit rolls them all back.
class Transaction {
 public:
  virtual ~Transaction() = default;
  virtual void commit() = 0;
};

class Table {
 public:
  virtual ~Table() = default;
  // Every row of the table, in one stable order (the same on every search). Rows added after the search
  // started are not returned by it.
  virtual std::unique_ptr<Cursor> search() = 0;
  // Index of the field of that name, letters compared without regard to case; -1 when there is none.
  virtual int find_field(std::string_view name) const = 0;
  virtual int field_count() const = 0;
  virtual std::string field_name(int field_index) const = 0;
  // A new, empty row; it is added to the table by its store().
  virtual std::shared_ptr<Row> create_row() = 0;
  // Opens a transaction on the table's file; fails at once when another program is writing it.
  virtual std::unique_ptr<Transaction> begin_transaction() = 0;
};

class StandaloneTable {
 public:
  virtual ~StandaloneTable() = default;
  virtual std::string name() const = 0;
  virtual std::shared_ptr<Table> table() = 0;
};

class MapDocument {
 public:
  virtual ~MapDocument() = default;
  virtual int standalone_table_count() const = 0;
  // Index 0 to count - 1, in the document's stable order.
  virtual std::shared_ptr<StandaloneTable> standalone_table(int index) = 0;
};

// A progress indicator in the status bar, advanced step by step.
class StepProgressor {
 public:
  virtual ~StepProgressor() = default;
  virtual void set_min_range(std::int32_t value) = 0;
  virtual void set_max_range(std::int32_t value) = 0;
  virtual void set_step_value(std::int32_t value) = 0;
  virtual void set_position(std::int32_t value) = 0;
  virtual void set_message(std::string_view text) = 0;
  virtual void show() = 0;
  // Advances the position by the step value.
  virtual void step() = 0;
  virtual void hide() = 0;
};

class StatusBar {
 public:
  virtual ~StatusBar() = default;
  virtual StepProgressor& step_progressor() = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // The open document; nothing when no document is open.
  virtual std::shared_ptr<MapDocument> document() = 0;
  virtual StatusBar& status_bar() = 0;
  // A message box with an OK button. An empty title is a box without a title of its own, which the host
  // shows under its own name.
  virtual void show_message(std::string_view text, std::string_view title) = 0;
  virtual bool file_exists(const std::string& path) = 0;
  // A host setting by key; nothing when it is not set.
  virtual std::optional<std::string> setting(std::string_view key) = 0;
};

}  // namespace quorvale::host
