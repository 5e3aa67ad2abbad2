// Time series: regularisation of irregular points, change of interval, storage from inflow and outflow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/guarded.hpp"
#include "tables/tables.hpp"

namespace quorvale {
namespace {

using test::Guarded;
using test::GuardedText;
using test::padded;

constexpr double U = UNDEFINED;
constexpr double kFill = 123.25;  // what the regular values hold before a call

struct Regularised {
  std::vector<double> values;
  std::int32_t count = -1;
  std::int32_t status = -1;
  std::string message;  // full text
};

struct Series {
  std::vector<std::int32_t> times;
  std::vector<double> values;
};

Regularised regularise(std::string_view keyword, const Series& points, std::int32_t interval,
                       std::int32_t start_time, std::int32_t capacity, std::int32_t base_day = 0,
                       std::int32_t start_day = 0) {
  Guarded<std::int32_t> times(points.times.size());
  Guarded<double> values(points.values.size());
  for (std::size_t i = 0; i < points.times.size(); ++i) times[i] = points.times[i];
  for (std::size_t i = 0; i < points.values.size(); ++i) values[i] = points.values[i];
  Guarded<double> regular(static_cast<std::size_t>(capacity), kFill);
  GuardedText keyword_text(keyword.size(), keyword);
  GuardedText message(60, "as given");
  Regularised r;
  IRREGULARTOREGULAR({keyword_text.data(), keyword.size()}, base_day, {times.data(), points.times.size()},
                     {values.data(), points.values.size()}, interval, start_day, start_time, r.count,
                     {regular.data(), static_cast<std::size_t>(capacity)}, r.status,
                     Text(message.data(), message.length()));
  EXPECT_TRUE(regular.guards_intact());
  EXPECT_TRUE(message.guards_intact());
  EXPECT_TRUE(times.guards_intact() && values.guards_intact() && keyword_text.guards_intact());
  r.values = regular.values();
  r.message = message.str();
  return r;
}

struct RuleCase {
  const char* name;
  const char* keyword;
  Series points;
  std::int32_t interval, start_time, capacity;
  std::vector<double> expected;
};

// Expected values by hand from each rule's definition.
const RuleCase kRuleCases[] = {
    // Linear in time: 10 + 10 (E / 60).
    {"inst-val worked", "INST-VAL", {{0, 60}, {10, 20}}, 15, 0, 6, {10, 12.5, 15, 17.5, 20, U}},
    {"inst-cum worked", "INST-CUM", {{0, 60}, {10, 20}}, 15, 0, 6, {10, 12.5, 15, 17.5, 20, U}},
    // y = (t / 10)^2 sampled every 30 minutes, read every 20: 0 + 20 x 9 / 30, 9 + 10 x 27 / 30,
    // 36 + 20 x 45 / 30.
    {"inst-val curved", "INST-VAL", {{0, 30, 60, 90}, {0, 9, 36, 81}}, 20, 0, 6, {0, 6, 18, 36, 66, U}},
    {"inst-val before the points", "INST-VAL", {{30, 60}, {1, 4}}, 15, 0, 5, {U, U, 1, 2.5, 4}},
    // 6 over the hour, spread evenly: 1.5 per quarter hour; a period starting before minute 0 has none.
    {"per-cum worked", "PER-CUM", {{0, 60}, {0, 6}}, 15, 15, 4, {1.5, 1.5, 1.5, 1.5}},
    {"per-cum first period before the points", "PER-CUM", {{0, 60}, {0, 6}}, 15, 0, 4, {U, 1.5, 1.5, 1.5}},
    {"per-cum beyond the points", "PER-CUM", {{0, 60}, {0, 6}}, 30, 30, 3, {3, 3, U}},
    // 3 over (0, 30], 9 over (30, 60], read over 20-minute periods: 3 x 20/30; 1 + 9 x 10/30; 9 x 20/30.
    {"per-cum curved", "PER-CUM", {{0, 30, 60}, {0, 3, 9}}, 20, 20, 3, {2, 4, 6}},
    // Coarser regular periods sum the amounts: 3 + 9.
    {"per-cum summed", "PER-CUM", {{0, 30, 60}, {0, 3, 9}}, 60, 60, 1, {12}},
    {"per-cum all before the points", "PER-CUM", {{100, 160}, {0, 6}}, 15, 0, 2, {U, U}},
    // Average of 2 over (0, 30] and 4 over (30, 60].
    {"per-aver worked", "PER-AVER", {{0, 30, 60}, {0, 2, 4}}, 60, 60, 1, {3}},
    // 1 over (0, 20], 4 over (20, 30], 9 over (30, 60]: (20 x 1 + 10 x 4) / 30 = 2, then 9.
    {"per-aver curved", "PER-AVER", {{0, 20, 30, 60}, {0, 1, 4, 9}}, 30, 30, 3, {2, 9, U}},
    {"per-aver finer periods", "PER-AVER", {{0, 20, 30, 60}, {0, 1, 4, 9}}, 10, 10, 6, {1, 1, 4, 9, 9, 9}},
    {"per-aver first period before the points", "PER-AVER", {{0, 30, 60}, {0, 2, 4}}, 30, 0, 3, {U, 2, 4}},
};

TEST(IrregularToRegular, RulesOnWorkedAndCurvedSeries) {
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.name);
    const Regularised r = regularise(c.keyword, c.points, c.interval, c.start_time, c.capacity);
    ASSERT_EQ(r.values.size(), c.expected.size());
    for (std::size_t k = 0; k < c.expected.size(); ++k) EXPECT_DOUBLE_EQ(r.values[k], c.expected[k]) << k;
    EXPECT_EQ(r.count, c.capacity);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.message, padded("as given", 60));
  }
}

