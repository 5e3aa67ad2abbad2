// Reading and checking a model file. Every problem is collected with its place in the file and a sentence
// that says what to change; a model with any problem is refused as a whole.
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <queue>
#include <set>
#include <sstream>
#include <tuple>
#include <unordered_map>

#include "common/downstream_tree.hpp"
#include "event/event.hpp"
#include "event/series_io.hpp"
#include "frame/frame.hpp"
#include "hydraulics/hydraulics.hpp"
#include "tables/tables.hpp"
#include "units/units.hpp"

namespace quorvale::event {

std::string Diagnostic::text() const {
  // Gives the message as file:line:column: text, for instance "basin.toml:12:5: ...". A line of 0
  // marks a problem of the file as a whole, and then neither line nor column is written, so the
  // result is "basin.toml: ...".
  std::string where = file;
  if (line > 0) where += ":" + std::to_string(line) + ":" + std::to_string(column);
  return where + ": " + message;
}

namespace {
// Puts one diagnostic on a line, with a line break after the last one too. The result becomes the
// text of the exception, so a caller that prints what() shows the whole list of problems at once.
std::string join_messages(const std::vector<Diagnostic>& diagnostics) {
  std::string all;
  for (const auto& d : diagnostics) all += d.text() + "\n";
  return all;
}
}  // namespace

// The base class is initialised before the member, so the messages are joined while the vector is
// still full, and only then is it moved into diagnostics_. Joining must stay in the base
// initialiser, since after the move there would be nothing left to join.
ModelError::ModelError(std::vector<Diagnostic> diagnostics)
    : std::runtime_error(join_messages(diagnostics)), diagnostics_(std::move(diagnostics)) {}

// The words returned are the section names of the model file, the same as those in kKinds.
// Messages build places such as "[reach.R1]" from them, so a name changed in one spot must change
// in the other.
const char* kind_name(ElementKind kind) noexcept {
  switch (kind) {
    case ElementKind::Subbasin:
      return "subbasin";
    case ElementKind::Reach:
      return "reach";
    case ElementKind::Reservoir:
      return "reservoir";
    case ElementKind::Junction:
      return "junction";
    case ElementKind::Source:
      return "source";
  }
  return "element";
}

// Walks the elements in order and returns the index of the first match. A missing name gives
// elements.size(), which is not a valid index, so the caller must compare before using it. The
// look-ups inside parse_model follow the same convention but go through a hash map.
std::size_t Model::find(const std::string& name) const {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].name == name) return i;
  }
  return elements.size();
}

namespace {

// What a number in the file measures; its unit follows from the unit system.
enum class Measure { None, Area, Depth, DepthRate, Flow, Length, Storage, UnitHydrograph };

// The label names the unit of the file, not the one the model keeps. A plain number has an empty
// label, and the callers test for that so that a message does not show empty brackets or a
// trailing space.
const char* unit_label(Measure m, UnitSystem u) {
  const bool si = u == UnitSystem::SI;
  switch (m) {
    case Measure::Area:
      return si ? "km²" : "mi²";
    case Measure::Depth:
      return si ? "mm" : "in";
    case Measure::DepthRate:
      return si ? "mm/h" : "in/h";
    case Measure::Flow:
      return si ? "m³/s" : "cfs";
    case Measure::Length:
      return si ? "m" : "ft";
    case Measure::Storage:
      return si ? "1000 m³" : "acre-ft";
    case Measure::UnitHydrograph:
      return si ? "m³/s per mm" : "cfs per inch";
    case Measure::None:
      return "";
  }
  return "";
}

// Values in the file's units to the model's, by the library's conversion table.
void to_internal(std::vector<double>& values, Measure m, UnitSystem u) {
  // In SI files the other measures already stand in the model's units, so only storage is scaled:
  // a storage of 5 (thousand m³) becomes 5000 m³. An empty list is left alone before the
  // conversion routine is reached.
  if (m == Measure::None || values.empty()) return;
  if (u == UnitSystem::SI) {
    if (m == Measure::Storage) {
      for (double& v : values) v *= 1000.0;  // thousands of m³ to m³
    }
    return;
  }
  const char* from = "";
  const char* to = "";
  switch (m) {
    case Measure::Area:
      from = "SQ_MI", to = "SQ_KM";
      break;
    case Measure::Depth:
    // A depth rate goes through the same conversion as a depth, because the hour is the same in
    // both systems and only the length part changes. The same reasoning lets a flow be converted
    // as a volume below.
    case Measure::DepthRate:
      from = "INCHES", to = "MM";
      break;
    case Measure::Flow:
      from = "FT3", to = "M3";
      break;  // ft³ per second to m³ per second
    case Measure::Length:
      from = "FEET", to = "M";
      break;
    case Measure::Storage:
      from = "AC_FT", to = "M3";
      break;
    case Measure::UnitHydrograph:
      from = "FT3_IN", to = "M3_MM";
      break;
    case Measure::None:
      break;
  }
  std::int32_t converted = 0;
  CONVERTENGLISHDOUBLETOMETRIC(values, from, to, converted);
}

// Wraps one value in a list so that single numbers and whole lists pass through the same
// conversion and cannot drift apart.
double to_internal(double v, Measure m, UnitSystem u) {
  std::vector<double> one{v};
  to_internal(one, m, u);
  return one[0];
}

// The largest magnitude a value of each measure may have, in the model's units. Far beyond any watershed
// (the largest river basins are near 7e6 km², the largest floods near 1e5 m³/s), yet small enough that no
// product the model forms from them (depth x area, flow x run length, a table's storage) can overflow.
double largest_magnitude(Measure m) {
  switch (m) {
    case Measure::Area:
      return 1.0e8;  // km²
    case Measure::Depth:
    case Measure::DepthRate:
      return 1.0e5;  // mm, mm/h
    case Measure::Flow:
      return 1.0e7;  // m³/s
    case Measure::Length:
      return 1.0e7;  // m
    case Measure::Storage:
      return 1.0e15;  // m³
    case Measure::UnitHydrograph:
      return 1.0e7;  // m³/s per mm
    case Measure::None:
      return 1.0e9;
  }
  return 1.0e9;
}

// Collects problems while it reads. The look-up methods record a diagnostic and return nothing
// when a value is missing or wrong, and the callers then carry on with a stand-by value, usually
// through value_or, so that one pass reports as many problems as it can. Those stand-by values do
// not reach a finished model, because finish() throws as soon as one diagnostic exists. A new
// check must therefore record its problem here and not merely return.
class Reader {
 public:
  Reader(std::string path, std::filesystem::path folder)
      : path_(std::move(path)), folder_(std::move(folder)) {}

  std::vector<Diagnostic> diagnostics;
  // Set by read_control before storms and elements are read. number(), numbers() and series()
  // convert by it, so a measured value read before [control] would be taken as SI.
  UnitSystem units = UnitSystem::SI;

  void error(const toml::source_region& where, std::string message) {
    diagnostics.push_back({path_, static_cast<int>(where.begin.line), static_cast<int>(where.begin.column),
                           std::move(message)});
  }
  void error(const toml::node& where, std::string message) { error(where.source(), std::move(message)); }
  // A place of 0, 0 stands for the file as a whole. finish() sorts such messages behind those that
  // have a line.
  void error_at_file(std::string message) { diagnostics.push_back({path_, 0, 0, std::move(message)}); }

  // Complains about every key of `table` that is not in `allowed`, naming the ones that are.
  void only_keys(const toml::table& table, const std::string& what,
                 std::initializer_list<const char*> allowed) {
    // Reading goes on after an unknown key. A misspelled required key therefore gives two
    // messages: with "lenght" in place of "length", the wrong key is reported here and the missing
    // one by the look-up that needs it.
    for (auto&& [key, node] : table) {
      bool found = false;
      for (const char* a : allowed) found = found || key.str() == a;
      if (!found) {
        std::string names;
        for (const char* a : allowed) names += std::string(names.empty() ? "" : ", ") + a;
        error(key.source(),
              what + " has no key '" + std::string(key.str()) + "'; the keys it takes are: " + names + ".");
      }
    }
  }

  const toml::table* table(const toml::table& parent, const char* key, const std::string& what,
                           bool required) {
    // A null result means either that the table is absent or that the key holds something else.
    // Only an absent table that is not required passes without a message, so the caller can simply
    // return on null.
    const toml::node* node = parent.get(key);
    if (node == nullptr) {
      if (required) error(parent, what + " needs a table '" + key + "'.");
      return nullptr;
    }
    if (!node->is_table()) {
      error(*node, what + ": '" + key + "' must be a table ({ ... } or a [section]).");
      return nullptr;
    }
    return node->as_table();
  }

  // A number (an integer is taken as a number); checked against [low, high] when given.
  std::optional<double> number(const toml::table& t, const char* key, const std::string& what, bool required,
                               Measure measure = Measure::None, std::optional<double> low = {},
                               std::optional<double> high = {}, bool low_open = false) {
    const toml::node* node = t.get(key);
    if (node == nullptr) {
      if (required) {
        std::string unit = unit_label(measure, units);
        error(t, what + " needs '" + key + "'" + (unit.empty() ? "" : " (" + unit + ")") + ".");
      }
      return std::nullopt;
    }
    std::optional<double> v;
    if (node->is_floating_point()) v = node->as_floating_point()->get();
    if (node->is_integer()) v = static_cast<double>(node->as_integer()->get());
    // TOML allows inf and nan as floating-point values. They are refused here because the range
    // tests that follow, and the computations after them, need a finite number; a nan would fail
    // both comparisons of a closed range and slip through.
    if (!v || !std::isfinite(*v)) {
      error(*node, what + ": '" + key + "' must be a number.");
      return std::nullopt;
    }
    // The range is tested before conversion, in the units of the file. That holds for both unit
    // systems because calls with a physical measure use 0 as their bound or none at all; a
    // non-zero bound for a measured value would mean different things in SI and US files. With low
    // = 0, a value of 0 passes a closed bound and fails when low_open is set.
    const bool below = low && (low_open ? !(*v > *low) : *v < *low);
    if (below || (high && *v > *high)) {
      std::ostringstream range;
      if (low && high)
        range << "from " << *low << (low_open ? " (not included)" : "") << " to " << *high;
      else if (low)
        range << (low_open ? "above " : "at least ") << *low;
      else
        range << "at most " << *high;
      std::string unit = unit_label(measure, units);
      error(*node, what + ": '" + key + "' is " + format(*v) + "; give a value " + range.str() +
                       (unit.empty() ? "" : " " + unit) + ".");
      return std::nullopt;
    }
    // The size limit is stated in the model's units, so it is tested after conversion, while the
    // message quotes the value as it was written and the limit converted back by largest_text().
    const double internal = to_internal(*v, measure, units);
    if (too_large(internal, measure)) {
      error(*node, what + ": '" + key + "' is " + format(*v) +
                       ", too large for the results to be computed; " + "give a value of at most " +
                       largest_text(measure) + ".");
      return std::nullopt;
    }
    return internal;
  }

