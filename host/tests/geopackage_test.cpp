/*
 * Tests the GeoPackage storage of the host: creating and opening files, listing tables, searching,
 * storing and deleting rows, transactions, locking, and refusing what it cannot use. A typical
 * test builds a file in a temporary folder, works on it through the host's classes, and then
 * checks the result over a second, plain SQLite connection. That connection sees committed data
 * only, so it tells what was really saved from what the host merely holds. It also plays the other
 * program that locks the file, deletes a row or leaves an unusual schema behind. Where a file must
 * stay untouched, its bytes are compared before and after.
 */
#include "quorvale/host/geopackage.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "support/host_test_support.hpp"

namespace quorvale::host {
namespace {

using test::TempDir;
using test::TsRow;

// A second connection to the same file, as another program would hold.
class OtherProgram {
 public:
  // Plain SQLite with none of the host's checks, so a test can also write things that the host
  // would refuse to make.
  explicit OtherProgram(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~OtherProgram() { sqlite3_close(db_); }
  // Returns the SQLite result code, which callers compare with SQLITE_OK where the test depends on
  // the statement.
  int exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  // Gives the first column of the first row, or -1 when there is no row or the statement fails. A
  // NULL reads as 0.
  std::int64_t integer(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    std::int64_t v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return v;
  }
  // A NULL, a missing row and a failed statement all give an empty text.
  std::string text(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
    std::string v;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0)) {
      // Copied at once, because the text belongs to the statement and is gone after
      // sqlite3_finalize().
      v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
    sqlite3_finalize(s);
    return v;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Stored in this order, the rows get the keys 1, 2 and 3, which the tests use to pick them out.
std::vector<TsRow> few_rows() {
  return {{2882, 1, test::quarter_hour(0), 100.0},
          {2882, 1, test::quarter_hour(1), 120.5},
          {2883, 2, test::quarter_hour(0), 99.0}};
}

// Returns the message so that a test can compare its wording. When nothing is thrown the result is
// a text that no expected message matches, so the failure is readable. An exception of another
// type passes through and fails the test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const HostError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(GeoPackage, CreatedFileIsAGeoPackage) {
  TempDir dir;
  const std::string path = dir.file("new.gpkg");
  test::make_time_series(path, "TimeSeries", few_rows());
  OtherProgram other(path);
  // The application id that marks a GeoPackage, the ASCII codes of the letters GPKG.
  EXPECT_EQ(other.integer("PRAGMA application_id"), 0x47504B47);
  EXPECT_EQ(other.integer("PRAGMA user_version"), 10301);
  EXPECT_EQ(other.text("PRAGMA integrity_check"), "ok");
  // A GeoPackage must define these three reference systems, even if it holds no geometry.
  EXPECT_EQ(other.integer("SELECT count(*) FROM gpkg_spatial_ref_sys WHERE srs_id IN (4326, -1, 0)"), 3);
  EXPECT_EQ(other.integer("SELECT count(*) FROM sqlite_master WHERE name = 'gpkg_geometry_columns'"), 1);
  EXPECT_EQ(other.text("SELECT data_type FROM gpkg_contents WHERE table_name = 'TimeSeries'"), "attributes");
  // Key 2 is the second of few_rows(), one quarter of an hour after the first.
  EXPECT_EQ(other.text("SELECT TSDATETIME FROM TimeSeries WHERE fid = 2"), "2003-03-04T00:15:00.000Z");
}

TEST(GeoPackage, CreateRefusesAnExistingFile) {
  TempDir dir;
  const std::string path = dir.file("there.gpkg");
  test::write_file(path, "keep me");
  EXPECT_NE(error_of([&] { GeoPackage::create(path); }).find("exists already"), std::string::npos);
  // The refusal must come before the file is opened for writing, so the old contents are still
  // there.
  EXPECT_EQ(test::file_bytes(path), "keep me");
}

TEST(GeoPackage, StandaloneTablesAreTheAttributeTablesInTheOrderAdded) {
  TempDir dir;
  const std::string path = dir.file("list.gpkg");
  {
    auto gpkg = GeoPackage::create(path);
    // The names are in no alphabetical order, with or without regard to case, so a list sorted by
    // name would fail below.
    for (const char* name : {"Zulu", "alpha", "Mid Table"})
      gpkg->create_attributes_table(name, test::time_series_fields());
  }
  {
    // A feature table and a table missing from the schema are not standalone tables.
    OtherProgram other(path);
    // The first listing is a real table of another data type; the second has the right type but no
    // table behind it.
    ASSERT_EQ(
        other.exec(
            "CREATE TABLE pts (fid INTEGER PRIMARY KEY, geom BLOB);"
            "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('pts', 'features', 'pts');"
            "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('gone', 'attributes', "
            "'gone');"),
        SQLITE_OK);
  }
  // Opened afresh in each pass, so the order has to come from the file and not from what an
  // earlier object remembered.
  for (int pass = 0; pass < 2; ++pass) {
    auto gpkg = GeoPackage::open(path);
    ASSERT_EQ(gpkg->standalone_table_count(), 3);
    EXPECT_EQ(gpkg->standalone_table(0)->name(), "Zulu");
    EXPECT_EQ(gpkg->standalone_table(1)->name(), "alpha");
    EXPECT_EQ(gpkg->standalone_table(2)->name(), "Mid Table");
    // Valid positions are 0 to 2; one past the end and a negative one are both errors.
    EXPECT_THROW(gpkg->standalone_table(3), HostError);
    EXPECT_THROW(gpkg->standalone_table(-1), HostError);
  }
}

TEST(GeoPackage, SearchReturnsEveryRowByKeyTheSameEachTime) {
  TempDir dir;
  const std::string path = dir.file("order.gpkg");
  test::make_time_series(path, "T", {});
  {
    // Keys written out of order, with gaps, as another program might leave them.
    OtherProgram other(path);
    // The values rise with the keys and not with the order of insertion: 5, 17, 30 and 1000 carry
    // 1.0 to 4.0.
    ASSERT_EQ(other.exec(
                  "INSERT INTO T (fid, FEATUREID, TSTYPEID, TSVALUE) VALUES (30, 1, 1, 3.0), (5, 2, 1, 1.0), "
                  "(17, 3, 1, 2.0), (1000, 4, 1, 4.0)"),
              SQLITE_OK);
  }
  // Nothing holds on to the package returned by open(), so the table has to keep the file open for
  // as long as it is used.
  auto table = GeoPackage::open(path)->find_standalone_table("T")->table();
  const int value = table->find_field("TSVALUE");
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::int64_t> keys;
    std::vector<double> values;
    auto cursor = table->search();
    while (auto row = cursor->next_row()) {
      keys.push_back(row->oid());
      values.push_back(to_double(row->value(value)));
    }
    EXPECT_EQ(keys, (std::vector<std::int64_t>{5, 17, 30, 1000}));
    EXPECT_EQ(values, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    // A cursor that has reached its end stays there; asking again neither starts over nor fails.
    EXPECT_EQ(cursor->next_row(), nullptr);
    EXPECT_EQ(cursor->next_row(), nullptr);
  }
}

TEST(GeoPackage, SearchOverManyPagesAndChangesWhileSearching) {
  TempDir dir;
  std::vector<TsRow> rows;
  // TSVALUE is the row's position, so the loop below can tell from the value whether a row was
  // skipped or came twice.
  for (int i = 0; i < 2500; ++i)
    rows.push_back({i % 3 == 0 ? 2883 : 2882, i % 2 + 2, test::quarter_hour(i), double(i)});
  auto gpkg = test::make_time_series(dir.file("pages.gpkg"), "T", rows);
  auto table = gpkg->find_standalone_table("T")->table();
  const int value = table->find_field("tsvalue");
  // Deleting each row as it comes, and adding rows, neither skips nor repeats a row of the search.
  auto transaction = table->begin_transaction();
  auto cursor = table->search();
  int seen = 0;
  while (auto row = cursor->next_row()) {
    // An added row carries -1.0 and would fail here if the search returned it.
    EXPECT_EQ(to_double(row->value(value)), double(seen));
    ++seen;
    if (seen % 2 == 0) row->delete_row();
    // True when seen is 500, 1000, 1500, 2000 and 2500, so five rows are added.
    if (seen % 500 == 0) {
      auto added = table->create_row();
      added->set_value(value, -1.0);
      added->store();
    }
  }
  transaction->commit();
  EXPECT_EQ(seen, 2500);
  // Of the 2500 rows every second one was deleted, which leaves 1250, and the five added ones come
  // on top.
  EXPECT_EQ(test::all_rows(*table).size(), 1250u + 5u);
}

TEST(GeoPackage, FindFieldIgnoresCase) {
  TempDir dir;
  auto table = test::make_time_series(dir.file("f.gpkg"), "T", {})->find_standalone_table("T")->table();
  // The key column counts as field 0, so the fields of a table begin at 1.
  EXPECT_EQ(table->find_field("fid"), 0);
  EXPECT_EQ(table->find_field("FEATUREID"), 1);
  EXPECT_EQ(table->find_field("TSVALUE"), 4);
  EXPECT_EQ(table->find_field("TSValue"), 4);
  EXPECT_EQ(table->find_field("tsvalue"), 4);
  // The whole name has to match: a longer name that begins with a field's name is not found, nor
  // is an empty one.
  EXPECT_EQ(table->find_field("TSVALUES"), -1);
  EXPECT_EQ(table->find_field(""), -1);
  EXPECT_EQ(table->field_count(), 5);
  EXPECT_EQ(table->field_name(3), "TSDATETIME");
}

TEST(GeoPackage, EveryValueTypeIsWrittenAndReadBack) {
  TempDir dir;
  const std::string path = dir.file("types.gpkg");
  const DateTime when = DateTime::from_civil(2003, 3, 5, 17, 45, 9);
  {
    auto gpkg = GeoPackage::create(path);
    gpkg->create_attributes_table("V", {{"I", FieldType::integer},
                                        {"S", FieldType::smallint},
                                        {"R", FieldType::real},
                                        {"T", FieldType::text},
                                        {"D", FieldType::datetime},
                                        {"DAY", FieldType::date},
                                        {"N", FieldType::real}});
    auto table = gpkg->find_standalone_table("V")->table();
    auto row = table->create_row();
    // A row has the key 0 until it is stored; store() then fills in the key that the database gave
    // it, here 1.
    EXPECT_EQ(row->oid(), 0);
    // This is -(2^53 + 1), which a double cannot hold. If the value passed through one on its way
    // it would come back as -9007199254740992.
    row->set_value(1, std::int64_t{-9007199254740993});
    row->set_value(2, 2883);
    row->set_value(3, 0.1);
    row->set_value(4, "TSValue \"quoted\" ' text");
    row->set_value(5, when);
    // The same moment goes into a date field, which keeps the day alone; it reads back as midnight
    // of 5 March below.
    row->set_value(6, when);
    row->set_value(7, Value());
    row->store();
    EXPECT_EQ(row->oid(), 1);
    EXPECT_EQ(to_int32(row->value(0)), 1);
  }
  OtherProgram other(path);
  EXPECT_EQ(other.text("SELECT D FROM V"), "2003-03-05T17:45:09.000Z");
  EXPECT_EQ(other.text("SELECT DAY FROM V"), "2003-03-05");
  // Asks for IS NULL because text() would not tell a NULL from an empty text.
  EXPECT_EQ(other.integer("SELECT N IS NULL FROM V"), 1);
  // A time written by another program with milliseconds is read to the second.
  ASSERT_EQ(other.exec("INSERT INTO V (fid, D) VALUES (2, '2003-03-05T17:45:09.750Z')"), SQLITE_OK);

  auto table = GeoPackage::open(path)->find_standalone_table("V")->table();
  auto rows = test::all_rows(*table);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], Value(std::int64_t{-9007199254740993}));
  EXPECT_EQ(rows[0][2], Value(2883));
  EXPECT_EQ(rows[0][3], Value(0.1));
  EXPECT_EQ(rows[0][4], Value("TSValue \"quoted\" ' text"));
  EXPECT_EQ(rows[0][5], Value(when));
  EXPECT_EQ(rows[0][6], Value(DateTime::from_civil(2003, 3, 5)));
  EXPECT_TRUE(rows[0][7].is_null());
  // The fraction .750 is dropped, so the value equals the one written without it.
  EXPECT_EQ(rows[1][5], Value(when));
}

TEST(GeoPackage, ValuesThatDoNotFitTheirFieldAreRefused) {
  TempDir dir;
  auto table = test::make_time_series(dir.file("fit.gpkg"), "T", {})->find_standalone_table("T")->table();
  struct Case {
    int field;
    Value value;
  };
  // Text is not turned into an integer even when it is all digits, a date-time field takes neither
  // a number nor a text that is no time, and a real field takes no date-time.
  const Case cases[] = {
      {1, Value("2882")}, {3, Value(12.0)}, {3, Value("not a time")}, {4, Value(DateTime{0})}};
  for (const Case& c : cases) {
    auto row = table->create_row();
    // Must not throw: a value of the wrong type is accepted here and refused by store().
    row->set_value(c.field, c.value);
    EXPECT_THROW(row->store(), HostError) << c.field;
  }
  // A refused store() leaves no partly filled row behind.
  EXPECT_TRUE(test::all_rows(*table).empty());
  auto row = table->create_row();
  // Unlike a wrong type, the key and a field number past the end are refused by set_value()
  // itself. The table has five fields, so 4 is the last.
  EXPECT_THROW(row->set_value(0, 5), HostError);  // the key
  EXPECT_THROW(row->set_value(5, 5), HostError);
  EXPECT_THROW(row->value(-1), HostError);
  EXPECT_THROW(row->delete_row(), HostError);  // never stored
}

// Without a transaction each store() and delete_row() is committed by itself, so the other
// connection sees it straight away.
TEST(GeoPackage, StoreAndDeleteTakeEffectAtOnce) {
  TempDir dir;
  const std::string path = dir.file("now.gpkg");
  auto gpkg = test::make_time_series(path, "T", few_rows());
  auto table = gpkg->find_standalone_table("T")->table();
  OtherProgram other(path);
  auto cursor = table->search();
  auto first = cursor->next_row();
  first->set_value(4, 111.25);
  first->store();
  EXPECT_EQ(other.text("SELECT TSVALUE FROM T WHERE fid = 1"), "111.25");
  auto second = cursor->next_row();
  second->delete_row();
  EXPECT_EQ(other.integer("SELECT count(*) FROM T"), 2);
  // A deleted row object cannot be used to bring the row back.
  EXPECT_THROW(second->store(), HostError);
  // A row deleted by someone else since it was read.
  ASSERT_EQ(other.exec("DELETE FROM T WHERE fid = 3"), SQLITE_OK);
  auto third = cursor->next_row();
  // The cursor had already read this row, so it still hands it out although it is gone from the
  // file. The loss shows when store() finds nothing to update.
  ASSERT_NE(third, nullptr);
  third->set_value(4, 5.0);
  EXPECT_NE(error_of([&] { third->store(); }).find("no longer exists"), std::string::npos);
}

TEST(GeoPackage, RolledBackTransactionLeavesTheTableUnchanged) {
  TempDir dir;
  const std::string path = dir.file("txn.gpkg");
  auto gpkg = test::make_time_series(path, "T", few_rows());
  auto table = gpkg->find_standalone_table("T")->table();
  const auto before = test::all_rows(*table);
  // Runs once with a plain exit from the scope and once with an exception, since the rollback must
  // happen both ways.
  for (bool explicit_failure : {false, true}) {
    try {
      // Declared inside the try block, so it is destroyed, and rolled back, before the handler
      // runs and the table is checked.
      auto transaction = table->begin_transaction();
      auto cursor = table->search();
      while (auto row = cursor->next_row()) row->delete_row();
      auto row = table->create_row();
      row->set_value(1, 2883);
      row->store();
      // Inside the transaction the table shows its own uncommitted changes: three rows deleted and
      // one added.
      EXPECT_TRUE(test::all_rows(*table).size() == 1u);
      if (explicit_failure) throw HostError("injected");
      // Leaving the scope without commit() rolls back.
    } catch (const HostError&) {
    }
    EXPECT_EQ(test::all_rows(*table), before);
  }
  OtherProgram other(path);
  EXPECT_EQ(other.integer("SELECT count(*) FROM T"), 3);
  {
    auto transaction = table->begin_transaction();
    // Transactions do not nest, and the failed attempt must leave the first one usable, as the
    // commit below shows.
    EXPECT_THROW(table->begin_transaction(), HostError);
    auto row = table->create_row();
    row->set_value(1, 7);
    row->store();
    transaction->commit();
    // A transaction can be committed once; the object is spent after that.
    EXPECT_THROW(transaction->commit(), HostError);
  }
  // The three rows that survived the rollbacks and the one committed now.
  EXPECT_EQ(other.integer("SELECT count(*) FROM T"), 4);
}

TEST(GeoPackage, FilesThatAreNotGeoPackagesAreRefusedUnchanged) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  };
  // Three files that are no SQLite database with tables; the empty one matters because SQLite by
  // itself would open it as a new database.
  std::vector<Case> cases = {
      {"text.gpkg", "FEATUREID,TSTYPEID\n2882,1\n", "is not a GeoPackage"},
      {"empty.gpkg", "", "is not a GeoPackage"},
      {"random.gpkg", std::string(4096, '\x5a'), "is not a GeoPackage"},
  };
  {
    // A plain SQLite database, and one that says it is a GeoPackage but has no contents table.
    OtherProgram plain(dir.file("plain.sqlite"));
    plain.exec("CREATE TABLE TimeSeries (fid INTEGER PRIMARY KEY, FEATUREID INTEGER)");
    OtherProgram half(dir.file("half.gpkg"));
    // The number is the GeoPackage application id in decimal, 0x47504B47. The file passes that
    // check and has to be caught by the next one, with a message of its own.
    half.exec("PRAGMA application_id = 1196444487; CREATE TABLE x (a)");
  }
  // Read after the block has closed both connections, so the bytes are those of the finished
  // files.
  cases.push_back({"plain.sqlite", test::file_bytes(dir.file("plain.sqlite")), "is not a GeoPackage"});
  cases.push_back({"half.gpkg", test::file_bytes(dir.file("half.gpkg")), "has no gpkg_contents table"});
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    test::write_file(path, c.bytes);
    const std::string message = error_of([&] { GeoPackage::open(path); });
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    // The message has to name the file, not just the fault.
    EXPECT_NE(message.find(path), std::string::npos) << message;
    // Opening must not write either, not even to turn the empty file into a database.
    EXPECT_EQ(test::file_bytes(path), c.bytes) << c.name;
  }
  EXPECT_NE(error_of([&] { GeoPackage::open(dir.file("missing.gpkg")); }).find("does not exist"),
            std::string::npos);
}

