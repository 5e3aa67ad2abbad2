// The results files of an ensemble run: a GeoPackage of attribute tables (for GDAL, QGIS, pandas) and a
// netCDF file (for xarray, ncdump). Both are written beside their target under a temporary name and
// renamed over it only when complete.
#include <netcdf.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/gpkg.hpp"
#include "ensemble/ensemble.hpp"

namespace quorvale::ensemble {

namespace fs = std::filesystem;

namespace {

// Creates an empty hidden file in the target's own directory, so results/run.gpkg gets
// results/.run.gpkg.XXXXXX with the X's replaced. It has to be the same directory because a rename
// is atomic only within one file system. The directory must already exist and be writable.
std::string temporary_beside(const std::string& path) {
  const fs::path target(path);
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  // mkstemp fills in the X's inside the string's own buffer, so pattern afterwards holds the real
  // name. The descriptor is closed at once because SQLite and netCDF open the file by name.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error(path + ": cannot write beside it (" + std::strerror(errno) + ")");
  close(fd);
  return pattern;
}

// The temporary goes when the writing fails; renamed over the target when it succeeds.
template <class Write>
void write_atomically(const std::string& path, Write write) {
  const std::string temporary = temporary_beside(path);
  try {
    // The callback must have closed the file by the time it returns, since the rename follows
    // directly.
    write(temporary);
    // mkstemp creates the file readable by its owner alone, and the rename would carry that mode
    // over to the target. Widening it first means the target never appears with the narrow mode.
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::others_read);
    fs::rename(temporary, path);
  } catch (...) {
    // The error_code overload keeps a failed removal from throwing, so the caller sees the
    // exception that stopped the writing.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

// Owns the SQLite connection and the statements prepared on it, and turns SQLite's error codes
// into exceptions. Rows are written by binding parameters on a statement from prepare and then
// calling step, which leaves it blank for the next row.
class Database {
 public:
  explicit Database(const std::string& path) : path_(path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) fail("cannot be opened");
  }
  ~Database() {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones. The object is local to the writing callback, so the file is closed before it is
    // renamed.
    for (auto* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  // Runs one or more statements separated by semicolons, for SQL without parameters; rows that
  // come back are dropped.
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      // The message is allocated by SQLite and must go back through sqlite3_free, so it is copied
      // before the throw.
      const std::string text = error ? error : "";
      sqlite3_free(error);
      throw std::runtime_error(path_ + ": " + text);
    }
  }
  sqlite3* handle() { return db_; }
  // The returned statement belongs to this object: callers must not finalize it, nor use it after
  // the Database is gone.
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) fail("cannot be written");
    statements_.push_back(s);
    return s;
  }
  // Runs a statement that returns no rows, such as an INSERT, since a row coming back would count
  // as failure. A broken NOT NULL constraint also ends here and stops the whole write.
  void step(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) fail("cannot be written");
    sqlite3_reset(s);
    // sqlite3_reset keeps the bound values. Clearing them makes a parameter that is not bound for
    // the next row NULL instead of the previous row's value; the members and member_peaks inserts
    // rely on this.
    sqlite3_clear_bindings(s);
  }

 private:
  // sqlite3_errmsg describes the latest call on the connection, so this must come straight after
  // the call that failed.
  [[noreturn]] void fail(const char* what) {
    throw std::runtime_error(path_ + ": " + what + " (" + sqlite3_errmsg(db_) + ")");
  }
  std::string path_;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// Parameter numbers start at 1. SQLITE_TRANSIENT makes SQLite copy the text, which lets callers
