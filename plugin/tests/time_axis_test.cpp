// The chart's time labels, for a day, a week, a year and three years of data, and across a new year: the
// expected texts are worked out from the calendar by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TimeAxis.hpp"

namespace quorvale::plugin {
namespace {

using host::DateTime;

std::vector<DateTime> every(DateTime first, std::int64_t step_seconds, int count) {
  std::vector<DateTime> t;
  for (int i = 0; i < count; ++i) t.push_back(DateTime{first.seconds + step_seconds * i});
  return t;
}

std::vector<DateTime> daily(int y0, int m0, int d0, int y1, int m1, int d1) {
  const DateTime a = DateTime::from_civil(y0, m0, d0), b = DateTime::from_civil(y1, m1, d1);
  return every(a, 86400, static_cast<int>((b.seconds - a.seconds) / 86400) + 1);
}

std::vector<std::string> texts(const std::vector<TimeTick>& ticks) {
  std::vector<std::string> out;
  for (const auto& t : ticks) out.push_back(t.text);
  return out;
}

std::vector<std::size_t> ordinates(const std::vector<TimeTick>& ticks) {
  std::vector<std::size_t> out;
  for (const auto& t : ticks) out.push_back(t.ordinate);
  return out;
}

TEST(TimeAxis, LabelsFollowTheSpan) {
  struct Case {
    const char* what;
    std::vector<DateTime> times;
    int room;
    std::vector<std::string> expected;
    std::vector<std::size_t> at;
  };
  const DateTime march4 = DateTime::from_civil(2003, 3, 4);
  const Case cases[] = {
      // 96 quarter hours: 3-hour steps are the first of the ladder to fit 8 labels (2 hours would need 12).
      {"a day at 15 min",
       every(march4, 900, 96),
       8,
       {"00:00\n4 Mar 2003", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00"},
       {0, 12, 24, 36, 48, 60, 72, 84}},
      // The same day with room for 30 labels: every hour (24 labels).
      {"a day, wide", every(march4, 900, 96), 30, {}, {}},
      // A week of hours from Tuesday 4 March: 12-hour steps need 14, days 7.
      {"a week hourly",
       every(march4, 3600, 168),
       8,
       {"4 Mar\n2003", "5 Mar", "6 Mar", "7 Mar", "8 Mar", "9 Mar", "10 Mar"},
       {0, 24, 48, 72, 96, 120, 144}},
      // A year of days: months need 12 labels, two months 6 (January, March, ... counted from January).
      {"a year daily",
       daily(2003, 1, 1, 2003, 12, 31),
       8,
       {"Jan\n2003", "Mar", "May", "Jul", "Sep", "Nov"},
       {0, 59, 120, 181, 243, 304}},
      // Three years: 3 months would need 12, 6 months 6; the year is written where it changes.
      {"three years daily",
       daily(2003, 1, 1, 2005, 12, 31),
       8,
       {"Jan\n2003", "Jul", "Jan\n2004", "Jul", "Jan\n2005", "Jul"},
       {0, 181, 365, 547, 731, 912}},
      // Across a new year by days: the year comes back on 1 January.
      {"new year",
       daily(2003, 12, 29, 2004, 1, 2),
       8,
       {"29 Dec\n2003", "30 Dec", "31 Dec", "1 Jan\n2004", "2 Jan"},
       {0, 1, 2, 3, 4}},
      // Hours over midnight: the new day is written in front of its first hour.
      {"over midnight",
       every(DateTime::from_civil(2003, 3, 4, 18), 3600, 12),
       4,
       {"18:00\n4 Mar 2003", "21:00", "00:00\n5 Mar", "03:00"},
       {0, 3, 6, 9}},
      // A series starting off the hour (00:10, every 10 min to 03:00) gets its first label at the first
      // boundary.
      {"off the hour",
       every(DateTime::from_civil(2003, 3, 4, 0, 10), 600, 18),
       4,
       {"01:00\n4 Mar 2003", "02:00", "03:00"},
       {5, 11, 17}},
  };
  for (const Case& c : cases) {
    const auto ticks = time_ticks(c.times, c.room);
    EXPECT_LE(ticks.size(), static_cast<std::size_t>(c.room)) << c.what;
    if (c.expected.empty()) {
      EXPECT_EQ(ticks.size(), 24u) << c.what;
      continue;
    }
    EXPECT_EQ(texts(ticks), c.expected) << c.what;
    EXPECT_EQ(ordinates(ticks), c.at) << c.what;
  }
}

TEST(TimeAxis, NoLabelIsABareMonthAndDayOrAnEllipsis) {
  // Every span from an hour to ten years, with room for 2 to 20 labels.
  const DateTime start = DateTime::from_civil(2001, 2, 27, 5);
  for (std::int64_t step : {300, 3600, 86400, 7 * 86400}) {
    for (int count : {13, 100, 600}) {
      for (int room : {2, 5, 12, 20}) {
        const auto ticks = time_ticks(every(start, step, count), room);
        ASSERT_FALSE(ticks.empty());
        EXPECT_LE(ticks.size(), static_cast<std::size_t>(room));
        EXPECT_NE(ticks.front().text.find("20"), std::string::npos) << "the first label has the year";
        for (const auto& t : ticks) {
          EXPECT_EQ(t.text.find("\u2026"), std::string::npos) << t.text;
          EXPECT_EQ(t.text.find("..."), std::string::npos) << t.text;
          // "3:04" was the old month:day label; clock times have two-digit hours.
          EXPECT_FALSE(t.text.size() == 4 && t.text[1] == ':') << t.text;
        }
      }
    }
  }
  EXPECT_TRUE(time_ticks({}, 5).empty());
  // A few minutes of data hold no boundary: the first time is written whole.
  const auto few = time_ticks(every(DateTime::from_civil(2003, 3, 4, 0, 5), 60, 3), 5);
  ASSERT_EQ(few.size(), 1u);
  EXPECT_EQ(few[0].text, "00:05\n4 Mar 2003");
}

TEST(TimeAxis, DurationsInMinutesHoursOrDays) {
  struct Case {
    double minutes;
    const char* text;
  };
  const Case cases[] = {{0, "0 min"},     {45, "45 min"},     {-45, "45 min"},
                        {59, "59 min"},   {60, "1.0 h"},      {90, "1.5 h"},
                        {1439, "24.0 h"}, {1440, "1.0 days"}, {1272465, "883.7 days"}};
  for (const Case& c : cases) EXPECT_EQ(duration_text(c.minutes), c.text) << c.minutes;
}

}  // namespace
}  // namespace quorvale::plugin
