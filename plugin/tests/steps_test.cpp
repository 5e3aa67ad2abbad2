// Route, Save Results, FindTableByName and the form's initialisation without any widget, against real
// GeoPackage files and the library built next to the plug-in.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "plugin_test_support.hpp"

namespace quorvale::plugin {
namespace {

using host::BasicApplication;
using host::test::TempDir;
using host::test::TsRow;
using test::RecordingChart;

using Message = BasicApplication::Message;

// Each test builds its own Scenario, so no file or message passes from one test to another.
// Members are constructed in the order declared here, whatever the initialiser list says: the path
// needs the directory, the GeoPackage needs the path, the application needs the GeoPackage and the
// steps need the application. Destruction runs the other way, so the directory goes last. Keep
// this order when adding a member.
struct Scenario {
  TempDir dir;
  std::string path;
  std::shared_ptr<host::GeoPackage> gpkg;
  BasicApplication app;
  RoutingSteps steps;
  RecordingChart chart;

  // An empty row list is accepted and gives a table without rows. The library path can be replaced
  // so that a test can name one that does not exist.
  explicit Scenario(const std::vector<TsRow>& rows, const std::string& table = "TimeSeries",
                    std::string library = test::library_file())
      : path(dir.file("ts.gpkg")),
        gpkg(host::test::make_time_series(path, table, rows)),
        app(gpkg),
        steps(app, std::move(library)) {}

  // Takes the texts as they would be typed, so parsing and checking are part of what is tested.
  // The request is filled by position: table, reaches, K, x. Every call draws into the same chart,
  // so its draw count adds up over the Routes of one Scenario.
  RouteOutcome route(const std::string& reaches, const std::string& k, const std::string& x,
                     const std::string& table = "TimeSeries") {
    return steps.route({table, reaches, k, x}, chart);
  }
  // The lookup result is dereferenced unchecked, so the name must be that of a table in the file.
  std::shared_ptr<host::Table> table(const std::string& name = "TimeSeries") {
    return gpkg->find_standalone_table(name)->table();
  }
};

// Selects by station alone, without looking at the type, and keeps the order of the rows, because
// that order is the order of routing. The result is the input for reference_route.
std::vector<double> inflow_of(const std::vector<TsRow>& rows) {
  std::vector<double> v;
  for (const TsRow& r : rows) {
    if (r.feature == 2882) v.push_back(r.value);
  }
  return v;
}

// The size check has to be fatal because the loop indexes both vectors. An ASSERT returns from
// this helper only; the calling test goes on after it.
void expect_near_all(const std::vector<double>& actual, const std::vector<double>& expected,
                     double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "ordinate " << i;
}

// Model-output rows of a table, in table order: station, time, value.
struct OutputRow {
  std::int64_t feature;
  host::DateTime time;
  double value;
};
// Filters on type 3 alone and not on the station, so model output left at any other station is
// returned too and upsets the counts in the Save tests.
std::vector<OutputRow> model_rows(host::Table& table) {
  std::vector<OutputRow> out;
  for (const auto& r : host::test::all_rows(table)) {
    // Columns by position: 1 station, 2 type, 3 time, 4 value. The rows come from
    // make_time_series, so this order must match its fields.
    if (r[2] == host::Value(3))
      out.push_back({std::get<std::int64_t>(r[1].storage()), host::to_datetime(r[3]), host::to_double(r[4])});
  }
  return out;
}

TEST(RoutingSteps, HandComputedRouteOfThreeOrdinates) {
  // K = 0.5 h, x = 0.2, one reach, dt = 0.25 h: D = 1.05, C1 = 10/21, C2 = 1/21.
  // O2 = 200/21 + (9/21) 100 + (11/21) 100 = 2200/21; O3 = 150/21 + (9/21) 200 + (11/21)(2200/21) = 65150/441.
  Scenario s({{2882, 1, host::test::quarter_hour(0), 100.0},
              {2882, 1, host::test::quarter_hour(1), 200.0},
              {2882, 1, host::test::quarter_hour(2), 150.0}});
  ASSERT_EQ(s.route("1", "0.5", "0.2"), RouteOutcome::routed);
  EXPECT_TRUE(s.app.messages().empty());
  ASSERT_TRUE(s.steps.routed().has_value());
  // The three weights 1/21, 9/21 and 11/21 add up to 1, so a steady flow would pass unchanged. The
  // expected values are about 104.762 and 147.732; the tolerance covers rounding only.
  expect_near_all(s.steps.routed()->outflow, {100.0, 2200.0 / 21.0, 65150.0 / 441.0}, 1e-10);
  ASSERT_TRUE(s.chart.last.has_value());
  // Labels are month and day without the time. The three ordinates run from 2003-03-04 00:00 to
  // 00:30, so they share one label.
  for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(s.chart.last->label(r), "3:04");
  EXPECT_EQ(s.chart.last->interval_minutes, 15);
  // No observed rows: no observed line, and the status bar says so.
  EXPECT_TRUE(s.chart.last->observed.empty());
  EXPECT_NE(s.app.progressor().message.find("no observed flow"), std::string::npos)
      << s.app.progressor().message;
}

TEST(RoutingSteps, OneDayOfInflowAndObservedRoutesChartsAndSaves) {
  const auto rows = test::wave_rows(96, 96);
  Scenario s(rows);
  // K' = 1.5 / 2 = 0.75 h gives D = 1.35 + 0.25 = 1.6 and C2 = (0.25 - 0.15) / 1.6 = 0.0625. As C2
  // is not negative, the library has no instability to warn of and the message list can be
  // expected empty.
  ASSERT_EQ(s.route("2", "1.5", "0.1"), RouteOutcome::routed);
  EXPECT_TRUE(s.app.messages().empty());
  const std::vector<double> expected = test::reference_route(inflow_of(rows), 1.5, 0.1, 2);
  expect_near_all(s.steps.routed()->outflow, expected, 1e-9);
  const ChartData& chart = *s.chart.last;
  EXPECT_EQ(chart.times.size(), 96u);
  EXPECT_EQ(chart.label(0), "3:04");
  // Exact comparison is intended: the inflow has been through the file, and a double stored as an
  // SQLite REAL comes back unchanged.
  EXPECT_EQ(chart.inflow, inflow_of(rows));
  EXPECT_EQ(chart.model, s.steps.routed()->outflow);
  // The observed wave lags by 4 ordinates, so ordinate 10 holds the inflow wave's value at 6.
  EXPECT_EQ(chart.observed[10], test::wave(6, 96));

  // Mass balance: a wave that ends near its base flow leaves the reach with the volume it brought.
  double in = 0.0, out = 0.0;
  // Sums the flow above the base of 100 on both sides. The last inflow ordinate is still about 1.3
  // above the base, so a little volume remains in the reach; the 2 per cent tolerance below allows
  // for it.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    in += chart.inflow[i] - 100.0;
    out += chart.model[i] - 100.0;
  }
  EXPECT_NEAR(out / in, 1.0, 0.02);

  ASSERT_TRUE(s.steps.save());
  EXPECT_EQ(
      s.app.messages(),
      (std::vector<Message>{{"Output data saved to the timeseries table. 96 rows written into the table "
                             "'TimeSeries' of " +
                                 s.path + ".",
                             kTitle}}));
  const auto saved = model_rows(*s.table());
  ASSERT_EQ(saved.size(), 96u);
  // The inflow belongs to station 2882, but the model output is stored at 2883, the downstream
  // end, at the times of the inflow rows and with the routed doubles unchanged.
  for (std::size_t b = 0; b < saved.size(); ++b) {
    EXPECT_EQ(saved[b].feature, 2883);
    EXPECT_EQ(saved[b].time, host::test::quarter_hour(static_cast<int>(b)));
    EXPECT_EQ(saved[b].value, s.steps.routed()->outflow[b]);
  }
  const auto& p = s.app.progressor();
  EXPECT_EQ(p.min_range, 1);
  EXPECT_EQ(p.max_range, 96);
  EXPECT_EQ(p.step_value, 1);  // 96 / 100 = 0.96 rounds to 1
  // The bar ends at its maximum, set by position and never stepped past it.
  EXPECT_EQ(p.position, 96);
  EXPECT_EQ(p.steps, 0);
  EXPECT_FALSE(p.visible);
  EXPECT_EQ(p.message, "Done");
  // 96 inflow rows, 96 observed rows and 96 new model rows: saving adds rows and leaves its input
  // in place.
  EXPECT_EQ(host::test::all_rows(*s.table()).size(), 96u * 3);
}

TEST(RoutingSteps, ProgressStepIsRoundedHalfToEven) {
  struct Case {
    int rows;
    int step;
  };
  // The step is rows / 100 rounded to the nearest whole number, ties to even: 2.5 becomes 2 while
  // 3.5 becomes 4, where rounding halves up would give 3 and 4. 0.4 and 0.01 become 0, which must
  // not keep the Save from finishing.
  for (const Case& c : {Case{250, 2}, Case{350, 4}, Case{40, 0}, Case{1, 0}}) {
    Scenario s(test::wave_rows(c.rows, 0));
    ASSERT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::routed);
    ASSERT_TRUE(s.steps.save());
    EXPECT_EQ(s.app.progressor().step_value, c.step) << c.rows;
    EXPECT_EQ(s.app.progressor().max_range, c.rows);
  }
}

