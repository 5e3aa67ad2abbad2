/*
 * Carries out the work behind the Muskingum form: reading a time series table, routing its inflow
 * through the library, fitting K and x, and writing the result back. route and calibrate both go
 * through read_table, which splits the rows into inflow and observed values, checks the spacing
 * and matches the two by time. A successful route leaves its series in routed_, and save writes
 * that series, not whatever the form shows later. Both route and calibrate clear routed_ first, so
 * a save needs a completed route after them. Failures inside the steps are turned into messages
 * for the user, and long loops report progress and ask whether to go on.
 */
#include "RoutingSteps.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <variant>

#include "calibrate/bayes.hpp"
#include "calibrate/calibrate.hpp"
#include "quorvale/host/geopackage.hpp"

namespace quorvale::plugin {
namespace {

using host::HostError;

// Room the library's message text is given; its longest message, the invalid-parameter one, is far shorter.
constexpr std::int32_t kMessageLength = 256;
// Shared by the table read, the fit and the posterior sampling, so a cancel reads the same at
// whatever stage it comes. It holds because calibrate then returns no result.
constexpr const char* kCalibrationCancelled = "Calibration cancelled; the parameters are as they were.";
// The routine table's names are 32 characters.
constexpr std::int32_t kRoutineNameLength = 32;

// Takes the length because the library's text fields are padded with blanks and need not end in a
// zero. For a text of blanks alone find_last_not_of gives npos, npos + 1 wraps to 0, and the whole
// string is erased.
std::string trimmed(const char* text, std::size_t length) {
  std::string s(text, length);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Removes spaces and tabs only; a line break stays and makes the text non-numeric. The result is a
// view into the caller's characters, so it must not outlive them.
std::string_view strip_blanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// The digits of a numeric text in the form from_chars reads: no leading '+', exponent letter 'e'.
std::optional<double> parse(std::string_view text) {
  // The text is checked by hand and copied into t in the form from_chars accepts, so the spelling
  // does not depend on the locale. " +1.5D3 " is stripped, loses its plus, gets an 'e' for the 'D'
  // and is read from "1.5e3" as 1500.
  std::string_view s = strip_blanks(text);
  if (s.empty()) return std::nullopt;
  std::string t;
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    if (s[0] == '-') t += '-';
    ++i;
  }
  std::size_t mantissa_digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      ++mantissa_digits;
      t += c;
    } else if (c == '.' && !point) {
      point = true;
      t += c;
    } else {
      break;
    }
  }
  // A lone sign or point has no digit and is no number; words such as "inf" and "nan" stop here
  // too. "5." and ".5" pass, since one digit on either side of the point is enough.
  if (mantissa_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    t += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) t += s[i++];
    std::size_t exponent_digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++exponent_digits) t += s[i];
    // An exponent letter without digits, as in "1e" or "1e-", is refused here; is_partial_number
    // still lets it stand while the user types.
    if (exponent_digits == 0) return std::nullopt;
  }
  // Anything left over refuses the whole text: "1.2.3" stops at the second point and "12 cfs" at
  // the blank.
  if (i != s.size()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // A number too large for a double, such as 1e999, comes back with an error code and is treated
  // as not numeric, so callers get finite values only.
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Column positions of the four fields in one table. They come from find_fields, which throws for
// an absent column, so none of them is negative.
struct TimeSeriesFields {
  int feature, type, time, value;
};

TimeSeriesFields find_fields(const host::Table& table, const std::string& table_name,
                             const char* value_name) {
  // The first absent column ends the lookup with its name in the message, before a row is read or
  // written.
  auto find = [&](const char* name) {
    const int index = table.find_field(name);
    if (index < 0) throw HostError("The table '" + table_name + "' has no field " + name + ".");
    return index;
  };
  return {find("FEATUREID"), find("TSTYPEID"), find("TSDATETIME"), find(value_name)};
}

// Reads a field with the conversion the form relies on; a value that does not convert names its field and
// row.
template <class Convert>
auto read(const host::Row& row, int field, const char* field_name, Convert convert) {
  try {
    return convert(row.value(field));
  } catch (const HostError& e) {
    // The converter's own text is set after the field and row, so it has to read as the rest of
    // that sentence. Exceptions other than HostError pass through unchanged.
    throw HostError(std::string("Field ") + field_name + " of row " + std::to_string(row.oid()) + " " +
                    e.what() + ".");
  }
}

std::int32_t read_int32(const host::Row& row, int field, const char* name) {
  return read(row, field, name, [](const host::Value& v) { return host::to_int32(v); });
}
double read_double(const host::Row& row, int field, const char* name) {
  return read(row, field, name, [](const host::Value& v) { return host::to_double(v); });
}
host::DateTime read_datetime(const host::Row& row, int field, const char* name) {
  return read(row, field, name, [](const host::Value& v) { return host::to_datetime(v); });
}

// Leaves out gaps and non-finite numbers. Without this a single undefined value would stretch the
// flow axis to its own size.
bool chartable(double v) {
  return v != QUORVALE_UNDEFINED && std::isfinite(v);
}

}  // namespace

bool is_numeric(std::string_view text) {
  return parse(text).has_value();
}

// Looser than is_numeric, for text still being typed. "-" passes because "-0" is a number, and
// "1e+" because "1e+0" is; "1x" fails with each tail. Blank text is accepted as well, so the box
// can be emptied.
bool is_partial_number(std::string_view text) {
  if (is_numeric(text)) return true;
  // What the user may still be typing: the text with a digit added (after a sign, a point or an exponent
  // letter, with a sign after it) becomes a number.
  const std::string s(text);
  for (const char* tail : {"0", "1", "01"}) {
    if (is_numeric(s + tail)) return true;
  }
  return strip_blanks(text).empty();
}

// Throws on text that is_numeric refuses. The form's steps test the boxes first, so that the user
// gets a message naming the box.
double numeric_value(std::string_view text) {
  const auto v = parse(text);
  if (!v) throw HostError("'" + std::string(text) + "' is not a number.");
  return *v;
}

// The month is written without a leading zero and the day with two digits: 7 March gives "3:07".
std::string month_day_label(const host::DateTime& time) {
  const auto c = time.civil();
  std::string day = std::to_string(c.day);
  if (day.size() < 2) day = "0" + day;
  return std::to_string(c.month) + ":" + day;
}

