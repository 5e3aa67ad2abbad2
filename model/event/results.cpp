// Writing the results of a run: a GeoPackage (the run, its summary per element and every series, in one
// transaction, under a temporary name that replaces the target only when complete) and CSV files.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "common/gpkg.hpp"
#include "common/output_file.hpp"
#include "common/sqlite.hpp"
#include "event/event.hpp"
#include "frame/frame.hpp"
#include "units/units.hpp"

namespace quorvale::event {

// ---- Units ------------------------------------------------------------------------------------------------

std::string output_unit(UnitSystem units, const std::string& internal_unit) {
  // Storage in SI is labelled in thousands of cubic metres, which pairs with the division by 1000
  // in to_output_units. The two functions must change together.
  if (units == UnitSystem::SI) return internal_unit == "m3" ? "1000 m3" : internal_unit;
  if (internal_unit == "mm") return "in";
  if (internal_unit == "m3/s") return "cfs";
  if (internal_unit == "m3") return "acre-ft";
  if (internal_unit == "km2") return "mi2";
  // A unit without a case keeps its name, and to_output_units likewise leaves its values alone.
  return internal_unit;
}

// Takes the values by copy and returns them converted, so the caller's series stays in internal
// units.
std::vector<double> to_output_units(UnitSystem units, const std::string& internal_unit,
                                    std::vector<double> values) {
  // The conversions leave the undefined value as it is only when asked to; take those ordinates out first.
  std::vector<std::size_t> undefined;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Remembers the place and puts a harmless 0 there: {5, UNDEFINED, 7} is converted as {5, 0, 7}
    // with place 1 noted, and the loop at the end restores UNDEFINED there.
    if (values[i] == UNDEFINED) undefined.push_back(i), values[i] = 0.0;
  }
  std::int32_t converted = 0;
  if (units == UnitSystem::SI) {
    if (internal_unit == "m3") {
      // 2500 m3 becomes 2.5, to be read with the unit "1000 m3". The other SI units are already
      // output units.
      for (double& v : values) v /= 1000.0;
    }
  } else if (internal_unit == "mm") {
    CONVERTMETRICDOUBLETOENGLISH(values, "MM", "INCHES", converted);
  } else if (internal_unit == "m3/s") {
    CONVERTMETRICDOUBLETOENGLISH(values, "M3", "FT3", converted);
  } else if (internal_unit == "m3") {
    CONVERTMETRICDOUBLETOENGLISH(values, "M3", "AC_FT", converted);
  } else if (internal_unit == "km2") {
    CONVERTMETRICDOUBLETOENGLISH(values, "SQ_KM", "SQ_MI", converted);
  }
  for (std::size_t i : undefined) values[i] = UNDEFINED;
  return values;
}

// Goes through the vector form so that the unit rules and the handling of UNDEFINED exist only
// once.
double to_output_units(UnitSystem units, const std::string& internal_unit, double value) {
  return to_output_units(units, internal_unit, std::vector<double>{value})[0];
}

// ---- SHA-256 (FIPS 180-4) ---------------------------------------------------------------------------------