TEST(RoutingSteps, InflowTimesWithoutObservedValueAreGaps) {
  // Ten inflow rows but only six observed ones, which cover the first six inflow times.
  Scenario s(test::wave_rows(10, 6));
  ASSERT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::routed);
  const auto& observed = s.chart.last->observed;
  ASSERT_EQ(observed.size(), 10u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(observed[i], test::wave(std::max(0, i - 4), 10));
  // A gap keeps its place in the series and holds the undefined marker, so observed[i] still
  // belongs to times[i].
  for (int i = 6; i < 10; ++i) EXPECT_EQ(observed[i], QUORVALE_UNDEFINED);
}

TEST(RoutingSteps, ObservedIsMatchedToInflowByTime) {
  // Observed rows starting a day (96 quarter hours) after the inflow, written before the inflow rows and in
  // reverse order, with one row at a time that has no inflow and one repeated time (the first row counts).
  const auto q = host::test::quarter_hour;
  std::vector<TsRow> rows;
  // Each value carries its own index, so a match that is off by one ordinate shows at once. These
  // are 105 rows, from 96 to 200; the inflow ends at 191, so the times 192 to 200 have no inflow
  // partner either.
  for (int i = 200; i >= 96; --i) rows.push_back({2883, 2, q(i), 1000.0 + i});
  // The repeated time comes after the row holding 1150, so taking the last match instead of the
  // first would put -5 at ordinate 150.
  rows.push_back({2883, 2, q(150), -5.0});
  rows.push_back({2883, 2, q(5000), 7.0});
  for (int i = 0; i < 192; ++i) rows.push_back({2882, 1, q(i), test::wave(i, 192)});
  Scenario s(rows);
  ASSERT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::routed);
  const auto& observed = s.chart.last->observed;
  ASSERT_EQ(observed.size(), 192u);
  // The first day of inflow has no observed rows. Matching by position instead of by time would
  // put observed values here.
  for (int i = 0; i < 96; ++i) EXPECT_EQ(observed[i], QUORVALE_UNDEFINED) << i;
  for (int i = 96; i < 192; ++i) EXPECT_EQ(observed[i], 1000.0 + i) << i;
  // The statistics pair only the times that have both.
  ASSERT_TRUE(s.chart.last->statistics.has_value());
  // 192 inflow times less the 96 of the first day leaves 96 pairs; gaps and unmatched observed
  // rows do not count.
  EXPECT_EQ(s.chart.last->statistics->paired_count, 96u);
}

TEST(RoutingSteps, HourlyTableIsRoutedAtSixtyMinutes) {
  std::vector<TsRow> rows;
  // Every fourth quarter hour is one row per hour.
  for (int i = 0; i < 48; ++i) rows.push_back({2882, 1, host::test::quarter_hour(4 * i), test::wave(i, 48)});
  Scenario s(rows);
  ASSERT_EQ(s.route("2", "3", "0.2"), RouteOutcome::routed);
  EXPECT_EQ(s.chart.last->interval_minutes, 60);
  EXPECT_EQ(s.steps.routed()->interval_minutes, 60);
  // The reference needs dt = 1 h here. With K' = 1.5 h and x = 0.2, D is 2.4 + 1 = 3.4 and C2 =
  // 0.4 / 3.4; with its default of 0.25 h the coefficients, and so the hydrograph, would differ.
  expect_near_all(s.steps.routed()->outflow, test::reference_route(inflow_of(rows), 3.0, 0.2, 2, 1.0), 1e-9);
}

TEST(EvenSpacing, IntervalOrWhereTheSpacingBreaks) {
  // The base of 1000000000 s is 2001-09-09 01:46:40, the first time in the expected messages. It
  // is not on a whole minute, which does no harm because the rule looks at differences between
  // times only.
  const auto t = [](int minutes, int seconds = 0) {
    return host::DateTime{minutes * 60LL + seconds + 1000000000LL};
  };
  struct Case {
    std::vector<host::DateTime> times;
    int minutes;  // 0: refused
    const char* says;
  };
  // A single row has no spacing to measure and counts as 15 minutes. A repeated time is reported
  // as out of order, since times must strictly increase. In the uneven case the first gap of 15
  // minutes sets the interval and the 30 minutes after it break it; the message names both pairs.
  const Case cases[] = {
      {{t(0)}, 15, ""},
      {{t(0), t(15), t(30)}, 15, ""},
      {{t(0), t(60), t(120), t(180)}, 60, ""},
      {{t(0), t(5)}, 5, ""},
      {{t(0), t(15), t(45)},
       0,
       "are not evenly spaced: 2001-09-09 01:46:40 and 2001-09-09 02:01:40 are 15 min apart, "
       "but 2001-09-09 02:01:40 and 2001-09-09 02:31:40 are 30 min apart."},
      {{t(15), t(0)}, 0, "are not in time order"},
      {{t(0), t(15), t(15)}, 0, "are not in time order"},
      {{t(0), t(0, 90)}, 0, "are 90 s apart, not a whole number of minutes."},
  };
  for (const Case& c : cases) {
    if (c.minutes > 0) {
      EXPECT_EQ(even_spacing_minutes(c.times, "T"), c.minutes);
    } else {
      try {
        even_spacing_minutes(c.times, "T");
        // Reached only when no exception was thrown, so a series that is wrongly accepted fails
        // the test instead of passing unnoticed.
        ADD_FAILURE() << c.says;
      } catch (const host::HostError& e) {
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        // rfind with start 0 can match only at the beginning, so this is a test for the prefix
        // that names the table.
        EXPECT_EQ(std::string(e.what()).rfind("The inflow rows (FEATUREID 2882) of the table 'T' ", 0), 0u);
      }
    }
  }
}

TEST(RoutingSteps, ReachesAreWholeNumbersInAnyNumericForm) {
  const auto rows = test::wave_rows(60, 0);
  struct Case {
    const char* text;
    int reaches;  // 0: refused, not routed
  };
  // A number of reaches that is not whole was once rounded half to even (2.5 routed as 2) without a word;
  // it is refused now, and every way of writing a whole number routes that many sub-reaches.
  for (const Case& c : {Case{"2.5", 0}, Case{"3.5", 0}, Case{"2.51", 0}, Case{" +3 ", 3}, Case{"4e0", 4},
                        Case{"3.0", 3}, Case{"0.2e1", 2}}) {
    // A new Scenario for each text keeps a series routed in one case from showing up in routed()
    // of the next.
    Scenario s(rows);
    if (c.reaches == 0) {
      EXPECT_EQ(s.route(c.text, "2", "0.05"), RouteOutcome::stopped) << c.text;
      EXPECT_FALSE(s.steps.routed().has_value());
      continue;
    }
    ASSERT_EQ(s.route(c.text, "2", "0.05"), RouteOutcome::routed) << c.text;
    // The reference takes the whole number the text stands for, so a text read as a different
    // count of sub-reaches gives another hydrograph and fails.
    expect_near_all(s.steps.routed()->outflow, test::reference_route(inflow_of(rows), 2.0, 0.05, c.reaches),
                    1e-9);
  }
}