// The usual text, such as "2024-03-07 06:05:00", takes 19 characters and the closing zero, well
// within the buffer; snprintf would cut a longer one short rather than write past it.
std::string full_time_text(const host::DateTime& time) {
  const auto c = time.civil();
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return text;
}

// at() throws for an index beyond the series instead of reading past its end.
std::string ChartData::label(std::size_t r) const {
  return month_day_label(times.at(r));
}

// The year stands in the title because the labels carry only month and day. The earliest and
// latest times are searched for, so the order of the series does not matter: data from 2023 into
// 2024 adds ", 2023–2024", data within one year just that year.
std::string ChartData::x_title() const {
  if (times.empty()) return kXTitle;
  const auto [first, last] = std::minmax_element(times.begin(), times.end());
  const int first_year = first->civil().year, last_year = last->civil().year;
  std::string title = std::string(kXTitle) + ", " + std::to_string(first_year);
  if (last_year != first_year) title += "\u2013" + std::to_string(last_year);
  return title;
}

// Sets y_min and y_max so that a fixed number of equal divisions with a round step covers the
// three series. Both ends are multiples of the step. The axis follows the data and is not forced
// to include zero.
void scale_flow_axis(ChartData& chart) {
  double lo = 0.0, hi = 0.0;
  bool any = false;
  for (const auto* series : {&chart.inflow, &chart.model, &chart.observed}) {
    for (double v : *series) {
      if (!chartable(v)) continue;
      // The first usable value replaces the starting zero; otherwise a series between 50 and 80
      // would get an axis reaching down to 0.
      lo = any ? std::min(lo, v) : v;
      hi = any ? std::max(hi, v) : v;
      any = true;
    }
  }
  // With nothing to draw, the range 0 to 1 stands in, because the logarithm below needs a span
  // greater than zero.
  if (!any) {
    lo = 0.0;
    hi = 1.0;
  }
  if (hi == lo) {
    // A flat series sits in the middle of an axis a tenth of its size on either side (at least 1).
    const double pad = std::max(std::abs(lo) * 0.1, 1.0);
    lo -= pad;
    hi += pad;
  }
  const int divisions = ChartData::kYMajorDivisions;
  static constexpr double kRoundSteps[] = {1.0, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0};
  // The power of ten at or below the smallest step that could span the data. If the span divided
  // by the divisions is 7, decade is 1: steps 1 to 6 are too short and 8 is the first that may
  // fit.
  double decade = std::pow(10.0, std::floor(std::log10((hi - lo) / divisions)));
  for (;; decade *= 10.0) {
    for (double m : kRoundSteps) {
      const double step = m * decade;
      const double low = std::floor(lo / step) * step;
      // Rounding the lower end down uses up part of the span, so a step that is long enough by
      // itself can still miss hi. The next step is then tried, and after the last one the decade
      // grows tenfold.
      if (low + divisions * step >= hi) {
        chart.y_min = low;
        chart.y_max = low + divisions * step;
        return;
      }
    }
  }
}

// Takes the gap between the first two rows as the interval and demands the same gap of each later
// pair. Rows 900 s apart give 15. With fewer than two rows there is no gap to measure and the
// default interval is returned.
std::int32_t even_spacing_minutes(const std::vector<host::DateTime>& times, const std::string& table_name) {
  if (times.size() < 2) return kDefaultIntervalMinutes;
  const std::int64_t spacing = times[1].seconds - times[0].seconds;
  // This only throws; the return type is there so that the checks below can be written as return
  // statements.
  auto refuse = [&](const std::string& why) -> std::int32_t {
    throw HostError(
        "The inflow rows (FEATUREID 2882) of the table '" + table_name + "' " + why +
        " Route needs one row per interval, in time order; resample the series to one interval and "
        "route again.");
  };
  auto pair_text = [&](std::size_t i) {
    return full_time_text(times[i - 1]) + " and " + full_time_text(times[i]);
  };
  // A zero gap means two rows with the same time stamp, and it is refused together with a negative
  // one. From here on spacing is positive.
  if (spacing <= 0) return refuse("are not in time order: " + pair_text(1) + " follow each other.");
  // The library takes the interval as a 32-bit count of minutes, so a gap of 90 s cannot be passed
  // on.
  if (spacing % 60 != 0 || spacing / 60 > INT32_MAX) {
    return refuse("are " + std::to_string(spacing) + " s apart, not a whole number of minutes.");
  }
  // Starts at the third row, since the first pair defined the spacing.
  for (std::size_t i = 2; i < times.size(); ++i) {
    const std::int64_t d = times[i].seconds - times[i - 1].seconds;
    if (d != spacing) {
      const std::string first = std::to_string(spacing / 60) + " min";
      if (d <= 0) return refuse("are not in time order: " + pair_text(i) + " follow each other.");
      // The first pair and the offending pair are both named so the user can find the rows. With a
      // spacing of 900 s, a gap of 930 s is reported as "15 min 30 s" against "15 min".
      return refuse("are not evenly spaced: " + pair_text(1) + " are " + first + " apart, but " +
                    pair_text(i) + " are " + std::to_string(d / 60) +
                    (d % 60 ? " min " + std::to_string(d % 60) + " s" : " min") + " apart.");
    }
  }
  return static_cast<std::int32_t>(spacing / 60);
}

// Sets the pace of progress reports. With a known total a report falls due about every hundredth
// of it, and at least one unit apart. A total of 0 means unknown: the step is then never reached
// and the clock alone decides.
ProgressPace::ProgressPace(std::int64_t total) : total_(total), last_(std::chrono::steady_clock::now()) {
  next_ = total_ > 0 ? std::max<std::int64_t>(1, total_ / 100) : INT64_MAX;
}

// Tells whether to report now. For a total of 1000 the steps are 10 units: reaching 10 returns
// true and moves the next one to 20. A step also restarts the clock, so a timed report does not
// follow right behind it.
bool ProgressPace::due(std::int64_t done) {
  if (done >= next_) {
    next_ = done + std::max<std::int64_t>(1, total_ / 100);
    last_ = std::chrono::steady_clock::now();
    return true;
  }
  // Between steps the clock is read at one call in 256, which keeps the cost in a tight row loop
  // small; a report then needs 100 ms since the last one. Very slow work can therefore go longer
  // than 100 ms without a report.
  if ((++calls_ & 255u) != 0) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - last_ < std::chrono::milliseconds(100)) return false;
  last_ = now;
  return true;
}