TEST(IrregularToRegular, PeriodAmountsAreConserved) {
  // Uneven periods with curved amounts; regular periods covering the whole span hold the same total.
  const Series points{{0, 7, 19, 30, 44, 60, 75, 90}, {0, 0.49, 3.61, 9.0, 19.36, 36.0, 56.25, 81.0}};
  double total = 0.0;
  for (double v : points.values) total += v;
  for (std::int32_t interval : {5, 15, 30}) {
    const Regularised r = regularise("PER-CUM ", points, interval, interval, 90 / interval);
    double sum = 0.0;
    for (double v : r.values) {
      ASSERT_NE(v, U);
      sum += v;
    }
    EXPECT_NEAR(sum, total, 1e-12 * total) << "interval " << interval;
  }
}

TEST(IrregularToRegular, UndefinedPointAffectsOnlyItsOwnOrdinate) {
  // Points every 15 minutes, the one at minute 45 undefined; regular interval 15 aligned with the points.
  const Series points{{0, 15, 30, 45, 60, 75, 90}, {0, 1, 4, U, 16, 25, 36}};
  struct Case {
    const char* keyword;
    std::int32_t start_time, capacity;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"INST-VAL", 0, 7, {0, 1, 4, U, 16, 25, 36}},
      {"INST-CUM", 0, 7, {0, 1, 4, U, 16, 25, 36}},
      {"PER-CUM", 15, 6, {1, 4, U, 16, 25, 36}},
      {"PER-AVER", 15, 6, {1, 4, U, 16, 25, 36}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    const Regularised r = regularise(c.keyword, points, 15, c.start_time, c.capacity);
    EXPECT_EQ(r.values, c.expected);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(IrregularToRegular, DaysAndTimesOfDayMeetOnOneClock) {
  // Points on base day 10; the regular series starts on day 11 at 00:30, i.e. minute 1470 of the points.
  const Series points{{1440, 1500}, {100, 160}};
  const Regularised r = regularise("INST-VAL", points, 30, 30, 2, 10, 11);
  EXPECT_EQ(r.values, (std::vector<double>{130, 160}));
  // A start on the day before the base day lies before every point.
  const Regularised before = regularise("INST-VAL", {{0, 60}, {1, 2}}, 30, 1410, 3, 10, 9);
  EXPECT_EQ(before.values, (std::vector<double>{U, 1, 1.5}));
}

TEST(IrregularToRegular, KeywordIsReadOnItsFirstEightCharacters) {
  const Series points{{0, 60}, {0, 6}};
  struct Case {
    const char* keyword;
    bool recognised;
  };
  const Case cases[] = {
      {"PER-CUM", true},      // seven characters, read as blank-padded
      {"PER-CUMX", true},     // PER-CUM is compared on seven characters
      {"PER-AVERAGE", true},  // only the first eight count
      {"INST-VAL  ", true},  {"inst-val", false}, {"PER-MAX ", false}, {"", false}, {"INST", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    const Regularised r = regularise(c.keyword, points, 30, 30, 2);
    if (c.recognised) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.count, 2);
    } else {
      EXPECT_EQ(r.status, 28 * 512 + 11 * 8 + 4);
      EXPECT_EQ(r.count, 1);
      EXPECT_EQ(r.values, (std::vector<double>{U, kFill}));
      std::string keyword8 = padded(c.keyword, 8);
      EXPECT_EQ(r.message, padded("Unrecognized data type for time series: " + keyword8, 60));
    }
  }
}

TEST(IrregularToRegular, FewPointsReadAndWriteNothingOutside) {
  struct Case {
    const char* keyword;
    Series points;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"INST-VAL", {{30}, {5}}, {U, U, 5, U}}, {"INST-VAL", {{}, {}}, {U, U, U, U}},
      {"PER-CUM", {{30}, {5}}, {U, U, U, U}},  {"PER-CUM", {{}, {}}, {U, U, U, U}},
      {"PER-AVER", {{30}, {5}}, {U, U, U, U}}, {"PER-AVER", {{}, {}}, {U, U, U, U}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " with " + std::to_string(c.points.times.size()) + " points");
    const Regularised r = regularise(c.keyword, c.points, 15, 0, 4);
    EXPECT_EQ(r.values, c.expected);
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(r.status, 0);
  }
}