TEST(RoutingSteps, WeightingFactorChecks) {
  struct Case {
    const char* x;
    bool passes;
  };
  // Both limits are accepted, although the message says less than 0.5 and greater than zero.
  // 0.5000001 shows that the comparison with the upper limit leaves no tolerance of that size.
  for (const Case& c : {Case{"0", true}, Case{"0.5", true}, Case{"0.6", false}, Case{"-0.1", false},
                        Case{"0.5000001", false}}) {
    Scenario s(test::wave_rows(20, 0));
    // With 4 reaches K' is 0.25 h, the same as dt. At x = 0.5 this gives D = 0.5, C2 = 0 and C1 =
    // 1, so each sub-reach only delays the flow by one ordinate and the limit itself is still
    // routed without a negative coefficient.
    const RouteOutcome outcome = s.route("4", "1", c.x);
    if (c.passes) {
      EXPECT_EQ(outcome, RouteOutcome::routed) << c.x;
    } else {
      EXPECT_EQ(outcome, RouteOutcome::stopped) << c.x;
      EXPECT_EQ(s.app.messages(),
                (std::vector<Message>{
                    {"Muskingum X should be less than 0.5 and greater than zero. MuskingumX holds " +
                         std::string(c.x) + "; 0 and 0.5 themselves are accepted.",
                     kTitle}}));
      EXPECT_EQ(s.chart.draws, 0);
    }
  }
}

TEST(RoutingSteps, RowsOutOfTimeOrderAreNotRouted) {
  // Table order is routing order; inflow out of time order would be routed as a wrong hydrograph.
  std::vector<TsRow> rows;
  // Multiplied by 96 quarter hours these are days. The first pair, day 3 (March 7) before day 0
  // (March 4), already breaks the order, and it is the pair the message has to name.
  const int order[] = {3, 0, 2, 1, 5, 4};
  for (int i : order) rows.push_back({2882, 1, host::test::quarter_hour(i * 96), 100.0 + 20.0 * i * i});
  Scenario s(rows);
  ASSERT_EQ(s.route("1", "1", "0.1"), RouteOutcome::stopped);
  // Fatal because the next check reads the first message.
  ASSERT_EQ(s.app.messages().size(), 1u);
  EXPECT_NE(
      s.app.messages()[0].text.find("are not in time order: 2003-03-07 00:00:00 and 2003-03-04 00:00:00"),
      std::string::npos)
      << s.app.messages()[0].text;
  EXPECT_EQ(s.chart.draws, 0);
  EXPECT_FALSE(s.steps.routed().has_value());
}

TEST(RoutingSteps, RowsInTableOrderWithStationsInterleaved) {
  // Inflow and observed rows alternate in the table; the inflow keeps its table order.
  std::vector<TsRow> rows;
  for (int i = 0; i < 30; ++i) {
    rows.push_back({2883, 2, host::test::quarter_hour(i), 50.0 + i});
    rows.push_back({2882, 1, host::test::quarter_hour(i), test::wave(i, 30)});
    // Station 4000 belongs to neither series. Its type is that of observed flow, so a selection by
    // type alone would mix it in.
    rows.push_back({4000, 2, host::test::quarter_hour(i), 1.0});
  }
  Scenario s(rows);
  ASSERT_EQ(s.route("2", "1", "0.1"), RouteOutcome::routed);
  expect_near_all(s.steps.routed()->outflow, test::reference_route(inflow_of(rows), 1.0, 0.1, 2), 1e-9);
  // Each observed row stands before its inflow row in the table, and the match must not depend on
  // that.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(s.chart.last->observed[i], 50.0 + i);
}

TEST(RoutingSteps, SavingTwiceReplacesEveryModelOutputRow) {
  auto rows = test::wave_rows(30, 30);
  rows.push_back({4000, 3, host::test::quarter_hour(0), 1.0});  // model output of another station
  rows.push_back({4000, 2, host::test::quarter_hour(0), 2.0});
  Scenario s(rows);
  ASSERT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::routed);
  ASSERT_TRUE(s.steps.save());
  // Other parameters than the first time, so rows left over from the first Save would differ from
  // the series compared below.
  ASSERT_EQ(s.route("3", "1.5", "0.1"), RouteOutcome::routed);
  ASSERT_TRUE(s.steps.save());
  const auto saved = model_rows(*s.table());
  // Thirty and not thirty-one: the model output of station 4000 is removed as well, since a Save
  // replaces type 3 rows whatever their station.
  ASSERT_EQ(saved.size(), 30u);
  for (std::size_t b = 0; b < saved.size(); ++b) EXPECT_EQ(saved[b].value, s.steps.routed()->outflow[b]);
  // Everything that is not model output stays.
  EXPECT_EQ(host::test::all_rows(*s.table()).size(), 30u + 30u + 1u + 30u);
}

TEST(RoutingSteps, SavedRowsReadBackWithOgrinfo) {
  Scenario s(test::wave_rows(12, 12));
  ASSERT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::routed);
  ASSERT_TRUE(s.steps.save());
  // Reading with GDAL's own tool checks the file independently of the host classes that wrote it.
  const auto result =
      host::test::run_command(std::string(QUORVALE_OGRINFO) + " -ro -q " + host::test::shell_quote(s.path) +
                              " -where \"TSTYPEID = 3\" TimeSeries");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  std::size_t features = 0, at = 0;
  while ((at = result.output.find("OGRFeature(TimeSeries)", at)) != std::string::npos) {
    ++features;
    // Moves past the start of this match; without it find would return the same position for ever.
    ++at;
  }
  EXPECT_EQ(features, 12u);
  EXPECT_NE(result.output.find("FEATUREID (Integer64) = 2883"), std::string::npos);
  // The twelfth ordinate has index 11, and 11 quarter hours are 165 minutes, so 02:45.
  EXPECT_NE(result.output.find("TSDATETIME (DateTime) = 2003/03/04 02:45:00"), std::string::npos);
  char last[64];
  // The expected text is printed with 15 significant digits so that it can be compared with
  // ogrinfo's output as text.
  std::snprintf(last, sizeof last, "TSVALUE (Real) = %.15g", s.steps.routed()->outflow[11]);
  EXPECT_NE(result.output.find(last), std::string::npos) << last << "\n" << result.output;
}

TEST(RoutingSteps, MoreThan1163InflowRowsChartEveryRow) {
  Scenario s(test::wave_rows(1300, 1300));
  ASSERT_EQ(s.route("2", "1.5", "0.1"), RouteOutcome::routed);
  // Times and model are checked apart, so a limit on the number of rows in either one would show.
  EXPECT_EQ(s.chart.last->times.size(), 1300u);
  EXPECT_EQ(s.chart.last->model.size(), 1300u);
  EXPECT_EQ(s.chart.last->label(1299), "3:17");  // 1299 quarter hours after 3/4 00:00 is 3/17 12:45
  EXPECT_TRUE(s.app.messages().empty());
}

TEST(RoutingSteps, FlowAxisHoldsTheData) {
  std::vector<TsRow> rows;
  // Runs from 10 at the first ordinate to about 500 near i = 20, well outside the band from 100 to
  // 250 on both sides.
  for (int i = 0; i < 40; ++i)
    rows.push_back({2882, 1, host::test::quarter_hour(i), 10.0 + 490.0 * std::sin(i / 12.7)});
  Scenario s(rows);
  ASSERT_EQ(s.route("2", "1.5", "0.1"), RouteOutcome::routed);
  const ChartData& c = *s.chart.last;
  // There are no observed rows, so that series is empty and only the inflow and the model are
  // really compared with the axis.
  for (const auto* series : {&c.inflow, &c.model, &c.observed}) {
    for (double v : *series) {
      EXPECT_GE(v, c.y_min);
      EXPECT_LE(v, c.y_max);
    }
  }
  // An axis that stayed at 100 to 250 whatever the data would fail both of these checks.
  EXPECT_LT(c.y_min, 100.0);
  EXPECT_GT(c.y_max, 250.0);
}

TEST(ScaleFlowAxis, FiveRoundStepsAroundTheValues) {
  struct Case {
    std::vector<double> values;
    double min, max;
  };
  // Step candidates 1, 2, 2.5, 3, 4, 5, 6, 8 times a power of ten; the first whose five steps from the
  // floor of the smallest value reach the largest: 100..250 needs 40 (80..280), 0..1 needs 0.2.
  const Case cases[] = {
      {{100.0, 250.0}, 80.0, 280.0},
      {{0.0, 1.0}, 0.0, 1.0},
      {{-7.0, 3.0}, -7.5, 5.0},  // 1 and 2 fall short of 3; 2.5 from floor(-7 / 2.5) * 2.5 = -7.5 reaches 5
      {{5.0, 5.0}, 4.0, 6.0},    // flat: 4..6, steps 0.1 to 0.3 fall short, 0.4 fits
      {{QUORVALE_UNDEFINED, 12.0, 17.0}, 12.0, 17.0},
      {{}, 0.0, 1.0},
  };
  // For 100 to 250 a step of 30 starts at 90 and ends at 90 + 150 = 240, which is short; 40 starts
  // at 80 and ends at 280. In the 12 to 17 case a step of 1 fits exactly, but only if the
  // undefined marker is left out of the smallest and largest value. Without any values the axis is
  // 0 to 1.
  for (const Case& c : cases) {
    ChartData d;
    d.inflow = c.values;
    scale_flow_axis(d);
    EXPECT_DOUBLE_EQ(d.y_min, c.min);
    EXPECT_DOUBLE_EQ(d.y_max, c.max);
  }
}