  // The absolute value is compared because elevations and stations are read without a lower bound
  // and may be negative.
  static bool too_large(double internal, Measure measure) {
    return std::abs(internal) > largest_magnitude(measure);
  }
  // The largest magnitude in the file's units, with its unit.
  std::string largest_text(Measure measure) const {
    // Converting 1 gives the factor from the file's unit to the model's, and dividing the limit by
    // it expresses the limit in the file's unit. For storage in an SI file the factor is 1000, so
    // 1e15 m³ is shown as 1e+12 with the unit "1000 m³".
    const double per_unit = to_internal(1.0, measure, units);
    std::string unit = unit_label(measure, units);
    return format(largest_magnitude(measure) / per_unit) + (unit.empty() ? "" : " " + unit);
  }

  std::optional<std::int64_t> integer(const toml::table& t, const char* key, const std::string& what,
                                      bool required, std::int64_t low, std::int64_t high) {
    const toml::node* node = t.get(key);
    if (node == nullptr) {
      if (required) error(t, what + " needs '" + key + "' (a whole number).");
      return std::nullopt;
    }
    // A value written with a decimal point is refused even when it is whole: 2.0 is a
    // floating-point value in TOML, 2 is an integer. The callers narrow the result to 32 bits,
    // which their upper limits of at most 100000 allow.
    if (!node->is_integer()) {
      error(*node, what + ": '" + key + "' must be a whole number.");
      return std::nullopt;
    }
    const std::int64_t v = node->as_integer()->get();
    if (v < low || v > high) {
      error(*node, what + ": '" + key + "' is " + std::to_string(v) + "; give a whole number from " +
                       std::to_string(low) + " to " + std::to_string(high) + ".");
      return std::nullopt;
    }
    return v;
  }

  std::optional<std::string> text(const toml::table& t, const char* key, const std::string& what,
                                  bool required) {
    const toml::node* node = t.get(key);
    if (node == nullptr) {
      if (required) error(t, what + " needs '" + key + "' (a text in quotes).");
      return std::nullopt;
    }
    if (!node->is_string()) {
      error(*node, what + ": '" + key + "' must be a text in quotes.");
      return std::nullopt;
    }
    return node->as_string()->get();
  }

  std::optional<bool> boolean(const toml::table& t, const char* key, const std::string& what) {
    const toml::node* node = t.get(key);
    // There is no required form: an absent key gives no value and no message, and the caller
    // supplies the default.
    if (node == nullptr) return std::nullopt;
    if (!node->is_boolean()) {
      error(*node, what + ": '" + key + "' must be true or false.");
      return std::nullopt;
    }
    return node->as_boolean()->get();
  }

  // One of `choices`, named in the message when it is not.
  std::optional<std::string> choice(const toml::table& t, const char* key, const std::string& what,
                                    std::initializer_list<const char*> choices) {
    // The key is looked up as required, so an absent one is an error. For an optional choice, such
    // as the curve of a storm or the shape of a channel, the caller must first test that the key
    // is there. The comparison is exact, including upper and lower case.
    auto v = text(t, key, what, true);
    if (!v) return std::nullopt;
    for (const char* c : choices) {
      if (*v == c) return v;
    }
    std::string names;
    for (const char* c : choices) names += std::string(names.empty() ? "" : ", ") + "\"" + c + "\"";
    error(*t.get(key), what + ": '" + key + "' is \"" + *v + "\"; choose one of " + names + ".");
    return std::nullopt;
  }

  // An array of numbers; size checked against [min_size, max_size]; values against low when given.
  std::optional<std::vector<double>> numbers(const toml::table& t, const char* key, const std::string& what,
                                             bool required, Measure measure, std::size_t min_size,
                                             std::size_t max_size, std::optional<double> low = {}) {
    const toml::node* node = t.get(key);
    if (node == nullptr) {
      if (required) {
        std::string unit = unit_label(measure, units);
        error(t, what + " needs '" + key + "', a list of numbers" + (unit.empty() ? "" : " (" + unit + ")") +
                     ".");
      }
      return std::nullopt;
    }
    const toml::array* a = node->as_array();
    if (a == nullptr) {
      error(*node, what + ": '" + key + "' must be a list of numbers in [ ].");
      return std::nullopt;
    }
    std::vector<double> values;
    // A bad item does not stop the loop, so one reading reports each bad item at its own place in
    // the list. The list is given up only afterwards.
    bool ok = true;
    for (const toml::node& item : *a) {
      std::optional<double> v;
      if (item.is_floating_point()) v = item.as_floating_point()->get();
      if (item.is_integer()) v = static_cast<double>(item.as_integer()->get());
      if (!v || !std::isfinite(*v)) {
        error(item, what + ": every value of '" + key + "' must be a number.");
        ok = false;
      } else if (low && *v < *low) {
        error(item, what + ": '" + key + "' holds " + format(*v) + "; its values must be at least " +
                        format(*low) + ".");
        ok = false;
      } else {
        values.push_back(*v);
      }
    }
    if (!ok) return std::nullopt;
    // The conversion below overwrites the values in place. This copy lets the message quote the
    // number as the user wrote it. Since a list with a bad item has already been given up, index i
    // here is also index i in the TOML array.
    const std::vector<double> as_given = values;
    to_internal(values, measure, units);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (too_large(values[i], measure)) {
        error((*a)[i], what + ": '" + key + "' holds " + format(as_given[i]) +
                           ", too large for the results to be computed; give values of at most " +
                           largest_text(measure) + ".");
        return std::nullopt;
      }
    }
    // The count is checked after the items, so an empty list passes the loops untouched and is
    // refused here whenever min_size is above 0. Equal limits demand an exact count, and the
    // message then names one number, for example "give 8".
    if (values.size() < min_size || values.size() > max_size) {
      error(*node, what + ": '" + key + "' holds " + std::to_string(values.size()) + " values; give " +
                       (min_size == max_size
                            ? std::to_string(min_size)
                            : "from " + std::to_string(min_size) + " to " + std::to_string(max_size)) +
                       ".");
      return std::nullopt;
    }
    return values;
  }

  // A series from { csv = "...", column = "..." } or { gpkg = "...", table = "...", time = "...", value = "..." }
  // in table t (keys directly in t).
  std::optional<DataSeries> series(const toml::table& t, const std::string& what, std::int64_t start,
                                   Measure measure) {
    const bool has_csv = t.get("csv") != nullptr;
    const bool has_gpkg = t.get("gpkg") != nullptr;
    // The two flags are equal when both sources are given and also when neither is, so this one
    // test demands exactly one of them.
    if (has_csv == has_gpkg) {
      error(t,
            what +
                " needs its data: either csv = \"file.csv\" (with column = \"name\") or gpkg = \"file.gpkg\" "
                "with table = \"name\".");
      return std::nullopt;
    }
    // The functions that read the data files report trouble by throwing. Catching here turns such
    // a failure into an ordinary diagnostic at the table that names the file, so the rest of the
    // model is still checked.
    try {
      DataSeries s;
      if (has_csv) {
        auto file = text(t, "csv", what, true);
        auto column = text(t, "column", what, false);
        if (!file) return std::nullopt;
        s = detail::read_csv_series(resolve(*file), column.value_or(""), start);
      } else {
        // The keys looked up for a GeoPackage are table, time_column, value_column, filter_column
        // and filter_value. Without the two column keys the names "time" and "value" are used. All
        // the texts are read before the first return, so several wrong ones are reported together.
        auto file = text(t, "gpkg", what, true);
        auto table_name = text(t, "table", what, true);
        auto time_column = text(t, "time_column", what, false);
        auto value_column = text(t, "value_column", what, false);
        auto filter_column = text(t, "filter_column", what, false);
        auto filter_value = text(t, "filter_value", what, false);
        if (!file || !table_name) return std::nullopt;
        // A filter needs both the column and the value to compare with; one alone is refused,
        // since otherwise half a filter would be handed on as an empty text.
        if (filter_column.has_value() != filter_value.has_value()) {
          error(t, what + ": give both filter_column and filter_value, or neither.");
          return std::nullopt;
        }
        s = detail::read_gpkg_series(resolve(*file), *table_name, time_column.value_or("time"),
                                     value_column.value_or("value"), filter_column.value_or(""),
                                     filter_value.value_or(""), start);
      }
      // The values are converted in place, then tested against the limit in the model's units. The
      // row in the message counts the values of the series from 1, not the lines of the data file,
      // and the place reported is the table in the model file.
      to_internal(s.values, measure, units);
      for (std::size_t i = 0; i < s.values.size(); ++i) {
        if (too_large(s.values[i], measure)) {
          error(t, what + ": " + s.origin + " holds a value too large for the results to be computed (row " +
                       std::to_string(i + 1) + " of its values); give values of at most " +
                       largest_text(measure) + ".");
          return std::nullopt;
        }
      }
      return s;
    } catch (const std::exception& e) {
      error(t, what + ": " + e.what());
      return std::nullopt;
    }
  }

  // A relative name is taken from the folder of the model file, not from the working directory:
  // with the folder "/m", the name "../d/q.csv" becomes "/d/q.csv". The path is tidied as text,
  // without looking at the disk. The name is recorded before the file is opened, and the set must
  // be mutable because this method is const.
  std::string resolve(const std::string& file) const {
    std::filesystem::path p(file);
    std::string resolved = p.is_absolute() ? p.string() : (folder_ / p).lexically_normal().string();
    data_files.insert(resolved);
    return resolved;
  }

  // Every data file the model names, resolved as read.
  mutable std::set<std::string> data_files;

  // Uses the default stream format of six significant digits, so 1234567 is shown as 1.23457e+06.
  // That suits messages; it must not be used to carry a value onward.
  static std::string format(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
  }

 private:
  std::string path_;
  std::filesystem::path folder_;
};

