// The C API of the event model, as a binding sees it: statuses and messages, the problems of a bad model
// with their places, cancelling from the progress callback, and the results read back through the handle
// against the GeoPackage that `quorvale run` writes and against what the model's own arithmetic requires.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quorvale/qvm_event.h"

namespace {

namespace fs = std::filesystem;

// The source folder is fixed at compile time, so the tests do not depend on the directory they are
// started from.
const std::string kSource = QUORVALE_SOURCE_DIR;
const std::string kExample = kSource + "/examples/little-creek.toml";

// Reads in binary mode so that comparisons see the exact bytes. A file that cannot be opened gives
// an empty string.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch folder of the test's own, removed at the end.
struct Scratch {
  fs::path dir;
  Scratch() {
    // The process id and the test's name keep parallel runs and different tests apart.
    // current_test_info() is null outside a running test, so a Scratch has to be created inside a
    // test body.
    dir = fs::temp_directory_path() / ("qvm-event-capi-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  // The example with `from` replaced by `to` (each once), its data files named by absolute path.
  std::string model(const std::string& name, const std::vector<std::pair<std::string, std::string>>& edits) {
    std::string text = read(kExample);
    for (const auto& [from, to] : edits) {
      // Replaces the first occurrence. If the example no longer contains the text, the test fails
      // here with that text instead of going on unnoticed with an unedited model.
      const auto at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    // The copy lives in the scratch folder, where a relative "data/ path would lead nowhere. The
    // six characters replaced are the opening quote and data/, so the new text puts the quote
    // back.
    for (std::size_t at = 0; (at = text.find("\"data/", at)) != std::string::npos;) {
      text.replace(at, 6, "\"" + kSource + "/examples/data/");
      at += 6;
    }
    const std::string path = (dir / name).string();
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

// Owns a loaded model for the length of a test and frees it at the end. The helpers take it by
// reference, because a copy would free the same handle twice.
struct Model {
  qvm_event_model* handle = nullptr;
  explicit Model(const std::string& path) {
    char message[4096];
    // ASSERT macros return from the function and cannot be used in a constructor, so a failed load
    // is recorded and leaves the handle for the test to check.
    EXPECT_EQ(qvm_event_load(path.c_str(), &handle, message, sizeof message), QVM_OK) << message;
  }
  ~Model() { qvm_event_model_free(handle); }
  // Looks an element up by name through the C API and gives its index, or -1 when no element has
  // that name. Tests use names so that they do not depend on the order of the elements in the
  // example.
  int64_t find(const std::string& name) const {
    for (int64_t i = 0; i < qvm_event_element_count(handle); ++i) {
      if (name == qvm_event_element_name(handle, i)) return i;
    }
    return -1;
  }
};

// Runs the model in its constructor and owns the results. The status is kept rather than checked,
// because some tests expect a cancelled or failed run, and the handle can still be read after
// those.
struct Results {
  qvm_event_results* handle = nullptr;
  // A starting value that the constructor overwrites with the status of the run.
  qvm_status status = -1;
  char message[8192] = {};
  Results(const Model& m, const qvm_event_run_options& options) {
    status = qvm_event_run(m.handle, &options, &handle, message, sizeof message);
  }
  ~Results() { qvm_event_results_free(handle); }
  // Fetches one element's summary and fails the test with the API's own message if the call is
  // refused.
  qvm_event_summary summary(int64_t element) const {
    qvm_event_summary s{};
    char text[256];
    EXPECT_EQ(qvm_event_results_summary(handle, element, &s, text, sizeof text), QVM_OK) << text;
    return s;
  }
  std::vector<double> series(const Model& m, int64_t element, const char* quantity) const {
    // The caller supplies the buffer, one double for each ordinate of the run's grid; the call is
    // also told its size, and a wrong size is an error.
    std::vector<double> v(static_cast<std::size_t>(qvm_event_ordinate_count(m.handle)));
    char text[512];
    EXPECT_EQ(qvm_event_results_series(handle, element, quantity, v.data(), static_cast<int64_t>(v.size()),
                                       text, sizeof text),
              QVM_OK)
        << text;
    return v;
  }
};

// Rows of one SQL query, every column as text (NULL as "NULL", a REAL to its last bit).
std::vector<std::vector<std::string>> query(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::vector<std::string>> rows;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    // SQLite usually hands back a connection even when opening fails, and it has to be closed as
    // well.
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // A statement that failed to prepare is null, so the loop is skipped and the finalize below does
  // nothing.
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      // Seventeen significant digits bring a double back exactly through std::stod. SQLite's own
      // text form may be shorter, which would spoil the comparisons with the API's values.
      if (sqlite3_column_type(s, c) == SQLITE_FLOAT) {
        char exact[40];
        std::snprintf(exact, sizeof exact, "%.17g", sqlite3_column_double(s, c));
        row.push_back(exact);
        continue;
      }
      // A NULL column gives a null pointer, which must not reach the string constructor.
      const auto* t = sqlite3_column_text(s, c);
      row.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

// Formats seconds since 1970 in UTC, so the result does not change with the time zone of the
// machine.
std::string clock(int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  return text;
}

// Starts from the defaults the library sets, so a test needs to assign just the fields it is
// about.
qvm_event_run_options options() {
  qvm_event_run_options o;
  qvm_event_run_options_init(&o);
  return o;
}

}  // namespace

TEST(EventCApi, TheResultsReadBackAreTheGeoPackageOfTheCommandAndHoldTogether) {
  const fs::path program = fs::path(QUORVALE_BINARY_DIR) / "bin" / "quorvale";
  // The comparison needs the command line program, so a build without it skips the test instead of
  // failing.
  if (!fs::exists(program)) GTEST_SKIP() << program << " is not built";
  Scratch scratch;
  const std::string gpkg = (scratch.dir / "cli.gpkg").string();
  // The single quotes keep paths with spaces in one piece for the shell. A nonzero exit stops the
  // test, since there would be no file to compare with.
  ASSERT_EQ(
      std::system(
          ("'" + program.string() + "' run '" + kExample + "' --output '" + gpkg + "' --quiet").c_str()),
      0);

  Model m(kExample);
  ASSERT_NE(m.handle, nullptr);
  EXPECT_EQ(qvm_event_element_count(m.handle), 16);
  EXPECT_STREQ(qvm_event_unit_system(m.handle), "SI");
  // 2024-05-10T00:00 to 2024-05-13T00:00 every 15 minutes.
  EXPECT_EQ(qvm_event_ordinate_count(m.handle), 3 * 96 + 1);
  EXPECT_EQ(qvm_event_interval_minutes(m.handle), 15);
  EXPECT_EQ(clock(qvm_event_start_time(m.handle)), "2024-05-10T00:00:00");

  auto o = options();
  // The command above is given no thread option, while this run uses three; the values must agree
  // all the same.
  o.threads = 3;
  Results r(m, o);
  ASSERT_TRUE(r.status == QVM_OK || r.status == QVM_WARNING) << r.message;
  // No output was asked for, and the answer is an empty text rather than null.
  EXPECT_STREQ(qvm_event_results_written(r.handle), "");

  const auto rows = query(gpkg,
                          "SELECT element, kind, status, peak_flow, time_of_peak, volume, depth, "
                          "warning_count FROM summary");
  ASSERT_EQ(rows.size(), 16u);
  int64_t warnings = 0;
  for (const auto& row : rows) {
    // The query has no ORDER BY, so each row is matched to its element by name and not by
    // position.
    const int64_t i = m.find(row[0]);
    ASSERT_GE(i, 0) << row[0];
    EXPECT_EQ(row[1], qvm_event_element_kind(m.handle, i));
    const qvm_event_summary s = r.summary(i);
    EXPECT_EQ(s.status, QVM_EVENT_COMPUTED) << row[0];
    EXPECT_EQ(row[2], "computed");
    EXPECT_DOUBLE_EQ(s.peak_flow, std::stod(row[3])) << row[0];
    // The table stores times with milliseconds and a Z, which clock() leaves out.
    EXPECT_EQ(clock(s.time_of_peak) + ".000Z", row[4]) << row[0];
    EXPECT_DOUBLE_EQ(s.volume, std::stod(row[5])) << row[0];
    // An absent depth is NULL in the table and NaN in the C struct; std::stod would throw on the
    // word NULL.
    if (row[6] == "NULL")
      EXPECT_TRUE(std::isnan(s.depth)) << row[0];
    else
      EXPECT_DOUBLE_EQ(s.depth, std::stod(row[6])) << row[0];
    EXPECT_EQ(s.warning_count, std::stoll(row[7])) << row[0];
    warnings += s.warning_count;
    for (int64_t w = 0; w < s.warning_count; ++w)
      EXPECT_NE(qvm_event_results_warning(r.handle, i, w), nullptr);
    // Valid warning indices run from 0 to the count minus one, so the count itself must give null.
    EXPECT_EQ(qvm_event_results_warning(r.handle, i, s.warning_count), nullptr);
  }
  // A run that completes with at least one warning reports QVM_WARNING instead of QVM_OK.
  EXPECT_EQ(r.status, warnings > 0 ? QVM_WARNING : QVM_OK) << r.message;

  // Every series of three elements, ordinate by ordinate, against the series table.
  for (const char* name : {"Outlet", "LittleLake", "UpperWest"}) {
    const int64_t i = m.find(name);
    const int64_t count = qvm_event_results_quantity_count(r.handle, i);
    ASSERT_GT(count, 0) << name;
    for (int64_t q = 0; q < count; ++q) {
      const std::string quantity = qvm_event_results_quantity_name(r.handle, i, q);
      const auto values = r.series(m, i, quantity.c_str());
      // Ordering by time makes row k of the table the same ordinate as values[k].
      const auto table = query(gpkg, "SELECT unit, value FROM series WHERE element = '" + std::string(name) +
                                         "' AND quantity = '" + quantity + "' ORDER BY time");
      ASSERT_EQ(table.size(), values.size()) << name << " " << quantity;
      for (std::size_t k = 0; k < values.size(); ++k) {
        EXPECT_EQ(table[k][0], qvm_event_results_quantity_unit(r.handle, i, q));
        if (table[k][1] == "NULL")
          EXPECT_TRUE(std::isnan(values[k]));
        else
          EXPECT_DOUBLE_EQ(values[k], std::stod(table[k][1])) << name << " " << quantity << " " << k;
      }
    }
  }

  // The Outlet is a junction: its outflow is the sum of its four inflows, its peak the largest ordinate and
  // its volume the trapezoidal integral (15-minute steps; SI volumes are in 1000 m3).
  const int64_t outlet = m.find("Outlet");
  const auto out = r.series(m, outlet, "outflow");
  std::vector<double> sum(out.size(), 0.0);
  for (int64_t i = 0; i < qvm_event_element_count(m.handle); ++i) {
    // Adds up the elements that drain directly into the Outlet; those further upstream are already
    // contained in these outflows.
    if (qvm_event_element_downstream(m.handle, i) != outlet) continue;
    const auto up = r.series(m, i, "outflow");
    for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += up[k];
  }
  double peak = 0.0, volume = 0.0;
  std::size_t at = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    // The tolerance is relative for large flows, and the added 1.0 keeps it above zero where the
    // sum is zero.
    EXPECT_NEAR(out[k], sum[k], 1e-9 * (1.0 + std::abs(sum[k]))) << k;
    // The strict comparison keeps the first of several equal peaks, and that is the time the
    // summary is expected to give.
    if (out[k] > peak) peak = out[k], at = k;
    // Flows of 10 and 20 m3/s at the ends of a step give 0.5 * 30 * 900 / 1000 = 13.5 thousand m3.
    if (k > 0) volume += 0.5 * (out[k] + out[k - 1]) * 15.0 * 60.0 / 1000.0;
  }
  const qvm_event_summary s = r.summary(outlet);
  EXPECT_DOUBLE_EQ(s.peak_flow, peak);
  // Each ordinate is 900 seconds after the one before, so a peak at index 4 is 3600 seconds after
  // the start.
  EXPECT_EQ(s.time_of_peak, qvm_event_start_time(m.handle) + static_cast<int64_t>(at) * 15 * 60);
  EXPECT_NEAR(s.volume, volume, 1e-9 * volume);
}

TEST(EventCApi, ABadModelGivesEveryProblemWithItsFileLineColumnAndKey) {
  Scratch scratch;
  const std::string path = scratch.model(
      "bad.toml",
      {{"x = 0.2\n", "x = 0.8\n"}, {"downstream = \"Confluence\"", "downstream = \"Confluance\""}});
  // Where the edits are, counted here from the text itself.
  const std::string text = read(path);
  auto line_of = [&](const std::string& what) {
    const auto at = text.find(what);
    return 1 + static_cast<int64_t>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
  };

  char message[4096];
  // Starts as a pointer that is not null, so the check below proves that a failed load sets it to
  // null rather than leaving it alone.
  qvm_event_model* model = reinterpret_cast<qvm_event_model*>(&scratch);
  EXPECT_EQ(qvm_event_load(path.c_str(), &model, message, sizeof message), QVM_BAD_INPUT);
  EXPECT_EQ(model, nullptr);
  const std::string all = message;
  // Both mistakes must be reported by a single load: the out-of-range x with its file and line,
  // and the misspelled element by name.
  EXPECT_NE(all.find(path + ":" + std::to_string(line_of("x = 0.8")) + ":"), std::string::npos) << all;
  EXPECT_NE(all.find("Confluance"), std::string::npos) << all;

  qvm_event_problems* problems = nullptr;
  EXPECT_EQ(qvm_event_check(path.c_str(), &problems, message, sizeof message), QVM_BAD_INPUT);
  // Checking gives the same message as loading; what it adds is the list of separate problems.
  EXPECT_EQ(std::string(message), all);
  ASSERT_NE(problems, nullptr);
  std::map<std::string, int64_t> line_by_key;
  for (int64_t p = 0; p < qvm_event_problem_count(problems); ++p) {
    EXPECT_EQ(std::string(qvm_event_problem_file(problems, p)), path);
    EXPECT_NE(all.find(qvm_event_problem_message(problems, p)), std::string::npos);
    // Gathers the lines by key, so the test does not depend on the order in which problems are
    // reported.
    line_by_key[qvm_event_problem_key(problems, p)] = qvm_event_problem_line(problems, p);
  }
  ASSERT_TRUE(line_by_key.count("reach.WestChannel.x")) << all;
  EXPECT_EQ(line_by_key["reach.WestChannel.x"], line_of("x = 0.8"));
  ASSERT_TRUE(line_by_key.count("subbasin.MillBrook.downstream")) << all;
  EXPECT_EQ(line_by_key["subbasin.MillBrook.downstream"], line_of("downstream = \"Confluance\""));
  // An index out of range is answered, not a crash: null for a text and -1 for a line.
  EXPECT_EQ(qvm_event_problem_file(problems, qvm_event_problem_count(problems)), nullptr);
  EXPECT_EQ(qvm_event_problem_line(problems, -1), -1);
  qvm_event_problems_free(problems);

  // A valid model: no problems.
  EXPECT_EQ(qvm_event_check(kExample.c_str(), &problems, message, sizeof message), QVM_OK);
  EXPECT_EQ(qvm_event_problem_count(problems), 0);
  qvm_event_problems_free(problems);
}

TEST(EventCApi, MessagesAreCutToTheBufferAndNullArgumentsAreRefused) {
  char message[40];
  // Any address that is not null will do here; it is never followed, and the load must replace it
  // with null.
  qvm_event_model* model = reinterpret_cast<qvm_event_model*>(message);
  EXPECT_EQ(qvm_event_load("/no/such/model.toml", &model, message, sizeof message), QVM_BAD_INPUT);
  EXPECT_EQ(model, nullptr);
  // A buffer of 40 holds 39 characters and the terminating zero. The expected text is 40
  // characters long, so the cut drops its final c.
  EXPECT_EQ(std::string(message), std::string("/no/such/model.toml: cannot be opened; c").substr(0, 39));
  // A null buffer of size 0 is allowed for callers who do not want the message; the refusal here
  // is for the missing path, and on the next line for the missing place to put the model.
  EXPECT_EQ(qvm_event_load(nullptr, &model, nullptr, 0), QVM_BAD_INPUT);
  EXPECT_EQ(qvm_event_load(kExample.c_str(), nullptr, nullptr, 0), QVM_BAD_INPUT);
  qvm_event_results* results = reinterpret_cast<qvm_event_results*>(message);
  char long_message[256];
  EXPECT_EQ(qvm_event_run(nullptr, nullptr, &results, long_message, sizeof long_message), QVM_BAD_INPUT);
  EXPECT_EQ(results, nullptr);
  EXPECT_NE(std::string(long_message).find("no model"), std::string::npos) << long_message;

  Model m(kExample);
  auto o = options();
  // Three wrong options are set at once, and the message has to name each of them instead of
  // stopping at the first.
  o.threads = -1;
  o.series = 7;
  o.output = "";
  EXPECT_EQ(qvm_event_run(m.handle, &o, &results, long_message, sizeof long_message), QVM_BAD_INPUT);
  const std::string all = long_message;
  for (const char* what : {"threads is -1", "series is 7", "output is an empty text"}) {
    EXPECT_NE(all.find(what), std::string::npos) << all;
  }
  // The example has 16 elements, so 16 is the first index past the end.
  EXPECT_EQ(qvm_event_element_name(m.handle, 16), nullptr);
  // A bad index gives -2 here.
  EXPECT_EQ(qvm_event_element_downstream(m.handle, -1), -2);
  qvm_event_summary s;
  EXPECT_EQ(qvm_event_results_summary(nullptr, 0, &s, nullptr, 0), QVM_BAD_INPUT);
  // Freeing null does nothing, so a binding can release its handles without testing them first.
  qvm_event_model_free(nullptr);
  qvm_event_results_free(nullptr);
  qvm_event_problems_free(nullptr);
}

namespace {
// State shared with the callback through progress_data: when to stop, and what it was told on the
// way.
struct Stopper {
  int64_t after = 0;  // elements
  std::vector<int64_t> seen;
  std::string stage;
};
// Records each call and returns 1, the request to stop, once the finished elements reach the
// limit. With after = 5 the calls for 1 to 4 return 0 and the fifth returns 1.
int32_t stop_after(void* data, int64_t done, int64_t total, const char* stage) {
  auto* s = static_cast<Stopper*>(data);
  s->seen.push_back(done);
  s->stage = stage;
  EXPECT_EQ(total, 16);
  return done >= s->after ? 1 : 0;
}
}  // namespace

TEST(EventCApi, AProgressCallbackThatAsksToStopCancelsTheRunAndWritesNothing) {
  Scratch scratch;
  const fs::path output = scratch.dir / "kept.gpkg";
  // A file already at the output path shows whether a cancelled run touches it.
  std::ofstream(output) << "earlier results";
  Model m(kExample);
  Stopper stopper{5, {}, {}};
  auto o = options();
  o.threads = 1;  // one thread: the run stops right after the fifth element
  // The options hold a bare pointer into output, which therefore has to outlive both runs.
  o.output = output.c_str();
  o.progress = stop_after;
  o.progress_data = &stopper;
  Results r(m, o);
  EXPECT_EQ(r.status, QVM_CANCELLED) << r.message;
  EXPECT_EQ(stopper.seen, (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(stopper.stage, "elements");
  EXPECT_NE(std::string(r.message).find("cancelled after 5 of 16 elements"), std::string::npos) << r.message;
  // A cancelled run still returns its results, so what was finished can be read.
  ASSERT_NE(r.handle, nullptr);
  EXPECT_STREQ(qvm_event_results_written(r.handle), "");
  EXPECT_EQ(read(output.string()), "earlier results");
  // The earlier file is the single entry left in the folder: no partial or temporary file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.dir), fs::directory_iterator()), 1);

  int computed = 0, not_computed = 0;
  for (int64_t i = 0; i < 16; ++i) {
    const qvm_event_summary s = r.summary(i);
    // Finished elements keep their peak and their series; the others have NaN and an error text
    // that gives the reason.
    if (s.status == QVM_EVENT_COMPUTED) {
      ++computed;
      EXPECT_FALSE(std::isnan(s.peak_flow));
      EXPECT_GT(qvm_event_results_quantity_count(r.handle, i), 0);
    } else {
      ++not_computed;
      EXPECT_EQ(s.status, QVM_EVENT_NOT_COMPUTED);
      EXPECT_TRUE(std::isnan(s.peak_flow));
      EXPECT_STREQ(qvm_event_results_error(r.handle, i), "not computed: the run was cancelled");
    }
  }
  EXPECT_EQ(computed, 5);
  // The five finished and these eleven make up all 16 elements.
  EXPECT_EQ(not_computed, 11);

  // On every thread the run also stops: the callback is not asked again once it has said so.
  stopper = Stopper{1, {}, {}};
  // The options still point to the same stopper, which was reset in place to stop after one
  // element, and to the same output.
  o.threads = 4;
  Results again(m, o);
  EXPECT_EQ(again.status, QVM_CANCELLED) << again.message;
  // Other threads may still be working when the first call asks to stop, yet none of them may call
  // again.
  EXPECT_EQ(stopper.seen.size(), 1u);
}

TEST(EventCApi, AFailedElementIsNamedAndItsResultsGoBesideTheKeptFile) {
  Scratch scratch;
  // The edits shrink the reservoir's table from a top of 150 and 1900 to 0.05 and 5, which makes
  // the routing of LittleLake fail.
  const std::string path = scratch.model(
      "failing.toml",
      {{"outflow = [0.0, 3.0, 12.0, 35.0, 80.0, 150.0]\n", "outflow = [0.0, 0.01, 0.02, 0.03, 0.04, 0.05]\n"},
       {"storage = [0.0, 150.0, 420.0, 800.0, 1300.0, 1900.0]", "storage = [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]"}});
  const fs::path output = scratch.dir / "keep.gpkg";
  std::ofstream(output) << "earlier results";
  Model m(path);
  auto o = options();
  o.output = output.c_str();
  // Keeping just the outlets' series does not affect this test, which reads summaries and
  // messages.
  o.series = QVM_EVENT_SERIES_OUTLETS;
  Results r(m, o);
  EXPECT_EQ(r.status, QVM_FAILED) << r.message;
  const std::string message = r.message;
  EXPECT_NE(message.find("reservoir 'LittleLake': RoutePulsReservoir (message 12)"), std::string::npos)
      << message;
  // A failed run must not replace earlier results, so keep.gpkg stays and the new results go to
  // keep.partial.gpkg beside it.
  EXPECT_NE(message.find(output.string() + " was kept as it was"), std::string::npos) << message;
  const std::string partial = (scratch.dir / "keep.partial.gpkg").string();
  EXPECT_EQ(std::string(qvm_event_results_written(r.handle)), partial);
  EXPECT_EQ(read(output.string()), "earlier results");
  EXPECT_EQ(r.summary(m.find("LittleLake")).status, QVM_EVENT_ELEMENT_FAILED);
  // LowerReach is left uncomputed while EastChannel is finished as usual: one failure does not end
  // the whole run.
  EXPECT_EQ(r.summary(m.find("LowerReach")).status, QVM_EVENT_NOT_COMPUTED);
  EXPECT_EQ(r.summary(m.find("EastChannel")).status, QVM_EVENT_COMPUTED);
  // The partial file has to record the failure too, so that it can be told from a complete run
  // without the message.
  EXPECT_EQ(query(partial, "SELECT status FROM summary WHERE element = 'LittleLake'")[0][0], "failed");
}

TEST(EventCApi, OutletsOnlyKeepsTheOutletsSeriesAndSaysSoForTheOthers) {
  Model m(kExample);
  auto o = options();
  o.series = QVM_EVENT_SERIES_OUTLETS;
  Results r(m, o);
  ASSERT_TRUE(r.status == QVM_OK || r.status == QVM_WARNING) << r.message;
  const int64_t outlet = m.find("Outlet"), inner = m.find("EastChannel");
  EXPECT_GT(qvm_event_results_quantity_count(r.handle, outlet), 0);
  // An element whose series were not kept has none to list, so even index 0 gives no name.
  EXPECT_EQ(qvm_event_results_quantity_count(r.handle, inner), 0);
  EXPECT_EQ(qvm_event_results_quantity_name(r.handle, inner, 0), nullptr);
  std::vector<double> values(static_cast<std::size_t>(qvm_event_ordinate_count(m.handle)));
  char text[256];
  // The buffer has the right size, so the refusal comes from the missing series, and the message
  // names the element and the quantity.
  EXPECT_EQ(qvm_event_results_series(r.handle, inner, "outflow", values.data(),
                                     static_cast<int64_t>(values.size()), text, sizeof text),
            QVM_BAD_INPUT);
  EXPECT_NE(std::string(text).find("'EastChannel' has no series 'outflow'"), std::string::npos) << text;
  // The run has 3 * 96 + 1 = 289 ordinates; a size of 3 is refused with a message rather than
  // filled in part.
  EXPECT_EQ(qvm_event_results_series(r.handle, outlet, "outflow", values.data(), 3, text, sizeof text),
            QVM_BAD_INPUT);
  EXPECT_NE(std::string(text).find("size is 3"), std::string::npos) << text;
  // The same call with the full size succeeds, which shows that the size alone caused the refusal
  // before.
  EXPECT_EQ(qvm_event_results_series(r.handle, outlet, "outflow", values.data(),
                                     static_cast<int64_t>(values.size()), text, sizeof text),
            QVM_OK)
      << text;
  // Summaries stay for every element whatever series are kept.
  EXPECT_FALSE(std::isnan(r.summary(inner).peak_flow));
}