TEST(Numbers, NumericTexts) {
  struct Case {
    const char* text;
    bool numeric;
    double value;
  };
  // D is accepted as an exponent letter beside E, so 1D-2 is 0.01. Infinity, NaN and hexadecimal,
  // which the C library's own conversion would take, are refused, and so is 1e400, which is beyond
  // the range of a double. A comma is no decimal sign.
  const Case cases[] = {
      {"1", true, 1.0},     {"0.5", true, 0.5},   {" 2.5 ", true, 2.5}, {"-3", true, -3.0},
      {"+4", true, 4.0},    {".5", true, 0.5},    {"5.", true, 5.0},    {"1e3", true, 1000.0},
      {"1D-2", true, 0.01}, {"2E+1", true, 20.0}, {"", false, 0},       {" ", false, 0},
      {"abc", false, 0},    {"1,5", false, 0},    {"1.2.3", false, 0},  {"e5", false, 0},
      {"1e", false, 0},     {"--1", false, 0},    {"-", false, 0},      {".", false, 0},
      {"inf", false, 0},    {"nan", false, 0},    {"1e400", false, 0},  {"0x10", false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_numeric(c.text), c.numeric) << c.text;
    // Texts that are not numeric have no value to compare; the 0 in their rows is only a filler.
    if (c.numeric) {
      EXPECT_EQ(numeric_value(c.text), c.value) << c.text;
    }
  }
}

TEST(Numbers, MonthDayLabels) {
  // The month is written without padding and the day with two digits. The time is dropped and not
  // rounded, so 23:45 still belongs to the 5th.
  EXPECT_EQ(month_day_label(host::DateTime::from_civil(2003, 3, 5, 23, 45)), "3:05");
  EXPECT_EQ(month_day_label(host::DateTime::from_civil(2003, 12, 31)), "12:31");
  EXPECT_EQ(month_day_label(host::DateTime::from_civil(2004, 1, 1)), "1:01");
}

// Every message of a Route that stops, with its title.
TEST(RoutingSteps, MessagesOfStoppedRoutes) {
  struct Case {
    const char* what;
    std::vector<TsRow> rows;
    RouteRequest request;
    Message message;
  };
  const auto q = host::test::quarter_hour;
  // Each case breaks one rule and leaves the other boxes acceptable, so the message can be tied to
  // one check. 3e9 is positive and whole and fails only because it exceeds 2147483647. The table
  // name is compared with its case, so 'timeseries' is not found. The blanks around 2.5 do not
  // appear in the message.
  const std::vector<Case> cases = {
      {"no table", test::wave_rows(4, 0), {"", "1", "1", "0.5"}, {"Please select timeseries table.", kTitle}},
      {"empty reaches",
       test::wave_rows(4, 0),
       {"TimeSeries", "", "1", "0.5"},
       {"Please specify all parameters. No. Reaches is empty.", kTitle}},
      {"empty x",
       test::wave_rows(4, 0),
       {"TimeSeries", "1", "1", ""},
       {"Please specify all parameters. MuskingumX is empty.", kTitle}},
      {"letters",
       test::wave_rows(4, 0),
       {"TimeSeries", "1", "one", "0.5"},
       {"Please enter numbers only as parameters. MuskingumK holds 'one'.", kTitle}},
      {"negative K",
       test::wave_rows(4, 0),
       {"TimeSeries", "1", "-1", "0.2"},
       {"Number of reaches and Muskingum K must be positive. MuskingumK holds -1 hours.", kTitle}},
      {"negative reaches",
       test::wave_rows(4, 0),
       {"TimeSeries", "-1", "1", "0.2"},
       {"Number of reaches and Muskingum K must be positive. No. Reaches holds -1.", kTitle}},
      {"half a reach",
       test::wave_rows(4, 0),
       {"TimeSeries", " 2.5 ", "1", "0.2"},
       {"Number of reaches should be a whole number (integer). No. Reaches holds 2.5.", kTitle}},
      {"huge reaches",
       test::wave_rows(4, 0),
       {"TimeSeries", "3e9", "1", "0.2"},
       {"cmdRoute: Overflow: the number of reaches is beyond the range of a 32-bit integer.", kTitle}},
      {"unknown table",
       test::wave_rows(4, 0),
       {"timeseries", "1", "1", "0.2"},
       {"cmdRoute: The table 'timeseries' is not a standalone table of the map.", kTitle}},
      {"no inflow",
       {{2883, 2, q(0), 5.0}},
       {"TimeSeries", "1", "1", "0.2"},
       {"cmdRoute: The table 'TimeSeries' has no inflow rows (FEATUREID 2882).", kTitle}},
      {"uneven inflow",
       {{2882, 1, q(0), 5.0}, {2882, 1, q(1), 5.0}, {2882, 1, q(4), 5.0}},
       {"TimeSeries", "1", "1", "0.2"},
       {"cmdRoute: The inflow rows (FEATUREID 2882) of the table 'TimeSeries' are not evenly spaced: "
        "2003-03-04 "
        "00:00:00 and 2003-03-04 00:15:00 are 15 min apart, but 2003-03-04 00:15:00 and 2003-03-04 01:00:00 "
        "are 45 "
        "min apart. Route needs one row per interval, in time order; resample the series to one interval and "
        "route "
        "again.",
        kTitle}},
  };
  for (const Case& c : cases) {
    Scenario s(c.rows);
    EXPECT_EQ(s.steps.route(c.request, s.chart), RouteOutcome::stopped) << c.what;
    // Comparing the whole list also proves that a stopped Route shows exactly one message and not
    // a second one from a later check.
    EXPECT_EQ(s.app.messages(), std::vector<Message>{c.message}) << c.what;
    EXPECT_EQ(s.chart.draws, 0) << c.what;
    EXPECT_FALSE(s.steps.routed().has_value()) << c.what;
  }
}