TEST(IrregularToRegular, NoRoomWritesNothing) {
  for (const char* keyword : {"INST-VAL", "PER-CUM", "PER-AVER", "BAD"}) {
    SCOPED_TRACE(keyword);
    const Regularised r = regularise(keyword, {{0, 60}, {0, 6}}, 15, 0, 0);
    EXPECT_EQ(r.count, 0);
  }
}

TEST(IrregularToRegular, PeriodsOfNoLengthKeepTheirAmounts) {
  // A point repeating the time before it holds an amount over a period of no length; the whole amount
  // belongs to the regular period (S, E] that holds that time. Expected values by hand: point 2 spreads
  // 3 over (0, 30], point 4 spreads 6 over (30, 60], point 5 spreads 9 over (60, 90].
  struct Case {
    const char* name;
    Series points;
    std::int32_t interval, start_time, capacity;
    std::vector<double> expected;
  };
  const Case cases[] = {
      // Repeated time on a regular boundary: 4 goes into (15, 30].
      {"on a boundary",
       {{0, 30, 30, 60, 90}, {0, 3, 4, 6, 9}},
       15,
       0,
       8,
       {U, 1.5, 1.5 + 4, 3, 3, 4.5, 4.5, U}},
      // Repeated time inside a period: 4 at minute 20 goes into (15, 30].
      {"inside a period", {{0, 20, 20, 30, 60}, {0, 2, 4, 1, 6}}, 15, 15, 4, {1.5, 0.5 + 4 + 1, 3, 3}},
      // Three points at one time: both extra amounts go into (0, 30].
      {"repeated twice", {{0, 30, 30, 30, 60}, {0, 3, 4, 5, 6}}, 30, 30, 2, {3 + 4 + 5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Regularised r = regularise("PER-CUM", c.points, c.interval, c.start_time, c.capacity);
    ASSERT_EQ(r.values.size(), c.expected.size());
    for (std::size_t k = 0; k < c.expected.size(); ++k) EXPECT_DOUBLE_EQ(r.values[k], c.expected[k]) << k;
    EXPECT_EQ(r.status, 0);
  }
  // The worked series in total: 3 + 4 + 6 + 9 = 22 over the covered periods (0, 90].
  const Regularised whole = regularise("PER-CUM", {{0, 30, 30, 60, 90}, {0, 3, 4, 6, 9}}, 15, 15, 6);
  double sum = 0.0;
  for (double v : whole.values) sum += v;
  EXPECT_DOUBLE_EQ(sum, 22.0);
}

TEST(IrregularToRegular, IntervalOfNoLengthOrNegativeIsAnError) {
  const Series points{{0, 30, 60}, {0, 3, 9}};
  struct Case {
    const char* keyword;
    std::int32_t interval;
    const char* text;
  };
  const Case cases[] = {
      {"PER-AVER", 0, "Time interval for time series must be above 0 minutes: 0"},
      {"PER-CUM", -15, "Time interval for time series must be above 0 minutes: -15"},
      {"INST-VAL", -1, "Time interval for time series must be above 0 minutes: -1"},
      {"INST-CUM", std::numeric_limits<std::int32_t>::min(),
       "Time interval for time series must be above 0 minutes: -2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " " + std::to_string(c.interval));
    const Regularised r = regularise(c.keyword, points, c.interval, 30, 3);
    EXPECT_EQ(r.status, 28 * 512 + 12 * 8 + 4);
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(r.values, (std::vector<double>{U, kFill, kFill}));
    EXPECT_EQ(r.message, padded(c.text, 60));
  }
  // An unknown keyword is reported first, whatever the interval.
  const Regularised both = regularise("PER-MAX ", points, 0, 30, 3);
  EXPECT_EQ(both.status, 28 * 512 + 11 * 8 + 4);
  // With no room, the error still writes nothing.
  const Regularised no_room = regularise("PER-CUM", points, 0, 30, 0);
  EXPECT_EQ(no_room.count, 0);
  EXPECT_EQ(no_room.status, 28 * 512 + 12 * 8 + 4);
}

// ---- change of interval ----------------------------------------------------------------------------------

std::vector<double> resample(double old_interval, double new_interval, const std::vector<double>& old_values,
                             std::size_t new_count) {
  Guarded<double> old_series(old_values.size());
  for (std::size_t i = 0; i < old_values.size(); ++i) old_series[i] = old_values[i];
  Guarded<double> new_series(new_count, kFill);
  CHANGETIMEINTERVAL(old_interval, new_interval, {old_series.data(), old_values.size()},
                     {new_series.data(), new_count});
  EXPECT_TRUE(new_series.guards_intact());
  EXPECT_TRUE(old_series.guards_intact());
  EXPECT_EQ(old_series.values(), old_values);
  return new_series.values();
}

TEST(ChangeTimeInterval, Cases) {
  struct Case {
    const char* name;
    double old_interval, new_interval;
    std::vector<double> old_values;
    std::size_t new_count;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"worked, halved", 60, 30, {10, 20, 30}, 5, {10, 15, 20, 25, 30}},
      {"worked, last value forced", 60, 30, {10, 20, 30}, 4, {10, 15, 20, 30}},
      // t^2 / 100 sampled every 10 minutes, read every 4: chords of the samples.
      {"curved, finer", 10, 4, {0, 1, 4, 9, 16}, 11, {0, 0.4, 0.8, 1.6, 2.8, 4, 6, 8, 10.4, 13.2, 16}},
      {"coarser", 15, 60, {0, 1, 4, 9, 16, 25, 36, 49, 64}, 3, {0, 16, 64}},
      {"beyond the old series holds the last value", 60, 60, {10, 20, 30}, 6, {10, 20, 30, 30, 30, 30}},
      {"undefined neighbours", 60, 30, {10, U, 30, 40}, 7, {10, U, U, U, 30, 35, 40}},
      {"one new ordinate is the last old one", 60, 30, {10, 20, 30}, 1, {30}},
      {"one old ordinate", 60, 30, {7}, 3, {7, 7, 7}},
      {"no old ordinate", 60, 30, {}, 3, {U, U, U}},
      {"no new ordinate", 60, 30, {10, 20}, 0, {}},
      {"new times before the series", 60, -30, {10, 20, 30}, 4, {10, U, U, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> r = resample(c.old_interval, c.new_interval, c.old_values, c.new_count);
    ASSERT_EQ(r.size(), c.expected.size());
    for (std::size_t j = 0; j < r.size(); ++j) EXPECT_DOUBLE_EQ(r[j], c.expected[j]) << j;
  }
}

TEST(ChangeTimeInterval, SteadySeriesStaysSteady) {
  const std::vector<double> steady(50, 42.5);
  for (double new_interval : {1.0, 7.0, 15.0, 45.0, 60.0}) {
    const std::vector<double> r = resample(15.0, new_interval, steady, 40);
    for (double v : r) EXPECT_EQ(v, 42.5);
  }
}

// The running-sum form written out plainly, k rounded as defined: the reference for the faster forms.
std::vector<double> resample_running_sum(double old_interval, double new_interval,
                                         const std::vector<double>& old_values, std::size_t new_count) {
  std::vector<double> out(new_count);
  const std::size_t old_count = old_values.size();
  out[0] = old_values[0];
  double t = 0.0;
  for (std::size_t j = 2; j < new_count; ++j) {  // 1-based j = 2 .. new count - 1
    t += new_interval;
    const std::int64_t k = static_cast<std::int64_t>(std::round(t / old_interval + 0.5));
    double v;
    if (k < static_cast<std::int64_t>(old_count)) {
      const double a = old_values[static_cast<std::size_t>(k - 1)],
                   b = old_values[static_cast<std::size_t>(k)];
      v = a == U || b == U ? U
                           : a + ((t - static_cast<double>(k - 1) * old_interval) * (b - a)) / old_interval;
    } else {
      v = old_values.back();
    }
    out[j - 1] = v;
  }
  out[new_count - 1] = old_values.back();
  return out;
}

TEST(ChangeTimeInterval, WholeIntervalsMatchTheRunningSumFormBitForBit) {
  // Curved series with undefined ordinates scattered through it, resampled finer, about equal and coarser,
  // with counts that end inside the old series, at its end and beyond it.
  std::vector<double> old_values(2003);
  for (std::size_t i = 0; i < old_values.size(); ++i) {
    old_values[i] =
        50.0 + 40.0 * std::sin(0.013 * static_cast<double>(i)) + 1e-3 * static_cast<double>(i * i);
  }
  for (std::size_t i : {0u, 5u, 6u, 333u, 1000u, 1998u, 2001u}) old_values[i] = U;
  struct Case {
    double old_interval, new_interval;
    std::size_t new_count;
  };
  const Case cases[] = {
      {60, 15, 8011},
      {60, 15, 8009},
      {60, 15, 9000},
      {15, 14, 2143},
      {15, 15, 2003},
      {15, 15, 2007},
      {15, 16, 1878},
      {15, 60, 502},
      {15, 60, 600},
      {7, 3, 4671},
      {1440, 1, 50000},
      {1, 1440, 3},
      {60, 30, 5},
      {60, 30, 4},
      {30, 45, 1337},
      {5, 5, 2},
      {5, 5, 3},
      {5, 7, 6},
      // Intervals whose reciprocal times a multiple falls just below the whole quotient (49 x (1 / 49) < 1).
      {49, 49, 2003},
      {49, 7, 9000},
      {98, 49, 4005},
      {103, 206, 1001},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // And a spread of other whole-number pairs, from a fixed pseudo-random sequence.
  std::uint32_t state = 12345u;
  auto next = [&state](std::uint32_t range) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % range;
  };
  for (int i = 0; i < 200; ++i) {
    const double old_interval = 1 + next(240);
    const double new_interval = 1 + next(240);
    const double span = static_cast<double>(old_values.size() - 1) * old_interval / new_interval;
    // Counts that end a little before, at and a little beyond the end of the old series.
    all.push_back({old_interval, new_interval, static_cast<std::size_t>(span) - 2 + next(8)});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(std::to_string(c.old_interval) + " -> " + std::to_string(c.new_interval) + ", " +
                 std::to_string(c.new_count));
    const std::vector<double> expected =
        resample_running_sum(c.old_interval, c.new_interval, old_values, c.new_count);
    const std::vector<double> r = resample(c.old_interval, c.new_interval, old_values, c.new_count);
    for (std::size_t j = 0; j < r.size(); ++j) {
      ASSERT_EQ(std::memcmp(&r[j], &expected[j], sizeof(double)), 0)
          << "ordinate " << j << ": " << r[j] << " against " << expected[j];
    }
  }
}

// ---- storage ---------------------------------------------------------------------------------------------

TEST(InflowOutflowToStorage, Cases) {
  struct Case {
    const char* name;
    std::int32_t interval;
    double initial;
    std::vector<double> inflow, outflow, expected;
  };
  const Case cases[] = {
      {"worked", 60, 500, {10, 20}, {10, 10}, {500, 500 + 1800 * 10}},
      // c = 15 x 0.5 x 60 = 450 seconds; rising inflow, lagging outflow.
      {"curved",
       15,
       0,
       {1, 4, 9, 16},
       {1, 2, 5, 10},
       {0, 450 * 2, 450 * 2 + 450 * 6, 450 * 2 + 450 * 6 + 450 * 10}},
      {"undefined inflow ends the record", 15, 0, {1, 4, U, 16}, {1, 2, 5, 10}, {0, 900, U, U}},
      {"undefined first outflow", 15, 0, {1, 4, 9}, {U, 2, 5}, {0, U, U}},
      {"undefined initial storage", 15, U, {1, 4, 9}, {1, 2, 5}, {U, U, U}},
      {"one ordinate", 15, 3, {1}, {1}, {3}},
      {"none", 15, 3, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Guarded<double> storage(c.expected.size(), kFill);
    INFLOWOUTFLOWTOSTORAGE(c.interval, c.initial, c.inflow, c.outflow, {storage.data(), c.expected.size()});
    EXPECT_EQ(storage.values(), c.expected);
    EXPECT_TRUE(storage.guards_intact());
  }
}

TEST(InflowOutflowToStorage, VolumeBalance) {
  // Storage gained equals inflow volume minus outflow volume by the trapezoidal rule.
  std::vector<double> inflow, outflow;
  for (int i = 0; i < 40; ++i) {
    inflow.push_back(10 + 50 * std::exp(-((i - 10.0) * (i - 10.0)) / 20.0));
    outflow.push_back(10 + 40 * std::exp(-((i - 14.0) * (i - 14.0)) / 30.0));
  }
  std::vector<double> storage(inflow.size());
  INFLOWOUTFLOWTOSTORAGE(30, 0.0, inflow, outflow, storage);
  double in_volume = 0.0, out_volume = 0.0;
  for (std::size_t i = 1; i < inflow.size(); ++i) {
    in_volume += 0.5 * (inflow[i] + inflow[i - 1]) * 1800.0;
    out_volume += 0.5 * (outflow[i] + outflow[i - 1]) * 1800.0;
  }
  EXPECT_NEAR(storage.back(), in_volume - out_volume, 1e-9 * in_volume);
}

}  // namespace
}  // namespace quorvale
