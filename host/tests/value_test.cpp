/*
 * Checks date-time conversion, half-even rounding and the conversions from Value to integer,
 * double and DateTime. Most tests walk a table of inputs with expected results, and streamed text
 * names the failing row. The calendar rows go from fields to seconds to text and back, so the
 * directions are checked against each other as well as against hand-counted numbers. The tests
 * share only constant data and can run in any order.
 */
#include "quorvale/host/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvale::host {
namespace {

struct CivilCase {
  int y, mo, d, h, mi, s;
  std::int64_t seconds;
  const char* text;
};

// Seconds from 1970-01-01 counted by hand: 2003-03-04 is 12115 days on (33 years with 8 leap days, plus
// 31 + 28 + 3 days of 2003).
const CivilCase kCivil[] = {
    {1970, 1, 1, 0, 0, 0, 0, "1970-01-01T00:00:00.000Z"},
    {2003, 3, 4, 6, 15, 0, 12115LL * 86400 + 6 * 3600 + 15 * 60, "2003-03-04T06:15:00.000Z"},
    {2000, 2, 29, 23, 59, 59, 11016LL * 86400 + 86399, "2000-02-29T23:59:59.000Z"},
    {1969, 12, 31, 23, 0, 0, -3600, "1969-12-31T23:00:00.000Z"},
    {1900, 3, 1, 0, 0, 0, -25508LL * 86400, "1900-03-01T00:00:00.000Z"},
};

TEST(DateTime, CivilFieldsSecondsAndTextAgree) {
  for (const CivilCase& c : kCivil) {
    const DateTime t = DateTime::from_civil(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(t.seconds, c.seconds) << c.text;
    EXPECT_EQ(t.to_gpkg_text(), c.text);
    // The 1969 row needs rounding down to the day: -3600 s is day -1 plus 82800 s, which is 23:00.
    // Division truncating toward zero would give day 0.
    const auto back = t.civil();
    EXPECT_EQ(back.year, c.y);
    EXPECT_EQ(back.month, c.mo);
    EXPECT_EQ(back.day, c.d);
    EXPECT_EQ(back.hour, c.h);
    EXPECT_EQ(back.minute, c.mi);
    EXPECT_EQ(back.second, c.s);
    // ASSERT leaves the test on failure, so the next line never dereferences an empty optional.
    ASSERT_TRUE(DateTime::parse(c.text).has_value()) << c.text;
    EXPECT_EQ(DateTime::parse(c.text)->seconds, c.seconds) << c.text;
  }
}

TEST(DateTime, ParsesTheUsualFormsToTheSecond) {
  // The odd 7 seconds make a dropped seconds field visible. An offset is subtracted to reach UTC:
  // 06:15:07+02:00 is 04:15:07Z, or base - 7200, while -01:30 adds 5400.
  const std::int64_t base = DateTime::from_civil(2003, 3, 4, 6, 15, 7).seconds;
  struct Case {
    const char* text;
    std::int64_t seconds;
  };
  const Case cases[] = {
      {"2003-03-04T06:15:07.000Z", base},
      {"2003-03-04T06:15:07.999Z", base},  // fractions are dropped, not rounded
      {"2003-03-04T06:15:07Z", base},
      {"2003-03-04 06:15:07", base},
      {"2003-03-04T06:15", base - 7},
      {"2003-03-04", base - 6 * 3600 - 15 * 60 - 7},
      {"2003-03-04T06:15:07+02:00", base - 2 * 3600},
      {"2003-03-04T06:15:07-01:30", base + 5400},
  };
  for (const Case& c : cases) {
    const auto t = DateTime::parse(c.text);
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_EQ(t->seconds, c.seconds) << c.text;
  }
}

TEST(DateTime, RejectsWhatIsNoDateTime) {
  // Covers impossible dates (2003 is no leap year), missing zero padding, out-of-range times, a
  // point without digits, and leftover characters after a valid start.
  for (const char* text :
       {"", "2003", "2003-3-4", "2003-02-29", "2000-02-30", "2003-13-01", "2003-00-10", "2003-03-04T24:00:00",
        "2003-03-04T06:60", "2003-03-04T06:15:07.", "2003-03-04X06:15", "2003-03-04T06:15:07 ",
        "2003-03-04T06:15:07+2", "abc", "2003-03-04T06:15:07ZZ"}) {
    EXPECT_FALSE(DateTime::parse(text).has_value()) << text;
  }
}

TEST(DateTime, DateTextHasNoTime) {
  EXPECT_EQ(DateTime::from_civil(2003, 3, 4, 23, 59).to_gpkg_date_text(), "2003-03-04");
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double in, out;
  };
  // 2.4999 and 2.5001 show that only exact ties go to the even side. 1e15 + 0.5 is exactly
  // representable as a double, so it is a true tie. The -0.4 row also accepts -0.0, which compares
  // equal to 0.0.
  const Case cases[] = {{2.5, 2.0},   {3.5, 4.0},   {0.5, 0.0},    {1.5, 2.0},
                        {-2.5, -2.0}, {-3.5, -4.0}, {2.4999, 2.0}, {2.5001, 3.0},
                        {-0.4, 0.0},  {0.96, 1.0},  {7.0, 7.0},    {1e15 + 0.5, 1e15}};
  for (const Case& c : cases) EXPECT_EQ(round_half_even(c.in), c.out) << c.in;
}

TEST(ValueConversion, ToInt32) {
  EXPECT_EQ(to_int32(Value(2882)), 2882);
  EXPECT_EQ(to_int32(Value(std::int64_t{INT32_MIN})), INT32_MIN);
  EXPECT_EQ(to_int32(Value(2882.5)), 2882);
  EXPECT_EQ(to_int32(Value(2883.5)), 2884);
  EXPECT_EQ(to_int32(Value(-1.5)), -2);
}

TEST(ValueConversion, FailuresSayWhatTheValueHolds) {
  struct Case {
    Value value;
    const char* int_message;
  };
  // Text is rejected even when it spells a number. An integer out of range is quoted in full (2^40
  // is 1099511627776), a double is not, and long text is cut.
  const Case cases[] = {
      {Value(), "holds NULL where a number is expected"},
      {Value("2882"), "holds the text \"2882\" where a number is expected"},
      {Value(DateTime{0}), "holds a date-time where a number is expected"},
      {Value(std::int64_t{1} << 40), "holds 1099511627776, out of the range of a 32-bit integer"},
      {Value(3.0e9), "holds a number out of the range of a 32-bit integer"},
      {Value(std::numeric_limits<double>::quiet_NaN()),
       "holds a number out of the range of a 32-bit integer"},
      {Value(std::string(50, 'a')),
       "holds the text \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...\" where a number "
       "is expected"},
  };
  for (const Case& c : cases) {
    try {
      to_int32(c.value);
      // Without this, a conversion that wrongly succeeds would pass unnoticed.
      ADD_FAILURE() << "no error for " << c.int_message;
    } catch (const HostError& e) {
      // The std::string makes this compare characters; two char pointers would be compared by
      // address.
      EXPECT_EQ(std::string(e.what()), c.int_message);
    }
  }
  EXPECT_THROW(to_double(Value()), HostError);
  EXPECT_THROW(to_double(Value("1.5")), HostError);
  // No conversion crosses types: a number is not taken as seconds, nor is text parsed, though
  // DateTime::parse accepts this same string.
  EXPECT_THROW(to_datetime(Value(12.0)), HostError);
  EXPECT_THROW(to_datetime(Value("2003-03-04")), HostError);
}

TEST(ValueConversion, ToDoubleAndDateTime) {
  EXPECT_EQ(to_double(Value(7)), 7.0);
  EXPECT_EQ(to_double(Value(-0.25)), -0.25);
  EXPECT_EQ(to_datetime(Value(DateTime{123})).seconds, 123);
}

}  // namespace
}  // namespace quorvale::host