// The entries of a table in the order they stand in the file (toml++ keeps its tables sorted by key).
std::vector<std::pair<std::string, const toml::node*>> in_file_order(const toml::table& table) {
  // Copies each entry with its line and column and sorts by those. The column decides between
  // entries on one line, as in an inline table. The node pointers lead into the given table, so
  // that table must outlive the result.
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string, const toml::node*>> entries;
  for (auto&& [key, node] : table) {
    entries.emplace_back(key.source().begin.line, key.source().begin.column, std::string(key.str()), &node);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  std::vector<std::pair<std::string, const toml::node*>> ordered;
  for (auto& e : entries) ordered.emplace_back(std::move(std::get<2>(e)), std::get<3>(e));
  return ordered;
}

std::optional<std::int64_t> read_time(Reader& r, const toml::table& t, const char* key,
                                      const std::string& what) {
  const toml::node* node = t.get(key);
  if (node == nullptr) {
    r.error(t, what + " needs '" + key + "', a clock time such as 2024-05-01T00:00:00.");
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  // Only a full TOML date-time is taken here. A bare date or a bare time has another TOML type and
  // falls through to the error at the end.
  if (const auto* dt = node->as_date_time()) {
    const toml::date_time& v = **dt;
    // The model works with local clock times throughout, so a time with an offset is refused
    // rather than shifted without notice.
    if (v.offset) {
      r.error(*node, what + ": '" + key + "' has a time zone; give the local clock time without one.");
      return std::nullopt;
    }
    // The parts are written out again as text so that parse_clock does the arithmetic for native
    // and quoted times alike. A fraction of a second is not written and is therefore dropped. The
    // text takes 19 characters, well within the buffer.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", v.date.year, v.date.month,
                  v.date.day, v.time.hour, v.time.minute, v.time.second);
    parse_clock(buffer, seconds);
    return seconds;
  }
  // A clock time in quotes is accepted as well. When the text cannot be parsed, control falls to
  // the same message as for a value of the wrong type.
  if (node->is_string() && parse_clock(node->as_string()->get(), seconds)) return seconds;
  r.error(*node, what + ": '" + key + "' must be a clock time such as 2024-05-01T00:00:00.");
  return std::nullopt;
}

void read_control(Reader& r, const toml::table& root, Control& c) {
  const toml::table* t = r.table(root, "control", "The model file", true);
  if (t == nullptr) return;
  const std::string what = "[control]";
  r.only_keys(*t, what, {"name", "description", "units", "start", "end", "interval_minutes"});
  c.name = r.text(*t, "name", what, true).value_or("");
  c.description = r.text(*t, "description", what, false).value_or("");
  if (auto u = r.choice(*t, "units", what, {"SI", "US"}))
    c.units = *u == "SI" ? UnitSystem::SI : UnitSystem::US;
  // This must happen before any storm or element is read, because the reader converts measured
  // values by it as it goes.
  r.units = c.units;
  auto start = read_time(r, *t, "start", what);
  auto end = read_time(r, *t, "end", what);
  auto interval = r.integer(*t, "interval_minutes", what, true, 1, 1440);
  // The start is kept even when the end or the interval is wrong, because the data series are read
  // relative to it and can then still be checked.
  if (start) c.start = *start;
  if (start && end && interval) {
    if (*end <= *start) {
      r.error(*t->get("end"), what + ": 'end' must come after 'start'.");
    } else if ((*end - *start) % (*interval * 60) != 0) {
      r.error(*t->get("end"), what + ": the run from start to end is not a whole number of " +
                                  std::to_string(*interval) + "-minute intervals; move 'end'.");
    } else {
      c.end = *end;
      c.interval_minutes = static_cast<std::int32_t>(*interval);
      // Both ends of the run are ordinates, hence the added 1: a run of 24 hours at 60 minutes is
      // 86400 / 3600 + 1 = 25 ordinates.
      c.ordinate_count = static_cast<std::size_t>((*end - *start) / (*interval * 60) + 1);
      if (c.ordinate_count > 2000000) {
        r.error(*t, what + ": the run has " + std::to_string(c.ordinate_count) +
                        " ordinates; use a longer interval or a shorter run (at most 2000000).");
        // A count of 0 tells the later steps that there is no usable time grid. The check of the
        // inflow period and the interpolation of observed flows are skipped then, so no grid of an
        // excessive size is allocated before the model is refused.
        c.ordinate_count = 0;
      }
    }
  }
}

void read_storm(Reader& r, const std::string& name, const toml::table& t, Storm& s, std::int64_t start) {
  const std::string what = "[storm." + name + "]";
  s.name = name;
  // The kind decides which keys are allowed, so without a valid one nothing else in the table can
  // be judged and reading stops after this one message.
  auto kind = r.choice(t, "kind", what, {"frequency", "standard-project", "observed"});
  if (!kind) return;
  if (*kind == "frequency") {
    r.only_keys(t, what,
                {"kind", "description", "curve", "depths", "return_period", "peak_position", "depths_reduced",
                 "storm_area"});
    const toml::node* curve = t.get("curve");
    // Fitted is the default. The key is tested first because choice() would report an absent one
    // as an error.
    s.kind = Storm::Kind::FrequencyFitted;
    if (curve != nullptr) {
      auto c = r.choice(t, "curve", what, {"fitted", "interpolated"});
      if (c && *c == "interpolated") s.kind = Storm::Kind::FrequencyInterpolated;
    }
    if (auto d = r.numbers(t, "depths", what, true, Measure::Depth, 1, 12, 0.0)) {
      s.depths = *d;
      // Leading zeros are durations not given; from the first given one on, depths grow with duration.
      std::size_t first = 0;
      while (first < d->size() && !((*d)[first] > 0.0)) ++first;
      // When all depths are zero, first has run to the end, and the loop below then has nothing to
      // compare.
      if (first == d->size())
        r.error(*t.get("depths"),
                what + ": 'depths' holds no positive depth; give the depth of at least one duration.");
      // For depths 0, 0, 25, 32 the first positive value has index 2, and the only comparison is
      // 32 against 25, which passes. For 0, 25, 0, 40 it has index 1, and the zero after 25 is
      // reported as a fall between values 2 and 3. Equal neighbours pass. One report is enough, so
      // the loop stops at the first fall.
      for (std::size_t i = first + 1; i < d->size(); ++i) {
        if ((*d)[i] < (*d)[i - 1]) {
          r.error(*t.get("depths"), what + ": 'depths' falls from " + Reader::format((*d)[i - 1]) + " to " +
                                        Reader::format((*d)[i]) + " (values " + std::to_string(i) + " and " +
                                        std::to_string(i + 1) +
                                        "); a longer duration holds at least the depth of a shorter one.");
          break;
        }
      }
    }
    s.return_period =
        static_cast<std::int32_t>(r.integer(t, "return_period", what, true, 1, 100000).value_or(0));
    s.peak_position =
        static_cast<std::int32_t>(r.integer(t, "peak_position", what, false, 0, 100).value_or(50));
    // The key states that the depths are already reduced, while the field says whether to reduce
    // them, hence the negation. Without the key the depths are reduced.
    s.reduce_for_area = !r.boolean(t, "depths_reduced", what).value_or(false);
    if (auto a = r.number(t, "storm_area", what, false, Measure::Area, 0.0)) {
      s.storm_area = *a;
      if (!s.reduce_for_area)
        r.error(*t.get("storm_area"),
                what + ": depths_reduced = true takes no 'storm_area'; remove one of them.");
    } else {
      // The negative value marks an area that was not given. It cannot be mistaken for one from
      // the file, whose lower bound is 0, and default_storm_areas() replaces it once the subbasins
      // are linked to their storms.
      s.storm_area = -1.0;  // the area of the subbasins that receive it
    }
  } else if (*kind == "standard-project") {
    r.only_keys(
        t, what,
        {"kind", "description", "index_precipitation", "index_multiplier", "basin_area", "concentrated"});
    s.kind = Storm::Kind::StandardProject;
    s.index_precipitation = r.number(t, "index_precipitation", what, true, Measure::Depth, 0.0).value_or(0.0);
    s.index_multiplier = r.number(t, "index_multiplier", what, false, Measure::None, 0.0).value_or(1.0);
    // As with storm_area, -1 stands for an area that was not given and is filled in by
    // default_storm_areas().
    s.basin_area = r.number(t, "basin_area", what, false, Measure::Area, 0.0).value_or(-1.0);
    s.concentrated = r.boolean(t, "concentrated", what).value_or(true);
  } else {
    r.only_keys(t, what,
                {"kind", "description", "csv", "column", "gpkg", "table", "time_column", "value_column",
                 "filter_column", "filter_value"});
    s.kind = Storm::Kind::Observed;
    if (auto series = r.series(t, what, start, Measure::Depth)) {
      s.observed = std::move(*series);
      // Conversion does not change the sign, so the test works in either unit system. The loop
      // stops at the first negative value, because the message concerns the series as a whole.
      for (double v : s.observed.values) {
        if (v < 0.0) {
          r.error(t, what + ": " + s.observed.origin +
                         " holds a negative depth; depths per interval are 0 or more.");
          break;
        }
      }
    }
  }
}

void read_loss(Reader& r, const toml::table& parent, const std::string& owner, Loss& loss) {
  const toml::table* t = r.table(parent, "loss", owner, true);
  if (t == nullptr) return;
  const std::string what = owner + " loss";
  auto method = r.choice(*t, "method", what, {"initial-constant", "curve-number", "green-ampt"});
  if (!method) return;
  // The impervious share is common to the three methods, so it is read before they part, and each
  // method's list of allowed keys must name it. It is a fraction from 0 to 1, not a percentage.
  loss.impervious = r.number(*t, "impervious", what, false, Measure::None, 0.0, 1.0).value_or(0.0);
  if (*method == "initial-constant") {
    r.only_keys(*t, what, {"method", "initial_loss", "constant_rate", "impervious"});
    loss.method = Loss::Method::InitialConstant;
    loss.initial_loss = r.number(*t, "initial_loss", what, true, Measure::Depth, 0.0).value_or(0.0);
    loss.constant_rate = r.number(*t, "constant_rate", what, true, Measure::DepthRate, 0.0).value_or(0.0);
  } else if (*method == "curve-number") {
    r.only_keys(*t, what, {"method", "curve_number", "initial_abstraction", "impervious"});
    loss.method = Loss::Method::CurveNumber;
    loss.curve_number =
        r.number(*t, "curve_number", what, true, Measure::None, 0.0, 100.0, true).value_or(0.0);
    // This stays an optional value: an absent key is kept apart from a given 0, so that the loss
    // computation can tell "not stated" from "none".
    loss.initial_abstraction = r.number(*t, "initial_abstraction", what, false, Measure::Depth, 0.0);
  } else {
    r.only_keys(*t, what,
                {"method", "initial_loss", "moisture_deficit", "suction", "conductivity", "impervious"});
    loss.method = Loss::Method::GreenAmpt;
    // The initial loss may be left out here and then counts as 0, whereas the initial-constant
    // method requires it. Suction and conductivity below must be above 0; a value of exactly 0 is
    // refused.
    loss.initial_loss = r.number(*t, "initial_loss", what, false, Measure::Depth, 0.0).value_or(0.0);
    loss.moisture_deficit =
        r.number(*t, "moisture_deficit", what, true, Measure::None, 0.0, 1.0).value_or(0.0);
    loss.suction = r.number(*t, "suction", what, true, Measure::Depth, 0.0, {}, true).value_or(0.0);
    loss.conductivity =
        r.number(*t, "conductivity", what, true, Measure::DepthRate, 0.0, {}, true).value_or(0.0);
  }
}

void read_kinematic_transform(Reader& r, const toml::table& t, const std::string& what, Transform& tr) {
  r.only_keys(t, what, {"method", "planes", "channels"});
  const toml::node* planes = t.get("planes");
  const toml::array* pa = planes ? planes->as_array() : nullptr;
  // The upper limit of 2 also guards the writes to tr.planes[i] below. A fault in the planes does
  // not end the function, so the channels are still checked in the same pass.
  if (pa == nullptr || pa->empty() || pa->size() > 2) {
    if (planes)
      r.error(*planes,
              what + ": 'planes' must be a list of 1 or 2 tables { length, slope, roughness, share }.");
    else
      r.error(t, what + " needs 'planes', a list of 1 or 2 tables { length, slope, roughness, share }.");
  } else {
    double total = 0.0;
    for (std::size_t i = 0; i < pa->size(); ++i) {
      const toml::table* p = (*pa)[i].as_table();
      const std::string pw = what + " plane " + std::to_string(i + 1);
      if (p == nullptr) {
        r.error((*pa)[i], pw + " must be a table { length, slope, roughness, share }.");
        // A skipped plane adds nothing to the total, so the message about the shares will usually
        // follow this one.
        continue;
      }
      r.only_keys(*p, pw, {"length", "slope", "roughness", "share", "minimum_steps"});
      Plane& plane = tr.planes[i];
      plane.length = r.number(*p, "length", pw, true, Measure::Length, 0.0, {}, true).value_or(0.0);
      plane.slope = r.number(*p, "slope", pw, true, Measure::None, 0.0, {}, true).value_or(0.0);
      plane.roughness = r.number(*p, "roughness", pw, true, Measure::None, 0.0, {}, true).value_or(0.0);
      plane.share = r.number(*p, "share", pw, true, Measure::None, 0.0, 100.0).value_or(0.0);
      plane.minimum_steps = r.number(*p, "minimum_steps", pw, false, Measure::None, 1.0, 200.0).value_or(2.0);
      total += plane.share;
    }
    // Shares are percentages and are summed as floating-point numbers, so a sum such as 33.3 +
    // 66.7 may miss 100 by a rounding error; the tolerance absorbs that. A missing or refused
    // share counts as 0 in the total.
    if (std::abs(total - 100.0) > 1e-6)
      r.error(*planes, what + ": the plane shares add up to " + Reader::format(total) +
                           " percent; make them add up to 100.");
  }
  const toml::node* channels = t.get("channels");
  const toml::array* ca = channels ? channels->as_array() : nullptr;
  if (ca == nullptr || ca->empty() || ca->size() > 3) {
    if (channels)
      r.error(*channels, what + ": 'channels' must be a list of 1 to 3 tables, the main channel last.");
    else
      r.error(t, what + " needs 'channels', a list of 1 to 3 tables, the main channel last.");
    return;
  }
  for (std::size_t i = 0; i < ca->size(); ++i) {
    const toml::table* c = (*ca)[i].as_table();
    const std::string cw = what + " channel " + std::to_string(i + 1);
    if (c == nullptr) {
      r.error((*ca)[i], cw + " must be a table.");
      continue;
    }
    r.only_keys(*c, cw,
                {"length", "slope", "roughness", "area", "shape", "width", "side_slope", "minimum_steps"});
    KinematicChannel ch;
    ch.length = r.number(*c, "length", cw, true, Measure::Length, 0.0, {}, true).value_or(0.0);
    ch.slope = r.number(*c, "slope", cw, true, Measure::None, 0.0, {}, true).value_or(0.0);
    ch.roughness = r.number(*c, "roughness", cw, true, Measure::None, 0.0, {}, true).value_or(0.0);
    ch.area = r.number(*c, "area", cw, false, Measure::Area, 0.0).value_or(0.0);
    ch.minimum_steps = r.number(*c, "minimum_steps", cw, false, Measure::None, 1.0, 200.0).value_or(2.0);
    // Without the key the channel keeps the default shape of KinematicChannel. The words of the
    // file are turned into the four-letter codes that the field holds.
    if (c->get("shape") != nullptr) {
      auto shape = r.choice(*c, "shape", cw, {"trapezoid", "circle", "deep"});
      if (shape) ch.shape = *shape == "circle" ? "CIRC" : (*shape == "deep" ? "DEEP" : "TRAP");
    }
    ch.width = r.number(*c, "width", cw, true, Measure::Length, 0.0, {}, true).value_or(0.0);
    ch.side_slope = r.number(*c, "side_slope", cw, false, Measure::None, 0.0).value_or(0.0);
    tr.channels.push_back(ch);
  }
}

void read_transform(Reader& r, const toml::table& parent, const std::string& owner, Transform& tr) {
  const toml::table* t = r.table(parent, "transform", owner, true);
  if (t == nullptr) return;
  const std::string what = owner + " transform";
  // Each branch allows its own keys only, so a leftover from another method, such as 'peaking'
  // under "scs", is reported instead of being ignored.
  auto method = r.choice(*t, "method", what, {"clark", "scs", "snyder", "unit-hydrograph", "kinematic-wave"});
  if (!method) return;
  if (*method == "clark") {
    r.only_keys(*t, what, {"method", "time_of_concentration", "storage_coefficient", "time_area"});
    // The times of the transforms are read as plain numbers, so they are not converted and mean
    // the same in SI and US files.
    tr.method = Transform::Method::Clark;
    tr.time_of_concentration =
        r.number(*t, "time_of_concentration", what, true, Measure::None, 0.0, {}, true).value_or(0.0);
    tr.storage_coefficient =
        r.number(*t, "storage_coefficient", what, true, Measure::None, 0.0, {}, true).value_or(0.0);
    if (auto ta = r.numbers(*t, "time_area", what, false, Measure::None, 2, 10000, 0.0)) {
      tr.time_area = *ta;
      // The values are cumulative up to the whole basin, so the last one is the total that the
      // others are measured against, and a total of 0 would leave nothing to take shares of.
      if (!(ta->back() > 0.0))
        r.error(*t->get("time_area"),
                what + ": the last 'time_area' value is the whole basin and must be above 0.");
    }
  } else if (*method == "scs") {
    r.only_keys(*t, what, {"method", "lag"});
    tr.method = Transform::Method::SCS;
    // An SCS lag of 0 is accepted, whereas the Snyder lag below must be above 0.
    tr.lag = r.number(*t, "lag", what, true, Measure::None, 0.0).value_or(0.0);
  } else if (*method == "snyder") {
    r.only_keys(*t, what, {"method", "lag", "peaking"});
    tr.method = Transform::Method::Snyder;
    tr.lag = r.number(*t, "lag", what, true, Measure::None, 0.0, {}, true).value_or(0.0);
    tr.peaking = r.number(*t, "peaking", what, true, Measure::None, 0.0, 1.0, true).value_or(0.0);
  } else if (*method == "unit-hydrograph") {
    r.only_keys(*t, what, {"method", "ordinates"});
    tr.method = Transform::Method::UnitHydrograph;
    if (auto o = r.numbers(*t, "ordinates", what, true, Measure::UnitHydrograph, 2, 100000, 0.0))
      tr.ordinates = *o;
  } else {
    tr.method = Transform::Method::KinematicWave;
    read_kinematic_transform(r, *t, what, tr);
  }
}

void read_baseflow(Reader& r, const toml::table& parent, const std::string& owner, Baseflow& b) {
  // Baseflow may be left out, and the element then keeps the defaults of Baseflow. The method
  // "none" says the same explicitly and leaves the same defaults in place.
  const toml::table* t = r.table(parent, "baseflow", owner, false);
  if (t == nullptr) return;
  const std::string what = owner + " baseflow";
  auto method = r.choice(*t, "method", what, {"recession", "none"});
  if (!method) return;
  if (*method == "none") {
    r.only_keys(*t, what, {"method"});
    return;
  }
  r.only_keys(*t, what,
              {"method", "initial_flow", "recession_constant", "threshold_ratio", "threshold_flow"});
  b.method = Baseflow::Method::Recession;
  b.initial_flow = r.number(*t, "initial_flow", what, true, Measure::Flow, 0.0).value_or(0.0);
  b.recession_constant = r.number(*t, "recession_constant", what, true, Measure::None, 1.0).value_or(1.0);
  const bool has_ratio = t->get("threshold_ratio") != nullptr;
  const bool has_flow = t->get("threshold_flow") != nullptr;
  // Equal flags mean that both thresholds were given or neither, and both cases are refused.
  // Otherwise just one field is set and the other keeps its default.
  if (has_ratio == has_flow) {
    r.error(*t,
            what + " needs one threshold: threshold_ratio (of the peak, above 0 to 1) or threshold_flow.");
  } else if (has_ratio) {
    b.threshold_ratio =
        r.number(*t, "threshold_ratio", what, true, Measure::None, 0.0, 1.0, true).value_or(0.0);
  } else {
    b.threshold_flow = r.number(*t, "threshold_flow", what, true, Measure::Flow, 0.0).value_or(0.0);
  }
}

void read_routing(Reader& r, const toml::table& t, const std::string& what, Routing& ro) {
  auto method =
      r.choice(t, "method", what, {"muskingum", "modified-puls", "muskingum-cunge", "kinematic-wave", "lag"});
  if (!method) return;
  // Read before the methods part, because each of them allows it. It stays optional, so that an
  // absent initial flow is kept apart from a given flow of 0.
  ro.initial_flow = r.number(t, "initial_flow", what, false, Measure::Flow, 0.0);
  if (*method == "muskingum") {
    // A reach has its routing keys directly in its own table, unlike loss and transform, which
    // have tables of their own. The lists of allowed keys must therefore also name 'downstream'
    // and 'description', which read_elements has already read.
    r.only_keys(t, what, {"method", "downstream", "description", "initial_flow", "k", "x", "subreaches"});
    ro.method = Routing::Method::Muskingum;
    ro.k_hours = r.number(t, "k", what, true, Measure::None, 0.0, {}, true).value_or(0.0);
    ro.x = r.number(t, "x", what, true, Measure::None, 0.0, 0.5).value_or(0.0);
    ro.subreaches = static_cast<std::int32_t>(r.integer(t, "subreaches", what, false, 1, 1000).value_or(1));
  } else if (*method == "modified-puls") {
    r.only_keys(t, what,
                {"method", "downstream", "description", "initial_flow", "storage", "outflow", "subreaches"});
    ro.method = Routing::Method::ModifiedPuls;
    auto storage = r.numbers(t, "storage", what, true, Measure::Storage, 2, 1000, 0.0);
    auto outflow = r.numbers(t, "outflow", what, true, Measure::Flow, 2, 1000, 0.0);
    // The rows are compared only when both lists could be read, since a list that failed already
    // has its message.
    if (storage && outflow) {
      if (storage->size() != outflow->size()) {
        r.error(*t.get("outflow"),
                what + ": 'storage' and 'outflow' hold " + std::to_string(storage->size()) + " and " +
                    std::to_string(outflow->size()) + " values; give one outflow per storage.");
      } else {
        for (std::size_t i = 1; i < storage->size(); ++i) {
          // Storage must rise strictly, so that one storage belongs to one row; outflow may stay
          // level. Storage 0, 10, 10 is refused at row 3, while outflow 0, 0, 5 passes, as for a
          // reach that holds water before it releases any.
          if (!((*storage)[i] > (*storage)[i - 1]) || (*outflow)[i] < (*outflow)[i - 1]) {
            r.error(*t.get("storage"),
                    what + ": storage must increase and outflow must not decrease from row to row (row " +
                        std::to_string(i + 1) + ").");
            break;
          }
        }
      }
      ro.storage = *storage;
      ro.outflow = *outflow;
    }
    ro.subreaches = static_cast<std::int32_t>(r.integer(t, "subreaches", what, false, 1, 1000).value_or(1));
  } else if (*method == "muskingum-cunge" || *method == "kinematic-wave") {
    // The two methods share length, slope and the simple sections. They differ in their keys and
    // sections: the eight-point section belongs to Muskingum-Cunge, the deep one and
    // 'minimum_steps' to the kinematic wave.
    const bool cunge = *method == "muskingum-cunge";
    if (cunge) {
      r.only_keys(t, what,
                  {"method", "downstream", "description", "initial_flow", "length", "slope", "section",
                   "stations", "elevations", "roughness", "width", "side_slope", "diameter"});
    } else {
      r.only_keys(t, what,
                  {"method", "downstream", "description", "initial_flow", "length", "slope", "section",
                   "roughness", "width", "side_slope", "diameter", "minimum_steps"});
    }
    ro.length = r.number(t, "length", what, true, Measure::Length, 0.0, {}, true).value_or(0.0);
    ro.slope = r.number(t, "slope", what, true, Measure::None, 0.0, {}, true).value_or(0.0);
    std::optional<std::string> section =
        cunge ? r.choice(t, "section", what, {"eight-point", "trapezoid", "circle"})
              : r.choice(t, "section", what, {"trapezoid", "circle", "deep"});
    if (!section) return;
    if (*section == "eight-point") {
      ro.method = Routing::Method::MuskingumCunge8Point;
      // The lists must hold exactly 8, 8 and 3 values. The copies below write into plain arrays
      // without checking their size, so these counts and the arrays must change together.
      auto st = r.numbers(t, "stations", what, true, Measure::Length, 8, 8);
      auto el = r.numbers(t, "elevations", what, true, Measure::Length, 8, 8);
      auto n = r.numbers(t, "roughness", what, true, Measure::None, 3, 3, 0.0);
      if (st) {
        std::copy(st->begin(), st->end(), ro.stations);
        if (!std::is_sorted(st->begin(), st->end()))
          r.error(*t.get("stations"), what + ": 'stations' must not decrease from left to right.");
      }
      if (el) std::copy(el->begin(), el->end(), ro.elevations);
      if (n) std::copy(n->begin(), n->end(), ro.roughness3);
      // These keys passed the check above because the other sections of the same method use them.
      // They are refused here so that a width or diameter with no effect is not silently ignored.
      for (const char* k : {"width", "side_slope", "diameter"}) {
        if (t.get(k))
          r.error(*t.get(k), what + ": an eight-point section takes no '" + std::string(k) + "'; remove it.");
      }
      // Leaves before the code below, which expects 'roughness' to be a single number; for the
      // eight-point section it is a list of three.
      return;
    }
    ro.method = cunge ? Routing::Method::MuskingumCungePrism : Routing::Method::KinematicWave;
    ro.roughness = r.number(t, "roughness", what, true, Measure::None, 0.0, {}, true).value_or(0.0);
    if (!cunge)
      ro.minimum_steps =
          static_cast<std::int32_t>(r.integer(t, "minimum_steps", what, false, 1, 200).value_or(2));
    // The diameter of a circular section is stored in the width field, so the shape code must be
    // looked at before the width is interpreted. A side slope is not read for a circle.
    if (*section == "circle") {
      ro.shape = "CIRC";
      ro.width = r.number(t, "diameter", what, true, Measure::Length, 0.0, {}, true).value_or(0.0);
    } else {
      ro.shape = *section == "deep" ? "DEEP" : "TRAP";
      ro.width = r.number(t, "width", what, true, Measure::Length, 0.0, {}, true).value_or(0.0);
      ro.side_slope = r.number(t, "side_slope", what, false, Measure::None, 0.0).value_or(0.0);
    }
  } else {
    r.only_keys(t, what, {"method", "downstream", "description", "initial_flow", "lag_intervals"});
    ro.method = Routing::Method::Lag;
    ro.lag_intervals =
        static_cast<std::int32_t>(r.integer(t, "lag_intervals", what, true, 0, 100000).value_or(0));
  }
}

void read_reservoir(Reader& r, const toml::table& t, const std::string& what, Reservoir& res) {
  r.only_keys(t, what,
              {"downstream", "description", "storage", "outflow", "elevation", "area", "initial_storage",
               "initial_outflow", "initial_elevation"});
  auto outflow = r.numbers(t, "outflow", what, true, Measure::Flow, 2, 1000, 0.0);
  auto elevation = r.numbers(t, "elevation", what, false, Measure::Length, 2, 1000);
  // Holds the storage column in m³, whichever way it was given: read directly or formed from areas
  // and elevations. The checks further down work on it without knowing its origin.
  std::optional<std::vector<double>> storage;
  const bool has_area = t.get("area") != nullptr;
  if (has_area) {
    // Surface areas, in the file's area unit, become storage by the conic formula.
    auto area = r.numbers(t, "area", what, true, Measure::Area, 2, 1000, 0.0);
    if (t.get("storage"))
      r.error(*t.get("storage"), what + ": give 'storage' or 'area' with 'elevation', not both.");
    if (!elevation) r.error(*t.get("area"), what + ": surface 'area' needs the 'elevation' of every row.");
    if (area && elevation && area->size() == elevation->size()) {
      std::vector<double> square_m(*area);
      // The reader has already turned the areas into km², also for US files, so one factor serves
      // both systems: 0.25 km² becomes 250000 m². The elevations are in metres by then.
      for (double& a : square_m) a *= 1.0e6;  // km² to m², so that capacities come out in m³
      std::vector<double> capacity(area->size());
      std::int32_t status = 0;
      char message[256];
      RESERVOIRCAPACITY(*elevation, square_m, capacity, status, Text(message, sizeof message));
      if (status != 0)
        r.error(*t.get("area"),
                what + ": the storage cannot be formed from these areas; check that none is negative.");
      storage = capacity;
    } else if (area && elevation) {
      r.error(*t.get("area"), what + ": 'area' and 'elevation' must hold as many values.");
    }
  } else {
    storage = r.numbers(t, "storage", what, true, Measure::Storage, 2, 1000, 0.0);
  }
  if (storage && outflow) {
    if (storage->size() != outflow->size()) {
      r.error(*t.get("outflow"), what + ": the table needs one outflow per row; 'outflow' holds " +
                                     std::to_string(outflow->size()) + " values, the storage " +
                                     std::to_string(storage->size()) + ".");
    } else {
      for (std::size_t i = 1; i < storage->size(); ++i) {
        // The same rule as for modified Puls routing: strictly rising storage, outflow that does
        // not fall. Storage formed from areas is tested too, so two rows at the same elevation,
        // which add no volume, are caught here.
        if (!((*storage)[i] > (*storage)[i - 1]) || (*outflow)[i] < (*outflow)[i - 1]) {
          r.error(t, what + ": storage must increase and outflow must not decrease from row to row (row " +
                         std::to_string(i + 1) + ").");
          break;
        }
      }
    }
    res.storage = *storage;
    res.outflow = *outflow;
  }
  if (elevation) {
    // Elevations may repeat but not fall. The length is compared only when there is a storage
    // column to compare with; for a column given without areas the elevation is optional.
    if (storage && elevation->size() != storage->size()) {
      r.error(*t.get("elevation"), what + ": 'elevation' must hold one value per row of the table.");
    } else if (!std::is_sorted(elevation->begin(), elevation->end())) {
      r.error(*t.get("elevation"), what + ": 'elevation' must not decrease from row to row.");
    }
    res.elevation = *elevation;
  }
  // Each initial condition that can be read overwrites the one before, so the last one would win.
  // The count exists to refuse the model when more than one is given.
  int initial_count = 0;
  if (auto v = r.number(t, "initial_storage", what, false, Measure::Storage, 0.0)) {
    res.initial = Reservoir::Initial::Storage, res.initial_value = *v, ++initial_count;
  }
  if (auto v = r.number(t, "initial_outflow", what, false, Measure::Flow, 0.0)) {
    res.initial = Reservoir::Initial::Outflow, res.initial_value = *v, ++initial_count;
  }
  if (t.get("initial_elevation")) {
    if (auto v = r.number(t, "initial_elevation", what, false, Measure::Length)) {
      res.initial = Reservoir::Initial::Elevation, res.initial_value = *v, ++initial_count;
      if (res.elevation.empty())
        r.error(*t.get("initial_elevation"),
                what + ": 'initial_elevation' needs the 'elevation' column of the table.");
    }
  }
  if (initial_count > 1)
    r.error(t,
            what + ": give one initial condition (initial_storage, initial_outflow or initial_elevation).");
  // The initial state must lie within the table, where the storage-outflow look-up is defined.
  const std::vector<double>* column = res.initial == Reservoir::Initial::Storage     ? &res.storage
                                      : res.initial == Reservoir::Initial::Outflow   ? &res.outflow
                                      : res.initial == Reservoir::Initial::Elevation ? &res.elevation
                                                                                     : nullptr;
  // The column that matches the initial condition was chosen above, and it is null when no such
  // condition applies. Its first and last values are its limits because the columns were checked
  // to be in order. Both limits are allowed: in a storage table from 0 to 5000, an initial 5000
  // passes and 6000 is refused. An empty column already has its own message.
  if (column && !column->empty() &&
      (res.initial_value < column->front() || res.initial_value > column->back())) {
    r.error(t, what + ": the initial condition " + Reader::format(res.initial_value) +
                   " lies outside the table; give a value within it.");
  }
}

}  // namespace

