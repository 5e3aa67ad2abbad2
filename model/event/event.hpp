// The watershed event model: subbasins, reaches, reservoirs, junctions and sources read from a model file
// (docs/model-file.md), computed element by element from the headwaters to the outlets with the core's
// routines, and the results written as a GeoPackage and CSV files.
//
// Inside the model every quantity is in the units the core computes in: areas km², depths mm, flows m³/s,
// lengths m, storage m³ and times minutes after the start of the run. A file in US customary units is
// converted when it is read and the results are converted back when they are written.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvale::event {

inline constexpr int kModelFormatVersion = 1;
inline constexpr int kResultsFormatVersion = 1;

enum class UnitSystem { SI, US };

// A problem found in a model file or one of its data files: where it is and what to change.
struct Diagnostic {
  std::string file;
  int line = 0;    // 1-based; 0 when the problem has no place in the file
  int column = 0;  // 1-based
  std::string message;
  // "file:line:column: message", the form editors and compilers use.
  std::string text() const;
};

// Every problem of a model file at once; nothing is computed from a model that has one.
class ModelError : public std::runtime_error {
 public:
  explicit ModelError(std::vector<Diagnostic> diagnostics);
  const std::vector<Diagnostic>& diagnostics() const noexcept { return diagnostics_; }

 private:
  std::vector<Diagnostic> diagnostics_;
};

// A series read from a CSV file or a GeoPackage table: times in minutes after the start of the run.
struct DataSeries {
  std::vector<double> minutes;
  std::vector<double> values;
  std::string origin;  // "file.csv, column flow" — for messages
};

struct Control {
  std::string name;
  std::string description;
  UnitSystem units = UnitSystem::SI;
  std::int64_t start = 0;  // clock time of the first ordinate, seconds since 1970-01-01T00:00:00
  std::int64_t end = 0;
  std::int32_t interval_minutes = 0;
  std::size_t ordinate_count = 0;  // (end - start) / interval + 1
};

struct Storm {
  enum class Kind { FrequencyFitted, FrequencyInterpolated, StandardProject, Observed };
  std::string name;
  Kind kind = Kind::FrequencyFitted;
  // Frequency-based: depths (mm) by standard duration 5, 15, 60 min, 2, 3, 6, 12, 24 h, 2, 4, 7, 10 days.
  std::vector<double> depths;
  std::int32_t return_period = 0;
  std::int32_t peak_position = 50;
  bool reduce_for_area = true;
  double storm_area = 0.0;  // km²; the area the depths are reduced for (0 when already reduced)
  // Standard project storm.
  double index_precipitation = 0.0;  // mm
  double index_multiplier = 1.0;
  double basin_area = 0.0;  // km²
  bool concentrated = true;
  // Observed: incremental depth (mm) of the interval ending at each time.
  DataSeries observed;
};

struct Loss {
  enum class Method { InitialConstant, CurveNumber, GreenAmpt };
  Method method = Method::InitialConstant;
  double initial_loss = 0.0;   // mm
  double constant_rate = 0.0;  // mm/h
  double curve_number = 0.0;
  std::optional<double> initial_abstraction;  // mm; 0.2 S when not given
  double moisture_deficit = 0.0;
  double suction = 0.0;       // mm
  double conductivity = 0.0;  // mm/h
  double impervious = 0.0;    // fraction 0..1
};

struct Plane {
  double length = 0.0;  // m
  double slope = 0.0;
  double roughness = 0.0;
  double share = 0.0;  // percent of the subbasin
  double minimum_steps = 0.0;
};

struct KinematicChannel {
  double length = 0.0;  // m
  double slope = 0.0;
  double roughness = 0.0;
  double area = 0.0;  // km² drained by the channel (collectors); 0 for the subbasin area
  double minimum_steps = 0.0;
  std::string shape = "TRAP";  // "TRAP", "CIRC" or "DEEP"
  double width = 0.0;          // m; diameter of a circle
  double side_slope = 0.0;
};

struct Transform {
  enum class Method { Clark, SCS, Snyder, UnitHydrograph, KinematicWave };
  Method method = Method::SCS;
  double time_of_concentration = 0.0;  // h
  double storage_coefficient = 0.0;    // h
  std::vector<double> time_area;  // Clark: cumulative area at equal steps from 0 to Tc (empty: synthetic)
  double lag = 0.0;               // h (SCS, Snyder)
  double peaking = 0.0;           // Snyder Cp
  std::vector<double> ordinates;  // user unit hydrograph, m³/s per mm at the run's interval
  Plane planes[2];
  std::vector<KinematicChannel> channels;  // 1 to 3, the last is the main channel
};

struct Baseflow {
  enum class Method { None, Recession };
  Method method = Method::None;
  double initial_flow = 0.0;  // m³/s
  double recession_constant = 1.0;
  double threshold_ratio = 0.0;
  double threshold_flow = 0.0;  // m³/s
};

