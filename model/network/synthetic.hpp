// Synthetic river networks for tests and benchmarks: a random dendritic network with the Horton-Strahler
// ratios of real basins, parameters in realistic ranges by stream order, and lateral inflow from a storm.
#pragma once

#include <cstdint>
#include <vector>

#include "network.hpp"

namespace quorvale::model::network {

struct SyntheticOptions {
  std::size_t reaches = 1001;  // made odd: a full binary tree
  std::uint64_t seed = 1;
  std::int32_t interval_minutes = 5;  // for the Muskingum sub-reach counts
  bool slope_by_order = true;         // false: slope log-uniform 1e-4 to 1e-2 regardless of order
};

struct SyntheticNetwork {
  std::vector<ReachRecord> records;    // in a shuffled table order
  std::vector<int> strahler;           // per record
  std::vector<double> base_lateral;    // m3/s per record, 0.001 to 0.02
  std::vector<double> x0, y0, x1, y1;  // upstream and downstream end, degrees (WGS 84)
};

// Uniformly random full binary tree (Remy's algorithm, the random-topology model of channel networks,
// whose bifurcation ratio tends to 4): reach length 1-5 km, slope log-uniform 1e-4 to 1e-2 (steeper in low
// orders), Manning's n 0.03-0.06, side slope 1-3, bottom width 5-50 m growing with drainage; Muskingum K
// from a 1.5 m/s wave celerity, x = 0.2, sub-reaches so that K / N is near the interval.
SyntheticNetwork make_synthetic_network(const SyntheticOptions& options);

// Lateral inflow, reach-major over `steps`: each reach's base inflow times a factor rising from 1 to 4 and
// back. moving_storm: the factor's peak passes over the basin from west to east, so that it reaches each
// reach at a time set by its position; otherwise it peaks everywhere at mid-period.
std::vector<double> make_storm_lateral(const SyntheticNetwork& network, std::size_t steps, bool moving_storm);

}  // namespace quorvale::model::network

namespace quorvale::model::network {

// Input files of a synthetic network, in the formats route-network reads. The GeoPackage has one layer
// "reaches" of LINESTRING geometry (WGS 84); the netCDF lateral inflow is a CF timeSeries file over
// (time, reach). Times are steps of interval_minutes from start (seconds since 1970).
void write_network_csv(const std::string& path, const SyntheticNetwork& network);
void write_network_gpkg(const std::string& path, const SyntheticNetwork& network);
// deflate_level 0 writes the lateral inflow uncompressed (it deflates to about 85 % only).
void write_lateral_netcdf(const std::string& path, const SyntheticNetwork& network,
                          std::span<const double> lateral, std::size_t steps, std::int64_t start,
                          std::int32_t interval_minutes, int deflate_level = 1);
void write_lateral_csv(const std::string& path, const SyntheticNetwork& network,
                       std::span<const double> lateral, std::size_t steps, std::int64_t start,
                       std::int32_t interval_minutes);

}  // namespace quorvale::model::network