namespace {

// Where the references of an element stand in the file, kept until they are resolved.
struct Pending {
  // The regions are kept because names can be resolved only after the last element has been read,
  // when the TOML tree of a chunk is already gone. An entry belongs to the element with the same
  // index in ElementsRead.
  toml::source_region downstream_at;
  toml::source_region storm_at;
  std::string storm_name;
};

// Serves three purposes: the order in which the sections are read, the words accepted as element
// sections when a large file is cut, and the kind given to the elements. A new kind must be added
// here and in kind_name().
constexpr std::pair<const char*, ElementKind> kKinds[] = {{"subbasin", ElementKind::Subbasin},
                                                          {"reach", ElementKind::Reach},
                                                          {"reservoir", ElementKind::Reservoir},
                                                          {"junction", ElementKind::Junction},
                                                          {"source", ElementKind::Source}};

// The elements read so far, kind by kind, in the order of the file within each kind.
struct ElementsRead {
  // Runs parallel to pending: entry i of both belongs to the same element, so whatever adds or
  // moves one must do the same to the other.
  std::vector<Element> elements;  // in the order they were read
  std::vector<Pending> pending;
  // Lives across the chunks of a large file, so a name used in two different chunks is still found
  // to be a duplicate.
  std::map<std::string, toml::source_region> first_place;  // of every name, for the duplicate check
};

// The TOML text as a table; a syntax error ends the reading at once.
toml::table parse_toml(Reader& r, const std::string& text, const std::string& path) {
  toml::table root;
  try {
    root = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    // After a syntax error there is no tree to check further, so this is thrown at once instead of
    // being collected. The diagnostics are moved out, which leaves the reader spent; parse_model
    // makes a new one before it reads again.
    r.error(e.source(), std::string(e.description()) + "; correct the TOML syntax here.");
    throw ModelError(std::move(r.diagnostics));
  }
  return root;
}

// The file's own keys, its version and [control].
void read_header(Reader& r, const toml::table& root, Model& model) {
  r.only_keys(root, "The model file",
              {"format_version", "control", "storm", "subbasin", "reach", "reservoir", "junction", "source",
               "observed"});
  // The version may be left out. A wrong one is recorded, but reading continues, so that other
  // problems show in the same pass.
  if (const toml::node* v = root.get("format_version")) {
    if (!v->is_integer() || v->as_integer()->get() != kModelFormatVersion) {
      r.error(*v, "format_version must be " + std::to_string(kModelFormatVersion) +
                      "; this program reads model files of that version.");
    }
  }
  read_control(r, root, model.control);
}

std::map<std::string, std::size_t> read_storms(Reader& r, const toml::table& root, Model& model) {
  const std::int64_t start = model.control.start;
  // Storms.
  std::map<std::string, std::size_t> storm_index;
  if (const toml::table* storms = r.table(root, "storm", "The model file", false)) {
    for (const auto& [name, node] : in_file_order(*storms)) {
      if (!node->is_table()) {
        r.error(*node, "storm." + name + " must be a table.");
        continue;
      }
      Storm s;
      read_storm(r, name, *node->as_table(), s, start);
      // The index is taken before the storm is appended, so it is the place the storm is about to
      // get. A storm with faults is entered as well, which spares the subbasins that name it a
      // second message about an unknown storm.
      storm_index[name] = model.storms.size();
      model.storms.push_back(std::move(s));
    }
  }

  return storm_index;
}

// The elements of every kind found in `root`, added to `read`.
// The keys of one element of the given kind.
void read_element(Reader& r, const toml::table& t, const std::string& what, ElementKind kind,
                  const Control& control, Element& e, Pending& p) {
  const std::int64_t start = control.start;
  switch (kind) {
    case ElementKind::Subbasin: {
      r.only_keys(
          t, what,
          {"downstream", "description", "area", "storm", "storm_scale", "loss", "transform", "baseflow"});
      e.area = r.number(t, "area", what, true, Measure::Area, 0.0, {}, true).value_or(0.0);
      // Only the name and its place are noted. link_elements() turns the name into an index once
      // the elements have been put in their final order.
      if (auto s = r.text(t, "storm", what, true)) {
        p.storm_name = *s;
        p.storm_at = t.get("storm")->source();
      }
      e.storm_scale = r.number(t, "storm_scale", what, false, Measure::None, 0.0).value_or(1.0);
      read_loss(r, t, what, e.loss);
      read_transform(r, t, what, e.transform);
      read_baseflow(r, t, what, e.baseflow);
      break;
    }
    case ElementKind::Reach:
      // Reaches and reservoirs check their allowed keys in their own readers, because the keys of
      // a reach depend on its routing method.
      read_routing(r, t, what, e.routing);
      break;
    case ElementKind::Reservoir:
      read_reservoir(r, t, what, e.reservoir);
      break;
    case ElementKind::Junction:
      r.only_keys(t, what, {"downstream", "description"});
      break;
    case ElementKind::Source: {
      r.only_keys(t, what,
                  {"downstream", "description", "csv", "column", "gpkg", "table", "time_column",
                   "value_column", "filter_column", "filter_value"});
      if (auto s = r.series(t, what, start, Measure::Flow)) {
        e.inflow = std::move(*s);
        // The minutes of a series count from the start of the run, so a run of 24 hours needs a
        // first value at 0 or earlier and a last value at 1440 or later. Without a valid time grid
        // the end is not known, and the test is left out.
        const double last = static_cast<double>(control.end - start) / 60.0;
        if (control.ordinate_count > 0 &&
            (e.inflow.minutes.front() > 0.0 || e.inflow.minutes.back() < last)) {
          r.error(t, what + ": " + e.inflow.origin + " runs from " +
                         clock_text(start + static_cast<std::int64_t>(e.inflow.minutes.front() * 60.0)) +
                         " to " +
                         clock_text(start + static_cast<std::int64_t>(e.inflow.minutes.back() * 60.0)) +
                         "; an inflow must cover the whole run, " + clock_text(start) + " to " +
                         clock_text(control.end) + ".");
        }
      }
      break;
    }
  }
}

void read_elements(Reader& r, const toml::table& root, const Control& control, ElementsRead& read) {
  // May be called several times with the same 'read': once for the head and once for each chunk. A
  // section that a part does not contain is passed over without a message.
  for (const auto& [section, kind] : kKinds) {
    const toml::table* group = r.table(root, section, "The model file", false);
    if (group == nullptr) continue;
    for (const auto& [name, node] : in_file_order(*group)) {
      // The ordered list holds names and nodes only. The key is looked up again for its position,
      // since messages and the order of inflows go by where the name stands.
      const toml::key& key = group->find(name)->first;
      const std::string what = "[" + std::string(section) + "." + name + "]";
      if (!node->is_table()) {
        r.error(*node, what + " must be a table.");
        continue;
      }
      const toml::table& t = *node->as_table();
      // TOML itself refuses the same table twice in one parse, but [reach.A] and [junction.A] are
      // different tables to it. Names must be unique across kinds because 'downstream' and
      // [observed] use the bare name. The second element is dropped, so the first keeps the name.
      if (auto seen = read.first_place.find(name); seen != read.first_place.end()) {
        r.error(key.source(), what + ": the name '" + name + "' is used by another element (line " +
                                  std::to_string(seen->second.begin.line) +
                                  "); element names must be unique, rename one.");
        continue;
      }
      if (name.empty()) {
        r.error(key.source(), what + ": an element needs a name.");
        continue;
      }
      read.first_place[name] = key.source();
      Element e;
      e.name = name;
      e.kind = kind;
      e.line = static_cast<int>(key.source().begin.line);
      e.column = static_cast<int>(key.source().begin.column);
      Pending p;
      // The downstream name is common to all kinds, so it is read here. An element whose value has
      // the wrong type is still kept, without a downstream name, so that its other keys are
      // checked and references to it can be resolved.
      if (const toml::node* d = t.get("downstream")) {
        p.downstream_at = d->source();
        if (!d->is_string())
          r.error(*d, what + ": 'downstream' must be the name of an element, in quotes.");
        else
          e.downstream_name = d->as_string()->get();
      }
      e.description = r.text(t, "description", what, false).value_or("");
      read_element(r, t, what, kind, control, e, p);
      read.elements.push_back(std::move(e));
      read.pending.push_back(std::move(p));
    }
  }
}

// A large file is read in parts, so that only one part's TOML tree is in memory at a time: the head
// (everything but the elements' sections: the file's own keys, [control], the storms, the observed
// flows) and chunks of consecutive element sections. Each part is the file's text with the other parts'
// bytes left out but their line breaks kept, so that every place reported is the place in the file. A
// file that cannot be cut safely (multi-line strings, a header this reading does not follow) or a part
// that does not parse is read whole instead, as a small file is.
constexpr std::size_t kReadInPartsAbove = std::size_t{4} << 20;
// A chunk is closed at the first new element after this size is reached, so it can exceed the size
// by up to the sections of one element.
constexpr std::size_t kPartSize = std::size_t{1} << 20;

struct Parts {
  // Has as many line breaks as the file, with blank lines where the element sections stood, so
  // that its positions need no correction.
  std::string head;
  std::vector<std::string> chunks;
  // Used to reserve memory before reading. It counts runs of sections: an element whose sections
  // are interrupted by another's is counted twice, which costs only a little space.
  std::size_t element_sections = 0;  // about one per element
};

// The first two dotted components of a table header's key ("subbasin", "A"), unquoted; false when the
// header is not one this reading follows.
bool header_key(std::string_view line, std::string& first, std::string& second) {
  // Reads the header by hand, without a TOML parse. From [subbasin."A 1".loss] it takes "subbasin"
  // and "A 1" and ignores the rest; from [control] it takes "control" and leaves the second part
  // empty. An array header, which begins with [[, is refused, and the file is then read whole.
  std::size_t i = line.find('[');
  if (i == std::string_view::npos || (i + 1 < line.size() && line[i + 1] == '[')) return false;
  ++i;
  std::string parts[2];
  for (int k = 0; k < 2; ++k) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return false;
    if (line[i] == '"' || line[i] == '\'') {
      const char quote = line[i++];
      const std::size_t end = line.find(quote, i);
      if (end == std::string_view::npos) return false;
      parts[k] = std::string(line.substr(i, end - i));
      // A backslash in double quotes begins an escape that would have to be decoded to get the
      // real name, so such a header is refused. In single quotes TOML takes a backslash literally,
      // and the name can be used as it stands.
      if (quote == '"' && parts[k].find('\\') != std::string::npos) return false;
      i = end + 1;
    } else {
      const std::size_t begin = i;
      // These are the characters of a bare TOML key. The cast is needed because isalnum is
      // undefined for negative values, which bytes outside ASCII can have where char is signed.
      while (i < line.size() &&
             (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_' || line[i] == '-'))
        ++i;
      if (i == begin) return false;
      parts[k] = std::string(line.substr(begin, i - begin));
    }
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A closing bracket ends the key after one component or two. After the second component a dot
    // is accepted too, and what follows it is not looked at.
    if (i < line.size() && line[i] == ']') break;
    if (i >= line.size() || line[i] != '.') return false;
    ++i;
  }
  first = parts[0];
  second = parts[1];
  return true;
}

std::optional<Parts> split_into_parts(const std::string& text) {
  // The scan below works line by line and forgets an open string at the end of a line. Inside a
  // multi-line string it could take text for a header, so a file with triple quotes anywhere is
  // read whole.
  if (text.find("\"\"\"") != std::string::npos || text.find("'''") != std::string::npos) return std::nullopt;
  // The sections: byte ranges, each with the element it belongs to (empty: the head).
  struct Section {
    std::size_t begin, end;
    std::string element;
  };
  // Starts with an empty head section, so sections.back() is valid from the first line on and the
  // keys above the first header go to the head.
  std::vector<Section> sections{{0, 0, ""}};
  int depth = 0;  // of [ ] outside strings and comments: a header stands only at depth 0
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + at, end - at);
    const std::size_t first_char = line.find_first_not_of(" \t");
    // A line that begins with a bracket may also be the inner row of a list spread over several
    // lines. The depth carried over from the lines before tells the two apart: only at depth 0 is
    // it a header.
    if (depth == 0 && first_char != std::string_view::npos && line[first_char] == '[') {
      std::string kind, name;
      if (!header_key(line, kind, name)) return std::nullopt;
      const bool element =
          std::any_of(std::begin(kKinds), std::end(kKinds), [&](const auto& k) { return kind == k.first; });
      const std::string owner = element ? kind + "." + name : "";
      // Consecutive sections of one element are joined: [subbasin.A.loss] after [subbasin.A]
      // extends the section that is already open. The header of another element, or of a table
      // that belongs to the head, opens a new one.
      if (owner != sections.back().element || owner.empty()) sections.push_back({at, at, owner});
    }
    char quote = 0;
    // Follows strings so that brackets and '#' inside them do not count, and stops at a comment.
    // The brackets of a header cancel out, while "depths = [" leaves the depth at 1 until the
    // closing bracket comes.
    for (char c : line) {
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '#') break;
      if (c == '"' || c == '\'') quote = c;
      if (c == '[') ++depth;
      if (c == ']') --depth;
    }
    sections.back().end = end;
    at = end;
  }
  // Writes as many line breaks as the given stretch of the file holds. Since sections begin at the
  // start of a line, the text after it keeps both its line and its column.
  auto line_breaks = [&](std::string& out, std::size_t begin, std::size_t end) {
    out.append(static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(begin),
                                                   text.begin() + static_cast<std::ptrdiff_t>(end), '\n')),
               '\n');
  };
  Parts parts;
  for (const Section& s : sections) {
    parts.element_sections += s.element.empty() ? 0 : 1;
    if (s.element.empty())
      parts.head.append(text, s.begin, s.end - s.begin);
    else
      line_breaks(parts.head, s.begin, s.end);
  }
  // Chunks of element sections of about kPartSize bytes, never cutting one element's sections apart.
  std::string chunk;
  std::size_t chunk_bytes = 0;
  std::string last_element;
  for (const Section& s : sections) {
    // A chunk is closed only when another element begins. Cutting between [subbasin.A] and
    // [subbasin.A.loss] would make two elements of one: the first without its loss, the second
    // reported as a duplicate.
    if (chunk_bytes >= kPartSize && !s.element.empty() && s.element != last_element) {
      parts.chunks.push_back(std::move(chunk));
      chunk = std::string();
      chunk_bytes = 0;
    }
    if (chunk_bytes == 0 && chunk.empty()) line_breaks(chunk, 0, s.begin);
    if (s.element.empty()) {
      line_breaks(chunk, s.begin, s.end);
    } else {
      chunk.append(text, s.begin, s.end - s.begin);
      chunk_bytes += s.end - s.begin;
      last_element = s.element;
    }
  }
  // A last chunk made only of line breaks holds no element and is left out.
  if (chunk_bytes > 0) parts.chunks.push_back(std::move(chunk));
  return parts;
}

