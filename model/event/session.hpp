// A run of a model file as its callers see it — the `quorvale run` command and the C API (and through it
// Python and QGIS): read and check, run with options (threads, series, progress with cancel), write the
// results GeoPackage, and read the results back in the model's unit system, as the GeoPackage holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "event/event.hpp"

namespace quorvale::event {

// A problem of a model file with its place: the dotted TOML key it is at ("reach.WestChannel.x") when
// the problem is in the model file and has a key there; empty otherwise (a data file, the file as a whole).
struct Problem {
  std::string file;
  int line = 0;
  int column = 0;
  std::string key;
  std::string message;
  std::string text;  // "file:line:column: message"
};

// The problems of `error`, each with its key in the model file `model_path` (which is read again).
std::vector<Problem> problems_of(const ModelError& error, const std::string& model_path);

// The dotted key of the TOML text whose key or value begins at line:column (1-based), or of the innermost
// table that does; empty when none does or the text is not TOML.
std::string toml_key_at(const std::string& text, int line, int column);

struct Session {
  RunResult result;
  std::string written;      // the GeoPackage written; empty when none was asked for or the run was cancelled
  std::string write_error;  // why the GeoPackage could not be written (nothing was left behind then)
  // What went wrong, one line each: "storm 'S': text" and "kind 'Name': text", as the command prints them.
  std::vector<std::string> errors;
  // "Name: text" for every warning of every element, in the model's order.
  std::vector<std::string> warnings;
};

// Runs the model and lists its errors and warnings.
Session run_session(const Model& model, const RunOptions& options);
// Writes the results GeoPackage to `output` (write_run_geopackage: a run with a failed element goes to
// "<stem>.partial.gpkg" beside it instead) and sets `written`; nothing for a cancelled run. A GeoPackage
// that cannot be written sets write_error instead, naming the file; the results stay as they are.
void write_session(const Model& model, Session& session, const std::string& output, SeriesChoice series);

// One row of the results' summary, in the model's unit system, as the GeoPackage's summary table holds it;
// a value the table holds as NULL is absent.
struct SummaryRow {
  std::string element;
  std::string kind;
  std::string downstream;  // empty at an outlet
  std::string status;      // "computed", "failed", "not computed"
  std::optional<double> drainage_area;
  std::optional<double> peak_flow;
  std::optional<std::int64_t> time_of_peak;  // seconds since 1970-01-01T00:00:00
  std::optional<double> volume;
  std::optional<double> depth;
  std::optional<double> precipitation;
  std::optional<double> excess;
  std::optional<double> nash_sutcliffe;
  std::optional<double> kling_gupta;
  std::optional<double> peak_error_percent;
  std::optional<double> volume_error_percent;
  std::size_t warning_count = 0;
  std::string error;
};
SummaryRow summary_row(const Model& model, const RunResult& result, std::size_t element);

// An element's quantity on the run's grid in the model's unit system (undefined ordinates as NaN), or
// nothing when the element has no such quantity in `result`.
std::optional<std::vector<double>> element_series(const Model& model, const RunResult& result,
                                                  std::size_t element, const std::string& quantity);

const char* status_name(ElementResult::Status status) noexcept;

}  // namespace quorvale::event