TEST(GeoPackage, TableWithoutIntegerKeyIsReported) {
  TempDir dir;
  const std::string path = dir.file("nokey.gpkg");
  GeoPackage::create(path);
  {
    OtherProgram other(path);
    ASSERT_EQ(
        other.exec(
            "CREATE TABLE k (name TEXT PRIMARY KEY, v REAL);"
            "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('k', 'attributes', 'k')"),
        SQLITE_OK);
  }
  auto gpkg = GeoPackage::open(path);
  // The table is still listed; the missing key is reported when table() is called, so one bad
  // table does not keep the file from opening.
  ASSERT_EQ(gpkg->standalone_table_count(), 1);
  EXPECT_NE(error_of([&] { gpkg->standalone_table(0)->table(); }).find("INTEGER PRIMARY KEY"),
            std::string::npos);
}

TEST(GeoPackage, ReadOnlyFileIsReadButNotChanged) {
  TempDir dir;
  const std::string path = dir.file("ro.gpkg");
  test::make_time_series(path, "T", few_rows());
  const std::string bytes = test::file_bytes(path);
  // The file itself may be written here; the option alone has to prevent changes.
  auto gpkg = GeoPackage::open(path, OpenOptions{.read_only = true});
  EXPECT_TRUE(gpkg->read_only());
  auto table = gpkg->find_standalone_table("T")->table();
  EXPECT_EQ(test::all_rows(*table).size(), 3u);
  auto row = table->search()->next_row();
  // Setting a value on a row changes memory only and is allowed; the refusal comes with store().
  row->set_value(4, 1.0);
  const std::string message = error_of([&] { row->store(); });
  EXPECT_EQ(message, "The table 'T' cannot be changed: the file '" + path + "' is open read-only.");
  // Storing, deleting and beginning a transaction must give the same message, so the user reads
  // one explanation for all three.
  EXPECT_EQ(error_of([&] { row->delete_row(); }), message);
  EXPECT_EQ(error_of([&] { table->begin_transaction(); }), message);
  EXPECT_EQ(test::file_bytes(path), bytes);
}