// Nothing is loaded here: the library object just keeps the path, and a file that cannot be bound
// is reported at the first Route.
RoutingSteps::RoutingSteps(host::Application& application, std::string library_file)
    : library_(std::move(library_file)) {
  use_application(application);
}

void RoutingSteps::show(const std::string& text, const char* title) {
  application_->show_message(text, title);
}

// Gives the names for the form's table list. If the library file is not there, the user is told
// where to put it and the list stays empty. After an error part way, the names gathered so far are
// still returned.
std::vector<std::string> RoutingSteps::initialise() {
  std::vector<std::string> names;
  try {
    if (!application_->file_exists(library_.library_file())) {
      const std::string directory = std::filesystem::path(library_.library_file()).parent_path().string();
      show(std::string("Please copy ") + kLibraryFileName + " in '" + directory + "'");
      return names;
    }
    auto document = application_->document();
    if (!document) throw HostError("No map document is open.");
    for (int i = 0; i < document->standalone_table_count(); ++i)
      names.push_back(document->standalone_table(i)->name());
  } catch (const std::exception& e) {
    show(std::string("Form Initialize: ") + e.what());
  }
  return names;
}

bool RoutingSteps::check_typed_number(const std::string& text, const char* box) {
  // An empty box passes, so that leaving it while filling in the form raises no message; route
  // refuses it later through parameter_problem.
  if (text.empty() || is_numeric(text)) return true;
  std::string message = "I accept only numbers!";
  if (box) message += std::string(" ") + box + " holds '" + text + "'.";
  show(message);
  return false;
}

// Returns the first standalone table whose name matches exactly. An error is shown and ends in
// null just like a name that is not found, so the caller has to test the result; read_table turns
// null into an exception.
std::shared_ptr<host::Table> RoutingSteps::find_table_by_name(const std::string& name) {
  try {
    auto document = application_->document();
    if (!document) throw HostError("No map document is open.");
    for (int i = 0; i < document->standalone_table_count(); ++i) {
      auto standalone = document->standalone_table(i);
      if (standalone->name() == name) return standalone->table();
    }
  } catch (const std::exception& e) {
    show(std::string("FindTableByName - ") + e.what());
  }
  return nullptr;
}

// Compares the document objects themselves, not their names or paths: once a different document
// object is open, the routed series can no longer be saved.
bool RoutingSteps::can_save() {
  return routed_.has_value() && application_->document() == routed_->document;
}

namespace {

// The series of one pass over the table, in table order.
struct ReadSeries {
  // times and inflow grow together, one entry each for an upstream row, so the same index refers
  // to the same row in both.
  std::vector<host::DateTime> times;
  std::vector<double> inflow;
  // Observed values with their time stamps, to be matched to the inflow by time.
  std::vector<std::pair<std::int64_t, double>> observed;
};

// Sorts the rows into the two series in one pass. An upstream row counts as inflow whatever its
// TSTYPEID, while a downstream row counts only with the observed type, which keeps saved model
// output out of the observed values.
ReadSeries read_series(host::Table& table, const std::string& table_name, host::StepProgressor& progress,
                       const KeepGoing& keep_going, const char* cancelled) {
  const TimeSeriesFields f = find_fields(table, table_name, "TSVALUE");
  ReadSeries s;
  // The view gets its first chance to show that the work started before the first row is read.
  progress.set_message("Reading the table '" + table_name + "'");
  progress.show();
  if (keep_going && !keep_going()) throw Cancelled(cancelled);
  // The number of rows is not known beforehand, so reports and the chance to cancel are paced by
  // the clock alone.
  ProgressPace pace(0);
  std::int64_t rows = 0;
  auto cursor = table.search();
  while (auto row = cursor->next_row()) {
    const std::int32_t station = read_int32(*row, f.feature, "FEATUREID");
    if (station == kUpstreamStation) {
      s.times.push_back(read_datetime(*row, f.time, "TSDATETIME"));
      s.inflow.push_back(read_double(*row, f.value, "TSVALUE"));
    } else if (station == kDownstreamStation && read_int32(*row, f.type, "TSTYPEID") == kObservedType) {
      s.observed.emplace_back(read_datetime(*row, f.time, "TSDATETIME").seconds,
                              read_double(*row, f.value, "TSVALUE"));
    }
    if (pace.due(++rows)) {
      progress.set_message("Reading the table '" + table_name + "': " + std::to_string(rows) + " rows");
      progress.show();
      if (keep_going && !keep_going()) throw Cancelled(cancelled);
    }
  }
  // Later steps rely on at least one inflow value: route_with_library starts every sub-reach from
  // the first one.
  if (s.inflow.empty())
    throw HostError("The table '" + table_name + "' has no inflow rows (FEATUREID 2882).");
  // The library takes the number of ordinates as a 32-bit integer, and save counts its rows in one
  // too.
  if (s.inflow.size() > static_cast<std::size_t>(INT32_MAX))
    throw HostError("The table has too many inflow rows.");
  return s;
}

// The observed value at each inflow time: the first observed row (in table order) of the same time stamp,
// the undefined value where there is none. Returns how many inflow times found a value.
std::size_t match_observed(const std::vector<host::DateTime>& times,
                           std::vector<std::pair<std::int64_t, double>>& observed,
                           std::vector<double>& matched) {
  // The stable sort keeps rows of equal time in table order, which is what makes the first of them
  // win below. It reorders the caller's vector in place.
  std::stable_sort(observed.begin(), observed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  matched.assign(times.size(), QUORVALE_UNDEFINED);
  std::size_t found = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    // Only an exact match in seconds counts; nothing is interpolated. For inflow at 0, 900 and
    // 1800 s and observed rows 5 and 7, both at 900 s, the result is undefined, 5, undefined, and
    // the count is 1.
    const auto it = std::lower_bound(observed.begin(), observed.end(), times[i].seconds,
                                     [](const auto& o, std::int64_t t) { return o.first < t; });
    if (it != observed.end() && it->first == times[i].seconds) {
      matched[i] = it->second;
      ++found;
    }
  }
  return found;
}

}  // namespace