// The elements of every part, or false when a part does not parse (the file is then read whole).
bool read_parts(Reader& r, const Parts& parts, const std::string& path, const Control& control,
                ElementsRead& read) {
  // The tree is declared inside the loop and is freed before the next chunk is parsed, which is
  // what keeps memory low. What the reader returns is copied out of the tree, so nothing depends
  // on it afterwards.
  for (const std::string& chunk : parts.chunks) {
    toml::table root;
    try {
      root = toml::parse(chunk, path);
    } catch (const toml::parse_error&) {
      // The elements and diagnostics gathered so far stay in 'read' and in the reader. The caller
      // must discard both before it reads the file whole.
      return false;
    }
    read_elements(r, root, control, read);
  }
  return true;
}

// The elements into the model, kind by kind and in the order of the file within each kind; rearranged in
// place, so that a large model's elements are never held twice.
std::vector<Pending> take_elements(Reader& r, ElementsRead& read, Model& model) {
  std::vector<Element>& elements = read.elements;
  std::vector<Pending>& pending = read.pending;
  // Sorts indices instead of elements, which are large. The sort is stable, so within a kind the
  // order of reading remains. A file read whole comes grouped by section already; chunks each
  // bring their own mix of kinds.
  std::vector<std::size_t> from(elements.size());
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = i;
  std::stable_sort(from.begin(), from.end(),
                   [&](std::size_t a, std::size_t b) { return elements[a].kind < elements[b].kind; });
  // Position i takes the element read at from[i]: follow each cycle of the permutation with one spare.
  std::vector<bool> placed(from.size(), false);
  // Suppose a junction, a subbasin and a reach were read in that order and sort to subbasin,
  // reach, junction: from is 1, 2, 0. The junction is set aside, position 0 takes the element from
  // 1, position 1 the one from 2, and position 2, whose source is the start, takes the spare.
  // Elements already in place are skipped.
  for (std::size_t start = 0; start < from.size(); ++start) {
    if (placed[start] || from[start] == start) continue;
    Element spare = std::move(elements[start]);
    Pending spare_pending = std::move(pending[start]);
    std::size_t at = start;
    while (from[at] != start) {
      elements[at] = std::move(elements[from[at]]);
      pending[at] = std::move(pending[from[at]]);
      placed[at] = true;
      at = from[at];
    }
    elements[at] = std::move(spare);
    pending[at] = std::move(spare_pending);
    placed[at] = true;
  }
  model.elements = std::move(elements);
  if (model.elements.empty())
    r.error_at_file("The model has no element; add at least one [subbasin.NAME] or [source.NAME].");

  // The name is a reference to a member of 'read', so without the explicit move the list would be
  // copied on return.
  return std::move(pending);
}