TEST(GeoPackage, FileTheSystemWillNotLetUsWriteOpensReadOnly) {
  // The superuser can write the file whatever its permissions say, so the case cannot be set up.
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
  TempDir dir;
  const std::string path = dir.file("perm.gpkg");
  test::make_time_series(path, "T", few_rows());
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  const std::string bytes = test::file_bytes(path);
  // No option is given: the host has to fall back to read-only by itself instead of failing.
  auto gpkg = GeoPackage::open(path);
  EXPECT_TRUE(gpkg->read_only());
  auto table = gpkg->find_standalone_table("T")->table();
  EXPECT_THROW(table->begin_transaction(), HostError);
  EXPECT_EQ(test::file_bytes(path), bytes);
}

TEST(GeoPackage, FileLockedByAnotherProgramGivesAClearErrorAndStaysUnchanged) {
  TempDir dir;
  const std::string path = dir.file("locked.gpkg");
  test::make_time_series(path, "T", few_rows());
  // A short wait for the lock, since the test runs into it three times and would otherwise take
  // the full default wait each time.
  auto gpkg = GeoPackage::open(path, OpenOptions{.busy_timeout_ms = 20});
  auto table = gpkg->find_standalone_table("T")->table();
  // Fetched before the lock is taken, because reading is blocked as well once it is held.
  auto row = table->search()->next_row();
  OtherProgram other(path);
  // An exclusive transaction keeps out readers too, so the search below must fail like the writes.
  ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
  const std::string bytes = test::file_bytes(path);
  const std::string expected = "The file '" + path + "' is locked by another program (database is locked).";
  EXPECT_EQ(error_of([&] { table->begin_transaction(); }), expected);
  row->set_value(4, 1.0);
  EXPECT_EQ(error_of([&] { row->store(); }), expected);
  EXPECT_EQ(error_of([&] { table->search()->next_row(); }), expected);
  EXPECT_EQ(test::file_bytes(path), bytes);
  ASSERT_EQ(other.exec("ROLLBACK"), SQLITE_OK);
  // The row kept its new value through the failed attempt, so the same store() can simply be
  // repeated once the lock is gone.
  row->store();
  EXPECT_EQ(other.text("SELECT TSVALUE FROM T WHERE fid = 1"), "1.0");
}

