// What the event model computes itself, checked against values worked by hand or the core called by hand:
// the summary rows against the series they summarise in both unit systems, clock times across leap
// years, the 400-year era and month ends, the observed hyetograph's first and last intervals, the
// standard project storm cut by the run, reservoirs given by surface areas or with an initial outflow,
// the checks of the control and of sources, a GeoPackage series stored out of time order, and the
// failure message of the C API.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "event/event.hpp"
#include "frame/frame.hpp"
#include "quorvale/qvm_event.h"
#include "storms/storms.hpp"

namespace ev = quorvale::event;
namespace fs = std::filesystem;

namespace {

constexpr double kUndefined = -1.0e38;

struct Folder {
  fs::path dir;
  Folder() {
    dir = fs::temp_directory_path() / ("qvm-event-values-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Folder() { fs::remove_all(dir); }
  std::string write(const std::string& name, const std::string& text) const {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
};

std::string all_messages(const ev::ModelError& e) {
  std::string s;
  for (const auto& d : e.diagnostics()) s += d.message + "\n";
  return s;
}

// The problems of a model text, or "" when it loads.
std::string problems(const std::string& text, const Folder& f) {
  try {
    ev::parse_model(text, f.path("model.toml"));
    return "";
  } catch (const ev::ModelError& e) {
    return all_messages(e);
  }
}

ev::Model parse(const std::string& text, const Folder& f) {
  try {
    return ev::parse_model(text, f.path("model.toml"));
  } catch (const ev::ModelError& e) {
    ADD_FAILURE() << all_messages(e);
    throw;
  }
}

std::string control(const std::string& units, const std::string& start, const std::string& end,
                    int interval) {
  return "format_version = 1\n[control]\nname = \"values\"\nunits = \"" + units + "\"\nstart = " + start +
         "\nend = " + end + "\ninterval_minutes = " + std::to_string(interval) + "\n";
}

// ---- Clock times ----------------------------------------------------------------------------------------

struct ClockCase {
  const char* text;
  long long seconds;  // since 1970-01-01T00:00:00 in the proleptic Gregorian calendar, worked separately
};

TEST(EventClock, DateTableAcrossLeapYearsErasAndMonthEnds) {
  const ClockCase cases[] = {
      {"0001-01-01T00:00:00", -62135596800LL}, {"1600-02-29T12:00:00", -11670955200LL},
      {"1600-03-01T00:00:00", -11670912000LL}, {"1700-02-28T23:59:59", -8515238401LL},
      {"1700-03-01T00:00:00", -8515238400LL},  {"1899-12-31T23:00:00", -2208992400LL},
      {"1900-02-28T00:00:00", -2203977600LL},  {"1900-03-01T00:00:00", -2203891200LL},
      {"1969-12-31T23:59:59", -1LL},           {"1970-01-01T00:00:00", 0LL},
      {"2000-02-29T00:00:00", 951782400LL},    {"2000-03-01T00:00:00", 951868800LL},
      {"2000-12-31T00:00:00", 978220800LL},    {"2023-03-31T23:45:00", 1680306300LL},
      {"2024-02-29T06:30:00", 1709188200LL},   {"2024-03-01T00:00:00", 1709251200LL},
      {"2024-12-31T23:59:59", 1735689599LL},   {"2100-02-28T00:00:00", 4107456000LL},
      {"2100-03-01T00:00:00", 4107542400LL},   {"2400-02-29T00:00:00", 13574563200LL},
      {"2400-03-01T00:00:00", 13574649600LL},  {"9999-12-31T23:59:59", 253402300799LL},
  };
  for (const ClockCase& c : cases) {
    EXPECT_EQ(ev::clock_text(c.seconds), c.text) << c.seconds;
    std::int64_t parsed = 12345;
    EXPECT_TRUE(ev::parse_clock(c.text, parsed)) << c.text;
    EXPECT_EQ(parsed, c.seconds) << c.text;
  }
  // Days that are not in the calendar.
  for (const char* bad : {"2023-02-29T00:00:00", "1900-02-29T00:00:00", "2100-02-29T00:00:00",
                          "2024-13-01T00:00:00", "2024-04-31T00:00:00", "2024-00-10T00:00:00"}) {
    std::int64_t parsed = 0;
    EXPECT_FALSE(ev::parse_clock(bad, parsed)) << bad;
  }
}

// ---- Summary rows against their series ------------------------------------------------------------------

struct Row {
  std::map<std::string, double> number;
  std::map<std::string, std::string> text;
  bool null(const std::string& column) const { return !number.count(column) && !text.count(column); }
};

std::map<std::string, Row> summary_rows(const std::string& gpkg) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(gpkg.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM summary", -1, &st, nullptr), SQLITE_OK);
  std::map<std::string, Row> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    Row r;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const std::string name = sqlite3_column_name(st, c);
      const int type = sqlite3_column_type(st, c);
      if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) r.number[name] = sqlite3_column_double(st, c);
      if (type == SQLITE_TEXT) r.text[name] = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    }
    rows[r.text["element"]] = r;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

struct Series {
  std::vector<std::string> times;
  std::vector<double> values;
  std::string unit;
};

Series series_rows(const std::string& gpkg, const std::string& element, const std::string& quantity) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(gpkg.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db,
                               "SELECT time, value, unit FROM series WHERE element = ?1 AND quantity = ?2 "
                               "ORDER BY time",
                               -1, &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(st, 1, element.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, quantity.c_str(), -1, SQLITE_TRANSIENT);
  Series s;
  while (sqlite3_step(st) == SQLITE_ROW) {
    s.times.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    s.values.push_back(sqlite3_column_double(st, 1));
    s.unit = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return s;
}

std::map<std::string, std::string> unit_rows(const std::string& gpkg) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(gpkg.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT column_name, unit FROM units WHERE table_name = 'summary'", -1,
                               &st, nullptr),
            SQLITE_OK);
  std::map<std::string, std::string> units;
  while (sqlite3_step(st) == SQLITE_ROW) {
    units[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
        reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return units;
}

// A subbasin with a unit hydrograph of its own (no losses) and a gauged source meet at a junction. The run
// crosses the leap day and the end of February. Numbers are in the file's units, whichever they are.
std::string summary_model(const std::string& units, Folder& f) {
  f.write("rain.csv",
          "time,depth\n2024-02-28T22:00:00,0\n2024-02-29T01:00:00,4\n2024-02-29T02:00:00,10\n"
          "2024-02-29T03:00:00,6\n2024-02-29T04:00:00,0\n2024-03-01T08:00:00,0\n");
  std::string flow = "time,q\n";
  const char* days[] = {"2024-02-28", "2024-02-29", "2024-03-01"};
  for (int h = 0; h <= 34; ++h) {
    const int clock = 22 + h;
    char line[64];
    std::snprintf(line, sizeof line, "%sT%02d:00:00,%g\n", days[clock / 24], clock % 24,
                  2.0 + (h == 10 ? 7.5 : 0.0) + (h == 11 ? 3.0 : 0.0));
    flow += line;
  }
  f.write("flow.csv", flow);
  return control(units, "2024-02-28T22:00:00", "2024-03-01T06:00:00", 60) +
         "[storm.gauge]\nkind = \"observed\"\ncsv = \"rain.csv\"\ncolumn = \"depth\"\n"
         "[subbasin.Hill]\narea = 4.0\ndownstream = \"J\"\nstorm = \"gauge\"\n"
         "loss = { method = \"initial-constant\", initial_loss = 0.0, constant_rate = 0.0 }\n"
         "transform = { method = \"unit-hydrograph\", ordinates = [0.0, 0.3, 0.5, 0.2, 0.1] }\n"
         "[source.S]\ndownstream = \"J\"\ncsv = \"flow.csv\"\ncolumn = \"q\"\n"
         "[junction.J]\n";
}

// The trapezoid rule over ordinates one interval apart, in ordinate-intervals.
double trapezoid(const std::vector<double>& v) {
  double s = 0.0;
  for (std::size_t i = 1; i < v.size(); ++i) s += (v[i - 1] + v[i]) / 2.0;
  return s;
}

TEST(EventSummary, EachRowAgreesWithTheSeriesItSummarises) {
  struct System {
    const char* name;
    const char *area, *flow, *volume, *depth;
    double seconds_per_volume_unit;  // flow unit x seconds in one volume unit
    double volume_depth_per_area;    // depth unit per (volume unit / area unit)
  };
  // SI: 1000 m3 over km2 is 1 mm. US: an acre-foot is 43 560 ft3; an acre-foot over a square mile
  // (640 acres) is 12 / 640 inch.
  const System systems[] = {{"SI", "km2", "m3/s", "1000 m3", "mm", 1000.0, 1.0},
                            {"US", "mi2", "cfs", "acre-ft", "in", 43560.0, 12.0 / 640.0}};
  for (const System& u : systems) {
    SCOPED_TRACE(u.name);
    Folder f;
    const ev::Model model = parse(summary_model(u.name, f), f);
    const ev::RunResult result = ev::run_model(model);
    ASSERT_FALSE(result.any_failed());
    const std::string gpkg = f.path("results.gpkg");
    ev::write_run_geopackage(model, result, gpkg);

    const auto units = unit_rows(gpkg);
    EXPECT_EQ(units.at("drainage_area"), u.area);
    EXPECT_EQ(units.at("peak_flow"), u.flow);
    EXPECT_EQ(units.at("volume"), u.volume);
    EXPECT_EQ(units.at("depth"), u.depth);
    EXPECT_EQ(units.at("precipitation"), u.depth);

    const auto rows = summary_rows(gpkg);
    for (const std::string element : {"Hill", "S", "J"}) {
      SCOPED_TRACE(element);
      const Row& row = rows.at(element);
      const Series q = series_rows(gpkg, element, "outflow");
      ASSERT_EQ(q.values.size(), 33u);
      EXPECT_EQ(q.unit, u.flow);
      EXPECT_EQ(q.times[26], "2024-03-01T00:00:00.000Z") << "26 hours after 2024-02-28T22:00";
      EXPECT_EQ(q.times[2], "2024-02-29T00:00:00.000Z");
      std::size_t peak = 0;
      for (std::size_t i = 1; i < q.values.size(); ++i)
        if (q.values[i] > q.values[peak]) peak = i;
      EXPECT_NEAR(row.number.at("peak_flow"), q.values[peak], 1e-9 * q.values[peak]);
      EXPECT_EQ(row.text.at("time_of_peak"), q.times[peak]);
      const double volume = trapezoid(q.values) * 3600.0 / u.seconds_per_volume_unit;
      EXPECT_NEAR(row.number.at("volume"), volume, 1e-6 * volume);
      if (element == "S") {
        EXPECT_EQ(row.number.at("drainage_area"), 0.0);
        EXPECT_TRUE(row.null("depth")) << "a source drains no area";
        EXPECT_TRUE(row.null("precipitation"));
      } else {
        EXPECT_NEAR(row.number.at("drainage_area"), 4.0, 1e-9);
        ASSERT_FALSE(row.null("depth"));
        EXPECT_NEAR(row.number.at("depth"), volume / 4.0 * u.volume_depth_per_area,
                    1e-6 * row.number.at("depth"));
      }
      if (element == "Hill") {
        const Series p = series_rows(gpkg, element, "precipitation");
        double total = 0.0;
        for (double v : p.values) total += v;
        EXPECT_EQ(p.unit, u.depth);
        EXPECT_NEAR(total, 20.0, 1e-9) << "the gauge's 4 + 10 + 6";
        EXPECT_NEAR(row.number.at("precipitation"), total, 1e-9);
      }
    }
    // The source alone: 2 flow units throughout, 7.5 and 3 more at hours 10 and 11.
    const Row& s = rows.at("S");
    EXPECT_NEAR(s.number.at("peak_flow"), 9.5, 1e-9);
    EXPECT_EQ(s.text.at("time_of_peak"), "2024-02-29T08:00:00.000Z");
    const double source_volume = (2.0 * 32.0 + 7.5 + 3.0) * 3600.0 / u.seconds_per_volume_unit;
    EXPECT_NEAR(s.number.at("volume"), source_volume, 1e-6 * source_volume);
  }
}

// ---- Storms ---------------------------------------------------------------------------------------------

TEST(EventStorms, ObservedDepthsKeepTheirIntervalsAndStopAtTheRecordsEnd) {
  // Depths every 20 minutes read at 10: each depth spreads evenly over the two 10-minute intervals of its
  // own 20 minutes (the first one too, which starts 20 minutes before its time). After the record nothing
  // more falls.
  Folder f;
  f.write("rain.csv", "time,depth\n2024-06-01T00:20:00,6\n2024-06-01T00:40:00,2\n2024-06-01T01:00:00,4\n");
  const ev::Model model =
      parse(control("SI", "2024-06-01T00:00:00", "2024-06-01T02:00:00", 10) +
                "[storm.g]\nkind = \"observed\"\ncsv = \"rain.csv\"\ncolumn = \"depth\"\n"
                "[subbasin.A]\narea = 1.0\nstorm = \"g\"\nloss = { method = \"initial-constant\", "
                "initial_loss = 0.0, constant_rate = 0.0 }\ntransform = { method = \"unit-hydrograph\", "
                "ordinates = [0.0, 1.0] }\n",
            f);
  const ev::StormResult s = ev::compute_storm(model, model.storms[0]);
  ASSERT_TRUE(s.error.empty()) << s.error;
  const std::vector<double> expected{0, 3, 3, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(s.hyetograph.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(s.hyetograph[i], expected[i], 1e-12) << i;
}

TEST(EventStorms, StandardProjectStormCutByTheRunIsWarnedAboutEvenWhenLittleIsCut) {
  // The storm lasts 96 hours; a run that ends before it loses the depth of the rest, however small. The
  // depths are the core's, called by hand for the whole storm.
  const int dt = 60;
  std::vector<double> whole(5760 / dt + 1, 0.0);
  std::int32_t count = 0, status = 0;
  char message[256];
  quorvale::STANDARDPROJECTSTORM(dt, 200.0, 1.0, 50.0, true, count, whole, status,
                                 quorvale::Text(message, 256));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(count, 97);
  // The last hours of the storm: the shortest run that still cuts less than 1 mm.
  std::size_t n = static_cast<std::size_t>(count);
  double cut = 0.0;
  while (n > 2 && cut + whole[n - 1] < 1.0) cut += whole[--n];
  ASSERT_GT(cut, 0.0) << "the storm's last hour holds rain";
  ASSERT_LT(cut, 1.0);
  char end[32];
  std::snprintf(end, sizeof end, "2024-01-%02zuT%02zu:00:00", 1 + (n - 1) / 24, (n - 1) % 24);
  Folder f;
  const ev::Model model =
      parse(control("SI", "2024-01-01T00:00:00", end, dt) +
                "[storm.sps]\nkind = \"standard-project\"\nindex_precipitation = 200.0\n"
                "basin_area = 50.0\n[subbasin.A]\narea = 50.0\nstorm = \"sps\"\n"
                "loss = { method = \"initial-constant\", initial_loss = 0.0, constant_rate = "
                "0.0 }\ntransform = { method = \"unit-hydrograph\", ordinates = [0.0, 1.0] }\n",
            f);
  ASSERT_EQ(model.control.ordinate_count, n);
  const ev::StormResult s = ev::compute_storm(model, model.storms[0]);
  char depth[32];
  std::snprintf(depth, sizeof depth, "%.1f", cut);
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_NE(s.warnings[0].find(std::string("the ") + depth + " mm that fall after its end"),
            std::string::npos)
      << s.warnings[0];
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(s.hyetograph[i], whole[i]) << i;
  // The whole storm: nothing is cut, nothing is said.
  std::snprintf(end, sizeof end, "2024-01-05T00:00:00");
  const ev::Model full =
      parse(control("SI", "2024-01-01T00:00:00", end, dt) +
                "[storm.sps]\nkind = \"standard-project\"\nindex_precipitation = 200.0\n"
                "basin_area = 50.0\n[subbasin.A]\narea = 50.0\nstorm = \"sps\"\n"
                "loss = { method = \"initial-constant\", initial_loss = 0.0, constant_rate = "
                "0.0 }\ntransform = { method = \"unit-hydrograph\", ordinates = [0.0, 1.0] }\n",
            f);
  EXPECT_TRUE(ev::compute_storm(full, full.storms[0]).warnings.empty());
}

// ---- Reservoirs -----------------------------------------------------------------------------------------

std::string reservoir_model(const std::string& reservoir_keys, Folder& f, double inflow = 5.0) {
  std::string flow = "time,q\n";
  for (int h = 0; h <= 12; ++h) {
    char line[64];
    std::snprintf(line, sizeof line, "2024-06-01T%02d:00:00,%g\n", h, inflow);
    flow += line;
  }
  f.write("in.csv", flow);
  return control("SI", "2024-06-01T00:00:00", "2024-06-01T12:00:00", 60) +
         "[source.In]\ndownstream = \"R\"\ncsv = \"in.csv\"\ncolumn = \"q\"\n[reservoir.R]\ndownstream = "
         "\"J\"\n" +
         reservoir_keys + "\n[junction.J]\n";
}

TEST(EventReservoir, SurfaceAreasBecomeStorageByTheConicFormula) {
  // Rows at 100, 102, 105 m with areas 0.2, 0.5, 0.9 km2: each layer holds h / 3 (A1 + A2 + sqrt(A1 A2)).
  Folder f;
  const ev::Model model = parse(reservoir_model("elevation = [100.0, 102.0, 105.0]\narea = [0.2, 0.5, 0.9]\n"
                                                "outflow = [0.0, 10.0, 40.0]\ninitial_elevation = 101.0",
                                                f),
                                f);
  const ev::Reservoir& r = model.elements[model.find("R")].reservoir;
  const double a[3] = {0.2e6, 0.5e6, 0.9e6};
  const double layer1 = 2.0 / 3.0 * (a[0] + a[1] + std::sqrt(a[0] * a[1]));
  const double layer2 = 3.0 / 3.0 * (a[1] + a[2] + std::sqrt(a[1] * a[2]));
  ASSERT_EQ(r.storage.size(), 3u);
  EXPECT_NEAR(r.storage[0], 0.0, 1e-6);
  EXPECT_NEAR(r.storage[1], layer1, 1e-9 * layer1);
  EXPECT_NEAR(r.storage[2], layer1 + layer2, 1e-9 * (layer1 + layer2));
  EXPECT_EQ(r.elevation, (std::vector<double>{100.0, 102.0, 105.0}));
  EXPECT_EQ(r.initial, ev::Reservoir::Initial::Elevation);
  const ev::RunResult result = ev::run_model(model);
  ASSERT_FALSE(result.any_failed()) << result.elements[model.find("R")].error;
  // Started halfway up the first layer's elevations, at the storage the table gives there by straight lines.
  const ev::Quantity* storage = result.elements[model.find("R")].find("storage");
  ASSERT_NE(storage, nullptr);
  EXPECT_NEAR(storage->values[0], layer1 / 2.0, 1e-6 * layer1);

  // Areas without elevations, and areas with storage as well, are refused with what to give.
  const std::string without =
      problems(reservoir_model("area = [0.2, 0.5, 0.9]\noutflow = [0.0, 10.0, 40.0]", f), f);
  EXPECT_NE(without.find("surface 'area' needs the 'elevation' of every row"), std::string::npos) << without;
  const std::string both =
      problems(reservoir_model("elevation = [100.0, 102.0, 105.0]\narea = [0.2, 0.5, 0.9]\n"
                               "storage = [0.0, 1.0, 2.0]\noutflow = [0.0, 10.0, 40.0]",
                               f),
               f);
  EXPECT_NE(both.find("give 'storage' or 'area' with 'elevation', not both"), std::string::npos) << both;
}

TEST(EventReservoir, InitialConditionsAndTheTablesEnds) {
  // 1000 m3 in the file: storage 0, 100, 400 thousand m3 for outflows 0, 10, 40 m3/s.
  const std::string table = "storage = [0.0, 100.0, 400.0]\noutflow = [0.0, 10.0, 40.0]\n";
  Folder f;
  {
    // Started releasing 25 m3/s: the first outflow is that release, from the storage the table gives it.
    const ev::Model model = parse(reservoir_model(table + "initial_outflow = 25.0", f), f);
    const ev::Reservoir& r = model.elements[model.find("R")].reservoir;
    EXPECT_EQ(r.initial, ev::Reservoir::Initial::Outflow);
    EXPECT_EQ(r.initial_value, 25.0);
    const ev::RunResult result = ev::run_model(model);
    ASSERT_FALSE(result.any_failed());
    const ev::ElementResult& out = result.elements[model.find("R")];
    EXPECT_NEAR(out.find("outflow")->values[0], 25.0, 1e-9);
    EXPECT_NEAR(out.find("storage")->values[0], 250000.0, 1e-3);
  }
  // A value on the table's first or last row is within the table; beyond it is not.
  for (const std::string ok :
       {"initial_storage = 400.0", "initial_storage = 0.0", "initial_outflow = 40.0"}) {
    EXPECT_EQ(problems(reservoir_model(table + ok, f), f), "") << ok;
  }
  EXPECT_EQ(
      problems(reservoir_model("elevation = [1.0, 2.0, 3.0]\n" + table + "initial_elevation = 3.0", f), f),
      "");
  const std::string beyond = problems(reservoir_model(table + "initial_outflow = 40.5", f), f);
  EXPECT_NE(beyond.find("the initial condition 40.5 lies outside the table"), std::string::npos) << beyond;
}

TEST(EventReservoir, FirstInflowOutsideTheTableIsNamedInTheError) {
  // No initial condition: the reservoir starts at the storage whose outflow is the first inflow, 55 m3/s,
  // which the table (up to 40) does not reach.
  Folder f;
  const ev::Model model =
      parse(reservoir_model("storage = [0.0, 100.0, 400.0]\noutflow = [0.0, 10.0, 40.0]", f, 55.0), f);
  const ev::RunResult result = ev::run_model(model);
  const ev::ElementResult& r = result.elements[model.find("R")];
  ASSERT_EQ(r.status, ev::ElementResult::Status::Failed);
  EXPECT_NE(r.error.find("the initial outflow 55"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("extend the table or give initial_storage"), std::string::npos) << r.error;

  // The C API lists the failed element by kind and name, and not the elements that were computed.
  const std::string path = f.write("model.toml", reservoir_model("storage = [0.0, 100.0, 400.0]\n"
                                                                 "outflow = [0.0, 10.0, 40.0]",
                                                                 f, 55.0));
  qvm_event_model* handle = nullptr;
  char text[4096];
  ASSERT_EQ(qvm_event_load(path.c_str(), &handle, text, sizeof text), QVM_OK) << text;
  qvm_event_results* results = nullptr;
  EXPECT_EQ(qvm_event_run(handle, nullptr, &results, text, sizeof text), QVM_FAILED);
  const std::string message = text;
  EXPECT_NE(message.find("reservoir 'R': the initial outflow 55"), std::string::npos) << message;
  EXPECT_EQ(message.find("'In'"), std::string::npos) << message;
  EXPECT_EQ(message.find("'J'"), std::string::npos) << message;
  qvm_event_results_free(results);
  qvm_event_model_free(handle);
}

// ---- Checks of the control and of sources ---------------------------------------------------------------

TEST(EventChecks, ControlAndSourceTimes) {
  Folder f;
  const std::string element = "[junction.J]\n";
  const std::string same =
      problems(control("SI", "2024-06-01T00:00:00", "2024-06-01T00:00:00", 60) + element, f);
  EXPECT_NE(same.find("'end' must come after 'start'"), std::string::npos) << same;
  const std::string before =
      problems(control("SI", "2024-06-01T00:00:00", "2024-05-31T23:00:00", 60) + element, f);
  EXPECT_NE(before.find("'end' must come after 'start'"), std::string::npos) << before;

  // A source must cover the run: one that starts a minute late, or ends a minute early, is refused with its
  // times; one that starts on the first ordinate is taken.
  struct Case {
    const char *first, *last;
    bool covers;
  };
  for (const Case c : {Case{"2024-06-01T00:01:00", "2024-06-01T03:00:00", false},
                       Case{"2024-06-01T00:00:30", "2024-06-01T03:00:00", false},
                       Case{"2024-06-01T00:00:00", "2024-06-01T01:59:00", false},
                       Case{"2024-06-01T00:00:00", "2024-06-01T02:00:00", true},
                       Case{"2024-05-31T23:59:00", "2024-06-01T02:00:00", true}}) {
    f.write("q.csv", std::string("time,q\n") + c.first + ",1\n" + c.last + ",1\n");
    const std::string found = problems(control("SI", "2024-06-01T00:00:00", "2024-06-01T02:00:00", 60) +
                                           "[source.S]\ncsv = \"q.csv\"\ncolumn = \"q\"\n",
                                       f);
    if (c.covers) {
      EXPECT_EQ(found, "") << c.first;
    } else {
      EXPECT_NE(found.find(std::string(" runs from ") + c.first), std::string::npos) << found;
    }
  }
}

TEST(EventChecks, KinematicWaveTakesOneToThreeChannels) {
  Folder f;
  std::string channels = "channels = [";
  for (int i = 0; i < 4; ++i)
    channels += "{ length = 500.0, slope = 0.01, roughness = 0.04, width = 2.0, side_slope = 1.0 },";
  channels += "]\n";
  const std::string found = problems(
      control("SI", "2024-06-01T00:00:00", "2024-06-01T02:00:00", 5) +
          "[storm.s]\nkind = \"standard-project\"\nindex_precipitation = 200.0\n[subbasin.K]\narea = 1.0\n"
          "storm = \"s\"\nloss = { method = \"initial-constant\", initial_loss = 0.0, constant_rate = 0.0 }\n"
          "[subbasin.K.transform]\nmethod = \"kinematic-wave\"\n"
          "planes = [{ length = 100.0, slope = 0.02, roughness = 0.1, share = 100.0 }]\n" +
          channels,
      f);
  EXPECT_NE(found.find("'channels' must be a list of 1 to 3 tables"), std::string::npos) << found;
}

// ---- A GeoPackage series stored out of time order -------------------------------------------------------

TEST(EventDataFiles, GeoPackageRowsAreReadInTimeOrder) {
  Folder f;
  const std::string gpkg = f.path("flows.gpkg");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(gpkg.c_str(), &db), SQLITE_OK);
  // Stored as a station's rows often are after an update: the later hours first.
  const char* sql =
      "CREATE TABLE flow (station TEXT, time TEXT, value REAL);"
      "INSERT INTO flow VALUES ('a', '2024-06-01T02:00:00', 12.0);"
      "INSERT INTO flow VALUES ('b', '2024-06-01T00:30:00', 99.0);"
      "INSERT INTO flow VALUES ('a', '2024-06-01T00:00:00', 10.0);"
      "INSERT INTO flow VALUES ('a', '2024-06-01T03:00:00', 4.0);"
      "INSERT INTO flow VALUES ('a', '2024-06-01T01:00:00', 20.0);";
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const ev::Model model = parse(control("SI", "2024-06-01T00:00:00", "2024-06-01T03:00:00", 30) +
                                    "[source.S]\ngpkg = \"flows.gpkg\"\ntable = \"flow\"\n"
                                    "filter_column = \"station\"\nfilter_value = \"a\"\n",
                                f);
  const ev::DataSeries& s = model.elements[model.find("S")].inflow;
  EXPECT_EQ(s.minutes, (std::vector<double>{0.0, 60.0, 120.0, 180.0}));
  EXPECT_EQ(s.values, (std::vector<double>{10.0, 20.0, 12.0, 4.0}));
  // Read at the run's half hours by straight lines between them.
  const ev::RunResult result = ev::run_model(model);
  const std::vector<double> expected{10.0, 15.0, 20.0, 16.0, 12.0, 8.0, 4.0};
  EXPECT_EQ(result.elements[model.find("S")].find("outflow")->values, expected);
}

}  // namespace
