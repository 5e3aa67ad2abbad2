// Labels for the chart's time axis and the wording of time differences, chosen for the span of the series:
// hours within a day or two, days within weeks, months within a year or two, years beyond.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "quorvale/host/value.hpp"

namespace quorvale::plugin {

struct TimeTick {
  // The first ordinate at or after the tick's calendar boundary (its x on the chart is ordinate + 1).
  std::size_t ordinate;
  std::string text;
};

// At most `max_ticks` labels (at least 1), at the calendar boundaries of the smallest step of the ladder
// 1, 2, 3, 6, 12 hours; 1, 2, 7 days; 1, 2, 3, 6 months; 1, 2, 5, 10, 20, 50, 100 years that needs no more.
// Hours read "06:00", with the day on a second line ("06:00\n4 Mar") on the first tick and where the day
// changes; days read "4 Mar"; months "Mar"; years "2003". The first tick and every tick whose year differs
// from the tick before it also carry the year ("00:00\n4 Mar 2003", "4 Mar\n2003", "Mar\n2003"). `times` are the
// ordinates' times in increasing order.
std::vector<TimeTick> time_ticks(const std::vector<host::DateTime>& times, int max_ticks);

// How many labels of about `label_pixels` fit along `axis_pixels` with room between them.
int time_tick_capacity(int axis_pixels, int label_pixels);

// A time difference in words: "45 min", "3.5 h" from an hour on, "2.3 days" from a day on.
std::string duration_text(double minutes);

}  // namespace quorvale::plugin