std::string sha256_hex(const std::string& bytes) {
  // One constant for each of the 64 rounds, fixed by the standard; a changed digit would give a
  // different hash for every input.
  static constexpr std::array<std::uint32_t, 64> k = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  // The running state, carried from block to block; after the last block it is the hash.
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string m = bytes;
  // Taken before the padding is added, because the length field counts the message alone: 3 bytes
  // give 24 bits.
  const std::uint64_t bit_length = static_cast<std::uint64_t>(bytes.size()) * 8;
  // The marker byte is always added, then zeros until 8 bytes are left in a block for the length.
  // 3 bytes take 52 zeros and fill one block; 56 bytes no longer leave room, so zeros run to 120
  // and the result is two blocks.
  m += static_cast<char>(0x80);
  while (m.size() % 64 != 56) m += '\0';
  // Most significant byte first, as the standard requires, whatever the byte order of the machine.
  for (int i = 7; i >= 0; --i) m += static_cast<char>((bit_length >> (8 * i)) & 0xff);
  // n must lie between 1 and 31, since a shift by 32 is undefined; the calls below use 2 to 25.
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t block = 0; block < m.size(); block += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      // Builds the word big-endian. Without the unsigned cast a byte of 0x80 or more could be
      // sign-extended where char is signed, and would then set the upper bits of the word.
      for (int b = 0; b < 4; ++b) w[i] = (w[i] << 8) | static_cast<unsigned char>(m[block + 4 * i + b]);
    }
    // Each further word depends on those 2, 7, 15 and 16 places before it, so they must be filled
    // in rising order.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // Working copies: the old state must survive the 64 rounds because it is added back
    // afterwards.
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // Runs from left to right, so each variable takes its neighbour's value before that
      // neighbour is overwritten. In particular, e needs the old d. t1 and t2 were both computed
      // from the old values.
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    // Unsigned addition wraps modulo 2^32, which is what the algorithm calls for.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  char out[65];
  // Each call writes 8 digits and a null that the next call overwrites; the last null lands in
  // out[64], hence the 65 characters. The zero padding keeps the length at 64 for small words.
  for (int i = 0; i < 8; ++i) std::snprintf(out + 8 * i, 9, "%08x", h[i]);
  return std::string(out, 64);
}

namespace {

// These texts are stored in the summary's status column, so changing one changes what readers of
// the file find there.
const char* status_text(ElementResult::Status s) {
  switch (s) {
    case ElementResult::Status::Computed:
      return "computed";
    case ElementResult::Status::Failed:
      return "failed";
    case ElementResult::Status::NotComputed:
      return "not computed";
  }
  return "";
}

std::string joined_warnings(const ElementResult& r) {
  std::string all;
  // The line break goes before each warning but the first, so "a" and "b" give two lines with no
  // trailing break.
  for (const auto& w : r.warnings) all += (all.empty() ? "" : "\n") + w;
  return all;
}

// The GeoPackage form of a clock time: UTC text with milliseconds. The model's times are clock times
// without a zone; they are written as they are, marked Z.
std::string gpkg_time(std::int64_t seconds) {
  // The argument is in whole seconds, so the milliseconds are always 000.
  return clock_text(seconds) + ".000Z";
}

// Owns the connection and every statement prepared on it. Callers borrow the statement pointers
// and must not finalize them; SQLite errors come out as std::runtime_error.
class Database {
 public:
  explicit Database(const std::string& path) : path_(path) {
    std::string detail;
    if (common::sqlite::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, common::sqlite::kBusyTimeoutMs,
                             &db_, detail) != SQLITE_OK) {
      throw std::runtime_error(path + ": cannot be created (" + detail + ").");
    }
  }
  ~Database() {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (auto* s : statements_) sqlite3_finalize(s);
    if (db_) sqlite3_close(db_);
  }
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message belongs to SQLite and is freed next, so it is copied first; it may also be
      // null.
      const std::string detail = error ? error : "";
      sqlite3_free(error);
      throw std::runtime_error(path_ + ": writing failed (" + detail + ").");
    }
  }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      throw std::runtime_error(path_ + ": writing failed (" + std::string(sqlite3_errmsg(db_)) + ").");
    }
    // Registered only after a successful prepare, so the destructor finalizes each statement
    // exactly once.
    statements_.push_back(s);
    return s;
  }
  void step(sqlite3_stmt* s) {
    // Meant for statements that return no rows, such as INSERT; a returned row would count as a
    // failure.
    if (sqlite3_step(s) != SQLITE_DONE) {
      throw std::runtime_error(path_ + ": writing failed (" + std::string(sqlite3_errmsg(db_)) + ").");
    }
    sqlite3_reset(s);
    // A reset alone keeps the old bindings. Clearing them makes any parameter not bound for the
    // next row NULL, which write_summary_rows relies on.
    sqlite3_clear_bindings(s);
  }
  // For write_series, which binds element, quantity and unit once and then changes only time and
  // value from row to row.
  void step_keeping_bindings(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) {
      // Copied before the reset, which may touch the connection's error state.
      const std::string detail = sqlite3_errmsg(db_);
      sqlite3_reset(s);
      throw std::runtime_error(path_ + ": writing failed (" + detail + ").");
    }
    sqlite3_reset(s);
  }
  // Flushes the file to the disk (the connection itself writes without syncing).
  void sync() {
    // Syncs through SQLite's own file handle. Opening and closing a second descriptor on the same
    // file would drop the POSIX locks this process holds on it.
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file &&
        file->pMethods && file->pMethods->xSync(file, SQLITE_SYNC_NORMAL) != SQLITE_OK) {
      throw std::runtime_error(path_ + ": writing failed (the file could not be flushed to the disk).");
    }
  }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