namespace {

// What a Route stops at before it reads the table, in the order the boxes are checked: the message for
// the first check that fails, or nothing when every box is usable.
std::optional<std::string> parameter_problem(const RouteRequest& request) {
  if (request.table_name.empty()) return "Please select timeseries table.";
  // Names the boxes in the order they are reported. All of them are tested for being empty before
  // any is tested for being a number, so with "abc" for the reaches and an empty K the message is
  // about K.
  const std::pair<const char*, const std::string*> boxes[] = {
      {kReachesBox, &request.reaches}, {kKBox, &request.k}, {kXBox, &request.x}};
  for (const auto& [box, text] : boxes) {
    if (text->empty()) return std::string("Please specify all parameters. ") + box + " is empty.";
  }
  for (const auto& [box, text] : boxes) {
    if (!is_numeric(*text)) {
      return std::string("Please enter numbers only as parameters. ") + box + " holds '" + *text + "'.";
    }
  }
  return std::nullopt;
}

// The three parameters from numeric boxes; the message of the range check that fails, if one does. A number
// of reaches beyond 32 bits throws.
std::variant<Parameters, std::string> parameters_of(const RouteRequest& request) {
  // Expects boxes that parameter_problem has passed, since numeric_value throws on other text.
  const double typed_reaches = numeric_value(request.reaches);
  const double reaches = host::round_half_even(typed_reaches);
  // The range has to be tested while the value is still a double: converting one outside the
  // 32-bit range to an integer is undefined in C++.
  if (!(reaches >= INT32_MIN && reaches <= INT32_MAX)) {
    throw HostError("Overflow: the number of reaches is beyond the range of a 32-bit integer.");
  }
  // 2.5 reaches would be routed as 2 without a word: a number of reaches that is not whole is refused.
  if (typed_reaches != reaches) {
    return "Number of reaches should be a whole number (integer). " + std::string(kReachesBox) + " holds " +
           std::string(strip_blanks(request.reaches)) + ".";
  }
  const Parameters p{static_cast<std::int32_t>(reaches), numeric_value(request.k), numeric_value(request.x)};
  // Both ends are allowed, so x = 0 and x = 0.5 go on to the library.
  if (p.x < 0.0 || p.x > 0.5) {
    return "Muskingum X should be less than 0.5 and greater than zero. " + std::string(kXBox) + " holds " +
           std::string(strip_blanks(request.x)) + "; 0 and 0.5 themselves are accepted.";
  }
  // K = 0 passes, as does a count of 0 reaches below; only values below zero are refused here.
  if (p.k_hours < 0.0) {
    return "Number of reaches and Muskingum K must be positive. " + std::string(kKBox) + " holds " +
           std::string(strip_blanks(request.k)) + " hours.";
  }
  if (p.sub_reach_count < 0) {
    return "Number of reaches and Muskingum K must be positive. " + std::string(kReachesBox) + " holds " +
           std::string(strip_blanks(request.reaches)) + ".";
  }
  return p;
}

std::string route_status_text(const TableSeries& t) {
  std::string text = "Routed " + std::to_string(t.inflow.size()) + " ordinates of '" + t.table_name +
                     "' at " + std::to_string(t.interval_minutes) + " min. ";
  // Separates a table without observed rows from one whose observed rows match no inflow time. The
  // second case gives "0 of the ..." together with the number of rows that were read.
  if (t.observed_rows == 0) {
    return text + "The table has no observed flow (FEATUREID 2883, TSTYPEID 2): no observed line.";
  }
  return text + std::to_string(t.observed_found) + " of the " + std::to_string(t.inflow.size()) +
         " inflow times have an observed value (" + std::to_string(t.observed_rows) + " observed rows).";
}

}  // namespace

// Reads and checks everything that route and calibrate need from a table, and throws if any of it
// is unusable. The cancelled text differs by caller, because each one leaves a different state
// behind.
TableSeries RoutingSteps::read_table(const std::string& table_name, const char* cancelled) {
  host::StepProgressor& progress = application_->status_bar().step_progressor();
  TableSeries t;
  t.table_name = table_name;
  // The document is kept with the series so that save can later tell whether the same one is still
  // open.
  t.document = application_->document();
  t.table = find_table_by_name(table_name);
  if (!t.table) throw HostError("The table '" + table_name + "' is not a standalone table of the map.");
  progress.set_min_range(0);
  progress.set_max_range(0);
  ReadSeries read = read_series(*t.table, table_name, progress, keep_going_, cancelled);
  t.interval_minutes = even_spacing_minutes(read.times, table_name);
  t.observed_rows = read.observed.size();
  // Without observed rows t.observed stays empty, which route takes as the sign to form no
  // statistics. Otherwise it has one entry for each inflow time, gaps included.
  if (t.observed_rows > 0) t.observed_found = match_observed(read.times, read.observed, t.observed);
  // Moved out only now, because the spacing check and the matching above still read the times.
  t.times = std::move(read.times);
  t.inflow = std::move(read.inflow);
  return t;
}

// Makes one call of the library and turns its status into a verdict. The inflow must not be empty,
// since its first value is read. outflow is resized to match it and is filled even if the caller
// then discards it.
RoutingSteps::Verdict RoutingSteps::route_with_library(const Parameters& p, std::int32_t interval,
                                                       const std::vector<double>& inflow,
                                                       std::vector<double>& outflow) {
  // Every sub-reach starts at the first inflow. With no sub-reach the arrays are not read, but they still
  // need an element to point at.
  const std::size_t reach_slots = std::max<std::size_t>(1, static_cast<std::size_t>(p.sub_reach_count));
  // A negative count must not get this far: cast to size_t it would ask for an enormous vector.
  // parameters_of refuses such a count beforehand.
  std::vector<double> initial_outflows(reach_slots, inflow.front());
  std::vector<double> final_outflows(reach_slots, 0.0);
  outflow.assign(inflow.size(), 0.0);
  std::int32_t interval_minutes = interval;
  std::int32_t ordinate_count = static_cast<std::int32_t>(inflow.size());
  double k_hours = p.k_hours, x = p.x;
  std::int32_t sub_reach_count = p.sub_reach_count;
  std::int32_t status = 0;
  // Filled with blanks and passed with its length, so text the library does not overwrite is
  // trimmed off at the end.
  std::string message(kMessageLength, ' ');
  library_.ROUTEMUSKINGUM(&interval_minutes, &k_hours, &x, &sub_reach_count, initial_outflows.data(),
                          final_outflows.data(), &ordinate_count, inflow.data(), outflow.data(), &status,
                          message.data(), kMessageLength);
  // The library's verdict: an error leaves no model output, a warning is shown over a routed series.
  Verdict verdict;
  // Status 0 leaves the text empty, and route shows no message for it.
  if (status != 0) {
    char name[kRoutineNameLength];
    std::int32_t message_number = 0, severity = 0;
    library_.DECODEERRORCODE(&status, name, kRoutineNameLength, &message_number, &severity);
    verdict.text = trimmed(name, kRoutineNameLength) + ": " + trimmed(message.data(), message.size());
    // A severity below the error level counts as a warning: its text is still shown, but the
    // outflow is used.
    verdict.rejected = severity >= QUORVALE_SEVERITY_ERROR;
  }
  return verdict;
}

