// Writing the event model's series: the results GeoPackage as `quorvale run --series all` writes it,
// against a bare SQLite insert loop of the same rows into the same table in the same run (prepared
// statement, one transaction, no journal, no syncing), with and without the index the results carry, and
// two leaner layouts for comparison (integer element and quantity keys, and integer times as well). A
// control loop of fixed arithmetic is timed before and after, to show what the machine's load did.
//
// QV_RESULTS_BENCH_SUBBASINS (default 10000), QV_RESULTS_BENCH_DAYS (1), QV_RESULTS_BENCH_INTERVAL (30
// minutes) and QV_RESULTS_BENCH_DIR (default /tmp) change the case; QV_RESULTS_BENCH_REPEATS (3) the repeats.
#if __has_include("event/event.hpp")

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../tools/watershed/watershed.hpp"
#include "event/event.hpp"
#include "frame/frame.hpp"

namespace ev = quorvale::event;

namespace {

// A variable that is set but does not start with a number gives 0 through atoi, not the fallback;
// the fallback stands in only for an unset variable.
int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : fallback;
}

// Elapsed time of one call by the steady clock, so a change of the system time cannot distort it.
// It is wall time: waiting for the disk or for a busy core counts too.
double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Where /proc/loadavg cannot be read the line stays empty, and the run goes on with a blank load.
std::string loadavg() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

// Fixed arithmetic, the same work every time: its time shows how much of a core this process got.
double control_loop() {
  // The volatile store makes the result observable, so the optimiser cannot drop the loop. Each
  // pass needs the x of the pass before, which also keeps the passes in sequence.
  volatile double sink = 0.0;
  return seconds([&] {
    double x = 1.0;
    for (int i = 0; i < 60000000; ++i) x = std::sqrt(x + i);
    sink = x;
  });
}

// SQLITE_DONE counts as success because sqlite3_step returns it for a finished INSERT. Anything
// else ends the process at once, leaving the bench folder in place.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// The SQL text doubles as the label of the error message.
void exec(sqlite3* db, const char* sql) {
  check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

// The rows as the results hold them: element, quantity, unit, time text, value (SI, so the values are the
// run's own).
struct Rows {
  // The vectors from element to values run in parallel, one entry per series (an element's
  // quantity), while times is shared by all the series. The element names and values are pointers
  // into the model and the result, so both must outlive the Rows and stay unchanged.
  std::vector<const std::string*> element;
  std::vector<std::string> quantity, unit;
  std::vector<std::size_t> element_id, quantity_id;
  std::vector<const std::vector<double>*> values;
  std::vector<std::string> times;
  // Table rows, not series: the number of series times the number of ordinates.
  std::size_t count = 0;
};

// Flattens the run into series, element by element. The insert loops read one value for each time,
// so every quantity must hold at least ordinate_count values.
Rows rows_of(const ev::Model& model, const ev::RunResult& result) {
  Rows r;
  const std::size_t n = model.control.ordinate_count;
  // The start is in seconds and the interval in minutes: at 30 minutes, ordinate 2 lies 2 * 30 *
  // 60 = 3600 s after the start. The texts are made here once, so formatting them is not part of
  // any insert timing.
  for (std::size_t i = 0; i < n; ++i)
    r.times.push_back(ev::clock_text(model.control.start +
                                     static_cast<std::int64_t>(i) * model.control.interval_minutes * 60) +
                      ".000Z");
  // The position in this list, counted from 1, is the integer key of the quantity: "inflow" gets
  // 5. A name that is not listed gets 9, because std::find then returns the end.
  const char* names[] = {"precipitation", "excess",  "direct runoff", "baseflow",
                         "inflow",        "outflow", "storage",       "observed"};
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    for (const auto& q : result.elements[i].quantities) {
      r.element.push_back(&model.elements[i].name);
      r.element_id.push_back(i + 1);
      r.quantity.push_back(q.name);
      r.quantity_id.push_back(static_cast<std::size_t>(std::find(std::begin(names), std::end(names), q.name) -
                                                       std::begin(names)) +
                              1);
      r.unit.push_back(ev::output_unit(model.control.units, q.unit));
      r.values.push_back(&q.values);
      r.count += n;
    }
  }
  return r;
}

// Removing the old file first makes each run start from an empty database. The page size has to be
// set before the first table is created to take effect. A negative cache_size is in KiB, so this
// is 256 MiB. With the journal off there is no rollback, which is acceptable for a file that is
// thrown away.
sqlite3* open_fresh(const std::string& path) {
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr),
        db, "open");
  exec(db,
       "PRAGMA page_size = 65536; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = "
       "EXCLUSIVE; PRAGMA cache_size = -262144;");
  return db;
}