// Storm and downstream names to indices, the upstream lists, and the elements that receive nothing.
void link_elements(Reader& r, Model& model, const std::vector<Pending>& pending,
                   const std::map<std::string, std::size_t>& storm_index,
                   const std::unordered_map<std::string, std::size_t>& element_index) {
  const std::string& path = model.path;
  // A name that is not found gives the number of elements, which the callers test for before they
  // use the result as an index.
  auto index_of = [&](const std::string& name) {
    auto it = element_index.find(name);
    return it == element_index.end() ? model.elements.size() : it->second;
  };
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    Element& e = model.elements[i];
    const std::string what = "[" + std::string(kind_name(e.kind)) + "." + e.name + "]";
    if (e.kind == ElementKind::Subbasin && !pending[i].storm_name.empty()) {
      auto it = storm_index.find(pending[i].storm_name);
      if (it == storm_index.end()) {
        std::string names;
        for (const auto& s : model.storms) names += (names.empty() ? "" : ", ") + s.name;
        r.error(pending[i].storm_at,
                what + ": there is no storm '" + pending[i].storm_name + "'; " +
                    (names.empty() ? "define it as [storm." + pending[i].storm_name + "]."
                                   : "the storms are: " + names + "."));
      } else {
        e.storm = it->second;
      }
    }
    // An element without 'downstream' is an outlet of the network, which is allowed. There may be
    // more than one.
    if (e.downstream_name.empty()) continue;
    const std::size_t d = index_of(e.downstream_name);
    // The unknown name must be tested first, because the tests after it use d to index the
    // elements.
    if (d == model.elements.size()) {
      r.error(pending[i].downstream_at,
              what + ": 'downstream' names '" + e.downstream_name +
                  "', which is no element of the model; correct the name or add the element.");
    } else if (d == i) {
      r.error(pending[i].downstream_at, what + ": an element cannot be its own downstream element.");
    } else if (model.elements[d].kind == ElementKind::Subbasin ||
               model.elements[d].kind == ElementKind::Source) {
      r.error(pending[i].downstream_at,
              what + ": 'downstream' names the " + kind_name(model.elements[d].kind) + " '" +
                  e.downstream_name + "', which takes no inflow; send it to a junction, reach or reservoir.");
    } else {
      // Records the link in both directions. A refused link is entered in neither, so the upstream
      // lists hold only valid indices.
      e.downstream = d;
      model.elements[d].upstream.push_back(i);
    }
  }
  // An element's inflows are summed in the order its upstream elements stand in the file, whatever their
  // kinds (the list above was built kind by kind).
  for (Element& e : model.elements) {
    // Compares the places in the file, with the column deciding on one line. Rounding makes a
    // floating-point sum depend on the order of its terms, so a fixed order keeps the results the
    // same however the file was read.
    std::sort(e.upstream.begin(), e.upstream.end(), [&](std::size_t a, std::size_t b) {
      const Element& x = model.elements[a];
      const Element& y = model.elements[b];
      return std::tie(x.line, x.column) < std::tie(y.line, y.column);
    });
  }
  for (const Element& e : model.elements) {
    // Reaches and reservoirs transform an inflow and have nothing to work on without one. A
    // junction with no upstream element is accepted.
    if ((e.kind == ElementKind::Reach || e.kind == ElementKind::Reservoir) && e.upstream.empty()) {
      r.diagnostics.push_back({path, e.line, e.column,
                               "[" + std::string(kind_name(e.kind)) + "." + e.name +
                                   "] receives no inflow; name it as 'downstream' of an element above it."});
    }
  }
}