// Ends in one of three ways. stopped means nothing was routed and the chart is cleared; rejected
// means the library reported an error, and the chart shows inflow and observed values only; routed
// means the series is kept for save.
RouteOutcome RoutingSteps::route(const RouteRequest& request, ChartTarget& chart) {
  // Whatever happens from here, the series of an earlier Route is no longer what the form shows.
  routed_.reset();
  host::StepProgressor& progress = application_->status_bar().step_progressor();
  // A Route that stops shows no earlier table's series, and the status bar says why instead of what an
  // earlier step did.
  auto stop = [&](const std::string& why, const std::string& message) {
    progress.hide();
    progress.set_message("Nothing routed: " + why);
    chart.clear(why);
    show(message);
    return RouteOutcome::stopped;
  };
  if (const auto problem = parameter_problem(request)) return stop(*problem, *problem);
  try {
    const auto checked = parameters_of(request);
    // A parameter out of range comes back as text and is shown without the "cmdRoute: " prefix
    // that exceptions get.
    if (const auto* problem = std::get_if<std::string>(&checked)) return stop(*problem, *problem);
    const Parameters& p = std::get<Parameters>(checked);
    TableSeries t = read_table(request.table_name, "Route cancelled; nothing was routed.");

    RoutedSeries series;
    const Verdict verdict = route_with_library(p, t.interval_minutes, t.inflow, series.outflow);

    ChartData data;
    data.interval_minutes = t.interval_minutes;
    // Times and inflow are copied, as t needs them again for the status text and the kept series.
    // The observed values are moved, since from here on only their counts in t are used.
    data.times = t.times;
    data.inflow = t.inflow;
    data.observed = std::move(t.observed);
    if (!verdict.rejected) {
      data.model = series.outflow;
      // Statistics need both series, so a rejected routing or a table without observed rows leaves
      // them unset; save then fills the run row from an empty set.
      if (!data.observed.empty()) data.statistics = gof::goodness_of_fit(data.model, data.observed);
    }
    // Has to come after all series are in place and before drawing, because it works the axis
    // limits out from them.
    scale_flow_axis(data);
    chart.draw(data);
    progress.hide();
    // Must run before t.inflow is moved into the kept series below, since the text reports its
    // size.
    progress.set_message(route_status_text(t));

    // Returns before routed_ is set, so can_save stays false after the library has refused the
    // input.
    if (verdict.rejected) {
      show(verdict.text);
      return RouteOutcome::rejected;
    }
    series.table_name = request.table_name;
    series.document = t.document;
    series.table = t.table;
    // Only a GeoPackage has a path to report; for another kind of document the name stays empty
    // and the save message leaves it out.
    if (auto* gpkg = dynamic_cast<host::GeoPackage*>(t.document.get())) series.file = gpkg->path();
    series.sub_reach_count = p.sub_reach_count;
    series.k_hours = p.k_hours;
    series.x = p.x;
    series.interval_minutes = t.interval_minutes;
    series.times = std::move(t.times);
    series.inflow = std::move(t.inflow);
    series.statistics = data.statistics;
    // Set last, when the series is complete: an exception in any step before this leaves routed_
    // empty.
    routed_ = std::move(series);
    if (!verdict.text.empty()) show(verdict.text);
    return RouteOutcome::routed;
  } catch (const std::bad_alloc&) {
    // Caught ahead of the general handler, which would otherwise take it too and show the
    // exception's own text.
    return stop("Out of memory", "cmdRoute: Out of memory");
  } catch (const std::exception& e) {
    return stop(e.what(), std::string("cmdRoute: ") + e.what());
  }
}

// The posterior of K and x (4 chains of 10,000 iterations, seed 1) for the band on the chart and its line
// of figures; cancelled like the fit.
void RoutingSteps::posterior_band(const TableSeries& t, const calibrate::MuskingumFitOptions& options,
                                  host::StepProgressor& progress, CalibrationResult& result) {
  // Runs with the interval, reaches and other settings of the least-squares fit, and adds the band
  // and a line of figures to its result.
  calibrate::BayesOptions b;
  b.fit = options;
  // The copied options bring along the fit's own progress callback, which would report routings
  // against the fit's budget. It is dropped so that only the sampler's callback below reports.
  b.fit.progress = {};
  b.iterations = 10000;
  b.progress = [&](std::int64_t done, std::int64_t total) {
    // The total is 64-bit but the progress bar takes an int, so the range is capped at 2^30.
    progress.set_max_range(static_cast<int>(std::min<std::int64_t>(total, 1 << 30)));
    progress.set_position(static_cast<int>(std::min(done, total)));
    progress.set_message("Sampling the posterior of K and x: routing " + std::to_string(done) + " of about " +
                         std::to_string(total));
    progress.show();
    // Returning false asks the sampler to stop. With no keep_going_ function set, the work runs to
    // its end.
    return !keep_going_ || keep_going_();
  };
  const calibrate::MuskingumPosterior p = calibrate::fit_muskingum_bayes(t.inflow, t.observed, b);
  progress.hide();
  // The exception leaves calibrate without a result, so a cancel at this stage also gives up the
  // finished least-squares fit.
  if (p.status == calibrate::FitStatus::cancelled) throw Cancelled(kCalibrationCancelled);
  if (p.status != calibrate::FitStatus::ok) return;  // the least-squares fit stands on its own
  result.band05 = p.band05;
  result.band95 = p.band95;
  result.posterior_converged = p.converged;
  char line[256];
  double rhat = 0.0;
  // The largest R-hat of the parameters is shown, so one badly mixed parameter is not hidden by
  // the other.
  for (const auto& s : p.parameters) rhat = std::max(rhat, s.rhat);
  // parameters[0] is printed as K and parameters[1] as x, so this line depends on that order.
  // snprintf cuts the text at the size of the buffer instead of running over it.
  std::snprintf(
      line, sizeof line,
      "Posterior (%d chains of %d): K %.3f h [%.3f, %.3f], x %.3f [%.3f, %.3f] (5-95 %%), r(K, x) %.2f, "
      "R-hat at most %.3f, acceptance %.2f; band: 5-95 %% of the routed flow",
      p.chains, p.iterations, p.parameters[0].mean, p.parameters[0].p05, p.parameters[0].p95,
      p.parameters[1].mean, p.parameters[1].p05, p.parameters[1].p95, p.correlation_k_x, rhat,
      p.acceptance_rate);
  result.posterior_line = line;
  // The figures and the band are kept even when the chains have not converged; the warning is
  // added to the same line so they are not read without it.
  if (!p.converged) result.posterior_line += ". " + calibrate::convergence_warning(p);
}