struct Routing {
  enum class Method {
    Muskingum,
    ModifiedPuls,
    MuskingumCunge8Point,
    MuskingumCungePrism,
    KinematicWave,
    Lag
  };
  Method method = Method::Muskingum;
  double k_hours = 0.0;
  double x = 0.0;
  std::int32_t subreaches = 1;
  std::vector<double> storage;  // m³ (modified Puls)
  std::vector<double> outflow;  // m³/s
  double length = 0.0;          // m
  double slope = 0.0;
  double stations[8] = {};
  double elevations[8] = {};
  double roughness3[3] = {};
  double roughness = 0.0;
  std::string shape = "TRAP";  // "TRAP", "CIRC", "DEEP"
  double width = 0.0;
  double side_slope = 0.0;
  std::int32_t minimum_steps = 2;
  std::int32_t lag_intervals = 0;
  std::optional<double> initial_flow;  // m³/s; the first inflow ordinate when not given
};

struct Reservoir {
  std::vector<double> storage;    // m³
  std::vector<double> outflow;    // m³/s
  std::vector<double> elevation;  // m, when given
  enum class Initial { Storage, Outflow, Elevation, Inflow };
  Initial initial = Initial::Inflow;
  double initial_value = 0.0;
};

enum class ElementKind { Subbasin, Reach, Reservoir, Junction, Source };
const char* kind_name(ElementKind kind) noexcept;

struct Element {
  std::string name;
  ElementKind kind = ElementKind::Junction;
  std::string description;
  std::string downstream_name;            // empty for an outlet
  std::optional<std::size_t> downstream;  // index into Model::elements
  std::vector<std::size_t> upstream;      // indices, in the order of the file
  int line = 0;
  int column = 0;
  double drainage_area = 0.0;  // km² of subbasins above and at this element
  // Subbasin
  double area = 0.0;  // km²
  std::size_t storm = 0;
  double storm_scale = 1.0;
  Loss loss;
  Transform transform;
  Baseflow baseflow;
  // Reach
  Routing routing;
  // Reservoir
  Reservoir reservoir;
  // Source
  DataSeries inflow;
  // Observed flow at this element, on the run's grid (undefined where not observed); empty when none.
  std::vector<double> observed;
  std::string observed_origin;
};

struct Model {
  std::string path;  // as given
  std::string text;  // the model file's bytes
  std::string sha256;
  std::vector<std::string> data_files;  // every data file it names, resolved against its folder
  Control control;
  std::vector<Storm> storms;
  std::vector<Element> elements;   // in the order of the file, kind by kind
  std::vector<std::size_t> order;  // a topological order: every element after all of its upstream ones
  std::size_t find(const std::string& name) const;  // index, or elements.size()
};

// Read and check a model file; throws ModelError with every problem found.
Model load_model(const std::string& path);
// The same from text, with `path` used in messages and to resolve relative data-file paths.
Model parse_model(const std::string& text, const std::string& path);

// How many chunks of element sections a model file's text is read in (0: read whole, as every file of up
// to 4 MiB and any file that cannot be cut safely is); each chunk is a TOML tree of its own, so that a
// large file never has all of its tree in memory at once. For tests and the benchmark.
std::size_t model_file_parts(const std::string& text);

// ---- Running --------------------------------------------------------------------------------------------

// One quantity of one element: values on the run's grid, in the model's internal units.
struct Quantity {
  std::string
      name;  // "precipitation", "excess", "direct runoff", "baseflow", "inflow", "outflow", "storage", "observed"
  std::string unit;  // internal unit: "mm", "m3/s", "m3"
  std::vector<double> values;
};

struct Summary {
  double peak_flow = 0.0;                     // m³/s
  double time_of_peak = 0.0;                  // minutes after the start
  double volume = 0.0;                        // m³ of outflow
  double drainage_area = 0.0;                 // km²
  std::optional<double> depth;                // mm of outflow over the drainage area
  std::optional<double> precipitation_depth;  // subbasins: mm
  std::optional<double> excess_depth;         // subbasins: mm
  std::optional<double> nash_sutcliffe;
  std::optional<double> kling_gupta;
  std::optional<double> peak_error_percent;
  std::optional<double> volume_error_percent;
};

struct ElementResult {
  enum class Status { Computed, Failed, NotComputed };
  Status status = Status::NotComputed;
  std::vector<std::string> warnings;  // "Routine (message N): text"; a subbasin's storm's first
  std::string error;                  // the failing routine and its message, or the upstream element
  std::vector<Quantity> quantities;
  Summary summary;
  const Quantity* find(const std::string& name) const;
};

struct StormResult {
  std::vector<double> hyetograph;  // mm per interval ending at each ordinate, the run's grid
  std::vector<std::string> warnings;
  std::string error;
};

// Which elements' series go into the results GeoPackage: all of them (the default), or for a large model
// only the outlets and the elements with observed flow, or none (the summary alone).
enum class SeriesChoice { All, Outlets, None };

