#include "TimeAxis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quorvale::plugin {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

enum class Unit { hour, day, month, year };

struct Step {
  Unit unit;
  int count;
};

constexpr Step kLadder[] = {{Unit::hour, 1},  {Unit::hour, 2},  {Unit::hour, 3},  {Unit::hour, 6},
                            {Unit::hour, 12}, {Unit::day, 1},   {Unit::day, 2},   {Unit::day, 7},
                            {Unit::month, 1}, {Unit::month, 2}, {Unit::month, 3}, {Unit::month, 6},
                            {Unit::year, 1},  {Unit::year, 2},  {Unit::year, 5},  {Unit::year, 10},
                            {Unit::year, 20}, {Unit::year, 50}, {Unit::year, 100}};

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The step's boundaries are counted from a fixed origin, so that ticks fall on round times: hours from
// midnight, days from 1970-01-01 (a week from a Monday: 1970-01-05), months from January, years from year 0.
std::int64_t period_of(const host::DateTime& t, Step step) {
  const auto c = t.civil();
  switch (step.unit) {
    case Unit::hour:
      return floor_div(floor_div(t.seconds, 3600), step.count);
    case Unit::day:
      return step.count == 7 ? floor_div(floor_div(t.seconds, 86400) - 4, 7)
                             : floor_div(floor_div(t.seconds, 86400), step.count);
    case Unit::month:
      return floor_div(static_cast<std::int64_t>(c.year) * 12 + (c.month - 1), step.count);
    case Unit::year:
      return floor_div(c.year, step.count);
  }
  return 0;
}

std::int64_t nominal_seconds(Step step) {
  switch (step.unit) {
    case Unit::hour:
      return step.count * std::int64_t{3600};
    case Unit::day:
      return step.count * std::int64_t{86400};
    case Unit::month:
      return step.count * std::int64_t{28 * 86400};
    case Unit::year:
      return step.count * std::int64_t{365 * 86400};
  }
  return 0;
}

// The ordinates that open a new period of the step: every one whose period differs from the ordinate
// before it.
std::vector<std::size_t> boundary_ordinates(const std::vector<host::DateTime>& times, Step step) {
  std::vector<std::size_t> out;
  for (std::size_t r = 0; r < times.size(); ++r) {
    if (r == 0) {
      // The first time opens a period only when it sits exactly on the boundary.
      if (period_of(times[0], step) != period_of(host::DateTime{times[0].seconds - 1}, step))
        out.push_back(0);
      continue;
    }
    if (period_of(times[r], step) != period_of(times[r - 1], step)) out.push_back(r);
  }
  return out;
}

std::string two_digits(int v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

std::string tick_text(const host::DateTime& t, Unit unit, bool with_day, bool with_year) {
  const auto c = t.civil();
  const std::string year = std::to_string(c.year);
  const std::string day_month = std::to_string(c.day) + " " + kMonths[c.month - 1];
  switch (unit) {
    case Unit::hour: {
      const std::string clock = two_digits(c.hour) + ":" + two_digits(c.minute);
      return with_day || with_year ? clock + "\n" + day_month + (with_year ? " " + year : "") : clock;
    }
    case Unit::day:
      return day_month + (with_year ? "\n" + year : "");
    case Unit::month:
      return std::string(kMonths[c.month - 1]) + (with_year ? "\n" + year : "");
    case Unit::year:
      return year;
  }
  return {};
}

}  // namespace

std::vector<TimeTick> time_ticks(const std::vector<host::DateTime>& times, int max_ticks) {
  if (times.empty()) return {};
  max_ticks = std::max(1, max_ticks);
  const Step* chosen = nullptr;
  std::vector<std::size_t> ordinates;
  // A step finer than the data's own spacing would only label every ordinate with a needless clock time.
  const std::int64_t spacing = times.size() > 1 ? times[1].seconds - times[0].seconds : 0;
  for (const Step& step : kLadder) {
    if (nominal_seconds(step) < spacing) continue;
    auto at = boundary_ordinates(times, step);
    if (!at.empty() && static_cast<int>(at.size()) <= max_ticks) {
      chosen = &step;
      ordinates = std::move(at);
      break;
    }
  }
  std::vector<TimeTick> ticks;
  if (!chosen) {
    // No boundary of any step inside the series (a few minutes of data): its first time, whole.
    ticks.push_back({0, tick_text(times[0], Unit::hour, true, true)});
    return ticks;
  }
  int previous_year = 0, previous_day = -1;
  for (std::size_t i = 0; i < ordinates.size(); ++i) {
    const auto c = times[ordinates[i]].civil();
    const int day_number = static_cast<int>(floor_div(times[ordinates[i]].seconds, 86400));
    const bool with_year = i == 0 || c.year != previous_year;
    const bool with_day = i == 0 || day_number != previous_day;
    ticks.push_back({ordinates[i], tick_text(times[ordinates[i]], chosen->unit, with_day, with_year)});
    previous_year = c.year;
    previous_day = day_number;
  }
  return ticks;
}

int time_tick_capacity(int axis_pixels, int label_pixels) {
  const int room = std::max(1, label_pixels) + 24;
  return std::max(1, axis_pixels / room);
}

std::string duration_text(double minutes) {
  char text[48];
  const double m = std::abs(minutes);
  if (m < 60.0) {
    std::snprintf(text, sizeof text, "%.0f min", m);
  } else if (m < 1440.0) {
    std::snprintf(text, sizeof text, "%.1f h", m / 60.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f days", m / 1440.0);
  }
  return text;
}

}  // namespace quorvale::plugin