void order_elements(Reader& r, Model& model) {
  const std::string& path = model.path;
  // Topological order, always taking the ready element that comes first in the file, so that the order is
  // the same on every run; what is left over lies on a cycle or below one.
  const std::size_t n = model.elements.size();
  // The ordering works on plain integers, with -1 for an element that flows to no other.
  std::vector<std::int64_t> downstream(n, -1);
  for (std::size_t i = 0; i < n; ++i) {
    if (auto d = model.elements[i].downstream) downstream[i] = static_cast<std::int64_t>(*d);
  }
  const common::TreeOrder tree = common::downstream_order(downstream, common::ReadyOrder::first_in_table);
  model.order = tree.order;
  for (const auto& cycle : tree.cycles) {
    // Writes the cycle as "A -> B -> A", with the first name repeated to close it. The message
    // stands at the first element of the cycle, and separate cycles get a message each.
    std::string loop;
    for (std::size_t k : cycle) loop += model.elements[k].name + " -> ";
    loop += model.elements[cycle.front()].name;
    const Element& e = model.elements[cycle.front()];
    r.diagnostics.push_back(
        {path, e.line, e.column,
         "the network has a cycle: " + loop + "; water must flow one way, change one 'downstream'."});
  }
}

void sum_drainage_areas(Model& model) {
  // The order places an element after those upstream of it, so their totals are final when they
  // are added. Two subbasins of 10 and 15 km² give the junction below them 25, and a reach below
  // that also 25. Elements on a cycle may be missing from the order, but the model is then refused
  // anyway.
  for (std::size_t i : model.order) {
    Element& e = model.elements[i];
    e.drainage_area = e.kind == ElementKind::Subbasin ? e.area : 0.0;
    for (std::size_t u : e.upstream) e.drainage_area += model.elements[u].drainage_area;
  }
}