// Bad contents of the table: each named by field and row, and the file is left as it was.
TEST(RoutingSteps, BadTableContentsAreReportedAndTheFileIsUnchanged) {
  struct Case {
    const char* what;
    const char* sql;
    const char* message;
  };
  // The rows are 1 to 5 for the inflow and 6 to 8 for the observed flow, so the missing type is in
  // an observed row and the other bad cells are in inflow rows. SQLite keeps a text that is no
  // number even in a numeric column, which is what makes such contents possible.
  const Case cases[] = {
      {"NULL value", "UPDATE TimeSeries SET TSVALUE = NULL WHERE fid = 2",
       "cmdRoute: Field TSVALUE of row 2 holds NULL where a number is expected."},
      {"text value", "UPDATE TimeSeries SET TSVALUE = 'high' WHERE fid = 3",
       "cmdRoute: Field TSVALUE of row 3 holds the text \"high\" where a number is expected."},
      {"text station", "UPDATE TimeSeries SET FEATUREID = 'abc' WHERE fid = 1",
       "cmdRoute: Field FEATUREID of row 1 holds the text \"abc\" where a number is expected."},
      {"NULL time", "UPDATE TimeSeries SET TSDATETIME = NULL WHERE fid = 4",
       "cmdRoute: Field TSDATETIME of row 4 holds NULL where a date-time is expected."},
      {"bad time", "UPDATE TimeSeries SET TSDATETIME = 'yesterday' WHERE fid = 1",
       "cmdRoute: Field TSDATETIME of row 1 holds the text \"yesterday\" where a date-time is expected."},
      {"NULL type", "UPDATE TimeSeries SET TSTYPEID = NULL WHERE fid = 6",
       "cmdRoute: Field TSTYPEID of row 6 holds NULL where a number is expected."},
      {"no value field", "ALTER TABLE TimeSeries RENAME COLUMN TSVALUE TO FLOW",
       "cmdRoute: The table 'TimeSeries' has no field TSVALUE."},
      {"no station field", "ALTER TABLE TimeSeries RENAME COLUMN FEATUREID TO STATION",
       "cmdRoute: The table 'TimeSeries' has no field FEATUREID."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.file("bad.gpkg");
    // The returned handle is not kept, so the SQL below changes the file through a connection of
    // its own.
    host::test::make_time_series(path, "TimeSeries", test::wave_rows(5, 3));
    {
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.what;
      sqlite3_close(db);
    }
    // Taken after the deliberate damage and before the Route, so the comparison at the end shows
    // only what opening and routing did to the file.
    const std::string bytes = host::test::file_bytes(path);
    // Opened after the change, so that a renamed column is seen under its new name.
    BasicApplication app(host::GeoPackage::open(path));
    RoutingSteps steps(app, test::library_file());
    RecordingChart chart;
    EXPECT_EQ(steps.route({"TimeSeries", "1", "1", "0.2"}, chart), RouteOutcome::stopped) << c.what;
    EXPECT_EQ(app.messages(), (std::vector<Message>{{c.message, kTitle}})) << c.what;
    EXPECT_EQ(host::test::file_bytes(path), bytes) << c.what;
  }
}

TEST(RoutingSteps, ARouteThatFailsLeavesNothingToSave) {
  Scenario s(test::wave_rows(8, 0));
  s.gpkg->create_attributes_table("Broken", host::test::time_series_fields());
  host::test::add_rows(*s.gpkg, "Broken", test::wave_rows(8, 0));
  ASSERT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::routed);
  // A copy, because the Route that fails below clears the series held by the steps.
  const RoutedSeries first = *s.steps.routed();
  {
    auto cursor = s.table("Broken")->search();
    // Skips six rows so that row 7 of 8 is emptied: the Route meets good rows first and fails only
    // after it has read some of them.
    for (int i = 0; i < 6; ++i) cursor->next_row();
    auto row = cursor->next_row();
    row->set_value(4, host::Value());
    row->store();
  }
  EXPECT_EQ(first.table_name, "TimeSeries");
  ASSERT_EQ(s.route("2", "1.5", "0.1", "Broken"), RouteOutcome::stopped);
  // The earlier series is not what the form shows any more: nothing is saved into either table.
  EXPECT_FALSE(s.steps.routed().has_value());
  EXPECT_FALSE(s.steps.can_save());
  // Removes the message of the failed Route, so that the comparison below sees only what the Save
  // says.
  s.app.clear_messages();
  EXPECT_FALSE(s.steps.save());
  EXPECT_EQ(s.app.messages(), (std::vector<Message>{{"cmdSave: Nothing has been routed yet.", kTitle}}));
  EXPECT_TRUE(model_rows(*s.table()).empty());
  EXPECT_TRUE(model_rows(*s.table("Broken")).empty());
}

TEST(RoutingSteps, LibraryRejectionIsShownAndChartsNoModelOutput) {
  struct Case {
    const char* reaches;
    const char* k;
    const char* message;
  };
  // The library's message text is built by its number formats: 0 is written "0.0", 1 is "1.", 0.5 is "0.5".
  const Case cases[] = {
      {"1", "0", "RouteMuskingum: Invalid Muskingum parameters: K = 0.0, x = 0.5, Number of reaches = 1"},
      {"0", "1", "RouteMuskingum: Invalid Muskingum parameters: K = 1., x = 0.5, Number of reaches = 0"},
      {"0.0", "1", "RouteMuskingum: Invalid Muskingum parameters: K = 1., x = 0.5, Number of reaches = 0"},
  };
  // Zero is not caught by the check that stops negative entries. It reaches the library, whose
  // refusal gives the outcome rejected and not stopped.
  for (const Case& c : cases) {
    Scenario s(test::wave_rows(10, 10));
    ASSERT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::routed);
    // Copied for the same reason as in the test above: the rejected call empties the optional this
    // value is read from.
    const RoutedSeries before = *s.steps.routed();
    EXPECT_EQ(s.route(c.reaches, c.k, "0.5"), RouteOutcome::rejected) << c.k;
    EXPECT_EQ(s.app.messages(), (std::vector<Message>{{c.message, kTitle}}));
    // One drawing for the Route that worked and one for the rejected call. The second still shows
    // inflow and observed flow, but with an empty model line, so the earlier model output does not
    // stay on the screen.
    ASSERT_EQ(s.chart.draws, 2);
    EXPECT_TRUE(s.chart.last->model.empty());
    EXPECT_EQ(s.chart.last->inflow.size(), 10u);
    EXPECT_EQ(s.chart.last->observed.size(), 10u);
    EXPECT_EQ(before.outflow.size(), 10u);
    // Nothing of the rejected call, nor of the Route before it, can reach the table.
    EXPECT_FALSE(s.steps.routed().has_value());
    EXPECT_FALSE(s.steps.save());
    EXPECT_TRUE(model_rows(*s.table()).empty());
  }
}

TEST(RoutingSteps, LibraryWarningIsShownAndTheSeriesStands) {
  // The form's first parameters: K = 1 h, x = 0.5 and dt = 0.25 h give C2 = (0.25 - 1) / 1.25 < 0.
  const auto rows = test::wave_rows(20, 0);
  Scenario s(rows);
  // D = 1.25, so C2 = -0.75 / 1.25 = -0.6 and C1 = 0.4. A negative weight on the current inflow is
  // what the warning is about, yet the outcome is routed and the series must still be the one the
  // formulas give.
  ASSERT_EQ(s.route("1", "1", "0.5"), RouteOutcome::routed);
  EXPECT_EQ(s.app.messages(),
            (std::vector<Message>{
                {"RouteMuskingum: Muskingum routing is unstable with the given parameters.", kTitle}}));
  expect_near_all(s.steps.routed()->outflow, test::reference_route(inflow_of(rows), 1.0, 0.5, 1), 1e-9);
  EXPECT_EQ(s.chart.last->model, s.steps.routed()->outflow);
}

TEST(RoutingSteps, MissingLibraryIsReportedAtInitialisationAndAtRoute) {
  TempDir elsewhere;
  // A path in a new, empty directory, so the name is right but no such file exists.
  const std::string missing = elsewhere.file("libquorvale.so");
  Scenario s(test::wave_rows(4, 0), "TimeSeries", missing);
  // The file does hold a table; the list is empty because of the missing library, and the form has
  // nothing to offer for routing.
  EXPECT_TRUE(s.steps.initialise().empty());
  EXPECT_EQ(
      s.app.messages(),
      (std::vector<Message>{{"Please copy libquorvale.so in '" + elsewhere.path().string() + "'", kTitle}}));
  // Initialisation names the folder to copy the library into, while Route names the full path of
  // the file; clearing the list keeps the two messages apart.
  s.app.clear_messages();
  EXPECT_EQ(s.route("1", "1", "0.2"), RouteOutcome::stopped);
  EXPECT_EQ(s.app.messages(), (std::vector<Message>{{"cmdRoute: File not found: " + missing, kTitle}}));
  EXPECT_FALSE(s.steps.routed().has_value());
}

TEST(RoutingSteps, InitialisationListsTheTablesInOrder) {
  Scenario s(test::wave_rows(4, 0));
  s.gpkg->create_attributes_table("Second", host::test::time_series_fields());
  // The order is that of creation. Sorted by name, Second would come first.
  EXPECT_EQ(s.steps.initialise(), (std::vector<std::string>{"TimeSeries", "Second"}));
  EXPECT_TRUE(s.app.messages().empty());
}

TEST(RoutingSteps, InitialisationWithoutADocumentSaysSo) {
  Scenario s(test::wave_rows(4, 0));
  // Replaces the document by none after the steps were built, so they must ask the application for
  // it at each call and cannot rely on the one they started with.
  s.app.set_document(nullptr);
  EXPECT_TRUE(s.steps.initialise().empty());
  EXPECT_EQ(s.app.messages(), (std::vector<Message>{{"Form Initialize: No map document is open.", kTitle}}));
}

TEST(RoutingSteps, FindTableByNameIsExact) {
  Scenario s(test::wave_rows(4, 0));
  // The name must match in case and in every blank. An unknown name gives a null result without a
  // message; only the lack of a document is reported.
  EXPECT_NE(s.steps.find_table_by_name("TimeSeries"), nullptr);
  EXPECT_EQ(s.steps.find_table_by_name("TIMESERIES"), nullptr);
  EXPECT_EQ(s.steps.find_table_by_name("TimeSeries "), nullptr);
  EXPECT_TRUE(s.app.messages().empty());
  s.app.set_document(nullptr);
  EXPECT_EQ(s.steps.find_table_by_name("TimeSeries"), nullptr);
  EXPECT_EQ(s.app.messages(), (std::vector<Message>{{"FindTableByName - No map document is open.", kTitle}}));
}