// Fits K and x for a given number of reaches and returns them, leaving the request as it is.
// Clearing routed_ means the fitted values have to be routed before anything can be saved. Each
// failure is shown to the user and gives an empty result.
std::optional<CalibrationResult> RoutingSteps::calibrate(const RouteRequest& request) {
  routed_.reset();
  if (request.table_name.empty()) {
    show("Please select timeseries table.");
    return std::nullopt;
  }
  // Only the reaches box is tested, because K and x are what the fit finds; their boxes may be
  // empty or hold anything.
  if (!is_numeric(request.reaches)) {
    show(std::string("Please enter numbers only as parameters. ") + kReachesBox + " holds '" +
         request.reaches + "'.");
    return std::nullopt;
  }
  const double reaches = host::round_half_even(numeric_value(request.reaches));
  // The range is tested after rounding: 0.5 rounds to 0 and is refused, while 1000.4 rounds to
  // 1000 and is accepted.
  if (!(reaches >= 1.0 && reaches <= 1000.0)) {
    show(std::string("Calibrate fits K and x for a number of reaches from 1 to 1000; ") + kReachesBox +
         " holds " + request.reaches + ".");
    return std::nullopt;
  }
  host::StepProgressor& progress = application_->status_bar().step_progressor();
  try {
    const TableSeries t = read_table(request.table_name, kCalibrationCancelled);
    // Counts matched inflow times, not observed rows: a table full of observed values whose time
    // stamps all miss the inflow is refused here as well.
    if (t.observed_found < 2) {
      throw HostError(
          "The table '" + request.table_name +
          "' has fewer than two observed values (FEATUREID 2883, TSTYPEID 2) at inflow times: there "
          "is nothing to fit K and x to.");
    }
    calibrate::MuskingumFitOptions options;
    options.interval_minutes = t.interval_minutes;
    options.reaches = static_cast<std::int32_t>(reaches);
    progress.set_min_range(0);
    progress.set_max_range(options.max_routings);
    ProgressPace pace(options.max_routings);
    // Called by the fit as it works; returning true lets it go on. It holds references to pace and
    // progress, so the options must not be used with this callback after the block ends.
    options.progress = [&](int done, int budget) {
      // Between reports the fit goes on without asking, so a cancel takes effect at the next
      // report that is due.
      if (!pace.due(done)) return true;
      progress.set_max_range(budget);
      progress.set_position(std::min(done, budget));
      progress.set_message("Calibrating K and x: routing " + std::to_string(done) + " of at most " +
                           std::to_string(budget));
      progress.show();
      return !keep_going_ || keep_going_();
    };
    const calibrate::MuskingumFit fit = calibrate::fit_muskingum(t.inflow, t.observed, options);
    progress.hide();
    // Cancelling is told apart from a failed fit so that the user sees the cancel text and not the
    // fit's own message.
    if (fit.status == calibrate::FitStatus::cancelled) throw Cancelled(kCalibrationCancelled);
    if (fit.status != calibrate::FitStatus::ok) throw HostError(fit.message);
    progress.set_message("Calibrated K = " + std::to_string(fit.k_hours) +
                         " h, x = " + std::to_string(fit.x) + " for " + std::to_string(fit.reaches) +
                         " reaches in " + std::to_string(fit.routings) + " routings.");
    CalibrationResult result{
        fit.k_hours,  fit.x,          fit.reaches,
        fit.routings, fit.statistics, calibrate::bound_explanation(fit, options, calibrate::Audience::form)};
    // Longer series skip the sampling, which routes the inflow many times over; their result
    // carries no band and no posterior line.
    if (t.inflow.size() <= kPosteriorMaxOrdinates) posterior_band(t, options, progress, result);
    return result;
  } catch (const std::bad_alloc&) {
    progress.hide();
    show("Calibrate stopped: Out of memory");
  } catch (const std::exception& e) {
    // Also reached when the posterior sampling throws, in which case the finished fit is not
    // returned either.
    progress.hide();
    show(std::string("Calibrate stopped: ") + e.what());
  }
  return std::nullopt;
}

namespace {

// The run table's fields after its key, in order: what was saved, with which parameters, and how well the
// model output fitted the observed flow. A statistic that could not be formed is NULL.
std::vector<host::FieldDefinition> run_fields() {
  using host::FieldType;
  // The names here and those used in write_run_row have to agree: a column that is absent there
  // makes the whole save fail.
  std::vector<host::FieldDefinition> fields = {{"SAVED_AT", FieldType::datetime, true},
                                               {"TABLE_NAME", FieldType::text, true},
                                               {"REACHES", FieldType::integer, true},
                                               {"K_HOURS", FieldType::real, true},
                                               {"X", FieldType::real, true},
                                               {"INTERVAL_MIN", FieldType::integer, true}};
  // The columns come from the same list that write_run_row goes through, with the same
  // upper-casing, so a statistic added to that list appears in newly created tables and in the
  // rows. An empty Statistics is enough, because only the names are used.
  for (const auto& named : gof::named_statistics(gof::Statistics{})) {
    std::string name(named.name);
    // The unsigned char parameter matters: toupper is undefined for a negative char value.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    fields.push_back({name, FieldType::real, false});
  }
  fields.push_back({"PAIRED_COUNT", FieldType::integer, false});
  fields.push_back({"ROWS_WRITTEN", FieldType::integer, true});
  return fields;
}

}  // namespace

