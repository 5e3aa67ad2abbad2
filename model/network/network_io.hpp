// Files of network routing: the reach table (CSV or a GeoPackage layer), lateral inflow (CF netCDF or CSV
// in long form), the routed flows (CF-1.8 timeSeries netCDF) and the per-reach summary (GeoPackage).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network.hpp"

namespace quorvale::model::network {

// Column names of the reach table.
struct Columns {
  std::string id = "id", downstream = "downstream", length = "length", slope = "slope",
              mannings_n = "mannings_n", bottom_width = "bottom_width", side_slope = "side_slope",
              shape = "shape", k_hours = "k_hours", x = "x", sub_reaches = "sub_reaches",
              top_width = "top_width", floodplain_width = "floodplain_width", floodplain_n = "floodplain_n";
  // Sets names from "key=name,key=name" (keys as the member names); throws InputError on an unknown key.
  void apply(const std::string& mapping);
};

struct NetworkSource {
  std::string path;
  std::string layer;            // GeoPackage layer read (empty for CSV)
  std::string geometry_column;  // empty when the layer has no geometry
  std::string id_column;        // the column the reach ids came from
};

// Reads and validates the table (CSV when the name ends in .csv, a National Water Model RouteLink file
// when named route-link:FILE or when it is a netCDF file with link and to variables, otherwise a
// GeoPackage); `layer` may be empty when the GeoPackage has one table. Throws InputError with every problem found.
Network read_network(const std::string& path, const std::string& layer, const Columns& columns, Method method,
                     NetworkSource* source = nullptr);

// Seconds since 1970-01-01T00:00:00 UTC of "YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or "YYYY-MM-DDTHH:MM:SS"
// (a space for the T and a trailing Z allowed). Throws InputError naming `what`.
std::int64_t parse_time(const std::string& text, const std::string& what);
std::string format_time(std::int64_t seconds);  // "YYYY-MM-DDTHH:MM:SSZ"
// The reference time of CF time units ("1970-1-1 0:0:0 UTC") in the form parse_time reads
// ("1970-01-01 00:00:00").
std::string cf_reference_time(const std::string& text);

struct TimeAxis {
  std::int64_t start = 0;  // seconds since 1970
  std::int32_t interval_minutes = 60;
  std::size_t steps = 0;
};

// Lateral inflow from a file, matched to the network's reach ids and to the time axis: netCDF (a variable
// over time and reach, chosen by `variable` or as the only such variable; units from its `units`
// attribute) or CSV in long form (time, reach, value in m3/s). A reach absent from the file gets none; a
// time of the axis missing from the file is an error. Throws InputError.
std::unique_ptr<LateralSource> open_lateral(const std::string& path, const Network& network,
                                            const TimeAxis& axis, const std::string& variable,
                                            std::vector<std::string>* notes);

// Peak, time of peak and volume of each reach's outflow, accumulated chunk by chunk.
struct ReachSummary {
  double peak = -1.0;
  std::size_t peak_step = 0;
  double sum = 0.0;  // sum of the ordinates, for the trapezoidal volume
  double first = 0.0, last = 0.0;
};

// Writes the routed flows to netCDF as each chunk completes, and keeps the summary. The file is written
// under a temporary name and renamed by finish(); the destructor removes it when finish() was not reached.
class NetcdfSink final : public ResultSink {
 public:
  NetcdfSink(const std::string& path, const Network& network, const TimeAxis& axis, std::size_t chunk_steps,
             Method method);
  ~NetcdfSink() override;
  void begin_chunk(std::size_t first_step, std::size_t step_count) override;
  void reach_done(std::size_t reach, std::size_t first_step, std::span<const double> outflow) override;
  void chunk_done(std::size_t first_step, std::size_t step_count) override;
  void finish();
  const std::vector<ReachSummary>& summary() const noexcept { return summary_; }

 private:
  std::string path_, temporary_;
  int ncid_ = -1, flow_ = -1;
  std::size_t reaches_, chunk_steps_;
  std::vector<double> buffer_;  // reach-major, one chunk
  std::size_t chunk_count_ = 0;
  std::vector<ReachSummary> summary_;
};

// Accumulates the summary without writing flows (used when no netCDF is asked for, and by the summary
// of the distributed runner).
void add_to_summary(ReachSummary& s, std::size_t first_step, std::span<const double> outflow);

// The summary layer: reach id, downstream id, peak flow (m3/s), time of peak (UTC), volume (m3), with the
// input's line geometry and spatial reference when the network came from a GeoPackage layer with one.
void write_summary(const std::string& path, const std::string& layer, const Network& network,
                   const std::vector<ReachSummary>& summary, const TimeAxis& axis,
                   const NetworkSource& source);

}  // namespace quorvale::model::network