TEST(RoutingSteps, TypedNumberCheck) {
  Scenario s({});
  // An empty box passes so that it can be cleared, and a negative number passes because the sign
  // is judged only when Route runs.
  for (const char* ok : {"", "1", "0.", "-2.5"}) EXPECT_TRUE(s.steps.check_typed_number(ok)) << ok;
  EXPECT_TRUE(s.app.messages().empty());
  EXPECT_FALSE(s.steps.check_typed_number("1a"));
  // With the name of a box the message also names that box and what it holds. A lone minus sign is
  // refused here although is_partial_number accepts it as the start of a number.
  EXPECT_FALSE(s.steps.check_typed_number("-", kKBox));
  EXPECT_EQ(s.app.messages(),
            (std::vector<Message>{{"I accept only numbers!", kTitle},
                                  {"I accept only numbers! MuskingumK holds '-'.", kTitle}}));
}

TEST(Numbers, PartialNumbersCanStillBecomeNumbers) {
  // These are texts that further typing can turn into a number: 1e is not numeric yet, but 1e3
  // will be.
  for (const char* partial : {"", " ", "-", "+", ".", "-.", "1e", "2.5E-", "1d+", "3", "-1", ".5"}) {
    EXPECT_TRUE(is_partial_number(partial)) << partial;
  }
  // No further character can repair these, such as a second sign, a second decimal point or a
  // second exponent.
  for (const char* hopeless : {"a", "1a", "--", "1.2.", "e", "1e5e", "0x", "1,"}) {
    EXPECT_FALSE(is_partial_number(hopeless)) << hopeless;
  }
}

TEST(RoutingSteps, SaveThatFailsHalfWayLeavesTheTableAsItWas) {
  TempDir dir;
  const std::string path = dir.file("faulty.gpkg");
  auto rows = test::wave_rows(50, 50);
  rows.push_back({2883, 3, host::test::quarter_hour(0), 7.0});  // an earlier model output
  auto gpkg = host::test::make_time_series(path, "TimeSeries", rows);
  auto table = gpkg->find_standalone_table("TimeSeries")->table();
  // Includes the earlier model row, which a Save deletes before it writes. The comparison after
  // the failure therefore checks that the deletion was undone too.
  const auto before = host::test::all_rows(*table);
  // Twenty rows are stored and the twenty-first throws. Deletions and searches go to the real
  // table uncounted, so the failure falls in the middle of the inserts. The rows are compared
  // through the real table and not through the faulty one.
  BasicApplication app(std::make_shared<test::FaultyDocument>(gpkg, 20));
  RoutingSteps steps(app, test::library_file());
  RecordingChart chart;
  ASSERT_EQ(steps.route({"TimeSeries", "1", "1.5", "0.05"}, chart), RouteOutcome::routed);
  EXPECT_FALSE(steps.save());
  EXPECT_EQ(app.messages(), (std::vector<Message>{{"cmdSave: the disk is full (injected)", kTitle}}));
  EXPECT_EQ(host::test::all_rows(*table), before);
  EXPECT_FALSE(app.progressor().visible);
  // The bar stands at the last row stored before the failure.
  EXPECT_EQ(app.progressor().position, 20);
}

TEST(RoutingSteps, SaveIntoALockedOrReadOnlyFileChangesNothing) {
  for (bool locked : {true, false}) {
    TempDir dir;
    const std::string path = dir.file("t.gpkg");
    host::test::make_time_series(path, "TimeSeries", test::wave_rows(10, 10));
    // The short wait of 20 ms makes the locked case give up quickly instead of waiting out the
    // usual time.
    auto gpkg = host::GeoPackage::open(path, {.read_only = !locked, .busy_timeout_ms = 20});
    BasicApplication app(gpkg);
    RoutingSteps steps(app, test::library_file());
    RecordingChart chart;
    // Routed before the lock is taken, because an exclusive lock would keep the Route from reading
    // the table.
    ASSERT_EQ(steps.route({"TimeSeries", "1", "1.5", "0.05"}, chart), RouteOutcome::routed);
    sqlite3* other = nullptr;
    sqlite3_open(path.c_str(), &other);
    if (locked) {
      // Holds the file until the connection is closed at the end of the pass. In the read-only
      // pass the second connection takes no lock, so the refusal there comes from the open mode
      // alone.
      ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    const std::string bytes = host::test::file_bytes(path);
    EXPECT_FALSE(steps.save());
    const std::string expected =
        locked
            ? "cmdSave: The file '" + path + "' is locked by another program (database is locked)."
            : "cmdSave: The table 'TimeSeries' cannot be changed: the file '" + path + "' is open read-only.";
    EXPECT_EQ(app.messages(), (std::vector<Message>{{expected, kTitle}}));
    EXPECT_EQ(host::test::file_bytes(path), bytes);
    sqlite3_close(other);
  }
}

TEST(RoutingSteps, SaveWithoutARouteSaysSo) {
  Scenario s(test::wave_rows(4, 0));
  EXPECT_FALSE(s.steps.save());
  EXPECT_EQ(s.app.messages(), (std::vector<Message>{{"cmdSave: Nothing has been routed yet.", kTitle}}));
}

TEST(HelpText, SixSectionsWithThisPlatformsLibrary) {
  const std::string text = help_text("/opt/q/lib");
  const std::string crlf = "\r\n";
  std::vector<std::string> sections;
  // Cuts the text at blank lines, which are two CRLF pairs and so four characters to step over.
  // The last section has no blank line after it; it is stored first and then ends the loop.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(crlf + crlf, start);
    sections.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 4;
  }
  ASSERT_EQ(sections.size(), 6u);
  const char* headings[] = {"Data Requirement: ", "Parameters:",     "Quorvale DLL:",
                            "Using the program:", "Saving Results:", "Goodness of fit:"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(sections[i].substr(0, sections[i].find(crlf)), std::string(headings[i]));
    // After the CRLF that ends the heading there must be no other, so the body is one unbroken
    // paragraph.
    EXPECT_EQ(sections[i].find(crlf, sections[i].find(crlf) + 2), std::string::npos) << "one paragraph";
  }
  EXPECT_NE(
      sections[0].find("All TSValues that have a FeatureID = 2883,  and TSTypeID = 2 are considered as the "
                       "observed data at the downstream station."),
      std::string::npos);
  EXPECT_NE(sections[0].find("downstream monitoring station, 2883, and a TSTypeID = 3. The program works"),
            std::string::npos);
  // A phrase that must not appear: Route accepts other intervals, and the check below expects
  // hourly data to be mentioned.
  EXPECT_EQ(sections[0].find("only 15min"), std::string::npos);
  EXPECT_NE(sections[0].find("hourly data at 60 min"), std::string::npos);
  EXPECT_NE(sections[1].find("MuskingumK is the travel time through the whole reach in hours"),
            std::string::npos);
  EXPECT_NE(sections[2].find("QUORVALE_LIBRARY_DIR"), std::string::npos);
  // The folder handed to help_text is quoted in the text, so the user sees where the library is
  // looked for.
  EXPECT_NE(sections[2].find("else next to the plug-in; here that is '/opt/q/lib'."), std::string::npos);
  EXPECT_EQ(text.find("TSTypeID = 4"), std::string::npos);
  EXPECT_EQ(text.find("c:\\temp"), std::string::npos);
  EXPECT_NE(sections[4].find("(all TSValues with TSTypeID = 3)"), std::string::npos);
  EXPECT_NE(sections[5].find("NSE = 1 - sum (s - o)^2 / sum (o - mean o)^2 (Nash and Sutcliffe, 1970)"),
            std::string::npos);
  EXPECT_NE(sections[5].find("(Gupta, Kling, Yilmaz and Martinez, 2009)"), std::string::npos);
}

TEST(RoutingSteps, SaveReportsProgressAtMostEveryPerCentOr100ms) {
  const int n = 20000;
  Scenario s(test::wave_rows(n, 0));
  ASSERT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::routed);
  int calls = 0;
  // Set after the Route, so that only the questions asked by the Save are counted.
  s.steps.set_keep_going([&] {
    ++calls;
    return true;
  });
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.steps.save());
  const auto elapsed_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // One report per per cent of the rows, plus one per 100 ms that passed (delete pass included).
  EXPECT_GE(calls, 99);
  // One per cent of 20000 rows is 200 rows, which gives about 100 reports however fast the machine
  // is. A slow run may add one per 100 ms: a Save of 450 ms may make 100 + 4 + 2 = 106 calls, the
  // last 2 being slack.
  EXPECT_LE(calls, 100 + elapsed_ms / 100 + 2);
  EXPECT_LE(s.app.progressor().shows, 100 + elapsed_ms / 100 + 3);
  EXPECT_EQ(s.app.progressor().position, n);
  EXPECT_LE(s.app.progressor().position, s.app.progressor().max_range);
}