// pass temporaries such as the result of clock().
void bind_text(sqlite3_stmt* s, int i, const std::string& v) {
  sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
// NaN and infinity become NULL, the tables' mark for no value. In a NOT NULL column, such as those
// of frequency, such a number therefore makes step throw.
void bind_number(sqlite3_stmt* s, int i, double v) {
  if (std::isfinite(v))
    sqlite3_bind_double(s, i, v);
  else
    sqlite3_bind_null(s, i);
}

// Appends the milliseconds and the Z of GeoPackage DATETIME text; the input is whole seconds, so
// the fraction is always zero.
std::string clock(std::int64_t seconds) {
  return event::clock_text(seconds) + ".000Z";
}

const char* status_text(MemberResult::Status s) {
  return s == MemberResult::Status::Computed ? "computed"
         : s == MemberResult::Status::Failed ? "failed"
                                             : "not run";
}

}  // namespace

// Fills one SQLite file in a single transaction: first the tables and their registration, then the
// row for the run, the rows by member, the statistics by element and the units. An exception at
// any stage leaves an existing target as it was.
void write_ensemble_geopackage(const Ensemble& e, const Sample& sample, const RunResult& r,
                               const std::string& path) {
  write_atomically(path, [&](const std::string& file) {
    Database db(file);
    db.exec("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN;");
    common::gpkg::write_skeleton(db.handle());
    db.exec(R"sql(
CREATE TABLE ensemble (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, results_format_version INTEGER NOT NULL,
  ensemble_path TEXT NOT NULL, ensemble_sha256 TEXT NOT NULL, ensemble_text TEXT NOT NULL, model_path TEXT NOT NULL,
  model_sha256 TEXT NOT NULL, members INTEGER NOT NULL, computed INTEGER NOT NULL, failed INTEGER NOT NULL,
  not_run INTEGER NOT NULL, sampling TEXT NOT NULL, seed INTEGER NOT NULL, unit_system TEXT NOT NULL,
  written DATETIME NOT NULL);
CREATE TABLE members (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, member INTEGER NOT NULL, status TEXT NOT NULL,
  storm_row INTEGER, weight REAL, seconds REAL, error TEXT);
CREATE TABLE member_values (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, member INTEGER NOT NULL, name TEXT NOT NULL, value REAL);
CREATE TABLE member_peaks (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, member INTEGER NOT NULL, element TEXT NOT NULL,
  peak_flow REAL, time_of_peak DATETIME, volume REAL);
CREATE TABLE quantiles (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, element TEXT NOT NULL, kind TEXT NOT NULL, members INTEGER NOT NULL,
  q05 REAL, q10 REAL, q50 REAL, q90 REAL, q95 REAL);
CREATE TABLE exceedance (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, element TEXT NOT NULL, threshold REAL NOT NULL,
  members INTEGER NOT NULL, exceeding INTEGER NOT NULL, probability REAL);
CREATE TABLE frequency (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, element TEXT NOT NULL, rank INTEGER NOT NULL,
  member INTEGER NOT NULL, peak_flow REAL NOT NULL, weight REAL NOT NULL, aep REAL NOT NULL, return_period REAL NOT NULL);
CREATE TABLE units (
  fid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, table_name TEXT NOT NULL, column_name TEXT NOT NULL, unit TEXT);
)sql");
    // The names must match the CREATE TABLE statements above. A new table needs an entry here too,
    // or GeoPackage readers that go by gpkg_contents will not list it.
    const std::pair<const char*, const char*> tables[] = {
        {"ensemble", "The ensemble run: its file, its model, the sampling and the members' counts"},
        {"members", "One row per member: computed, failed (with the message) or not run"},
        {"member_values", "The values drawn for each member: factors or offsets by perturbation"},
        {"member_peaks", "Per member and element: peak flow, time of peak and volume"},
        {"quantiles", "Per element: the 5, 10, 50, 90 and 95 % quantiles of the members' peak flows"},
        {"exceedance", "Per element and threshold: the share of members whose peak flow exceeds it"},
        {"frequency", "Weighted storm tables: the peak-flow frequency curve by weighted Hazen positions"},
        {"units", "The unit of each numeric column"}};
    // ?1 appears twice, so the table name also serves as the identifier. The data type attributes
    // marks a table without geometry.
    sqlite3_stmt* contents = db.prepare(
        "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, last_change) "
        "VALUES (?1, 'attributes', ?1, ?2, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
    for (const auto& [name, description] : tables) {
      bind_text(contents, 1, name);
      bind_text(contents, 2, description);
      db.step(contents);
    }
    // Each comparison adds 0 or 1: statuses computed, computed, failed, not run give 2, 1 and 1.
    std::int64_t computed = 0, failed = 0, not_run = 0;
    for (const auto& m : r.members) {
      computed += m.status == MemberResult::Status::Computed;
      failed += m.status == MemberResult::Status::Failed;
      not_run += m.status == MemberResult::Status::NotRun;
    }
    sqlite3_stmt* run = db.prepare(
        "INSERT INTO ensemble (results_format_version, ensemble_path, ensemble_sha256, ensemble_text, "
        "model_path, "
        "model_sha256, members, computed, failed, not_run, sampling, seed, unit_system, written) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))");
    sqlite3_bind_int(run, 1, kEnsembleResultsFormatVersion);
    bind_text(run, 2, e.path);
    bind_text(run, 3, e.sha256);
    bind_text(run, 4, e.text);
    bind_text(run, 5, e.model_path);
    bind_text(run, 6, e.model_sha256);
    sqlite3_bind_int64(run, 7, e.members);
    sqlite3_bind_int64(run, 8, computed);
    sqlite3_bind_int64(run, 9, failed);
    sqlite3_bind_int64(run, 10, not_run);
    bind_text(run, 11, e.latin_hypercube ? "latin-hypercube" : "monte-carlo");
    // SQLite integers are signed 64-bit, hence the cast. The netCDF seed attribute is converted
    // the same way, so both files show the same number.
    sqlite3_bind_int64(run, 12, static_cast<sqlite3_int64>(e.seed));
    bind_text(run, 13, r.us_units ? "US" : "SI");
    db.step(run);

    sqlite3_stmt* member = db.prepare(
        "INSERT INTO members (member, status, storm_row, weight, seconds, error) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6)");
    sqlite3_stmt* value = db.prepare("INSERT INTO member_values (member, name, value) VALUES (?1, ?2, ?3)");
    sqlite3_stmt* peak = db.prepare(
        "INSERT INTO member_peaks (member, element, peak_flow, time_of_peak, volume) VALUES (?1, ?2, ?3, ?4, "
        "?5)");
    // Members are numbered from 1 in the file while the vectors count from 0. Position k must mean
    // the same member in r.members and in sample.
    for (std::size_t k = 0; k < r.members.size(); ++k) {
      const MemberResult& m = r.members[k];
      sqlite3_bind_int64(member, 1, static_cast<sqlite3_int64>(k + 1));
      bind_text(member, 2, status_text(m.status));
      // Without a storm table, storm_row and weight stay unbound and become NULL. With one, index
      // 0 is stored as row 1, but the weight is looked up with the unshifted index.
      if (!e.storms.empty()) {
        sqlite3_bind_int64(member, 3, sample.storm_row[k] + 1);
        bind_number(member, 4, e.storms[static_cast<std::size_t>(sample.storm_row[k])].weight);
      }
      // A failed member keeps its run time; only a member that never ran has NULL here.
      if (m.status != MemberResult::Status::NotRun) bind_number(member, 5, m.seconds);
      if (!m.error.empty()) bind_text(member, 6, m.error);
      db.step(member);
      // The drawn values come from the sample, not from the run, so failed and not-run members get
      // their rows too.
      for (std::size_t d = 0; d < e.dims.size(); ++d) {
        sqlite3_bind_int64(value, 1, static_cast<sqlite3_int64>(k + 1));
        bind_text(value, 2, e.dims[d]);
        // The storm-table dimension holds a row index counted from 0, so 1 is added to agree with
        // members.storm_row: a drawn 4 is stored as 5. Other dimensions are stored as drawn.
        bind_number(value, 3,
                    sample.value(static_cast<std::int64_t>(k), d) + (e.dims[d] == "storm-table" ? 1.0 : 0.0));
        db.step(value);
      }
      // Members without results get no member_peaks rows at all, and their peak and volume vectors
      // are not touched.
      if (m.status != MemberResult::Status::Computed) continue;
      for (std::size_t i = 0; i < r.elements.size(); ++i) {
        sqlite3_bind_int64(peak, 1, static_cast<sqlite3_int64>(k + 1));
        bind_text(peak, 2, r.elements[i]);
        bind_number(peak, 3, m.peak[i]);
        // Without a finite peak there is no meaningful time, so the column is left unbound and
        // becomes NULL.
        if (std::isfinite(m.peak[i])) bind_text(peak, 4, clock(m.time_of_peak[i]));
        bind_number(peak, 5, m.volume[i]);
        db.step(peak);
      }
    }

    sqlite3_stmt* q = db.prepare(
        "INSERT INTO quantiles (element, kind, members, q05, q10, q50, q90, q95) VALUES (?1, ?2, ?3, ?4, ?5, "
        "?6, ?7, ?8)");
    sqlite3_stmt* x = db.prepare(
        "INSERT INTO exceedance (element, threshold, members, exceeding, probability) VALUES (?1, ?2, ?3, "
        "?4, ?5)");
    sqlite3_stmt* f = db.prepare(
        "INSERT INTO frequency (element, rank, member, peak_flow, weight, aep, return_period) VALUES "
        "(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    // The statistics for an element use only computed members with a finite peak there. The
    // members column therefore gives the size of that set, which can be smaller than the run's
    // computed count.
    for (std::size_t i = 0; i < r.elements.size(); ++i) {
      std::vector<double> peaks;
      for (const auto& m : r.members) {
        if (m.status == MemberResult::Status::Computed && std::isfinite(m.peak[i]))
          peaks.push_back(m.peak[i]);
      }
      bind_text(q, 1, r.elements[i]);
      bind_text(q, 2, r.kinds[i]);
      sqlite3_bind_int64(q, 3, static_cast<sqlite3_int64>(peaks.size()));
      // Parameters 4 to 8 are the columns q05 to q95, so kQuantileLevels must hold its five levels
      // in that same order.
      for (int l = 0; l < 5; ++l) bind_number(q, 4 + l, quantile(peaks, kQuantileLevels[l]));
      db.step(q);
      // Only elements with thresholds in the ensemble get exceedance rows, one per threshold.
      if (const auto it = e.thresholds.find(r.elements[i]); it != e.thresholds.end()) {
        for (double threshold : it->second) {
          std::int64_t over = 0;
          // The comparison is strict, so a peak equal to the threshold does not count: peaks 10,
          // 20 and 30 against 20 give 1 exceeding and a probability of 1/3. With no peaks the
          // probability is NULL, not 0.
          for (double p : peaks) over += p > threshold;
          bind_text(x, 1, r.elements[i]);
          bind_number(x, 2, threshold);
          sqlite3_bind_int64(x, 3, static_cast<sqlite3_int64>(peaks.size()));
          sqlite3_bind_int64(x, 4, over);
          bind_number(x, 5,
                      peaks.empty() ? NAN : static_cast<double>(over) / static_cast<double>(peaks.size()));
          db.step(x);
        }
      }
      // Ranks follow the order in which frequency_curve returns its points, starting at 1 for each
      // element. The point's member number is stored as it comes, without the shift used above.
      std::int64_t rank = 0;
      for (const auto& point : frequency_curve(e, sample, r, i)) {
        bind_text(f, 1, r.elements[i]);
        sqlite3_bind_int64(f, 2, ++rank);
        sqlite3_bind_int64(f, 3, point.member);
        bind_number(f, 4, point.peak);
        bind_number(f, 5, point.weight);
        bind_number(f, 6, point.aep);
        // An aep of 0.01 gives a return period of 100 years. An aep of 0 would give infinity,
        // hence NULL, which this NOT NULL column rejects.
        bind_number(f, 7, 1.0 / point.aep);
        db.step(f);
      }
    }
    // These rows repeat table and column names as plain text with nothing to check them, so
    // renaming a column in the schema means changing it here as well.
    sqlite3_stmt* unit = db.prepare("INSERT INTO units (table_name, column_name, unit) VALUES (?1, ?2, ?3)");
    const std::string flow = r.us_units ? "cfs" : "m3/s", volume = r.us_units ? "acre-ft" : "1000 m3";
    const std::vector<std::array<std::string, 3>> units = {{"member_peaks", "peak_flow", flow},
                                                           {"member_peaks", "volume", volume},
                                                           {"members", "seconds", "s"},
                                                           {"quantiles", "q05", flow},
                                                           {"quantiles", "q10", flow},
                                                           {"quantiles", "q50", flow},
                                                           {"quantiles", "q90", flow},
                                                           {"quantiles", "q95", flow},
                                                           {"exceedance", "threshold", flow},
                                                           {"exceedance", "probability", "1"},
                                                           {"frequency", "peak_flow", flow},
                                                           {"frequency", "aep", "1/year"},
                                                           {"frequency", "return_period", "years"}};
    for (const auto& [table, column, u] : units) {
      bind_text(unit, 1, table);
      bind_text(unit, 2, column);
      bind_text(unit, 3, u);
      db.step(unit);
    }
    // Building the index after the inserts saves updating it with every row; it serves lookups of
    // one element across members. COMMIT must stay last, as it ends the transaction opened at the
    // top.
    db.exec("CREATE INDEX member_peaks_element ON member_peaks (element, member); COMMIT;");
  });
}

namespace {
// netCDF reports errors only through return codes, so its calls are wrapped in this. Callers pass
// the target's path, and the message names that file rather than the temporary one.
void check(int status, const std::string& path) {
  if (status != NC_NOERR) throw std::runtime_error(path + ": " + nc_strerror(status));
}
}  // namespace

// Works in netCDF's two stages: dimensions, variables, storage settings and attributes are defined
// first, then the data is written member by member. Arrays are indexed by member and element, so
// members without results keep their place as NaN.
void write_ensemble_netcdf(const Ensemble& e, const Sample& sample, const RunResult& r,
                           const std::string& path) {
  (void)sample;
  write_atomically(path, [&](const std::string& file) {
    int nc = -1;
    // NC_CLOBBER is required: the temporary file already exists, empty, when this is called.
    check(nc_create(file.c_str(), NC_CLOBBER | NC_NETCDF4, &nc), path);
    // The handle is a plain int that nothing closes on its own, so the catch block below closes it
    // before the temporary file is removed.
    try {
      const std::size_t members = r.members.size(), elements = r.elements.size();
      const auto ordinates = static_cast<std::size_t>(r.ordinates);
      // Names are stored as fixed-width character rows as wide as the longest element name. The
      // minimum of 1 matters because netCDF takes a dimension length of 0 to mean unlimited.
      std::size_t width = 1;
      for (const auto& name : r.elements) width = std::max(width, name.size());
      int d_member, d_element, d_chars, d_time, d_hydro;
      check(nc_def_dim(nc, "member", members, &d_member), path);
      check(nc_def_dim(nc, "element", elements, &d_element), path);
      check(nc_def_dim(nc, "name_length", width, &d_chars), path);
      check(nc_def_dim(nc, "time", ordinates, &d_time), path);
      check(nc_def_dim(nc, "hydrograph_element", e.hydrographs.size(), &d_hydro), path);
      int v_member, v_element, v_time, v_peak, v_tpeak, v_volume, v_status, v_hname, v_outflow;
      check(nc_def_var(nc, "member", NC_INT64, 1, &d_member, &v_member), path);
      const int element_dims[] = {d_element, d_chars};
      check(nc_def_var(nc, "element", NC_CHAR, 2, element_dims, &v_element), path);
      check(nc_def_var(nc, "time", NC_DOUBLE, 1, &d_time, &v_time), path);
      const int me[] = {d_member, d_element};
      check(nc_def_var(nc, "peak_flow", NC_DOUBLE, 2, me, &v_peak), path);
      check(nc_def_var(nc, "time_of_peak", NC_DOUBLE, 2, me, &v_tpeak), path);
      check(nc_def_var(nc, "volume", NC_DOUBLE, 2, me, &v_volume), path);
      check(nc_def_var(nc, "status", NC_BYTE, 1, &d_member, &v_status), path);
      const int hydro_dims[] = {d_hydro, d_chars};
      check(nc_def_var(nc, "hydrograph_element", NC_CHAR, 2, hydro_dims, &v_hname), path);
      // The last dimension varies fastest, so one member's hydrograph at one element lies in one
      // contiguous run.
      const int mht[] = {d_member, d_hydro, d_time};
      check(nc_def_var(nc, "outflow", NC_DOUBLE, 3, mht, &v_outflow), path);
      if (!e.hydrographs.empty() && ordinates > 0) {
        // One chunk holds one whole hydrograph, matching how the data is written below, so no
        // chunk is compressed twice. The block is skipped when there is nothing to store, because
        // chunk lengths must be positive.
        const std::size_t chunk[] = {1, 1, ordinates};
        check(nc_def_var_chunking(nc, v_outflow, NC_CHUNKED, chunk), path);
        // The three ones turn on byte shuffling, turn on deflate and choose its fastest level.
        check(nc_def_var_deflate(nc, v_outflow, 1, 1, 1), path);
      }
      // Cells that are never written read back as NaN, which is how failed and not-run members
      // appear. The fill value must be set before data is written.
      const double fill = NAN;
      for (int v : {v_peak, v_tpeak, v_volume, v_outflow}) check(nc_def_var_fill(nc, v, 0, &fill), path);
      auto text = [&](int var, const char* name, const std::string& value) {
        check(nc_put_att_text(nc, var, name, value.size(), value.c_str()), path);
      };
      const std::string flow = r.us_units ? "ft3 s-1" : "m3 s-1";
      // Both time and time_of_peak count from the start of the run, so the two can be compared
      // directly.
      const std::string since = "minutes since " + event::clock_text(r.start);
      text(v_time, "units", since);
      text(v_time, "long_name", "time of the run's grid (the model's clock)");
      text(v_peak, "units", flow);
      text(v_peak, "long_name", "peak flow of the member at the element");
      text(v_tpeak, "units", since);
      text(v_tpeak, "long_name", "time of the peak flow");
      text(v_volume, "units", r.us_units ? "acre-ft" : "1000 m3");
      text(v_volume, "long_name", "volume of the element's outflow");
      text(v_outflow, "units", flow);
      text(v_outflow, "long_name", "outflow hydrograph of the member at the element");
      text(v_status, "flag_meanings", "not_run computed failed");
      // Position gives the meaning: 0 not_run, 1 computed, 2 failed. The status codes written in
      // the member loop must keep to the same order.
      const signed char flags[] = {0, 1, 2};
      check(nc_put_att_schar(nc, v_status, "flag_values", NC_BYTE, 3, flags), path);
      text(NC_GLOBAL, "title", "Ensemble of the event model: " + e.path);
      text(NC_GLOBAL, "ensemble_sha256", e.sha256);
      text(NC_GLOBAL, "model", e.model_path);
      text(NC_GLOBAL, "model_sha256", e.model_sha256);
      text(NC_GLOBAL, "sampling", e.latin_hypercube ? "latin-hypercube" : "monte-carlo");
      const long long seed = static_cast<long long>(e.seed);
      check(nc_put_att_longlong(nc, NC_GLOBAL, "seed", NC_INT64, 1, &seed), path);
      // Ends the definition stage; the calls after this one only write data.
      check(nc_enddef(nc), path);

      std::vector<long long> numbers(members);
      for (std::size_t k = 0; k < members; ++k) numbers[k] = static_cast<long long>(k + 1);
      check(nc_put_var_longlong(nc, v_member, numbers.data()), path);
      auto names = [&](int var, const std::vector<std::string>& list) {
        // Packs the list into one block, with name i starting at i * width and the rest of its row
        // left as NUL. With a width of 5, the second name starts at character 5. A name longer
        // than width would not fit its row.
        std::vector<char> chars(list.size() * width, '\0');
        for (std::size_t i = 0; i < list.size(); ++i)
          std::copy(list[i].begin(), list[i].end(), chars.begin() + i * width);
        if (!chars.empty()) check(nc_put_var_text(nc, var, chars.data()), path);
      };
      names(v_element, r.elements);
      names(v_hname, e.hydrographs);
      std::vector<double> minutes(ordinates);
      // Minutes from the start of the run: with a 15-minute interval, ordinate 4 is at 60.
      for (std::size_t t = 0; t < ordinates; ++t) minutes[t] = static_cast<double>(t) * r.interval_minutes;
      check(nc_put_var_double(nc, v_time, minutes.data()), path);
      // The three buffers are reused; every entry is overwritten for each computed member, so
      // nothing carries over from the one before.
      std::vector<double> peak(elements), tpeak(elements), volume(elements);
      for (std::size_t k = 0; k < members; ++k) {
        const MemberResult& m = r.members[k];
        const signed char status = m.status == MemberResult::Status::Computed ? 1
                                   : m.status == MemberResult::Status::Failed ? 2
                                                                              : 0;
        const std::size_t at[] = {k};
        // Written before the skip below, so every member has a status even when its other values
        // stay at the fill value.
        check(nc_put_var1_schar(nc, v_status, at, &status), path);
        if (m.status != MemberResult::Status::Computed) continue;
        for (std::size_t i = 0; i < elements; ++i) {
          peak[i] = m.peak[i];
          volume[i] = m.volume[i];
          // Seconds on the model's clock become minutes after the start: a peak 5400 s into the
          // run is stored as 90. Without a finite peak the time is NaN, like the NULL in the
          // GeoPackage.
          tpeak[i] = std::isfinite(m.peak[i]) ? static_cast<double>(m.time_of_peak[i] - r.start) / 60.0 : NAN;
        }
        // Selects row k across all elements, so each call writes one member's values.
        const std::size_t start[] = {k, 0}, count[] = {1, elements};
        check(nc_put_vara_double(nc, v_peak, start, count, peak.data()), path);
        check(nc_put_vara_double(nc, v_tpeak, start, count, tpeak.data()), path);
        check(nc_put_vara_double(nc, v_volume, start, count, volume.data()), path);
        // Hydrograph h is stored under name h of e.hydrographs, so both must share one order. Each
        // must hold at least as many values as there are ordinates, since that many are read from
        // it.
        for (std::size_t h = 0; h < m.hydrographs.size(); ++h) {
          const std::size_t s3[] = {k, h, 0}, c3[] = {1, 1, ordinates};
          check(nc_put_vara_double(nc, v_outflow, s3, c3, m.hydrographs[h].data()), path);
        }
      }
      // Closing flushes what is still buffered, so a write error may show up only here. Checking
      // it inside the try keeps an incomplete file from being renamed over the target.
      check(nc_close(nc), path);
    } catch (...) {
      nc_close(nc);
      throw;
    }
  });
}

}  // namespace quorvale::ensemble