void check_subbasins(Reader& r, const Model& model) {
  const std::string& path = model.path;
  // Subbasin-level checks that need the control.
  for (const Element& e : model.elements) {
    if (e.kind != ElementKind::Subbasin) continue;
    const std::string what = "[subbasin." + e.name + "]";
    if (e.transform.method == Transform::Method::KinematicWave && model.control.interval_minutes > 0 &&
        e.transform.channels.size() > 3) {
      r.diagnostics.push_back({path, e.line, e.column, what + ": at most 3 channels."});
    }
  }
}

void read_observed(Reader& r, const toml::table& root, Model& model,
                   const std::unordered_map<std::string, std::size_t>& element_index) {
  const std::int64_t start = model.control.start;
  auto index_of = [&](const std::string& name) {
    auto it = element_index.find(name);
    return it == element_index.end() ? model.elements.size() : it->second;
  };
  // Observed flows.
  if (const toml::table* observed = r.table(root, "observed", "The model file", false)) {
    // Runs through the table in the order of the keys, not of the file; finish() sorts the
    // messages by place later. The elements must already be in their final order, because the
    // results are written to them by index.
    for (auto&& [key, node] : *observed) {
      const std::string name(key.str());
      const std::string what = "[observed." + name + "]";
      const std::size_t i = index_of(name);
      if (i == model.elements.size()) {
        r.error(key.source(), what + ": there is no element '" + name +
                                  "'; observed flow is named after the element it was measured at.");
        continue;
      }
      if (!node.is_table()) {
        r.error(node, what + " must be a table.");
        continue;
      }
      const toml::table& t = *node.as_table();
      r.only_keys(
          t, what,
          {"csv", "column", "gpkg", "table", "time_column", "value_column", "filter_column", "filter_value"});
      if (auto s = r.series(t, what, start, Measure::Flow)) {
        Element& e = model.elements[i];
        e.observed_origin = s->origin;
        // The observed flow is brought onto the ordinates of the run, in minutes from its start:
        // with a 15-minute interval the grid is 0, 15, 30 and so on. Without a valid run there is
        // no grid, and this is skipped.
        if (model.control.ordinate_count > 0) {
          std::vector<double> grid(model.control.ordinate_count);
          for (std::size_t k = 0; k < grid.size(); ++k)
            grid[k] = static_cast<double>(k) * model.control.interval_minutes;
          // Starts with the marker for "no value", the same one that is tested for below, so the
          // comparison with UNDEFINED is an exact one and not a matter of tolerance.
          e.observed.assign(grid.size(), UNDEFINED);
          std::int32_t status = 0;
          char message[256];
          // Times outside the record come back undefined (with a status that says so): not observed there.
          INTERPOLATELINEAR(s->minutes, s->values, grid, e.observed, status, Text(message, sizeof message));
          bool any =
              std::any_of(e.observed.begin(), e.observed.end(), [](double v) { return v != UNDEFINED; });
          if (!any) r.error(t, what + ": " + s->origin + " holds no value within the run; check its times.");
        }
      }
    }
  }
}

void default_storm_areas(Model& model) {
  // The storm areas that default to the area of the subbasins a storm falls on.
  for (std::size_t s = 0; s < model.storms.size(); ++s) {
    Storm& storm = model.storms[s];
    double area = 0.0;
    bool used = false;
    for (const Element& e : model.elements) {
      // A subbasin whose storm could not be resolved has no index and matches none. The full area
      // counts, whatever the storm scale: subbasins of 12 and 30 km² under one storm give it 42.
      if (e.kind == ElementKind::Subbasin && e.storm == s) area += e.area, used = true;
    }
    // Depths that are already reduced get an area of 0, so that they are not reduced again.
    // Otherwise the sum is filled in only where read_storm left the negative mark, and an area
    // given in the file stays as it is.
    if (storm.kind == Storm::Kind::FrequencyFitted || storm.kind == Storm::Kind::FrequencyInterpolated) {
      if (!storm.reduce_for_area)
        storm.storm_area = 0.0;
      else if (storm.storm_area < 0.0)
        storm.storm_area = area;
    }
    if (storm.kind == Storm::Kind::StandardProject && storm.basin_area < 0.0) storm.basin_area = area;
    (void)used;
  }
}

// Every problem found, in the order of the file.
void finish(Reader& r) {
  // Returns normally only when nothing was recorded, so code after the call can rely on a model
  // without a diagnostic.
  if (!r.diagnostics.empty()) {
    std::stable_sort(
        r.diagnostics.begin(), r.diagnostics.end(), [](const Diagnostic& a, const Diagnostic& b) {
          return a.line != b.line ? (a.line != 0 && (b.line == 0 || a.line < b.line)) : a.column < b.column;
        });
    throw ModelError(std::move(r.diagnostics));
  }
}

}  // namespace

std::size_t model_file_parts(const std::string& text) {
  // Gives 0 both for a file small enough to be read whole and for a large one that cannot be cut.
  // The test must match the one in parse_model. It counts the chunks without parsing them, so it
  // does not tell whether they would parse.
  if (text.size() <= kReadInPartsAbove) return 0;
  const auto parts = split_into_parts(text);
  return parts ? parts->chunks.size() : 0;
}

Model parse_model(const std::string& text, const std::string& path) {
  Model model;
  model.path = path;
  model.text = text;
  model.sha256 = sha256_hex(text);
  // The folder of the model file is the base for the relative names of its data files.
  Reader r(path, std::filesystem::path(path).parent_path());
  std::optional<Parts> parts;
  if (text.size() > kReadInPartsAbove) parts = split_into_parts(text);
  ElementsRead read;
  toml::table root;
  std::map<std::string, std::size_t> storm_index;
  if (parts) {
    // The head is parsed first because it holds [control] and the storms. If it fails, the error
    // is swallowed and the whole text is parsed below, which finds the first syntax error of the
    // file, even one that stands in an earlier element section.
    try {
      root = parse_toml(r, parts->head, path);
    } catch (const ModelError&) {
      parts.reset();  // the error is reported by reading the whole file, in its order
    }
  }
  if (parts) {
    // Frees the text of the head, which the parsed tree no longer needs, before the elements take
    // up memory.
    parts->head = std::string();
    read.elements.reserve(parts->element_sections);
    read.pending.reserve(parts->element_sections);
    // The order matters: the header sets the units and the start of the run, by which the storms
    // and elements are then converted and dated.
    read_header(r, root, model);
    storm_index = read_storms(r, root, model);
    // The head can hold elements as well, written as dotted keys above the first header, such as
    // subbasin.A.area = 5. They are read from here, since the chunks have only blank lines in
    // their place.
    read_elements(r, root, model.control, read);
    if (!read_parts(r, *parts, path, model.control, read)) parts.reset();
  }
  // Reached for a small file, for one that could not be cut, and after a part failed to parse.
  // Everything the attempt filled must be reset: with the old names still in 'read', the elements
  // would be reported as duplicates of themselves, and old diagnostics would appear twice.
  if (!parts) {
    // Read whole: a small file, or one that could not be read in parts.
    r = Reader(path, std::filesystem::path(path).parent_path());
    model.control = Control{};
    model.storms.clear();
    read = ElementsRead{};
    root = parse_toml(r, text, path);
    read_header(r, root, model);
    storm_index = read_storms(r, root, model);
    read_elements(r, root, model.control, read);
  }
  const std::vector<Pending> pending = take_elements(r, read, model);
  // Names through an index: a large model has tens of thousands of elements.
  std::unordered_map<std::string, std::size_t> element_index;
  // Built after take_elements() because it stores final positions. The names are unique by then,
  // since a duplicate was dropped when it was read.
  for (std::size_t i = 0; i < model.elements.size(); ++i) element_index.emplace(model.elements[i].name, i);
  // The steps from here on build on one another: the links give the order, the order lets the
  // areas be summed from the top down, and the storm areas need the subbasins linked to their
  // storms. Each tolerates what was refused before it, so the problems of all steps are reported
  // together by finish().
  link_elements(r, model, pending, storm_index, element_index);
  order_elements(r, model);
  sum_drainage_areas(model);
  check_subbasins(r, model);
  read_observed(r, root, model, element_index);
  default_storm_areas(model);
  finish(r);
  // Reached only for an accepted model. The set gives the names sorted and without repeats, even
  // when several elements draw on one file.
  model.data_files.assign(r.data_files.begin(), r.data_files.end());
  return model;
}

Model load_model(const std::string& path) {
  // Opened in binary so that the size found below equals the number of bytes read, and the text
  // that is hashed and parsed is the file byte for byte.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw ModelError({{path, 0, 0, "cannot be opened; check the path and that the file can be read."}});
  // Read straight into one string: a large model's text is not copied on the way.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) {  // not a regular file: read it as a stream
    // The failed seek leaves the stream in an error state in which it would deliver nothing, so
    // the state is cleared before reading.
    in.clear();
    std::ostringstream stream;
    stream << in.rdbuf();
    return parse_model(stream.str(), path);
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  // An empty file skips the read and goes on to parse_model, which reports what is missing. A file
  // that yields fewer bytes than its size puts the stream in a failed state and is refused, so a
  // partly filled text is not parsed.
  if (size > 0 && !in.read(text.data(), size))
    throw ModelError({{path, 0, 0, "cannot be read; check the file."}});
  return parse_model(text, path);
}

}  // namespace quorvale::event