TEST(RoutingSteps, CancelledSaveLeavesTheTableAsItWas) {
  auto rows = test::wave_rows(5000, 5000);
  rows.push_back({2883, 3, host::test::quarter_hour(0), 7.0});  // an earlier model output
  Scenario s(rows);
  ASSERT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::routed);
  const auto before = host::test::all_rows(*s.table());
  int calls = 0;
  // One per cent is 50 rows. The fiftieth call is the first to answer false, by which time up to
  // about 2500 rows have been written and have to be taken back.
  s.steps.set_keep_going([&] { return ++calls < 50; });  // half-way through the rows
  s.app.clear_messages();
  EXPECT_FALSE(s.steps.save());
  EXPECT_EQ(
      s.app.messages(),
      (std::vector<Message>{{"cmdSave: Save cancelled; the table 'TimeSeries' is as it was.", kTitle}}));
  // The earlier model row must be back as well, with all the others and in the same order.
  EXPECT_EQ(host::test::all_rows(*s.table()), before);
  EXPECT_FALSE(s.app.progressor().visible);
  // The routed series stays: a save after the cancel writes it.
  s.steps.set_keep_going(nullptr);
  EXPECT_TRUE(s.steps.save());
  // 5000 and not 5001: the Save that completes replaces the earlier model row.
  EXPECT_EQ(model_rows(*s.table()).size(), 5000u);
}

TEST(RoutingSteps, CancelledRouteChartsNothing) {
  Scenario s(test::wave_rows(50, 0));
  // Refuses at the first question, so the Route has to ask before it has a result to draw.
  s.steps.set_keep_going([] { return false; });
  EXPECT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::stopped);
  EXPECT_EQ(s.chart.draws, 0);
  EXPECT_EQ(s.app.messages(),
            (std::vector<Message>{{"cmdRoute: Route cancelled; nothing was routed.", kTitle}}));
}

TEST(RoutingSteps, SaveAfterAnotherDocumentWasOpenedIsRefused) {
  Scenario s(test::wave_rows(10, 10));
  ASSERT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::routed);
  TempDir other_dir;
  auto other =
      host::test::make_time_series(other_dir.file("other.gpkg"), "TimeSeries", test::wave_rows(10, 10));
  // The other document has a table of the same name, so the name alone would not reveal the change
  // and the rows of one file could end up in the other.
  s.app.set_document(other);
  EXPECT_FALSE(s.steps.can_save());
  EXPECT_FALSE(s.steps.save());
  EXPECT_EQ(s.app.messages(),
            (std::vector<Message>{
                {"cmdSave: Another document was opened since the Route; route the table again before saving.",
                 kTitle}}));
  EXPECT_TRUE(model_rows(*s.table()).empty());
  // Neither file may receive rows: not the one that was routed, nor the one that is open now.
  EXPECT_TRUE(model_rows(*other->find_standalone_table("TimeSeries")->table()).empty());
}

