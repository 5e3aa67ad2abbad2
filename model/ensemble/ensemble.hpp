// Ensembles of the event model (docs/ensembles.md): one model file, and members that each change some of
// its numeric keys by a factor or an offset drawn from a distribution, sampled by Monte Carlo or Latin
// hypercube from a seed, with rank correlations between the draws (Iman and Conover's method) and, when
// given, a weighted table of storms of which each member takes one.
//
// A member is a model file of its own: member_text() writes it, and running it is running that text, so
// that member k of an ensemble run and the file `quorvale ensemble member ENSEMBLE.toml k` writes give the
// same bits.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event/event.hpp"

namespace quorvale::ensemble {

inline constexpr int kEnsembleFormatVersion = 1;
inline constexpr int kEnsembleResultsFormatVersion = 1;

using event::Diagnostic;
using event::ModelError;

struct Distribution {
  enum class Kind { Uniform, Normal, Lognormal, Triangular, List };
  Kind kind = Kind::Uniform;
  double a = 0.0, b = 0.0, c = 0.0;  // uniform low high; normal mean sd; lognormal mean_log sd_log;
                                     // triangular low mode high
  std::vector<double> values;        // list
  std::vector<double> cumulative;    // list: cumulative weights, the last 1
  // The value whose probability of not being exceeded is u, 0 < u < 1.
  double quantile(double u) const;
  std::string text() const;  // "normal(mean 1, sd 0.1)", for the results' description
};

// One perturbed key: where it applies, how, and from which distribution.
struct Perturbation {
  std::string name;
  std::string key;                   // dotted, inside each target's table: "loss.constant_rate"
  std::vector<std::string> targets;  // dotted table paths in the model: "subbasin.UpperWest", "storm.design"
  bool factor = true;                // false: an offset
  Distribution distribution;
  bool per_target = false;  // one draw per target; otherwise one draw shared by all targets
  double within = 0.0;      // rank correlation between a per-target perturbation's draws
  int line = 0, column = 0;
};

struct StormRow {
  double weight = 0.0;  // probability; the table's weights are scaled to sum to 1
  std::string table;    // the row's keys as TOML text (a table), put over the storm's own keys
  int line = 0;
};

struct Parsed;  // the model file's TOML tree, read once

struct Ensemble {
  std::string path;
  std::string text;  // the ensemble file's bytes
  std::string sha256;
  std::string model_path;  // as resolved
  std::string model_text;  // the model file's bytes
  std::string model_sha256;
  std::int64_t members = 0;
  bool latin_hypercube = true;
  std::uint64_t seed = 1;
  std::vector<Perturbation> perturbations;
  std::string storm_name;           // the storm the storm table replaces; empty when no table
  std::vector<StormRow> storms;     // the storm table
  std::vector<std::string> dims;    // names of the sampled values: "name" or "name:target", "storm-table"
  std::vector<double> correlation;  // dims x dims, row-major: the rank correlations asked for
  std::map<std::string, std::vector<double>> thresholds;  // element -> flows (model's unit system)
  std::vector<std::string> hydrographs;                   // elements whose outflow of every member is kept
  std::shared_ptr<const Parsed> parsed;
};

// Reads and checks an ensemble file and its model; throws ModelError with every problem found.
Ensemble load_ensemble(const std::string& path);

// The values drawn for every member: members x dims, row-major, and each member's storm-table row (or -1).
struct Sample {
  std::int64_t members = 0;
  std::size_t dims = 0;
  std::vector<double> values;
  std::vector<std::int64_t> storm_row;
  double value(std::int64_t member, std::size_t dim) const { return values[member * dims + dim]; }
};
Sample draw(const Ensemble& ensemble);

// Member k (1-based): the model file's text with its keys changed, a header comment naming what was drawn.
std::string member_text(const Ensemble& ensemble, const Sample& sample, std::int64_t k);
// The member's model, read from member_text(); throws ModelError (places in the member's text).
event::Model member_model(const Ensemble& ensemble, const Sample& sample, std::int64_t k);

// Pearson correlation of two columns' ranks (ties averaged), for reports and tests.
double rank_correlation(const std::vector<double>& x, const std::vector<double>& y);

// ---- Running --------------------------------------------------------------------------------------------

struct MemberResult {
  enum class Status { NotRun, Computed, Failed };
  Status status = Status::NotRun;
  std::string error;  // why it failed: the member's problems, or its failed elements
  // Per element of the model (its order): peak flow, time of peak (seconds since 1970), volume, in the
  // model's unit system; NaN (time 0) where not computed.
  std::vector<double> peak, volume;
  std::vector<std::int64_t> time_of_peak;
  // Outflow of each Ensemble::hydrographs element on the run's grid (NaN where undefined).
  std::vector<std::vector<double>> hydrographs;
  double seconds = 0.0;  // wall time of the member
};

struct RunOptions {
  int threads = 0;  // 0: every core
  // Members to run (1-based, inclusive); 0: all.
  std::int64_t first = 0, last = 0;
  // After each member, with (members done, members to run), never two at once.
  std::function<void(std::int64_t, std::int64_t)> progress;
  const std::atomic<bool>* stop = nullptr;  // set: members not begun are left NotRun
};

struct RunResult {
  std::vector<MemberResult> members;  // all members, 1..N at 0..N-1
  std::vector<std::string> elements;  // the model's element names
  std::vector<std::string> kinds;
  std::int64_t ordinates = 0;
  std::int64_t start = 0;  // seconds since 1970
  std::int32_t interval_minutes = 0;
  bool us_units = false;
  bool stopped = false;
};

// Runs one member (the same arithmetic whatever thread or process runs it).
MemberResult run_member(const Ensemble& ensemble, const Sample& sample, std::int64_t k);
RunResult run_ensemble(const Ensemble& ensemble, const Sample& sample, const RunOptions& options);
// The run's frame without running anything (element names, grid), with every member NotRun.
RunResult empty_result(const Ensemble& ensemble);

// ---- Statistics -----------------------------------------------------------------------------------------

inline constexpr double kQuantileLevels[] = {0.05, 0.10, 0.50, 0.90, 0.95};

// Quantile of the computed values by linear interpolation between order statistics (the h = (n-1)p rule,
// NumPy's default "linear" method); NaN when there are none.
double quantile(std::vector<double> values, double p);

struct FrequencyPoint {
  std::int64_t member = 0;  // 1-based
  double peak = 0.0;
  double weight = 0.0;
  double aep = 0.0;  // annual exceedance probability
};
// The peak-flow frequency curve of one element for a weighted storm table: members sorted by peak, largest
// first, each weighing its storm row's weight over the number of computed members that drew that row;
// AEP_i = sum of the weights above i + half of w_i (weighted Hazen positions).
std::vector<FrequencyPoint> frequency_curve(const Ensemble& ensemble, const Sample& sample,
                                            const RunResult& result, std::size_t element);

// ---- Results files --------------------------------------------------------------------------------------

// The GeoPackage of an ensemble run: tables ensemble, members, member_peaks, quantiles, exceedance,
// frequency (weighted storm tables) and units; written beside `path` and renamed over it when complete.
void write_ensemble_geopackage(const Ensemble& ensemble, const Sample& sample, const RunResult& result,
                               const std::string& path);
// The netCDF file: peak_flow, time_of_peak, volume (member, element) and the hydrographs' outflow
// (member, hydrograph_element, time); written beside `path` and renamed over it when complete.
void write_ensemble_netcdf(const Ensemble& ensemble, const Sample& sample, const RunResult& result,
                           const std::string& path);

}  // namespace quorvale::ensemble
