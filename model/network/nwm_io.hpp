// The National Water Model's own files as network input: the route-link table (the reaches), the hourly
// channel output files (their q_lateral), the hydrologic restart (initial link flows), the lake table
// (level-pool waterbodies) and the USGS time slices (observed discharge at the gauged links).
//
// Every reader checks the whole file before anything is routed and throws InputError listing every
// problem with the link id (or file) concerned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network.hpp"
#include "network_io.hpp"

namespace quorvale::model::network {

// True when `path` is a netCDF file holding the route-link variables `link` and `to`.
bool is_route_link(const std::string& path);

// What the route-link file holds beyond the reach table, in the network's order (that of the file).
struct RouteLinkInfo {
  std::vector<std::int64_t> link;       // link ids, as in the file
  std::vector<double> lat, lon;         // segment midpoints, degrees
  std::vector<double> qi;               // initial flow, m3/s
  std::vector<std::string> gages;       // USGS station ids, blanks trimmed (empty when none)
  std::vector<std::int64_t> waterbody;  // NHDWaterbodyComID (<= 0 when none, or all -1 when absent)
  // The compound-channel values as read (also in the reach records, for the one-cell method).
  std::vector<double> n_cc, top_width, top_width_cc;
};

// Reads RouteLink.nc: id = link, downstream = to (0 at an outlet), length = Length (m), slope = So,
// mannings_n = n, bottom_width = BtmWdth, side_slope = ChSlp, Muskingum K = MusK (s, given here in hours)
// and x = MusX, one sub-reach; the compound channel of the one-cell method from TopWdth (top_width),
// TopWdthCC (floodplain_width) and nCC (floodplain_n). Throws InputError naming every missing variable, every link with a
// negative, zero or NaN value, every `to` naming no link, and every cycle.
Network read_route_link(const std::string& path, Method method, RouteLinkInfo* info = nullptr);

// How the hourly lateral inflow of the channel files is taken between the files' times.
enum class LateralTiming {
  hold,         // each file's value over the hour that ends at its time (the files hold hourly means)
  interpolate,  // linear between the files' times
};

// The channel output files named by `files_named`: a folder (every file in it whose name holds "CHRTOUT"), a
// glob pattern, or a list of files separated by commas. Sorted by name; empty when none matches.
std::vector<std::string> channel_files(const std::string& files_named);

// True when `files_named` names channel output files (a folder or glob of them, a list, or one such file).
bool is_channel_output(const std::string& files_named);

// The times (seconds since 1970, UTC) of the channel files, from each file's `time` variable (or its
// model_output_valid_time attribute when the variable is absent), in file order.
std::vector<std::int64_t> channel_times(const std::vector<std::string>& files);

// The channel files read and checked once: every file must hold the network's feature_id set (any order)
// and the files' times must be one interval apart (a single file holds the hour that ends at its time).
// Values in network order, missing ones as 0; files in time order. Files are read by several processes at
// once when there are many (the netCDF library is not thread-safe; opening a file is most of its cost).
struct ChannelData {
  std::vector<std::string> files;
  std::vector<std::int64_t> times;          // seconds since 1970
  std::vector<std::vector<double>> values;  // per file, per reach, m3/s
  std::int64_t spacing = 3600;              // seconds between files
  std::size_t missing_values = 0;
};
ChannelData read_channel_files(const std::vector<std::string>& files, const Network& network);
std::unique_ptr<LateralSource> channel_lateral(const ChannelData& data, const TimeAxis& axis,
                                               LateralTiming timing, std::vector<std::string>* notes);

// The lateral inflow of the channel files on `axis` (read_channel_files, then channel_lateral). Every file must hold the network's feature_id set
// (any order) and times one interval apart. Under `hold`, an ordinate at time t takes the file whose hour
// (T - interval, T] holds t; under `interpolate`, the straight line between the two files around t. An
// ordinate up to one file interval before the first file takes the first file's value (the hour it ends);
// one later than the last file is an error. Missing values are taken as 0 and counted in `notes`.
std::unique_ptr<LateralSource> open_channel_lateral(const std::vector<std::string>& files,
                                                    const Network& network, const TimeAxis& axis,
                                                    LateralTiming timing, std::vector<std::string>* notes);

// The link flows of a hydrologic restart file (qlink1), in the network's order. The file has no link ids:
// its links must be the network's, in the route-link order, so a count that differs is an error.
// Also returns the restart's time (seconds since 1970) when it names one, else -1.
std::vector<double> read_restart_flows(const std::string& path, const Network& network,
                                       std::int64_t* restart_time = nullptr);

// The initial state of every reach for the router when its outflow at the first ordinate is `flow`
// (m3/s): Muskingum sub-reaches all at that flow; the one-cell method's outflow; the Muskingum-Cunge
// profile running straight from the upstream reaches' summed flows to it.
std::vector<ReachState> initial_states(const Network& network, const std::vector<double>& flow,
                                       const RouteOptions& options);

// ---- Lakes ----------------------------------------------------------------------------------------------

// One level-pool waterbody: elevations in m, area in m2, weir length m, orifice area m2.
struct Lake {
  std::int64_t id = 0;
  double area = 0.0;           // LkArea (given in km2)
  double max_elevation = 0.0;  // LkMxE
  double weir_elevation = 0.0, weir_coefficient = 0.0, weir_length = 0.0;
  double orifice_elevation = 0.0, orifice_coefficient = 0.0, orifice_area = 0.0;
  double initial_fraction = 0.0;   // ifd: initial depth as a share of max_elevation - orifice_elevation
  std::size_t outlet = 0;          // network index of the lake's outlet link
  std::vector<std::size_t> links;  // every link of the lake, the outlet included
};

// Outflow (m3/s) of a lake at water elevation h: the weir, C L (h - weir)^1.5 above the weir crest, plus
// the orifice, C A sqrt(2 g (h - orifice)) above the orifice.
double lake_outflow(const Lake& lake, double elevation);
// Storage (m3) above the orifice elevation: area x depth (vertical walls).
double lake_storage(const Lake& lake, double elevation);
double lake_initial_elevation(const Lake& lake);

// The storage-outflow table of a lake: rows every `step` metres of elevation (the weir crest always a
// row) from the orifice to a metre above the maximum elevation, then at steps growing by a tenth each row
// until the outflow passes `top_outflow`.
struct LakeTable {
  std::vector<double> elevation, storage, outflow;
};
LakeTable lake_table(const Lake& lake, double step = 0.01, double top_outflow = 1.0e6);

// Reads LAKEPARM.nc and keeps the lakes whose lake_id is the NHDWaterbodyComID of some link; each lake's
// links are those, and its outlet the one whose downstream link is outside the lake. Throws InputError
// for a lake with no parameters, with several outlets, or with values that cannot be used.
std::vector<Lake> read_lakes(const std::string& path, const Network& network, const RouteLinkInfo& info);

// The per-reach routers of the lakes: the outlet link routes its inflow (the upstream links' outflow plus
// its lateral inflow) through the level pool with ROUTEPULSRESERVOIR over lake_table(); the other links
// of a lake pass their inflow and lateral inflow on unrouted (the lake's water is routed once, at its
// outlet). Keeps the routers alive; `routers()` is what RouteOptions::reach_routers points to.
class LakeRouters {
 public:
  LakeRouters(const Network& network, std::vector<Lake> lakes, double table_step = 0.01);
  ~LakeRouters();
  const std::vector<const ReachRouter*>& routers() const noexcept { return table_; }
  const std::vector<Lake>& lakes() const noexcept { return lakes_; }