void bind_text(sqlite3_stmt* s, int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so temporaries such as the result of
  // gpkg_time can be passed.
  sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void bind_optional(sqlite3_stmt* s, int i, std::optional<double> v) {
  // A missing value, a NaN and an infinity all become NULL.
  if (v && std::isfinite(*v))
    sqlite3_bind_double(s, i, *v);
  else
    sqlite3_bind_null(s, i);
}

// The tables, their GeoPackage registration and the run's row, the units and the summary come first;
// the series last, in the fast loop of write_series.
void create_tables(Database& db) {
  // Must come first: register_tables inserts into gpkg_contents, which the statements below do not
  // create.
  db.exec(common::gpkg::skeleton_sql());
  // The summary columns without NOT NULL are those that write_summary_rows may leave unbound. The
  // series fid has no AUTOINCREMENT, which spares SQLite the sequence bookkeeping on its many
  // rows.
  db.exec(R"sql(
CREATE TABLE run (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, results_format_version INTEGER NOT NULL,
  model_name TEXT NOT NULL, model_description TEXT, model_path TEXT NOT NULL, model_sha256 TEXT NOT NULL,
  model_text TEXT NOT NULL, unit_system TEXT NOT NULL, start_time DATETIME NOT NULL, end_time DATETIME NOT NULL,
  interval_minutes INTEGER NOT NULL, element_count INTEGER NOT NULL, failed_count INTEGER NOT NULL,
  written DATETIME NOT NULL);
CREATE TABLE summary (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, element TEXT NOT NULL, kind TEXT NOT NULL,
  downstream TEXT, status TEXT NOT NULL, drainage_area REAL, peak_flow REAL, time_of_peak DATETIME,
  volume REAL, depth REAL, precipitation REAL, excess REAL, nash_sutcliffe REAL, kling_gupta REAL,
  peak_error_percent REAL, volume_error_percent REAL, warning_count INTEGER NOT NULL, warnings TEXT, error TEXT);
CREATE TABLE series (
  fid INTEGER PRIMARY KEY NOT NULL, element TEXT NOT NULL, quantity TEXT NOT NULL,
  unit TEXT NOT NULL, time DATETIME NOT NULL, value REAL);
CREATE TABLE units (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, table_name TEXT NOT NULL, column_name TEXT NOT NULL, unit TEXT);
)sql");
}

void register_tables(Database& db) {
  // ?1 is used twice, so the identifier equals the table name. The type 'attributes' marks tables
  // without geometry.
  sqlite3_stmt* contents = db.prepare(
      "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, last_change) "
      "VALUES (?1, 'attributes', ?1, ?2, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
  // The names must match those in create_tables.
  const std::pair<const char*, const char*> tables[] = {
      {"run", "The model run: its model file's text and SHA-256 hash, unit system and times"},
      {"summary", "One row per element: peak flow, time of peak, volume, depth and fit to observed flow"},
      {"series",
       "Every series of every element: precipitation, excess, direct runoff, baseflow, inflow, "
       "outflow, storage, observed"},
      {"units", "The unit of each numeric column of the summary"}};
  for (const auto& [name, description] : tables) {
    bind_text(contents, 1, name);
    bind_text(contents, 2, description);
    db.step(contents);
  }
}

void write_run_row(Database& db, const Model& model, const RunResult& result) {
  const UnitSystem u = model.control.units;
  std::size_t failed = 0;
  // Adds 1 for each element that is not Computed, so one that was never computed counts as well as
  // one that failed.
  for (const auto& r : result.elements) failed += r.status != ElementResult::Status::Computed;
  // The parameters follow the column list in order; the last column, written, is filled from
  // SQLite's clock rather than bound.
  sqlite3_stmt* run = db.prepare(
      "INSERT INTO run (results_format_version, model_name, model_description, model_path, model_sha256, "
      "model_text, unit_system, start_time, end_time, interval_minutes, element_count, failed_count, "
      "written) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
  sqlite3_bind_int(run, 1, kResultsFormatVersion);
  bind_text(run, 2, model.control.name);
  bind_text(run, 3, model.control.description);
  bind_text(run, 4, model.path);
  bind_text(run, 5, model.sha256);
  bind_text(run, 6, model.text);
  bind_text(run, 7, u == UnitSystem::SI ? "SI" : "US");
  bind_text(run, 8, gpkg_time(model.control.start));
  bind_text(run, 9, gpkg_time(model.control.end));
  sqlite3_bind_int(run, 10, model.control.interval_minutes);
  // Counts all the elements of the model, including those whose series the SeriesChoice leaves
  // out.
  sqlite3_bind_int64(run, 11, static_cast<sqlite3_int64>(model.elements.size()));
  sqlite3_bind_int64(run, 12, static_cast<sqlite3_int64>(failed));
  db.step(run);
}

void write_units(Database& db, const Model& model) {
  const UnitSystem u = model.control.units;
  sqlite3_stmt* unit_row =
      db.prepare("INSERT INTO units (table_name, column_name, unit) VALUES ('summary', ?1, ?2)");
  // The names must match the summary's columns, and the internal units those converted in
  // write_summary_rows. With US units, peak_flow reads cfs and volume acre-ft; the two fit
  // coefficients are dimensionless and get "1".
  const std::pair<const char*, std::string> column_units[] = {{"drainage_area", output_unit(u, "km2")},
                                                              {"peak_flow", output_unit(u, "m3/s")},
                                                              {"volume", output_unit(u, "m3")},
                                                              {"depth", output_unit(u, "mm")},
                                                              {"precipitation", output_unit(u, "mm")},
                                                              {"excess", output_unit(u, "mm")},
                                                              {"nash_sutcliffe", "1"},
                                                              {"kling_gupta", "1"},
                                                              {"peak_error_percent", "%"},
                                                              {"volume_error_percent", "%"}};
  for (const auto& [column, unit] : column_units) {
    bind_text(unit_row, 1, column);
    bind_text(unit_row, 2, unit);
    db.step(unit_row);
  }
}

// Writes one row per element, whether computed or not. What does not apply is left unbound and so
// stored as NULL.
void write_summary_rows(Database& db, const Model& model, const RunResult& result) {
  const UnitSystem u = model.control.units;
  sqlite3_stmt* summary = db.prepare(
      "INSERT INTO summary (element, kind, downstream, status, drainage_area, peak_flow, time_of_peak, "
      "volume, "
      "depth, precipitation, excess, nash_sutcliffe, kling_gupta, peak_error_percent, volume_error_percent, "
      "warning_count, warnings, error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
      "?15, "
      "?16, ?17, ?18)");
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    const Element& e = model.elements[i];
    const ElementResult& r = result.elements[i];
    const Summary& s = r.summary;
    const bool computed = r.status == ElementResult::Status::Computed;
    bind_text(summary, 1, e.name);
    bind_text(summary, 2, kind_name(e.kind));
    // An element that drains nowhere gets NULL rather than an empty text.
    if (!e.downstream_name.empty()) bind_text(summary, 3, e.downstream_name);
    bind_text(summary, 4, status_text(r.status));
    // Does not depend on the computation, so failed elements have it too.
    bind_optional(summary, 5, to_output_units(u, "km2", e.drainage_area));
    // Peak, its time and the volume are written together or not at all; an undefined peak leaves
    // all three NULL.
    if (computed && s.peak_flow != UNDEFINED) {
      bind_optional(summary, 6, to_output_units(u, "m3/s", s.peak_flow));
      // The time of peak is in minutes from the start: 90.5 becomes 5430 seconds. The cast drops
      // any fraction of a second.
      bind_text(summary, 7,
                gpkg_time(model.control.start + static_cast<std::int64_t>(s.time_of_peak * 60.0)));
      bind_optional(summary, 8, to_output_units(u, "m3", s.volume));
    }
    if (computed) {
      // The depths need converting, so each is tested before it is dereferenced; the fit figures
      // below have no unit to convert and go to bind_optional as they are.
      if (s.depth) bind_optional(summary, 9, to_output_units(u, "mm", *s.depth));
      if (s.precipitation_depth) bind_optional(summary, 10, to_output_units(u, "mm", *s.precipitation_depth));
      if (s.excess_depth) bind_optional(summary, 11, to_output_units(u, "mm", *s.excess_depth));
      bind_optional(summary, 12, s.nash_sutcliffe);
      bind_optional(summary, 13, s.kling_gupta);
      bind_optional(summary, 14, s.peak_error_percent);
      bind_optional(summary, 15, s.volume_error_percent);
    }
    sqlite3_bind_int64(summary, 16, static_cast<sqlite3_int64>(r.warnings.size()));
    if (!r.warnings.empty()) bind_text(summary, 17, joined_warnings(r));
    if (!r.error.empty()) bind_text(summary, 18, r.error);
    // The step also clears the bindings, so a value of this element cannot show up in the next
    // row.
    db.step(summary);
  }
}

void write_series(Database& db, const Model& model, const RunResult& result, SeriesChoice choice) {
  const UnitSystem u = model.control.units;
  sqlite3_stmt* series =
      db.prepare("INSERT INTO series (element, quantity, unit, time, value) VALUES (?1, ?2, ?3, ?4, ?5)");
  const std::size_t n = model.control.ordinate_count;
  // Built once and shared by every series. The vector must not change while rows are written,
  // because SQLite is given pointers into its strings.
  std::vector<std::string> times(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Widened to 64 bits before multiplying, so that a long run cannot overflow an int.
    times[i] =
        gpkg_time(model.control.start + static_cast<std::int64_t>(i) * model.control.interval_minutes * 60);
  }
  // The statement keeps its bindings from row to row: the element, quantity and unit are bound once per
  // series, and every text stays alive (and unchanged) until the series is done, so SQLite need not copy it.
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    const Element& e = model.elements[i];
    const ElementResult& r = result.elements[i];
    // Limits the series only; the element's summary row is written regardless.
    if (!series_wanted(e, choice)) continue;
    for (const Quantity& q : r.quantities) {
      const std::vector<double> values = to_output_units(u, q.unit, q.values);
      // Must live until the bindings are cleared at the end of this loop body, since SQLite keeps
      // a pointer to its text.
      const std::string unit = output_unit(u, q.unit);
      sqlite3_bind_text(series, 1, e.name.c_str(), static_cast<int>(e.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(series, 2, q.name.c_str(), static_cast<int>(q.name.size()), SQLITE_STATIC);
      sqlite3_bind_text(series, 3, unit.c_str(), static_cast<int>(unit.size()), SQLITE_STATIC);
      // A series shorter than the run gives fewer rows, without padding: 90 values of 96 ordinates
      // make 90 rows. A longer one stops where the times end.
      const std::size_t count = std::min(values.size(), n);
      for (std::size_t k = 0; k < count; ++k) {
        sqlite3_bind_text(series, 4, times[k].c_str(), static_cast<int>(times[k].size()), SQLITE_STATIC);
        // An undefined ordinate keeps its row, with NULL as the value, so gaps remain visible in
        // time.
        if (values[k] != UNDEFINED && std::isfinite(values[k]))
          sqlite3_bind_double(series, 5, values[k]);
        else
          sqlite3_bind_null(series, 5);
        db.step_keeping_bindings(series);
      }
      // Lets go of the pointers before unit is destroyed and the next quantity binds its own.
      sqlite3_clear_bindings(series);
    }
  }
  // Created after the rows, since building the index once is cheaper than updating it at every
  // insert.
  db.exec("CREATE INDEX series_element_quantity ON series (element, quantity, time);");
}

void write_contents(Database& db, const Model& model, const RunResult& result, SeriesChoice choice) {
  // The tables have to exist before the other functions prepare their statements, which SQLite
  // checks against the schema.
  create_tables(db);
  register_tables(db);
  write_run_row(db, model, result);
  write_units(db, model);
  write_summary_rows(db, model, result);
  write_series(db, model, result, choice);
}

}  // namespace

void write_geopackage(const Model& model, const RunResult& result, const std::string& path,
                      SeriesChoice series) {
  // The target stays as it was until commit_temporary; an error at any earlier point removes only
  // the temporary.
  const std::string temporary = output::create_temporary(path);
  try {
    {
      // The temporary is an empty file; SQLite takes an empty file as a new database.
      Database db(temporary);
      // A fresh file that only replaces the target once complete needs no rollback journal and no syncing
      // while it is written: it is flushed once, at the end, before the rename. Large pages make fewer,
      // fuller writes, and a large page cache keeps the series index in memory while it is built.
      db.exec(
          "PRAGMA page_size = 65536; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
          "PRAGMA locking_mode = EXCLUSIVE; PRAGMA cache_size = -262144; BEGIN IMMEDIATE;");
      write_contents(db, model, result, series);
      db.exec("COMMIT;");
      // Comes after COMMIT, which hands the remaining cached pages to the file; an earlier sync
      // would miss them. The block then ends and closes the database, so the file is renamed with
      // no connection open.
      db.sync();
    }
    // A new file has the mode the umask gives, a replaced one keeps its own.
    if (const std::error_code ec = output::commit_temporary(temporary, path))
      throw std::runtime_error(path + ": cannot be replaced (" + ec.message() + ").");
  } catch (...) {
    // The Database has already been destroyed by then, because it lives in the inner block.
    output::remove_temporary(temporary);
    throw;
  }
}

std::string write_run_geopackage(const Model& model, const RunResult& result, const std::string& path,
                                 SeriesChoice series) {
  std::error_code ec;
  std::string target = path;
  // A run with failures does not replace an existing file: beside run.gpkg it becomes
  // run.partial.gpkg. If nothing is there yet, it takes the given path. Passing ec keeps exists
  // from throwing; an error counts as no file.
  if (result.any_failed() && std::filesystem::exists(path, ec)) {
    std::filesystem::path p(path);
    target = (p.parent_path() / (p.stem().string() + ".partial.gpkg")).string();
  }
  write_geopackage(model, result, target, series);
  // May differ from path, so callers must use this one to refer to the file.
  return target;
}

namespace {
// An element's CSV file name: letters, digits, '-', '_' and '.' (not leading) stand as they are, and every
// other byte, a leading '.' and '%' itself become %XX (two upper-case hex digits), so that distinct names
// give distinct files ("R B" is R%20B.csv, "R_B" is R_B.csv).
std::string file_name_for(const std::string& element) {
  std::string name;
  for (std::size_t i = 0; i < element.size(); ++i) {
    // Unsigned because isalnum is undefined for negative values and %02X needs a value from 0 to
    // 255.
    const auto c = static_cast<unsigned char>(element[i]);
    const bool kept = std::isalnum(c) != 0 || c == '-' || c == '_' || (c == '.' && i > 0);
    // In some locales isalnum accepts bytes above 0x7F; the limit sends them to the escape, so
    // names do not depend on the locale.
    if (kept && c < 0x80) {
      name += static_cast<char>(c);
    } else {
      char hex[4];
      // Four characters hold the percent sign, two digits and the null. A name of ".x" gives
      // %2Ex.csv, and a '%' becomes %25, so an escape cannot be confused with a literal name.
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      name += hex;
    }
  }
  return name + ".csv";
}

std::string csv_field(const std::string& text) {
  // Quotes only where a comma, a quote or a line feed would break the row. Quotes inside are
  // doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string q = "\"";
  for (char c : text) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// The shortest text that reads back as the same double.
void append_number(std::string& out, double v) {
  // The shortest form of a double needs at most 24 characters, so the buffer suffices. to_chars
  // ignores the locale, so the decimal sign is always a point, and it writes no null; r.ptr marks
  // the end.
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

// Writes `text` to `path` through a temporary file beside it, renamed over it when complete.
void replace_file(const std::string& path, const std::string& text) {
  const std::string temporary = output::create_temporary(path);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushed before the stream is tested, so that a full disk shows up here and not unnoticed in
    // the destructor.
    out.flush();
    if (!out) {
      out.close();
      output::remove_temporary(temporary);
      throw std::runtime_error(path + ": writing failed; check the free space.");
    }
  }
  // A new file has the mode the umask gives, a replaced one keeps its own.
  if (const std::error_code ec = output::commit_temporary(temporary, path)) {
    output::remove_temporary(temporary);
    throw std::runtime_error(path + ": cannot be replaced (" + ec.message() + ").");
  }
}
}  // namespace

bool series_wanted(const Element& e, SeriesChoice choice) {
  // Outlets takes elements without a downstream one, and also those with observed flow, wherever
  // they lie. Any other choice selects nothing.
  return choice == SeriesChoice::All ||
         (choice == SeriesChoice::Outlets && (!e.downstream || !e.observed.empty()));
}

std::string csv_file_name(const std::string& element) {
  // Gives code outside this unit the same name that write_csv uses.
  return file_name_for(element);
}

// Writes one file per element, each replaced on its own, so a failure part-way leaves the files
// already written in place.
void write_csv(const Model& model, const RunResult& result, const std::string& directory) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  // A directory that already exists is not an error here.
  if (ec) throw std::runtime_error(directory + ": cannot be created (" + ec.message() + ").");
  const UnitSystem u = model.control.units;
  const std::size_t n = model.control.ordinate_count;
  // index.tsv names the file of every element written (no element's file ends in .tsv).
  std::string index = "element\tfile\n";
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    const ElementResult& r = result.elements[i];
    // Such an element gets neither a file nor a line in the index.
    if (r.quantities.empty()) continue;
    const std::string file = file_name_for(model.elements[i].name);
    index += model.elements[i].name + "\t" + file + "\n";
    std::string text = "time";
    // Each series is converted once as a whole, because the rows below run across all the
    // quantities.
    std::vector<std::vector<double>> columns;
    for (const Quantity& q : r.quantities) {
      text += "," + csv_field(q.name + " (" + output_unit(u, q.unit) + ")");
      columns.push_back(to_output_units(u, q.unit, q.values));
    }
    text += "\n";
    for (std::size_t k = 0; k < n; ++k) {
      text += clock_text(model.control.start +
                         static_cast<std::int64_t>(k) * model.control.interval_minutes * 60);
      for (const auto& c : columns) {
        text += ',';
        // An undefined or missing value leaves the field empty; its comma is already written, so
        // later columns stay in place.
        if (k < c.size() && c[k] != UNDEFINED && std::isfinite(c[k])) append_number(text, c[k]);
      }
      text += '\n';
    }
    replace_file((std::filesystem::path(directory) / file).string(), text);
  }
  // Written last, so a new index names only files that have already been replaced.
  replace_file((std::filesystem::path(directory) / "index.tsv").string(), index);
}

}  // namespace quorvale::event