TEST(GeoPackage, NamesAreQuotedNeverPasted) {
  TempDir dir;
  const std::string path = dir.file("names.gpkg");
  // Pasted into a statement, the quote would end the name, and what follows would run as SQL.
  const std::string name = "Series \"A\"; DROP TABLE gpkg_contents; --";
  {
    auto gpkg = GeoPackage::create(path);
    gpkg->create_attributes_table(name, {{"Value \"x\"", FieldType::real}});
    auto table = gpkg->find_standalone_table(name)->table();
    auto row = table->create_row();
    // Field names are found without regard to case even when they contain quotes.
    row->set_value(table->find_field("value \"X\""), 2.5);
    row->store();
  }
  auto gpkg = GeoPackage::open(path);
  // Also shows that gpkg_contents is still there, since the list is read from it.
  ASSERT_EQ(gpkg->standalone_table_count(), 1);
  EXPECT_EQ(gpkg->standalone_table(0)->name(), name);
  auto rows = test::all_rows(*gpkg->standalone_table(0)->table());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], Value(2.5));
  // Unlike a field, a table is looked up by its exact letters, so this spelling is not found.
  EXPECT_THROW(gpkg->find_standalone_table("series \"a\"; DROP TABLE gpkg_contents; --"), HostError);
  // Names that begin with gpkg_ are reserved for the format's own tables.
  EXPECT_THROW(gpkg->create_attributes_table("gpkg_x", {}), HostError);
  EXPECT_THROW(gpkg->create_attributes_table(name, {}), HostError);
  // SQLite ignores case in column names, so these two would be the same column.
  EXPECT_THROW(gpkg->create_attributes_table("dup", {{"a", FieldType::real}, {"A", FieldType::real}}),
               HostError);
}

