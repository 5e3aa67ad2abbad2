// The work of the routing form without any widget: form initialisation, the number check, Route, Save
// Results and the table look-up. It talks to the host only through the host interfaces and to the library
// only through ModMuskingum; the Qt form is a view that passes texts in and draws the chart it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ModMuskingum.hpp"
#include "calibrate/calibrate.hpp"
#include "gof/gof.hpp"
#include "quorvale/host/interfaces.hpp"

namespace quorvale::plugin {

inline constexpr const char* kTitle = "Muskingum Routing";
inline constexpr std::int32_t kUpstreamStation = 2882;
inline constexpr std::int32_t kDownstreamStation = 2883;
inline constexpr std::int32_t kObservedType = 2;
inline constexpr std::int32_t kModelOutputType = 3;
// The interval of a table with a single inflow row, where no spacing can be read, in minutes.
inline constexpr std::int32_t kDefaultIntervalMinutes = 15;
// The attribute table of the same GeoPackage that Save Results adds one row to for every save.
inline constexpr const char* kRunTable = "MuskingumRuns";

// The captions of the three parameter boxes, as messages name them.
inline constexpr const char* kReachesBox = "No. Reaches";
inline constexpr const char* kKBox = "MuskingumK";
inline constexpr const char* kXBox = "MuskingumX";

// What the chart shows after a Route: one entry per inflow ordinate, in table order.
struct ChartData {
  static constexpr const char* kXTitle = "Time (days)";
  static constexpr const char* kYTitle = "Flow (cfs)";
  static constexpr const char* kInflowName = "Inflow";
  static constexpr const char* kModelName = "Model";
  static constexpr const char* kObservedName = "Obs. Flow";
  static constexpr int kYMajorDivisions = 5;

  std::vector<host::DateTime> times;
  std::vector<double> inflow;
  // Empty when the library gave no model output.
  std::vector<double> model;
  // The observed flow at each inflow time (matched by time stamp); QUORVALE_UNDEFINED where none was
  // observed. Empty when the table has no observed rows at all.
  std::vector<double> observed;
  // Minutes between the inflow ordinates, as routed.
  std::int32_t interval_minutes = kDefaultIntervalMinutes;
  // Model output against observed flow, when the chart has both.
  std::optional<gof::Statistics> statistics;
  // After a Calibrate: the 5 and 95 % band of the routed flow from the posterior (empty otherwise).
  std::vector<double> band05, band95;
  // Flow axis: from y_min to y_max in kYMajorDivisions equal steps, holding every charted value.
  double y_min = 0.0;
  double y_max = 0.0;

  // Month, colon, two-digit day of ordinate r ("3:05").
  std::string label(std::size_t r) const;
  // "Time (days), 2003", or with the first and last year when the series spans more than one.
  std::string x_title() const;
};

class ChartTarget {
 public:
  virtual ~ChartTarget() = default;
  virtual void draw(const ChartData& chart) = 0;
  // A Route that stopped: the chart no longer shows an earlier table's series, and says why.
  virtual void clear(const std::string& why) { (void)why; }
};

// Long steps (reading a table, saving) call this at most every per cent of their work or every 100 ms, so
// that a view can process its events and keep its window responsive. Returning false asks the step to
// stop: nothing is charted or saved, and a save rolls back.
using KeepGoing = std::function<bool()>;

struct RouteRequest {
  std::string table_name;
  std::string reaches;
  std::string k;
  std::string x;
};

enum class RouteOutcome {
  // A check, an error or a cancel stopped the Route before a result; nothing was charted.
  stopped,
  // The library rejected the parameters: inflow and observed flow were charted, without model output.
  rejected,
  // The series was routed (perhaps with a warning), charted, and is what Save Results writes.
  routed,
};

// The state a successful Route leaves for Save Results.
struct RoutedSeries {
  std::string table_name;
  // The document the table belongs to: a save after another document was opened is refused.
  std::shared_ptr<host::MapDocument> document;
  std::shared_ptr<host::Table> table;
  // The document's file, when it is a GeoPackage, for the confirmation.
  std::string file;
  std::int32_t sub_reach_count = 0;
  double k_hours = 0.0;
  double x = 0.0;
  std::int32_t interval_minutes = kDefaultIntervalMinutes;
  std::vector<host::DateTime> times;
  std::vector<double> inflow;
  std::vector<double> outflow;
  std::optional<gof::Statistics> statistics;
};

// What a calibration found: parameters for the boxes, and the routings of the series it took.
struct CalibrationResult {
  double k_hours = 0.0;
  double x = 0.0;
  std::int32_t reaches = 0;
  int routings = 0;
  gof::Statistics statistics;
  // Where the fit stopped on an edge of the search, in words; empty when it ended inside.
  std::string bound_note;
  // The posterior's 5 and 95 % band of the routed flow and its figures in one line (empty when the
  // table is too long to sample in the form), with whether the chains converged.
  std::vector<double> band05, band95;
  std::string posterior_line;
  bool posterior_converged = true;
};

// Tables up to this many inflow ordinates get the posterior band on Calibrate.
inline constexpr std::size_t kPosteriorMaxOrdinates = 20000;

// The parameters of a Route, from its boxes.
struct Parameters {
  std::int32_t sub_reach_count = 0;
  double k_hours = 0.0;
  double x = 0.0;
};

// One pass over a time-series table: the inflow in table order, at its even spacing, and the observed flow
// matched to it by time.
struct TableSeries {
  std::string table_name;
  std::shared_ptr<host::MapDocument> document;
  std::shared_ptr<host::Table> table;
  std::int32_t interval_minutes = kDefaultIntervalMinutes;
  std::vector<host::DateTime> times;
  std::vector<double> inflow;
  // As ChartData::observed: empty without observed rows, the undefined value at unmatched times.
  std::vector<double> observed;
  std::size_t observed_rows = 0;
  std::size_t observed_found = 0;
};

// Thrown inside a step when KeepGoing asked it to stop.
class Cancelled : public host::HostError {
 public:
  using host::HostError::HostError;
};

class RoutingSteps {
 public:
  // library_file: the library to bind at the first Route, as locate_library gives it.
  RoutingSteps(host::Application& application, std::string library_file);