// Undefined and non-finite values become NULL, which the value column allows, as it alone lacks
// NOT NULL.
void bind_value(sqlite3_stmt* s, int i, double v) {
  if (v != quorvale::UNDEFINED && std::isfinite(v))
    sqlite3_bind_double(s, i, v);
  else
    sqlite3_bind_null(s, i);
}

// The bare loop: every column bound for every row, then (when asked) the index.
double bare_text(const Rows& rows, const std::string& path, bool index, bool with_time = true) {
  // Opening here and closing after the lambda lie outside the measured time.
  sqlite3* db = open_fresh(path);
  const double t = seconds([&] {
    // BEGIN opens the one transaction that holds the table, all the rows and the index, up to the
    // COMMIT below.
    exec(db,
         "BEGIN; CREATE TABLE series (fid INTEGER PRIMARY KEY NOT NULL, element TEXT NOT NULL, quantity TEXT "
         "NOT NULL, unit TEXT NOT NULL, time DATETIME NOT NULL, value REAL);");
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(
              db, "INSERT INTO series (element, quantity, unit, time, value) VALUES (?, ?, ?, ?, ?)", -1, &s,
              nullptr),
          db, "prepare");
    for (std::size_t q = 0; q < rows.values.size(); ++q) {
      const auto& v = *rows.values[q];
      for (std::size_t k = 0; k < rows.times.size(); ++k) {
        // SQLITE_STATIC tells SQLite not to copy the text, so the strings in rows must stay in
        // place until the statement is finalized. The first three texts are the same for the whole
        // series but are bound again for each row, as part of the measured work.
        sqlite3_bind_text(s, 1, rows.element[q]->c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 2, rows.quantity[q].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 3, rows.unit[q].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 4, rows.times[k].c_str(), -1, SQLITE_STATIC);
        bind_value(s, 5, v[k]);
        check(sqlite3_step(s), db, "step");
        // The statement must be reset before its parameters can be bound again.
        sqlite3_reset(s);
      }
    }
    sqlite3_finalize(s);
    // Building the index after the last row sorts the keys in one go instead of updating the index
    // at every insert. Its cost is inside the measured time.
    if (index)
      exec(db, with_time ? "CREATE INDEX series_element_quantity ON series (element, quantity, time);"
                         : "CREATE INDEX series_element_quantity ON series (element, quantity);");
    exec(db, "COMMIT;");
  });
  sqlite3_close(db);
  return t;
}

// Leaner layouts: integer element and quantity keys (and, with integer_time, the time as the ordinate's
// number), each with its index.
double lean(const Rows& rows, const std::string& path, bool integer_time) {
  sqlite3* db = open_fresh(path);
  const double t = seconds([&] {
    exec(db, integer_time
                 ? "BEGIN; CREATE TABLE series (fid INTEGER PRIMARY KEY NOT NULL, element_id INTEGER "
                   "NOT NULL, quantity_id INTEGER NOT NULL, step INTEGER NOT NULL, value REAL);"
                 : "BEGIN; CREATE TABLE series (fid INTEGER PRIMARY KEY NOT NULL, element_id INTEGER "
                   "NOT NULL, quantity_id INTEGER NOT NULL, time DATETIME NOT NULL, value REAL);");
    sqlite3_stmt* s = nullptr;
    // The NULL for fid makes SQLite assign the next row number itself.
    check(sqlite3_prepare_v2(db, "INSERT INTO series VALUES (NULL, ?, ?, ?, ?)", -1, &s, nullptr), db,
          "prepare");
    for (std::size_t q = 0; q < rows.values.size(); ++q) {
      const auto& v = *rows.values[q];
      // Both keys are bound once per series: sqlite3_reset keeps the bindings, so the inner loop
      // sets only the time and the value.
      sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(rows.element_id[q]));
      sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(rows.quantity_id[q]));
      for (std::size_t k = 0; k < rows.times.size(); ++k) {
        // The step counts from 0, so a reader needs the start and the interval to turn it back
        // into a time.
        if (integer_time)
          sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(k));
        else
          sqlite3_bind_text(s, 3, rows.times[k].c_str(), -1, SQLITE_STATIC);
        bind_value(s, 4, v[k]);
        check(sqlite3_step(s), db, "step");
        sqlite3_reset(s);
      }
    }
    sqlite3_finalize(s);
    exec(db, integer_time ? "CREATE INDEX series_keys ON series (element_id, quantity_id, step);"
                          : "CREATE INDEX series_keys ON series (element_id, quantity_id, time);");
    exec(db, "COMMIT;");
  });
  sqlite3_close(db);
  return t;
}