// The file the host writes is read by GDAL, fields, types and values alike.
TEST(GeoPackage, OgrinfoReadsWhatTheHostWrote) {
  TempDir dir;
  const std::string path = dir.file("gdal.gpkg");
  test::make_time_series(path, "TimeSeries", few_rows());
  // The path is quoted for the shell, and -so asks for the summary without the rows.
  const auto summary = test::run_command(std::string(QUORVALE_OGRINFO) + " -ro -so " +
                                         test::shell_quote(path) + " TimeSeries");
  ASSERT_EQ(summary.exit_code, 0) << summary.output;
  EXPECT_NE(summary.output.find("Feature Count: 3"), std::string::npos) << summary.output;
  EXPECT_NE(summary.output.find("TSDATETIME: DateTime"), std::string::npos) << summary.output;
  EXPECT_NE(summary.output.find("TSVALUE: Real"), std::string::npos) << summary.output;
  // Key 2 is the row with the value 120.5, so one row is enough to check a number and a time that
  // is not midnight.
  const auto rows = test::run_command(std::string(QUORVALE_OGRINFO) + " -ro -q " + test::shell_quote(path) +
                                      " -where \"fid = 2\" TimeSeries");
  ASSERT_EQ(rows.exit_code, 0) << rows.output;
  EXPECT_NE(rows.output.find("FEATUREID (Integer64) = 2882"), std::string::npos) << rows.output;
  // ogrinfo prints dates in a form of its own, with slashes, so this is not the text stored in the
  // file.
  EXPECT_NE(rows.output.find("TSDATETIME (DateTime) = 2003/03/04 00:15:00"), std::string::npos)
      << rows.output;
  EXPECT_NE(rows.output.find("TSVALUE (Real) = 120.5"), std::string::npos) << rows.output;
}