// Called inside the Save's transaction, which holds the file's write lock: the table is created in that
// transaction (a failed Save leaves none), and one another program created meanwhile is found.
std::shared_ptr<host::Table> RoutingSteps::prepare_run_table() {
  // Requires routed_ to be set, which save checks before it calls this.
  auto& document = *routed_->document;
  auto* gpkg = dynamic_cast<host::GeoPackage*>(&document);
  // A file open read-only is refused by the save's own transaction, with the message that says so.
  if (gpkg && !gpkg->read_only()) gpkg->reload_table_list();
  for (int i = 0; i < document.standalone_table_count(); ++i) {
    auto standalone = document.standalone_table(i);
    if (standalone->name() == kRunTable) return standalone->table();
  }
  // Null means no run table is to be had: the document is not a GeoPackage, or it is open
  // read-only. save takes null as leave to go on without a run row.
  if (!gpkg || gpkg->read_only()) return nullptr;
  gpkg->create_attributes_table(kRunTable, run_fields(),
                                "One row for every Save Results of the Muskingum form");
  return gpkg->find_standalone_table(kRunTable)->table();
}

void RoutingSteps::write_run_row(host::Table& runs, const RoutedSeries& s, std::int32_t rows_written) {
  // A run table that already exists is used with the columns it has. If one is absent, the
  // exception ends the save, and the series rows are rolled back with it.
  auto field = [&](const std::string& name) {
    const int index = runs.find_field(name);
    if (index < 0) throw HostError("The table '" + std::string(kRunTable) + "' has no field " + name + ".");
    return index;
  };
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  auto row = runs.create_row();
  // The time of the save, from the system clock in whole seconds; a fraction is dropped.
  row->set_value(field("SAVED_AT"),
                 host::DateTime{std::chrono::duration_cast<std::chrono::seconds>(now).count()});
  row->set_value(field("TABLE_NAME"), s.table_name);
  row->set_value(field("REACHES"), s.sub_reach_count);
  row->set_value(field("K_HOURS"), s.k_hours);
  row->set_value(field("X"), s.x);
  row->set_value(field("INTERVAL_MIN"), s.interval_minutes);
  // A Route without observed values has no statistics. An empty set stands in, so the loop still
  // goes through the same names.
  const gof::Statistics statistics = s.statistics.value_or(gof::Statistics{});
  for (const auto& named : gof::named_statistics(statistics)) {
    std::string name(named.name);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    // A statistic that could not be formed is stored as an empty value rather than as a number
    // that might be taken for a result.
    row->set_value(field(name), named.value ? host::Value(*named.value) : host::Value());
  }
  row->set_value(field("PAIRED_COUNT"), static_cast<std::int64_t>(statistics.paired_count));
  row->set_value(field("ROWS_WRITTEN"), rows_written);
  row->store();
}

// Replaces the model output in the routed table and adds a run row, all in one transaction.
// routed_ is kept whatever the outcome, so a failed save can be tried again, and a repeated one
// replaces the same output and adds another run row.
bool RoutingSteps::save() {
  host::StepProgressor& progress = application_->status_bar().step_progressor();
  try {
    if (!routed_) throw HostError("Nothing has been routed yet.");
    // The routed series goes back into the table it was routed from, whatever the form's list shows now,
    // and only while that table's document is still the open one.
    if (application_->document() != routed_->document) {
      throw HostError("Another document was opened since the Route; route the table again before saving.");
    }
    // s and table refer into routed_, so nothing may reset it before the function is done with
    // them.
    const RoutedSeries& s = *routed_;
    host::Table& table = *s.table;
    // Looked up before the transaction starts, so a table without the needed columns is refused
    // before anything is changed.
    const TimeSeriesFields f = find_fields(table, s.table_name, "TSValue");
    const std::int32_t n = static_cast<std::int32_t>(s.outflow.size());
    // Cancels by throwing: leaving the try block destroys the uncommitted transaction, which
    // undoes the deletions and the new rows.
    auto keep_going = [&] {
      if (keep_going_ && !keep_going_()) {
        throw Cancelled("Save cancelled; the table '" + s.table_name + "' is as it was.");
      }
    };

    // The old model output goes and the new one comes in one transaction: on any failure, or a cancel, the
    // table keeps exactly the rows it had.
    auto transaction = table.begin_transaction();
    auto run_table = prepare_run_table();
    progress.set_min_range(0);
    progress.set_max_range(0);
    {
      // The inner block ends the search cursor before the first new row is created.
      ProgressPace pace(0);
      std::int64_t looked_at = 0, deleted = 0;
      auto cursor = table.search();
      while (auto row = cursor->next_row()) {
        // Goes by the type alone, so model output at any FEATUREID is removed, not only that of
        // the downstream station.
        if (read_int32(*row, f.type, "TSTYPEID") == kModelOutputType) {
          row->delete_row();
          ++deleted;
        }
        if (pace.due(++looked_at)) {
          progress.set_message(
              "Deleting the earlier model output (TSTYPEID 3): " + std::to_string(looked_at) +
              " rows looked at, " + std::to_string(deleted) + " deleted");
          progress.show();
          keep_going();
        }
      }
    }
    progress.set_min_range(1);
    progress.set_max_range(n);
    progress.set_step_value(static_cast<std::int32_t>(host::round_half_even(n / 100.0)));
    ProgressPace pace(n);
    // b counts from 1 to match the progress range, hence b - 1 for the arrays. times and outflow
    // are equally long, because route_with_library sizes the outflow to the inflow.
    for (std::int32_t b = 1; b <= n; ++b) {
      auto row = table.create_row();
      row->set_value(f.feature, kDownstreamStation);
      row->set_value(f.type, kModelOutputType);
      row->set_value(f.time, s.times[b - 1]);
      row->set_value(f.value, s.outflow[b - 1]);
      row->store();
      // The last row is reported even if no report is due, so the bar ends at n. After it the user
      // is not asked again, and the save goes through to the commit.
      if (pace.due(b) || b == n) {
        progress.set_position(b);
        progress.set_message("Saving record " + std::to_string(b));
        progress.show();
        if (b < n) keep_going();
      }
    }
    // Written after the series and before the commit, so the run row and the rows it describes are
    // stored together or not at all.
    if (run_table) write_run_row(*run_table, s, n);
    transaction->commit();
    progress.hide();
    progress.set_message("Done");
    show("Output data saved to the timeseries table. " + std::to_string(n) +
         " rows written into the table '" + s.table_name + "'" +
         (s.file.empty() ? std::string() : " of " + s.file) + ".");
    return true;
  } catch (const std::bad_alloc&) {
    progress.hide();
    progress.set_message("Nothing saved: Out of memory");
    show("cmdSave: Out of memory");
  } catch (const std::exception& e) {
    progress.hide();
    progress.set_message(std::string("Nothing saved: ") + e.what());
    show(std::string("cmdSave: ") + e.what());
  }
  // The transaction was rolled back: a run table it created is gone from the file, so from the list too.
  if (routed_ && application_->document() == routed_->document) {
    // The reload is for GeoPackages only, and only while the routed document is still the open
    // one. After a save refused for want of a route there is no document here to reload.
    if (auto* gpkg = dynamic_cast<host::GeoPackage*>(routed_->document.get())) {
      try {
        gpkg->reload_table_list();
      } catch (const std::exception&) {
        // The list stays as it was; the file itself is unchanged.
      }
    }
  }
  // Reached from both handlers, after the message has been shown; the caller only needs to know
  // that nothing was saved.
  return false;
}