  // The one place that sets the application the steps talk to.
  void use_application(host::Application& application) { application_ = &application; }

  void set_keep_going(KeepGoing keep_going) { keep_going_ = std::move(keep_going); }

  // Form initialisation: the names of the standalone tables for the table list, or none when the library
  // file is missing (which is then reported).
  std::vector<std::string> initialise();

  // The check made when the user leaves a parameter box: shows "I accept only numbers!" naming the box
  // when its text is neither empty nor numeric. Returns whether the text passed.
  bool check_typed_number(const std::string& text, const char* box = nullptr);

  RouteOutcome route(const RouteRequest& request, ChartTarget& chart);

  // Fits K and x for the typed number of reaches to the observed flow of the table (sum of squared errors,
  // stable parameters only). Nothing when a check, an error or a cancel stopped it (which is then shown).
  std::optional<CalibrationResult> calibrate(const RouteRequest& request);

  // Writes the last routed series into the table it was routed from, in one transaction. Returns whether
  // it was saved.
  bool save();

  // Forgets the last routed series, so that Save Results has nothing to write until the next Route; the
  // form calls it when the table, a parameter or the document changes.
  void forget_route() { routed_.reset(); }

  // Whether save() would write the series of the last Route: there is one, and the document it was read
  // from is still the application's document.
  bool can_save();

  // The table of the first standalone table named exactly so (letter case counts); nothing when none is.
  std::shared_ptr<host::Table> find_table_by_name(const std::string& name);

  // The application's document now.
  std::shared_ptr<host::MapDocument> document() { return application_->document(); }
  const std::optional<RoutedSeries>& routed() const { return routed_; }
  const std::string& library_file() const { return library_.library_file(); }

 private:
  struct Verdict {
    // The library's message, "Routine: text"; empty when it reported nothing.
    std::string text;
    // An error: no model output.
    bool rejected = false;
  };

  void show(const std::string& text, const char* title = kTitle);
  // The stages of a Route: reading the table, and routing the inflow with the library.
  // cancelled: what a cancel while reading says.
  TableSeries read_table(const std::string& table_name, const char* cancelled);
  // The posterior band of a Calibrate into result.
  void posterior_band(const TableSeries& t, const calibrate::MuskingumFitOptions& options,
                      host::StepProgressor& progress, CalibrationResult& result);
  Verdict route_with_library(const Parameters& p, std::int32_t interval, const std::vector<double>& inflow,
                             std::vector<double>& outflow);
  // The run table of the routed document, created (empty, in a transaction of its own) when the document is
  // a GeoPackage without one; nothing when the document cannot hold one.
  std::shared_ptr<host::Table> prepare_run_table();
  void write_run_row(host::Table& runs, const RoutedSeries& s, std::int32_t rows_written);

  host::Application* application_ = nullptr;
  ModMuskingum library_;
  std::optional<RoutedSeries> routed_;
  KeepGoing keep_going_;
};

// Paces progress reports: due() is true when the work has advanced by a per cent of `total` since the last
// report or 100 ms have passed, checking the clock only every 256 calls.
class ProgressPace {
 public:
  explicit ProgressPace(std::int64_t total);
  bool due(std::int64_t done);

 private:
  std::int64_t total_;
  std::int64_t next_ = 0;
  std::uint32_t calls_ = 0;
  std::chrono::steady_clock::time_point last_;
};

// Numeric in the sense of the parameter boxes: blanks around an optional sign, digits with at most one
// decimal point (at least one digit), an optional exponent (e, E, d or D, optional sign, digits), and a
// value that is finite as a double.
bool is_numeric(std::string_view text);
// A text that is numeric or can still become so by typing more at its end: "", "-", ".", "+.", "1e",
// "2.5E-".
bool is_partial_number(std::string_view text);
// The value of a numeric text.
double numeric_value(std::string_view text);
// Month without a leading zero, a colon, two-digit day of month: "3:05".
std::string month_day_label(const host::DateTime& time);
// "2003-03-04 12:15:00".
std::string full_time_text(const host::DateTime& time);
// A flow axis of five equal steps of a round size (1, 2, 2.5, 3, 4, 5, 6 or 8 times a power of ten) that
// holds every defined value of the series; values equal to the undefined value, and not finite, are left
// out.
void scale_flow_axis(ChartData& chart);
// The spacing of the times in minutes when they are evenly spaced, in order, by a whole number of
// minutes; otherwise throws HostError saying where the spacing breaks. One time gives the default.
std::int32_t even_spacing_minutes(const std::vector<host::DateTime>& times, const std::string& table_name);
// The help text with this platform's library file and directory.
std::string help_text(const std::string& library_directory);

}  // namespace quorvale::plugin