// Megabytes of 10^6 bytes: 50,000,000 bytes give 50.
double file_mb(const std::string& path) {
  std::error_code ec;
  return static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
}

}  // namespace

int main() {
  quorvale::watershed::Options o;
  o.subbasins = env_int("QV_RESULTS_BENCH_SUBBASINS", 10000);
  o.days = env_int("QV_RESULTS_BENCH_DAYS", 1);
  o.interval_minutes = env_int("QV_RESULTS_BENCH_INTERVAL", 30);
  // At least one repeat, since the best time is taken from a list that must not be empty.
  const int repeats = std::max(1, env_int("QV_RESULTS_BENCH_REPEATS", 3));
  const char* folder_env = std::getenv("QV_RESULTS_BENCH_DIR");
  // The process number in the name keeps runs going on at the same time out of each other's files.
  const std::string folder =
      std::string(folder_env ? folder_env : "/tmp") + "/qv-results-bench-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);

  std::printf("load before: %s\n", loadavg().c_str());
  const double control_before = control_loop();
  const ev::Model model = ev::parse_model(quorvale::watershed::generate(o), "synthetic.toml");
  ev::RunResult result;
  ev::RunOptions one;
  one.threads = 1;
  const double compute = seconds([&] { result = ev::run_model(model, one); });
  // Holds pointers into model and result, so neither may be changed until the last case has run.
  const Rows rows = rows_of(model, result);
  std::printf("%d subbasins, %d days at %d minutes: %zu series rows; computed in %.2f s on one thread\n",
              o.subbasins, o.days, o.interval_minutes, rows.count, compute);

  struct Case {
    const char* name;
    std::function<double(const std::string&)> run;
    std::vector<double> times;
    double mb = 0.0;
  };
  // The order matters: the report divides by case 0 (the bare loop) and case 1 (the loop with its
  // index), so a new case belongs after these two.
  std::vector<Case> cases = {
      {"bare insert loop (no index)", [&](const std::string& p) { return bare_text(rows, p, false); }, {}},
      {"bare insert loop + index", [&](const std::string& p) { return bare_text(rows, p, true); }, {}},
      {"bare insert loop + index without time",
       [&](const std::string& p) { return bare_text(rows, p, true, false); },
       {}},
      {"results GeoPackage (write_geopackage)",
       [&](const std::string& p) {
         // The whole call is timed, including whatever opening and closing of the file it does,
         // which the bare loops leave out.
         return seconds([&] { ev::write_geopackage(model, result, p, ev::SeriesChoice::All); });
       },
       {}},
      {"lean: integer keys, text time + index",
       [&](const std::string& p) { return lean(rows, p, false); },
       {}},
      {"lean: integer keys and step + index", [&](const std::string& p) { return lean(rows, p, true); }, {}},
  };
  // The repeats form the outer loop, so a spell of load on the machine is spread over the cases
  // rather than falling on all repeats of one.
  for (int r = 0; r < repeats; ++r) {
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const std::string path = folder + "/case" + std::to_string(c) + ".gpkg";
      cases[c].times.push_back(cases[c].run(path));
      // The size has to be read before the file is removed; the last repeat's size is the one
      // reported.
      cases[c].mb = file_mb(path);
      std::filesystem::remove(path);
    }
  }
  const double control_after = control_loop();
  // The shortest time is the one least disturbed by other work on the machine.
  auto best = [](const std::vector<double>& t) { return *std::min_element(t.begin(), t.end()); };
  const double bare = best(cases[0].times);
  std::printf("\n%-40s %9s %9s %11s %9s %9s\n", "case (best of repeats)", "seconds", "M rows/s",
              "x bare loop", "x +index", "file MB");
  for (const auto& c : cases) {
    // For example, 2,000,000 rows in 0.5 s print as 4.00 M rows/s, and against a bare loop of 0.4
    // s as 1.25 times.
    const double t = best(c.times);
    std::printf("%-40s %9.2f %9.2f %11.2f %9.2f %9.0f\n", c.name, t,
                static_cast<double>(rows.count) / t / 1e6, t / bare, t / best(cases[1].times), c.mb);
  }
  std::printf("\ncontrol loop: %.3f s before, %.3f s after (the same work; a rise is the machine's load)\n",
              control_before, control_after);
  std::printf("load after: %s\n", loadavg().c_str());
  std::filesystem::remove_all(folder);
  return 0;
}

#else
// Without the event model's header the program still builds, and does nothing but report success.
int main() {
  return 0;
}
#endif
