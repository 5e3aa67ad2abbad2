// The work of the routing form without any widget: form initialisation, the number check while typing,
// Route, Save Results and FindTableByName. It talks to the host only through the host interfaces and to
// the library only through ModMuskingum; the Qt form is a view that passes texts in and draws the chart
// it is given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ModMuskingum.hpp"
#include "quorvale/host/interfaces.hpp"

namespace quorvale::plugin {

inline constexpr const char* kTitle = "Muskingum Routing";
inline constexpr std::int32_t kUpstreamStation = 2882;
inline constexpr std::int32_t kDownstreamStation = 2883;
inline constexpr std::int32_t kObservedType = 2;
inline constexpr std::int32_t kModelOutputType = 3;
// The interval given to the library whatever the times of the table say, in minutes.
inline constexpr std::int32_t kIntervalMinutes = 15;

// What the chart shows after a Route: one row per inflow ordinate.
struct ChartData {
  static constexpr const char* kXTitle = "Time (days)";
  static constexpr const char* kYTitle = "Flow (cfs)";
  static constexpr const char* kInflowName = "Inflow";
  static constexpr const char* kModelName = "Model";
  static constexpr const char* kObservedName = "Obs. Flow";
  static constexpr int kYMajorDivisions = 5;

  // The inflow times as month, colon, two-digit day ("3:05").
  std::vector<std::string> labels;
  std::vector<double> inflow;
  // Empty when the library gave no model output.
  std::vector<double> model;
  // Observed flow; rows after the last observed value hold 0.
  std::vector<double> observed;
  // Flow axis: from y_min to y_max in kYMajorDivisions equal steps, holding every charted value.
  double y_min = 0.0;
  double y_max = 0.0;
};

class ChartTarget {
 public:
  virtual ~ChartTarget() = default;
  virtual void draw(const ChartData& chart) = 0;
};

struct RouteRequest {
  std::string table_name;
  std::string reaches;
  std::string k;
  std::string x;
};

enum class RouteOutcome {
  // A check or an error stopped the Route before a result; nothing was charted.
  stopped,
  // The library rejected the parameters: inflow and observed flow were charted, without model output.
  rejected,
  // The series was routed (perhaps with a warning), charted, and is what Save Results writes.
  routed,
};

// The state a successful Route leaves for Save Results.
struct RoutedSeries {
  std::string table_name;
  std::shared_ptr<host::Table> table;
  std::vector<host::DateTime> times;
  std::vector<double> inflow;
  std::vector<double> outflow;
};

class RoutingSteps {
 public:
  // library_file: the library to bind at the first Route, as locate_library gives it.
  RoutingSteps(host::Application& application, std::string library_file);

  // Stores the application reference the steps use from now on.
  void init(host::Application& application) { application_ = &application; }

  // Form initialisation: the names of the standalone tables for the table list, or none when the library
  // file is missing (which is then reported).
  std::vector<std::string> initialise();

  // The check made on every change of a parameter box: shows "I accept only numbers!" when the text is
  // neither empty nor numeric. Returns whether the text passed.
  bool check_typed_number(const std::string& text);

  RouteOutcome Route(const RouteRequest& request, ChartTarget& chart);

  // Writes the last routed series into the table it was routed from, in one transaction. Returns whether
  // it was saved.
  bool Save();

  // The table of the first standalone table named exactly so (letter case counts); nothing when none is.
  std::shared_ptr<host::Table> FindTableByName(const std::string& name);

  const std::optional<RoutedSeries>& routed() const { return routed_; }
  const std::string& library_file() const { return library_.library_file(); }

 private:
  void show(const std::string& text, const char* title = kTitle);

  host::Application* application_;
  ModMuskingum library_;
  std::optional<RoutedSeries> routed_;
};

// Numeric in the sense of the parameter boxes: blanks around an optional sign, digits with at most one
// decimal point (at least one digit), an optional exponent (e, E, d or D, optional sign, digits), and a
// value that is finite as a double.
bool is_numeric(std::string_view text);
// The value of a numeric text.
double numeric_value(std::string_view text);
// Month without a leading zero, a colon, two-digit day of month: "3:05".
std::string month_day_label(const host::DateTime& time);
// A flow axis of five equal steps of a round size (1, 2, 2.5, 3, 4, 5, 6 or 8 times a power of ten) that
// holds every defined value of the series; values equal to the undefined value, and not finite, are left
// out.
void scale_flow_axis(ChartData& chart);
// The help text with this platform's library file and directory.
std::string help_text(const std::string& library_directory);

}  // namespace quorvale::plugin