// The help text of the original form said the series had to be 15-minute data, that the library had to be
// copied into a fixed directory, and numbered the model output type 4; each is put right here: the interval
// is read from the table, the library is found without copying, and the model output is type 3.
std::string help_text(const std::string& library_directory) {
  // Builds the text with Windows line ends between its sections and puts in the library directory
  // it is given. Figures such as the 20,000 rows, the 4 chains and the 10,000 iterations are typed
  // into the text, so a change to kPosteriorMaxOrdinates or to the sampler settings in
  // posterior_band has to be made here too.
  const std::string crlf = "\r\n";
  return "Data Requirement: " + crlf +
         "The program uses the time series data from the table specified by the user in the Select Table "
         "combo "
         "box and routes the inflow using the Muskingum method. All TSValues that have a FeatureID = 2882 "
         "are "
         "considered as the input data. All TSValues that have a FeatureID = 2883,  and TSTypeID = 2 are "
         "considered as the observed data at the downstream station. The model output values are assigned "
         "the "
         "same FeatureID as the downstream monitoring station, 2883, and a TSTypeID = 3. The program works "
         "with the interval of the inflow rows: they must be evenly spaced in time, in table order, by a "
         "whole "
         "number of minutes (15-minute data is routed at 15 min, hourly data at 60 min), and the form shows "
         "the "
         "interval it routed at. Observed values are matched to the inflow by their time stamp; inflow times "
         "without an observed value are left as gaps in the observed line." +
         crlf + crlf + "Parameters:" + crlf +
         "Number of reaches should be a whole number (integer), the value of MuskingumK should always be "
         "positive, and the value of MuskingumX should be in between 0 to 0.5. MuskingumK is the travel time "
         "through the whole reach in hours; it is shared equally by the sub-reaches. Calibrate fits "
         "MuskingumK "
         "and MuskingumX for the number of reaches typed." +
         crlf + crlf + "Quorvale DLL:" + crlf + "The program finds " + kLibraryFileName +
         " by itself: it is looked for in the directory named by the environment variable " +
         kLibraryDirectoryVariable + ", else in the directory of the host setting " +
         kLibraryDirectorySetting + ", else next to the plug-in; here that is '" + library_directory +
         "'. Quorvale contains subroutines that are useful in hydrologic calculations. This program uses the "
         "Muskingum subroutine from the Quorvale to route the data from the TimeSeries table." +
         crlf + crlf + "Using the program:" + crlf +
         "In order to route the flow, the user should specify the timeseries table, number of reaches, "
         "MuskingumK, and the MuskingumX. After the Route button is clicked the program sends all the input "
         "data "
         "to Quorvale and displays the output on the chart object. The user can change the parameters and "
         "route "
         "the flow until the model output is satisfactory, or press Calibrate to fit them. On tables of up "
         "to "
         "20,000 inflow rows Calibrate also samples the posterior of K and x with an error model (4 chains "
         "of "
         "10,000 iterations) and shades the 5 to 95 % band of the routed flow, with a line of posterior "
         "figures under the chart that says when the chains have not converged (an R-hat above 1.1). Under "
         "the chart "
         "the "
         "program shows how well the model output fits the observed flow: the Nash-Sutcliffe efficiency "
         "(NSE), "
         "the Kling-Gupta efficiency (KGE), the root-mean-square error (RMSE, cfs), the volume error "
         "(percent "
         "bias) and the peak-flow error, over the times that have both. The program does not save any output "
         "results into the geodatabase and displays the results only on the chart object." +
         crlf + crlf + "Saving Results:" + crlf +
         "The results can only be saved into the geodatabase by clicking the Save Results button, which is "
         "enabled while the chart shows the result of the last Route of the selected table. The results are "
         "saved in the same timeseries table that was routed. The program will overwrite any previous model "
         "output (all TSValues with TSTypeID = 3) with the latest results, as displayed on the graph, and "
         "adds "
         "one row with the parameters and statistics to the table " +
         std::string(kRunTable) + " of the same file." + crlf + crlf + "Goodness of fit:" + crlf +
         "Over the times that have both a model value s and an observed value o (n of them): Nash-Sutcliffe "
         "efficiency NSE = 1 - sum (s - o)^2 / sum (o - mean o)^2 (Nash and Sutcliffe, 1970), 1 is a perfect "
         "fit and 0 no better than the observed mean; Kling-Gupta efficiency KGE = 1 - sqrt((r - 1)^2 + "
         "(alpha - 1)^2 + (beta - 1)^2) with r the correlation of s and o, alpha = sd(s) / sd(o) and beta = "
         "mean(s) / mean(o) (Gupta, Kling, Yilmaz and Martinez, 2009); KGE' = 1 - sqrt((r - 1)^2 + (beta - "
         "1)^2 "
         "+ (gamma - 1)^2) with gamma = (sd(s) / mean(s)) / (sd(o) / mean(o)), the 2012 form (Kling, Fuchs "
         "and "
         "Paulin, 2012), a different number from KGE; RMSE = sqrt(sum (s - o)^2 / n) in "
         "cfs; "
         "volume error (percent bias) = 100 sum (s - o) / sum o, positive when the model holds too much "
         "water "
         "(Gupta, Sorooshian and Yapo, 1999; Moriasi et al., 2007 write it with the opposite sign); peak "
         "error "
         "= 100 (max s - max o) / max o, with the time of the model's peak less the time of the observed "
         "peak. "
         "A statistic that cannot be formed (a constant observed series for NSE, for instance) is shown as "
         "undefined. Calibrate looks for the K and x with the least sum of squared errors among the "
         "parameters "
         "for which the routing is stable: a coarse grid over that region, then a Nelder-Mead refinement "
         "(Nelder and Mead, 1965); the same table gives the same answer every time.";
}

}  // namespace quorvale::plugin