// Keys span the whole 64-bit range: the smallest and the largest key are rows like any other, and so is 0,
// which is also what oid() says of a row not yet stored.
TEST(GeoPackage, KeysAtTheEndsOfTheRangeAreSearchedUpdatedAndDeleted) {
  TempDir dir;
  const std::string path = dir.file("keys.gpkg");
  test::make_time_series(path, "T", {});
  // In ascending order, to compare directly with the order of the search. A search that starts
  // above some lowest key would lose the first, and one that adds 1 to the last key would
  // overflow.
  const std::vector<std::int64_t> keys{INT64_MIN, INT64_MIN + 1, -1, 0, 1, INT64_MAX};
  {
    OtherProgram other(path);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(other.exec("INSERT INTO T (fid, TSVALUE) VALUES (" + std::to_string(keys[i]) + ", " +
                           std::to_string(i) + ")"),
                SQLITE_OK);
    }
  }
  auto table = GeoPackage::open(path)->find_standalone_table("T")->table();
  const int value = table->find_field("TSVALUE");
  std::vector<std::int64_t> seen;
  {
    auto cursor = table->search();
    while (auto row = cursor->next_row()) {
      seen.push_back(row->oid());
      // The value tells the position in the search: the smallest key comes first and gets 101, key
      // 0 comes fourth and gets 104.
      row->set_value(value, 100.0 + static_cast<double>(seen.size()));
      // For key 0 this has to be an update, so whether a row is stored already cannot be judged by
      // oid() being 0.
      row->store();
    }
  }
  EXPECT_EQ(seen, keys);
  OtherProgram other(path);
  // Stored rows were updated in place, the row of key 0 included; none was added.
  EXPECT_EQ(other.integer("SELECT count(*) FROM T"), 6);
  EXPECT_EQ(other.text("SELECT TSVALUE FROM T WHERE fid = 0"), "104.0");
  EXPECT_EQ(other.text("SELECT TSVALUE FROM T WHERE fid = " + std::to_string(INT64_MIN)), "101.0");
  // Deleting every row the search returns empties the table.
  {
    auto transaction = table->begin_transaction();
    auto cursor = table->search();
    while (auto row = cursor->next_row()) row->delete_row();
    transaction->commit();
  }
  // Shows that the deletion reached the key 0 and both ends of the range.
  EXPECT_EQ(other.integer("SELECT count(*) FROM T"), 0);
}