// The run table: one row per save with the parameters, the statistics and the rows written, in the same
// transaction as the routed rows, listed by GDAL.
TEST(RunTable, OneRowPerSaveThatGdalLists) {
  Scenario s(test::wave_rows(40, 40));
  ASSERT_EQ(s.route("2", "1.5", "0.1"), RouteOutcome::routed);
  ASSERT_TRUE(s.steps.save());
  ASSERT_EQ(s.route("1", "1", "0.2"), RouteOutcome::routed);
  ASSERT_TRUE(s.steps.save());
  auto runs = s.gpkg->find_standalone_table(kRunTable)->table();
  const auto rows = host::test::all_rows(*runs);
  ASSERT_EQ(rows.size(), 2u);
  // Looks the field up by name, so the test does not depend on the order of the columns. The at
  // call throws if the position found lies outside the row.
  auto value = [&](std::size_t row, const char* field) { return rows[row].at(runs->find_field(field)); };
  EXPECT_EQ(value(0, "TABLE_NAME"), host::Value("TimeSeries"));
  EXPECT_EQ(value(0, "REACHES"), host::Value(2));
  EXPECT_EQ(value(0, "K_HOURS"), host::Value(1.5));
  EXPECT_EQ(value(1, "X"), host::Value(0.2));
  EXPECT_EQ(value(0, "INTERVAL_MIN"), host::Value(15));
  EXPECT_EQ(value(0, "ROWS_WRITTEN"), host::Value(40));
  EXPECT_EQ(value(0, "PAIRED_COUNT"), host::Value(40));
  // The statistics are those of the model output against the observed flow, computed here by hand.
  const auto observed = s.chart.last->observed;
  // The chart was last drawn by the second Route, so the reference uses that Route's parameters
  // and is compared with the second row of the run table.
  const auto model = test::reference_route(inflow_of(test::wave_rows(40, 40)), 1.0, 0.2, 1);
  double sse = 0.0, mean = 0.0, sst = 0.0;
  for (double o : observed) mean += o / 40.0;
  for (int i = 0; i < 40; ++i) {
    sse += (model[i] - observed[i]) * (model[i] - observed[i]);
    sst += (observed[i] - mean) * (observed[i] - mean);
  }
  // NSE is 1 less the squared model errors divided by the squared deviations of the observed flow
  // from its mean. RMSE is the root of the mean squared error over the 40 pairs.
  EXPECT_NEAR(host::to_double(value(1, "NSE")), 1.0 - sse / sst, 1e-9);
  EXPECT_NEAR(host::to_double(value(1, "RMSE")), std::sqrt(sse / 40.0), 1e-9);
  const auto saved_at = host::to_datetime(value(0, "SAVED_AT"));
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Both sides are seconds since 1970 in UTC. A minute allows for a slow run, while a time saved
  // in a local zone hours away from UTC would fail.
  EXPECT_LE(std::abs(saved_at.seconds - now), 60);

  const auto listed = host::test::run_command(std::string(QUORVALE_OGRINFO) + " -ro -so " +
                                              host::test::shell_quote(s.path) + " " + kRunTable);
  ASSERT_EQ(listed.exit_code, 0) << listed.output;
  EXPECT_NE(listed.output.find("Feature Count: 2"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("K_HOURS: Real"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("SAVED_AT: DateTime"), std::string::npos) << listed.output;
}

TEST(RunTable, ARunRowThatCannotBeWrittenLeavesNeither) {
  Scenario s(test::wave_rows(30, 30));
  // A run table that demands a field the save does not fill: the insert of the run row fails.
  {
    sqlite3* db = nullptr;
    sqlite3_open(s.path.c_str(), &db);
    // OPERATOR is NOT NULL and has no default, so an insert that leaves it out breaks the
    // constraint. The entry in gpkg_contents registers the table, so that the host lists it and
    // the Save uses it instead of creating its own.
    ASSERT_EQ(sqlite3_exec(
                  db,
                  "CREATE TABLE MuskingumRuns (fid INTEGER PRIMARY KEY, SAVED_AT DATETIME, TABLE_NAME TEXT, "
                  "REACHES INTEGER, K_HOURS REAL, X REAL, INTERVAL_MIN INTEGER, NSE REAL, KGE REAL, KGE_R "
                  "REAL, KGE_ALPHA REAL, KGE_BETA REAL, RMSE REAL, PERCENT_BIAS REAL, "
                  "PEAK_FLOW_ERROR_PERCENT REAL, PEAK_TIMING_ERROR_INTERVALS REAL, PAIRED_COUNT INTEGER, "
                  "ROWS_WRITTEN INTEGER, OPERATOR TEXT NOT NULL);"
                  "INSERT INTO gpkg_contents (table_name, data_type, identifier) VALUES ('MuskingumRuns', "
                  "'attributes', 'MuskingumRuns');",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // A new handle, because the Scenario opened the file before this table was made by another
  // connection.
  auto gpkg = host::GeoPackage::open(s.path);
  BasicApplication app(gpkg);
  RoutingSteps steps(app, test::library_file());
  RecordingChart chart;
  ASSERT_EQ(steps.route({"TimeSeries", "1", "1.5", "0.05"}, chart), RouteOutcome::routed);
  const auto before = host::test::all_rows(*gpkg->find_standalone_table("TimeSeries")->table());
  EXPECT_FALSE(steps.save());
  ASSERT_EQ(app.messages().size(), 1u);
  // Only the prefix is compared, as the rest of the message depends on how the failed insert is
  // worded.
  EXPECT_EQ(app.messages()[0].text.rfind("cmdSave: ", 0), 0u);
  // The run row and the routed rows share one transaction, so the failure of the one must also
  // take back the other.
  EXPECT_EQ(host::test::all_rows(*gpkg->find_standalone_table("TimeSeries")->table()), before);
  EXPECT_TRUE(host::test::all_rows(*gpkg->find_standalone_table(kRunTable)->table()).empty());
}

TEST(Calibrate, RecoversTheParametersTheObservedFlowWasRoutedWith) {
  // Observed = inflow routed with K = 3 h, x = 0.1 through 3 sub-reaches, without noise.
  const int n = 4 * 96;
  // A single wave over four days that peaks at i = 120 with 100 + 150 = 250 and falls back towards
  // 100, so both the rise and the long recession take part in the fit.
  std::vector<double> inflow;
  for (int i = 0; i < n; ++i)
    inflow.push_back(100.0 + 150.0 * std::pow((i / 120.0) * std::exp(1.0 - i / 120.0), 4.0));
  const auto observed = test::reference_route(inflow, 3.0, 0.1, 3);
  std::vector<TsRow> rows;
  for (int i = 0; i < n; ++i) rows.push_back({2882, 1, host::test::quarter_hour(i), inflow[i]});
  for (int i = 0; i < n; ++i) rows.push_back({2883, 2, host::test::quarter_hour(i), observed[i]});
  Scenario s(rows);
  // The request starts from K = 1 and x = 0.5, far from the answer, so returning the typed values
  // would fail. The number of reaches is taken as given and is not fitted.
  const auto fit = s.steps.calibrate({"TimeSeries", "3", "1", "0.5"});
  ASSERT_TRUE(fit.has_value()) << (s.app.messages().empty() ? "" : s.app.messages()[0].text);
  EXPECT_NEAR(fit->k_hours, 3.0, 1e-3);
  EXPECT_NEAR(fit->x, 0.1, 1e-3);
  EXPECT_EQ(fit->reaches, 3);
  // Puts a ceiling on the work: each trial of a pair of parameters costs a full routing of the
  // series.
  EXPECT_LE(fit->routings, 300);
  // The same answer on every run.
  const auto again = s.steps.calibrate({"TimeSeries", "3", "1", "0.5"});
  ASSERT_TRUE(again.has_value());
  // Exact equality on purpose: the search must not depend on chance or on what an earlier call
  // left behind.
  EXPECT_EQ(again->k_hours, fit->k_hours);
  EXPECT_EQ(again->x, fit->x);
}

TEST(Calibrate, CancelStopsTheFitWhetherReadingOrFitting) {
  for (int calls_allowed : {0, 3}) {
    Scenario s(test::wave_rows(384, 384));
    int calls = 0;
    // With 0 the very first question is refused; with 3 three are let through and the fourth is
    // refused, which stops the work at a later point. Both must end with the same message and a
    // hidden progress bar.
    s.steps.set_keep_going([&] { return calls++ < calls_allowed; });
    EXPECT_FALSE(s.steps.calibrate({"TimeSeries", "3", "1", "0.5"}).has_value());
    EXPECT_EQ(s.app.messages(),
              (std::vector<Message>{
                  {"Calibrate stopped: Calibration cancelled; the parameters are as they were.", kTitle}}))
        << calls_allowed;
    EXPECT_FALSE(s.app.progressor().visible);
  }
}

TEST(Calibrate, NeedsObservedFlowAndReaches) {
  struct Case {
    std::vector<TsRow> rows;
    const char* reaches;
    const char* says;
  };
  const Case cases[] = {
      {test::wave_rows(20, 0), "2", "has fewer than two observed values"},
      {test::wave_rows(20, 20), "0", "for a number of reaches from 1 to 1000; No. Reaches holds 0."},
      {test::wave_rows(20, 20), "x", "No. Reaches holds 'x'."},
  };
  // Unlike Route, which hands a zero on to the library, the calibration refuses it itself and
  // states its own range of 1 to 1000.
  for (const Case& c : cases) {
    Scenario s(c.rows);
    EXPECT_FALSE(s.steps.calibrate({"TimeSeries", c.reaches, "1", "0.5"}).has_value());
    ASSERT_EQ(s.app.messages().size(), 1u);
    EXPECT_NE(s.app.messages()[0].text.find(c.says), std::string::npos) << s.app.messages()[0].text;
  }
}

}  // namespace
}  // namespace quorvale::plugin

namespace quorvale::plugin {
namespace {

// Tables of the file itself, read through a connection of its own.
int tables_named(const std::string& path, const std::string& name) {
  // A separate connection sees committed changes only, so a table created inside an unfinished
  // transaction is not counted. The result is -1 if the query gives no row, which matches neither
  // 0 nor 1 in the tests.
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = ?1", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  // The statement has to be finalised first, because sqlite3_close refuses to close a connection
  // that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// Asks the open document and not the file. The tests check both, since a rolled-back Save must
// remove the new table from the file and from the list held in memory.
bool listed(host::GeoPackage& gpkg, const std::string& name) {
  for (int i = 0; i < gpkg.standalone_table_count(); ++i)
    if (gpkg.standalone_table(i)->name() == name) return true;
  return false;
}

// A Save that does not finish leaves no run table behind (it is created in the Save's transaction), in the
// file or in the document's list, and no rollback journal beside the file.
TEST(RunTable, ASaveThatFailsLeavesNoRunTableAndNoJournal) {
  Scenario s(test::wave_rows(3000, 3000));
  ASSERT_EQ(s.route("1", "1.5", "0.05"), RouteOutcome::routed);
  int calls = 0;
  // One per cent is 30 rows, so the fifth question comes after about 150 rows at the latest, when
  // the Save is under way but far from its end.
  s.steps.set_keep_going([&] { return ++calls < 5; });
  EXPECT_FALSE(s.steps.save());
  EXPECT_EQ(tables_named(s.path, kRunTable), 0);
  EXPECT_FALSE(listed(*s.gpkg, kRunTable));
  EXPECT_FALSE(std::filesystem::exists(s.path + "-journal"));
  // The same steps and the same routed series are used again, which shows that the failed Save
  // left nothing that hinders the next one.
  s.steps.set_keep_going(nullptr);
  ASSERT_TRUE(s.steps.save());
  EXPECT_EQ(tables_named(s.path, kRunTable), 1);
  EXPECT_FALSE(std::filesystem::exists(s.path + "-journal"));
}

// Two desktops with the file open: the second Save finds the run table the first one created since the
// file was opened, and a Save waits for another program's write to end instead of failing.
TEST(RunTable, TwoSavesTakeTurns) {
  Scenario first(test::wave_rows(40, 40));
  auto other_gpkg = host::GeoPackage::open(first.path);
  BasicApplication other_app(other_gpkg);
  RoutingSteps other(other_app, test::library_file());
  RecordingChart chart;
  ASSERT_EQ(first.route("1", "1.5", "0.05"), RouteOutcome::routed);
  ASSERT_EQ(other.route({"TimeSeries", "2", "1", "0.1"}, chart), RouteOutcome::routed);
  // The other desktop saves first and creates the run table. The first one opened the file before
  // that, so its own list cannot have held the table from the start.
  ASSERT_TRUE(other.save()) << (other_app.messages().empty() ? "" : other_app.messages().back().text);
  ASSERT_TRUE(first.steps.save()) << (first.app.messages().empty() ? "" : first.app.messages().back().text);
  EXPECT_EQ(host::test::all_rows(*first.gpkg->find_standalone_table(kRunTable)->table()).size(), 2u);

  // Another program writes for longer than a second; the Save waits and then succeeds.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(first.path.c_str(), &db), SQLITE_OK);
  // Takes the write lock on this thread, before the writer starts, so the Save below cannot get in
  // ahead of it. Reading remains possible under this kind of lock.
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread writer([db] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  });
  const bool saved = first.steps.save();
  // The thread uses the connection for its COMMIT, so it has to be joined before the connection is
  // closed.
  writer.join();
  sqlite3_close(db);
  EXPECT_TRUE(saved) << (first.app.messages().empty() ? "" : first.app.messages().back().text);
  // The third row comes from saving the first desktop's series again: each Save adds a run row,
  // even when nothing was routed in between.
  EXPECT_EQ(host::test::all_rows(*first.gpkg->find_standalone_table(kRunTable)->table()).size(), 3u);
}

}  // namespace
}  // namespace quorvale::plugin
