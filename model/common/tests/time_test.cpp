// Times: the one grammar, the calendar and the offsets rule. Expected instants are counted by hand from
// 1970-01-01 (365 days a year, 366 in leap years) or are well-known Unix times.
#include "common/time.hpp"

#include <gtest/gtest.h>

namespace c = quorvale::common;

namespace {

constexpr std::int64_t kDay = 86400;
// 1970..1999: 30 years, 7 leap days (72, 76, 80, 84, 88, 92, 96).
constexpr std::int64_t k2000 = (30 * 365 + 7) * kDay;
static_assert(k2000 == 946684800);  // the well-known Unix time of 2000-01-01T00:00:00Z

TEST(Time, AcceptedTextsAndTheirInstants) {
  struct Case {
    const char* text;
    std::int64_t milliseconds;
    bool has_offset;
  };
  const Case cases[] = {
      {"1970-01-01", 0, false},
      {"2000-01-01T00:00:00Z", k2000 * 1000, true},
      {"2000-01-01t00:00z", k2000 * 1000, true},
      {"2000-01-01 06:30", (k2000 + 6 * 3600 + 30 * 60) * 1000, false},
      // 2000 is a leap year by the 400-year rule: 31 + 28 days to Feb 29.
      {"2000-02-29T00:00:00", (k2000 + 59 * kDay) * 1000, false},
      {"2000-03-01", (k2000 + 60 * kDay) * 1000, false},
      {"2000-01-01T00:00:01.25", (k2000 + 1) * 1000 + 250, false},
      {"2000-01-01T00:00:01,5", (k2000 + 1) * 1000 + 500, false},
      // An offset is taken off: 02:00 at +02:00 is midnight UTC; 19:00 at -05:00 the next day's 00:00.
      {"2000-01-01T02:00:00+02:00", k2000 * 1000, true},
      {"1999-12-31T19:00-05:00", k2000 * 1000, true},
      {"2000-01-01T05:30+0530", k2000 * 1000, true},
      {"2000-01-01T01:00+01", k2000 * 1000, true},
      {"1969-12-31T23:00:00", -3600 * 1000, false},
  };
  for (const Case& k : cases) {
    const auto t = c::parse_iso8601(k.text);
    ASSERT_TRUE(t) << k.text;
    EXPECT_EQ(t->milliseconds, k.milliseconds) << k.text;
    EXPECT_EQ(t->has_offset, k.has_offset) << k.text;
  }
}

TEST(Time, RefusedTexts) {
  for (const char* text : {"2021-02-29",
                           "2021-02-30",
                           "1900-02-29",  // not leap years (1900: the century rule)
                           "2021-04-31",
                           "2021-13-01",
                           "2021-00-10",
                           "2021-01-00",
                           "2021-01-32",
                           "2021-1-5",
                           "21-01-05",
                           "2021-01-01T24:00",
                           "2021-01-01T12:60",
                           "2021-01-01T12:00:60",
                           "2021-01-01T12",
                           "2021-01-01T12:00:",
                           "2021-01-01T12:00:00.",
                           "2021-01-01T12:00+24:00",
                           "2021-01-01T12:00+01:60",
                           "2021-01-01T12:00+1",
                           "2021-01-01T12:00Z ",
                           " 2021-01-01",
                           "2021-01-01X",
                           "01/02/2021",
                           "",
                           "yesterday"}) {
    EXPECT_FALSE(c::parse_iso8601(text)) << text;
  }
}

TEST(Time, CalendarRules) {
  EXPECT_TRUE(c::is_leap_year(2000));
  EXPECT_TRUE(c::is_leap_year(2024));
  EXPECT_FALSE(c::is_leap_year(1900));
  EXPECT_FALSE(c::is_leap_year(2100));
  EXPECT_FALSE(c::is_leap_year(2023));
  EXPECT_EQ(c::days_in_month(2024, 2), 29u);
  EXPECT_EQ(c::days_in_month(2100, 2), 28u);
  EXPECT_EQ(c::days_in_month(2023, 9), 30u);
  EXPECT_EQ(c::days_in_month(2023, 13), 0u);
  // 400 years hold 146097 days, whatever the era.
  EXPECT_EQ(c::days_from_civil(2400, 1, 1) - c::days_from_civil(2000, 1, 1), 146097);
  EXPECT_EQ(c::days_from_civil(1600, 3, 1) - c::days_from_civil(1200, 3, 1), 146097);
  std::int64_t y = 0;
  unsigned m = 0, d = 0;
  c::civil_from_days(-1, y, m, d);
  EXPECT_EQ(y, 1969);
  EXPECT_EQ(m, 12u);
  EXPECT_EQ(d, 31u);
}

TEST(Time, Formatting) {
  EXPECT_EQ(c::format_iso8601(k2000 + 59 * kDay + 12 * 3600 + 30 * 60), "2000-02-29T12:30:00");
  EXPECT_EQ(c::format_iso8601(-3600, true), "1969-12-31T23:00:00Z");
  // Rounding of a fraction to whole seconds: half away from zero.
  EXPECT_EQ(c::parse_iso8601("2000-01-01T00:00:01.5")->seconds(), k2000 + 2);
  EXPECT_EQ(c::parse_iso8601("2000-01-01T00:00:01.499")->seconds(), k2000 + 1);
  EXPECT_EQ(c::parse_iso8601("1969-12-31T23:59:59.5")->seconds(), -1);
}

}  // namespace