TEST(GeoPackage, WithoutRowidTableIsRefusedWithTheReason) {
  TempDir dir;
  const std::string path = dir.file("norowid.gpkg");
  GeoPackage::create(path);
  {
    OtherProgram other(path);
    // This table does have an integer primary key, so the check for a key alone would let it pass;
    // it needs a check and a message of its own.
    ASSERT_EQ(
        other.exec(
            "CREATE TABLE w (fid INTEGER PRIMARY KEY, TSVALUE REAL) WITHOUT ROWID;"
            "INSERT INTO w VALUES (1, 2.5);"
            "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('w', 'attributes', 'w')"),
        SQLITE_OK);
  }
  auto gpkg = GeoPackage::open(path);
  ASSERT_EQ(gpkg->standalone_table_count(), 1);
  std::string message = error_of([&] { gpkg->standalone_table(0)->table(); });
  // Compares the beginning of the message only, so what follows it may change.
  EXPECT_EQ(message.rfind(
                "The table 'w' is a WITHOUT ROWID table, which a GeoPackage attribute table cannot be", 0),
            0u)
      << message;
}

TEST(GeoPackage, TableListedTwiceInTwoLetterCasesIsOneStandaloneTable) {
  TempDir dir;
  const std::string path = dir.file("twice.gpkg");
  {
    auto gpkg = GeoPackage::create(path);
    gpkg->create_attributes_table("First", test::time_series_fields());
    gpkg->create_attributes_table("Flow", test::time_series_fields());
  }
  {
    OtherProgram other(path);
    // A listing in other letters that comes first, then one that differs from both in case.
    ASSERT_EQ(
        other.exec(
            "UPDATE gpkg_contents SET table_name = 'FLOW', identifier = 'FLOW' WHERE table_name = 'Flow';"
            "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('Flow', 'attributes', "
            "'Flow');"
            "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('flow', 'attributes', "
            "'flow')"),
        SQLITE_OK);
  }
  auto gpkg = GeoPackage::open(path);
  // FLOW, Flow and flow are listed, but SQLite ignores case in table names and there is one table
  // behind them. With First that makes two.
  ASSERT_EQ(gpkg->standalone_table_count(), 2);
  EXPECT_EQ(gpkg->standalone_table(0)->name(), "First");
  EXPECT_EQ(gpkg->standalone_table(1)->name(), "Flow");  // the spelling of the schema
  EXPECT_EQ(gpkg->standalone_table(1)->table()->field_count(), 5);
}

// gpkg_contents says when a table's rows last changed, and it changes with them or not at all.
TEST(GeoPackage, SavingRowsSetsLastChangeInTheSameTransaction) {
  TempDir dir;
  const std::string path = dir.file("change.gpkg");
  auto gpkg = test::make_time_series(path, "T", few_rows());
  gpkg->create_attributes_table("Other", test::time_series_fields());
  auto table = gpkg->find_standalone_table("T")->table();
  OtherProgram other(path);
  const std::string old_time = "2000-01-01T00:00:00.000Z";
  // Sets an old time for every table through the other connection, so a later time can only come
  // from the save under test.
  auto reset = [&] {
    ASSERT_EQ(other.exec("UPDATE gpkg_contents SET last_change = '" + old_time + "'"), SQLITE_OK);
  };
  auto last_change = [&](const char* name) {
    return other.text(std::string("SELECT last_change FROM gpkg_contents WHERE table_name = '") + name + "'");
  };
  // The clock of SQLite in the layout of last_change, so the two can be compared as text.
  auto now = [&] { return other.text("SELECT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"); };
  auto expect_set_since = [&](const std::string& since, const char* name) {
    const std::string t = last_change(name);
    EXPECT_EQ(t.size(), 24u) << t;
    EXPECT_EQ(t.back(), 'Z') << t;
    // Not strictly greater, because the save may fall within the same millisecond as the time
    // taken before it.
    EXPECT_GE(t, since) << t;  // the format sorts as text in time order
  };

  // A save that is rolled back leaves the time as it was.
  reset();
  {
    // Never committed, so the end of the block undoes the new row and the new time together.
    auto transaction = table->begin_transaction();
    auto row = table->create_row();
    row->set_value(4, 1.0);
    row->store();
  }
  EXPECT_EQ(last_change("T"), old_time);
  EXPECT_EQ(other.integer("SELECT count(*) FROM T"), 3);

  // A committed save sets it, for the changed table only.
  std::string before = now();
  {
    auto transaction = table->begin_transaction();
    auto cursor = table->search();
    while (auto row = cursor->next_row()) row->delete_row();
    auto row = table->create_row();
    row->set_value(4, 2.0);
    row->store();
    // Read over a fresh connection while the transaction is open: neither the rows nor the time
    // may show before the commit.
    EXPECT_EQ(OtherProgram(path).text("SELECT last_change FROM gpkg_contents WHERE table_name = 'T'"),
              old_time);
    transaction->commit();
  }
  expect_set_since(before, "T");
  // The other table was listed with the same old time and no row of it changed.
  EXPECT_EQ(last_change("Other"), old_time);

  // A store, an update and a delete outside a transaction each set it too.
  for (int pass = 0; pass < 3; ++pass) {
    reset();
    // Taken after the reset and before the save, as the lower limit for the time that the save
    // writes.
    before = now();
    // Pass 0 inserts a row, pass 1 updates the first row and pass 2 deletes it.
    if (pass == 0) {
      auto row = table->create_row();
      row->set_value(4, 3.0);
      row->store();
    } else {
      auto row = table->search()->next_row();
      ASSERT_NE(row, nullptr);
      if (pass == 1) {
        row->set_value(4, 4.0);
        row->store();
      } else {
        row->delete_row();
      }
    }
    expect_set_since(before, "T");
  }
  EXPECT_EQ(other.text("PRAGMA integrity_check"), "ok");
}