 private:
  std::vector<Lake> lakes_;
  std::vector<std::unique_ptr<ReachRouter>> owned_;
  std::vector<const ReachRouter*> table_;
};

// ---- Gauges ---------------------------------------------------------------------------------------------

// Observed discharge at the gauges, on the routing axis: values[g * steps + t], NaN where there is no
// good observation at that ordinate.
struct GaugeSeries {
  std::vector<std::string> station;  // USGS ids
  std::vector<std::size_t> reach;    // network index of the gauged link
  std::vector<double> values;
  std::size_t steps = 0;
  std::size_t dropped_quality = 0;  // observations left out for their quality code
};

// Reads the USGS time slices named by `files_named` (a folder, glob or comma list of *.usgsTimeSlice.ncdf) and
// keeps, for each gauged link of `info.gages`, the observations at the axis' ordinates. An observation
// counts when its discharge is a finite value >= 0 and its quality (0 to 100) is at least `min_quality`;
// the rest are left out. When a station appears in several slices at the same time, the last slice read
// wins (slices are read in name order).
GaugeSeries read_gauges(const std::string& files_named, const Network& network, const RouteLinkInfo& info,
                        const TimeAxis& axis, int min_quality = 1);

struct GaugeComparison {
  std::string station, link;
  std::size_t reach = 0;
  std::size_t paired = 0;
  double nse = 0.0, kge = 0.0, peak_error = 0.0, volume_error = 0.0;  // NaN when undefined; errors in %
  double peak_simulated = 0.0, peak_observed = 0.0;
  double lat = 0.0, lon = 0.0;
};

// NSE, KGE, peak and volume errors of the routed flow (reach-major, `steps` ordinates) at every gauge.
std::vector<GaugeComparison> compare_gauges(const GaugeSeries& gauges, const std::vector<double>& flow,
                                            std::size_t steps, const Network& network,
                                            const RouteLinkInfo& info);

// Adds a point layer of the comparisons (geometry from the links' lat/lon, WGS 84) to a GeoPackage
// written by write_summary.
void write_gauge_layer(const std::string& path, const std::string& layer,
                       const std::vector<GaugeComparison>& rows);

// Gives the summary layer written by write_summary for a route-link network a line geometry (WGS 84):
// each link's midpoint to its downstream link's; outlets have none.
void add_route_link_lines(const std::string& path, const std::string& layer, const Network& network,
                          const RouteLinkInfo& info);

// The comparison as a text table, one line per gauge.
std::string gauge_table(const std::vector<GaugeComparison>& rows);

}  // namespace quorvale::model::network
