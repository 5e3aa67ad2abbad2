#include "RoutingSteps.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <new>

namespace quorvale::plugin {
namespace {

using host::HostError;

// Room the library's message text is given; its longest message, the invalid-parameter one, is far shorter.
constexpr std::int32_t kMessageLength = 256;
// The routine table's names are 32 characters.
constexpr std::int32_t kRoutineNameLength = 32;

std::string trimmed(const char* text, std::size_t length) {
  std::string s(text, length);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string_view strip_blanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

// The digits of a numeric text in the form from_chars reads: no leading '+', exponent letter 'e'.
std::optional<double> parse(std::string_view text) {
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
  if (mantissa_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    t += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) t += s[i++];
    std::size_t exponent_digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++exponent_digits) t += s[i];
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

struct TimeSeriesFields {
  int feature, type, time, value;
};

TimeSeriesFields find_fields(const host::Table& table, const std::string& table_name, const char* value_name) {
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
    throw HostError(std::string("Field ") + field_name + " of row " + std::to_string(row.oid()) + " " + e.what() + ".");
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

bool chartable(double v) { return v != QUORVALE_UNDEFINED && std::isfinite(v); }

}  // namespace

bool is_numeric(std::string_view text) { return parse(text).has_value(); }

double numeric_value(std::string_view text) {
  const auto v = parse(text);
  if (!v) throw HostError("'" + std::string(text) + "' is not a number.");
  return *v;
}

std::string month_day_label(const host::DateTime& time) {
  const auto c = time.civil();
  std::string day = std::to_string(c.day);
  if (day.size() < 2) day = "0" + day;
  return std::to_string(c.month) + ":" + day;
}

void scale_flow_axis(ChartData& chart) {
  double lo = 0.0, hi = 0.0;
  bool any = false;
  for (const auto* series : {&chart.inflow, &chart.model, &chart.observed}) {
    for (double v : *series) {
      if (!chartable(v)) continue;
      lo = any ? std::min(lo, v) : v;
      hi = any ? std::max(hi, v) : v;
      any = true;
    }
  }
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
  double decade = std::pow(10.0, std::floor(std::log10((hi - lo) / divisions)));
  for (;; decade *= 10.0) {
    for (double m : kRoundSteps) {
      const double step = m * decade;
      const double low = std::floor(lo / step) * step;
      if (low + divisions * step >= hi) {
        chart.y_min = low;
        chart.y_max = low + divisions * step;
        return;
      }
    }
  }
}

RoutingSteps::RoutingSteps(host::Application& application, std::string library_file)
    : application_(&application), library_(std::move(library_file)) {}

void RoutingSteps::show(const std::string& text, const char* title) { application_->show_message(text, title); }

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
    for (int i = 0; i < document->standalone_table_count(); ++i) names.push_back(document->standalone_table(i)->name());
  } catch (const std::exception& e) {
    show(std::string("Form Initialize: ") + e.what());
  }
  return names;
}

bool RoutingSteps::check_typed_number(const std::string& text) {
  if (text.empty() || is_numeric(text)) return true;
  show("I accept only numbers!");
  return false;
}

std::shared_ptr<host::Table> RoutingSteps::FindTableByName(const std::string& name) {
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

RouteOutcome RoutingSteps::Route(const RouteRequest& request, ChartTarget& chart) {
  if (request.table_name.empty()) {
    show("Please select timeseries table.");
    return RouteOutcome::stopped;
  }
  if (request.reaches.empty() || request.k.empty() || request.x.empty()) {
    show("Please specify all parameters.");
    return RouteOutcome::stopped;
  }
  if (!is_numeric(request.reaches) || !is_numeric(request.k) || !is_numeric(request.x)) {
    show("Please enter numbers only as parameters.");
    return RouteOutcome::stopped;
  }
  try {
    const double reaches = host::round_half_even(numeric_value(request.reaches));
    if (!(reaches >= INT32_MIN && reaches <= INT32_MAX)) {
      throw HostError("Overflow: the number of reaches is beyond the range of a 32-bit integer.");
    }
    std::int32_t sub_reach_count = static_cast<std::int32_t>(reaches);
    double k_hours = numeric_value(request.k);
    double x = numeric_value(request.x);
    if (x < 0.0 || x > 0.5) {
      show("Muskingum X should be less than 0.5 and greater than zero.", "");
      return RouteOutcome::stopped;
    }
    if (k_hours < 0.0 || sub_reach_count < 0) {
      show("Number of reaches and Muskingum K must be positive", "");
      return RouteOutcome::stopped;
    }

    auto table = FindTableByName(request.table_name);
    if (!table) throw HostError("The table '" + request.table_name + "' is not a standalone table of the map.");
    const TimeSeriesFields f = find_fields(*table, request.table_name, "TSVALUE");

    // Count pass: the inflow rows size the series.
    std::size_t n = 0;
    {
      auto cursor = table->search();
      while (auto row = cursor->next_row()) {
        if (read_int32(*row, f.feature, "FEATUREID") == kUpstreamStation) ++n;
      }
    }
    if (n == 0) {
      throw HostError("The table '" + request.table_name + "' has no inflow rows (FEATUREID 2882).");
    }
    if (n > static_cast<std::size_t>(INT32_MAX)) throw HostError("The table has too many inflow rows.");

    // Read pass, in table order: inflow times and values of 2882, observed values of 2883 with type 2.
    RoutedSeries series;
    series.table_name = request.table_name;
    series.table = table;
    series.times.reserve(n);
    series.inflow.reserve(n);
    std::vector<double> observed;
    observed.reserve(n);
    {
      auto cursor = table->search();
      while (auto row = cursor->next_row()) {
        const std::int32_t station = read_int32(*row, f.feature, "FEATUREID");
        if (station == kUpstreamStation) {
          series.times.push_back(read_datetime(*row, f.time, "TSDATETIME"));
          series.inflow.push_back(read_double(*row, f.value, "TSVALUE"));
        } else if (station == kDownstreamStation && read_int32(*row, f.type, "TSTYPEID") == kObservedType) {
          observed.push_back(read_double(*row, f.value, "TSVALUE"));
        }
      }
    }
    if (series.inflow.size() != n) {
      throw HostError("The table '" + request.table_name + "' changed while it was read; route it again.");
    }
    if (observed.size() > n) {
      throw HostError("The table '" + request.table_name + "' has more observed rows (FEATUREID 2883, TSTYPEID 2: " +
                      std::to_string(observed.size()) + ") than inflow rows (FEATUREID 2882: " + std::to_string(n) +
                      ").");
    }
    observed.resize(n, 0.0);

    // Every sub-reach starts at the first inflow. With no sub-reach the arrays are not read, but they
    // still need an element to point at.
    const std::size_t reach_slots = std::max<std::size_t>(1, static_cast<std::size_t>(sub_reach_count));
    std::vector<double> initial_outflows(reach_slots, series.inflow.front());
    std::vector<double> final_outflows(reach_slots, 0.0);
    series.outflow.assign(n, 0.0);
    std::int32_t interval = kIntervalMinutes;
    std::int32_t ordinate_count = static_cast<std::int32_t>(n);
    std::int32_t status = 0;
    std::string message(kMessageLength, ' ');
    library_.ROUTEMUSKINGUM(&interval, &k_hours, &x, &sub_reach_count, initial_outflows.data(),
                            final_outflows.data(), &ordinate_count, series.inflow.data(), series.outflow.data(),
                            &status, message.data(), kMessageLength);

    // The library's verdict: an error leaves no model output, a warning is shown over a routed series.
    std::string verdict;
    std::int32_t severity = 0;
    if (status != 0) {
      char name[kRoutineNameLength];
      std::int32_t message_number = 0;
      library_.DECODEERRORCODE(&status, name, kRoutineNameLength, &message_number, &severity);
      verdict = trimmed(name, kRoutineNameLength) + ": " + trimmed(message.data(), message.size());
    }

    ChartData data;
    data.labels.reserve(n);
    for (const host::DateTime& t : series.times) data.labels.push_back(month_day_label(t));
    data.inflow = series.inflow;
    data.observed = observed;
    if (severity < QUORVALE_SEVERITY_ERROR) data.model = series.outflow;
    scale_flow_axis(data);
    chart.draw(data);

    if (severity >= QUORVALE_SEVERITY_ERROR) {
      show(verdict);
      return RouteOutcome::rejected;
    }
    routed_ = std::move(series);
    if (!verdict.empty()) show(verdict);
    return RouteOutcome::routed;
  } catch (const std::bad_alloc&) {
    show("cmdRoute: Out of memory");
  } catch (const std::exception& e) {
    show(std::string("cmdRoute: ") + e.what());
  }
  return RouteOutcome::stopped;
}

bool RoutingSteps::Save() {
  host::StepProgressor& progress = application_->status_bar().step_progressor();
  try {
    if (!routed_) throw HostError("Nothing has been routed yet.");
    const RoutedSeries& s = *routed_;
    host::Table& table = *s.table;
    const TimeSeriesFields f = find_fields(table, s.table_name, "TSValue");
    const std::int32_t n = static_cast<std::int32_t>(s.outflow.size());

    // The old model output goes and the new one comes in one transaction: on any failure the table
    // keeps exactly the rows it had.
    auto transaction = table.begin_transaction();
    {
      auto cursor = table.search();
      while (auto row = cursor->next_row()) {
        if (read_int32(*row, f.type, "TSTYPEID") == kModelOutputType) row->delete_row();
      }
    }
    progress.set_min_range(1);
    progress.set_max_range(n);
    progress.set_step_value(static_cast<std::int32_t>(host::round_half_even(n / 100.0)));
    for (std::int32_t b = 1; b <= n; ++b) {
      auto row = table.create_row();
      row->set_value(f.feature, kDownstreamStation);
      row->set_value(f.type, kModelOutputType);
      row->set_value(f.time, s.times[b - 1]);
      row->set_value(f.value, s.outflow[b - 1]);
      row->store();
      progress.set_position(b);
      progress.set_message("Saving record " + std::to_string(b));
      progress.show();
      progress.step();
    }
    transaction->commit();
    progress.hide();
    progress.set_message("Done");
    show("Output data saved to the timeseries table.");
    return true;
  } catch (const std::bad_alloc&) {
    progress.hide();
    show("cmdSave: Out of memory");
  } catch (const std::exception& e) {
    progress.hide();
    show(std::string("cmdSave: ") + e.what());
  }
  return false;
}

std::string help_text(const std::string& library_directory) {
  const std::string crlf = "\r\n";
  return "Data Requirement: " + crlf +
         "The program uses the time series data from the table specified by the user in the Select Table combo "
         "box and routes the inflow using the Muskingum method. All TSValues that have a FeatureID = 2882 are "
         "considered as the input data. All TSValues that have a FeatureID = 2883,  and TSTypeID = 2 are "
         "considered as the observed data at the downstream station. The model output values are assigned the "
         "same FeatureID as the downstream monitoring station, 2883, and a TSTypeID = 3. The program works with "
         "only 15min data interval." +
         crlf + crlf + "Parameters:" + crlf +
         "Number of reaches should be a whole number (integer), the value of MuskingumK should always be "
         "positive, and the value of MuskingumX should be in between 0 to 0.5." +
         crlf + crlf + "Quorvale DLL:" + crlf + "In order to use this program, the user should copy the " +
         kLibraryFileName + " in '" + library_directory +
         "' directory. Quorvale contains subroutines that are useful in hydrologic calculations. This program "
         "uses the Muskingum subroutine from the Quorvale to route the data from the TimeSeries table." +
         crlf + crlf + "Using the program:" + crlf +
         "In order to route the flow, the user should specify the timeseries table, number of reaches, "
         "MuskingumK, and the MuskingumX. After the Route button is clicked the program sends all the input data "
         "to Quorvale and displays the output on the chart object. The user can change the parameters and route "
         "the flow until the model output is satisfactory. The program does not save any output results into "
         "the geodatabase and displays the results only on the chart object." +
         crlf + crlf + "Saving Results:" + crlf +
         "The results can only be saved into the geodatabase by clicking the Save Results button. The results "
         "are saved in the same timeseries table that is specified by the user in the select table combo box. "
         "The program will overwrite any previous model output (all TSValues with TSTypeID = 3) with the latest "
         "results, as displayed on the graph.";
}

}  // namespace quorvale::plugin