// A function of the application that has side effects, as a GIS registers on its own connections (this one
// only counts its calls), installed on every connection the process opens.
int side_effect_calls = 0;

// Counts its calls in a global, so a test can tell whether the function really ran and not just
// whether the save failed.
void side_effect(sqlite3_context* context, int, sqlite3_value**) {
  ++side_effect_calls;
  sqlite3_result_int(context, side_effect_calls);
}

// Registered with neither SQLITE_DIRECTONLY nor SQLITE_INNOCUOUS, so whether a trigger may call it
// depends on the trusted_schema setting of the connection.
int register_side_effect(sqlite3* db, const char**, const sqlite3_api_routines*) {
  return sqlite3_create_function(db, "side_effect", 0, SQLITE_UTF8, nullptr, side_effect, nullptr, nullptr);
}

class SideEffectFunction {
 public:
  SideEffectFunction() {
    side_effect_calls = 0;
    // Applies to the whole process and to connections opened from now on, so the object has to
    // exist before the first one is opened. The cast is needed because the SQLite call takes a
    // function without parameters.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(register_side_effect));
  }
  // Without this, connections opened by later tests would get the function too.
  ~SideEffectFunction() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(register_side_effect)); }
};

// The file's own triggers run during a save only as far as they write rows: a trigger that calls a function
// with side effects makes the save fail, and nothing of it is kept.
TEST(GeoPackage, TriggersOfTheFileCannotCallFunctionsWithSideEffects) {
  SideEffectFunction function;
  TempDir dir;
  const std::string path = dir.file("trigger.gpkg");
  test::make_time_series(path, "T", few_rows());
  {
    OtherProgram other(path);
    ASSERT_EQ(
        other.exec("CREATE TABLE log (what TEXT);"
                   "CREATE TRIGGER t_logged AFTER INSERT ON T BEGIN INSERT INTO log VALUES ('row'); END;"
                   "CREATE TRIGGER t_acts AFTER UPDATE ON T BEGIN SELECT side_effect(); END;"),
        SQLITE_OK);
    // The function is there and runs from the schema of a connection that trusts it.
    ASSERT_EQ(other.exec("UPDATE T SET TSVALUE = 1 WHERE fid = 1"), SQLITE_OK);
    // Proves that the trigger and the function work, so the zero at the end means that the host
    // stopped the call and not that the trigger was broken.
    ASSERT_EQ(side_effect_calls, 1);
  }
  // Set back so that the count at the end covers the host's connection alone.
  side_effect_calls = 0;
  auto table = GeoPackage::open(path)->find_standalone_table("T")->table();
  const int value = table->find_field("TSVALUE");
  // A trigger that only writes rows still runs.
  auto added = table->create_row();
  added->set_value(value, 5.0);
  added->store();
  OtherProgram other(path);
  // The insert through the host ran the trigger t_logged once; the earlier update did not touch
  // the log.
  EXPECT_EQ(other.integer("SELECT count(*) FROM log"), 1);
  // The one that calls the function fails the save, in a transaction and outside one.
  for (bool in_transaction : {true, false}) {
    auto row = table->search()->next_row();
    row->set_value(value, 999.0);
    std::string message;
    if (in_transaction) {
      // Lives in this block only and is not committed, so it is rolled back before the next pass
      // begins.
      auto transaction = table->begin_transaction();
      message = error_of([&] { row->store(); });
    } else {
      message = error_of([&] { row->store(); });
    }
    // The wording comes from SQLite, and the host has to pass it on together with the path.
    EXPECT_NE(message.find("unsafe use of side_effect()"), std::string::npos) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
  }
  EXPECT_EQ(side_effect_calls, 0);
  // The failed update is undone along with the trigger that stopped it, outside a transaction as
  // well.
  EXPECT_EQ(other.integer("SELECT count(*) FROM T WHERE TSVALUE = 999"), 0);
  EXPECT_EQ(other.text("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace quorvale::host