struct RunOptions {
  int threads = 0;  // 0: as many as the machine has
  // Called after each element with (elements done, elements in all); from any thread, never two at once.
  std::function<void(std::size_t, std::size_t)> progress;
  // Asked after each element, just after progress and under the same lock; true stops the run: the
  // elements not yet begun are left NotComputed and RunResult::cancelled is set.
  std::function<bool()> cancel;
  // The series the caller will read or write afterwards.
  SeriesChoice series = SeriesChoice::All;
  // Which elements' series the result keeps (by index into Model::elements); empty: all of them that `series` writes. The
  // series of an element not kept are let go as soon as its downstream element has taken its outflow
  // (an outlet's at once); its status, summary and warnings stay.
  std::function<bool(std::size_t)> keep_series;
};

// The order in which one thread computes the elements so that few outflows wait at once: depth first,
// each element right after the last of its upstream elements, upstream elements in the order of the file.
std::vector<std::size_t> depth_first_order(const Model& model);

// What a run will hold in memory and write, estimated before it starts.
struct RunEstimate {
  std::size_t peak_bytes = 0;     // series held at the busiest moment, the model and the summary
  std::size_t series_rows = 0;    // rows of the results' series table
  std::size_t results_bytes = 0;  // the results file, about
};
RunEstimate estimate_run(const Model& model, const std::function<bool(std::size_t)>& keep_series,
                         const std::function<bool(std::size_t)>& write_series, int threads);

struct RunResult {
  std::vector<StormResult> storms;      // as Model::storms
  std::vector<ElementResult> elements;  // as Model::elements
  bool cancelled = false;               // RunOptions::cancel stopped the run
  bool any_failed() const;
};

RunResult run_model(const Model& model, const RunOptions& options = {});

// The computation of one element from the outflows of its upstream elements (the sum of which enters a
// reach, reservoir or junction) — the steps the runner takes, exposed for tests and the benchmark.
StormResult compute_storm(const Model& model, const Storm& storm);
void compute_element(const Model& model, const Element& element, const std::vector<double>& precipitation,
                     std::vector<double> inflow, ElementResult& result);

// The finite-difference work of a kinematic-wave transform's overland planes for a rainfall excess (mm per
// interval): the distance nodes of the planes the transform routes, times the time steps it makes room for
// (the larger of 2.5 per ordinate and 1.5 per shortest Courant step of the record). A subbasin above
// kMostKinematicPlaneNodeSteps is refused before the transform is called; all zero for other transforms.
struct KinematicPlaneWork {
  double nodes = 0.0;
  double steps = 0.0;
  double step_seconds = 0.0;  // the planes' shortest Courant step
  double node_steps = 0.0;
};
inline constexpr double kMostKinematicPlaneNodeSteps = 1.0e9;
KinematicPlaneWork estimate_kinematic_plane_work(const Transform& transform, std::int32_t interval_minutes,
                                                 const std::vector<double>& excess);

// ---- Results --------------------------------------------------------------------------------------------

// Clock text of a time, "YYYY-MM-DDTHH:MM:SS".
std::string clock_text(std::int64_t seconds_since_1970);
// Parse "YYYY-MM-DD[T ]HH:MM[:SS[.fff]][Z]"; false when the text is not such a time.
bool parse_clock(const std::string& text, std::int64_t& seconds_since_1970);

// The unit of a quantity in the model's unit system, and a value converted into it (the inverse of what
// load_model did).
std::string output_unit(UnitSystem units, const std::string& internal_unit);
std::vector<double> to_output_units(UnitSystem units, const std::string& internal_unit,
                                    std::vector<double> values);
double to_output_units(UnitSystem units, const std::string& internal_unit, double value);

// Write the results GeoPackage: written beside `path` under a temporary name and renamed over it only when
// complete. Throws std::runtime_error naming the file on failure (nothing is left behind then).
void write_geopackage(const Model& model, const RunResult& result, const std::string& path,
                      SeriesChoice series = SeriesChoice::All);
// Writes the results of a run to `path`; a run in which an element failed does not replace an existing file
// there (the results it has are written to "<stem>.partial.gpkg" beside it instead). Returns the path written.
std::string write_run_geopackage(const Model& model, const RunResult& result, const std::string& path,
                                 SeriesChoice series = SeriesChoice::All);
// One CSV per element in `directory` (created when missing): time, then one column per quantity; and
// index.tsv, naming each element's file.
void write_csv(const Model& model, const RunResult& result, const std::string& directory);

// The series of the elements `series` chooses as a netCDF-4 file of CF time series (one instance per
// element, one variable per quantity over element and time), written under a temporary name beside `path`
// and renamed over it when complete. netcdf_series_path gives "<stem>-series.nc" beside a GeoPackage.
void write_netcdf_series(const Model& model, const RunResult& result, const std::string& path,
                         SeriesChoice series = SeriesChoice::All);
std::string netcdf_series_path(const std::string& gpkg_path);

// The name of an element's CSV file: the name with every byte other than letters, digits, '-', '_' and a
// '.' that does not lead written as %XX, then ".csv".
std::string csv_file_name(const std::string& element);

// Whether an element's series go into the results under a series choice.
bool series_wanted(const Element& element, SeriesChoice choice);

std::string sha256_hex(const std::string& bytes);

}  // namespace quorvale::event
