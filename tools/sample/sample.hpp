// The sample GeoPackage: time-series tables in the FEATUREID / TSTYPEID / TSDATETIME / TSVALUE layout that
// the Muskingum command reads, and the lookup table of their series types.
//
//   TimeSeries     four days of 15-minute flow from 2003-03-04 00:00: a flood wave at the upstream station
//                  2882 (series type 1) rising from 100 to 250 cubic feet per second and back, and the
//                  observed flow at the downstream station 2883 (series type 2).
//   TimeSeriesDay  one day of a smaller wave (about 40 to 90 cfs) at the same two stations.
//   TSType         the series types 1 (gauged inflow), 2 (observed flow) and 3 (model output).
//
// The observed series is the inflow routed by the Muskingum method with the parameters below, plus a
// small, repeatable gauging noise, so that routing the table with these parameters matches it closely.
#pragma once

#include <string>
#include <vector>

namespace quorvale::sample {

struct WaveParameters {
  double base_flow_cfs;
  double peak_flow_cfs;
  double time_to_peak_hours;
  // Exponent of the gamma-shaped wave Q = base + (peak - base) * ((t / tp) * exp(1 - t / tp))^shape.
  double shape;
  int ordinates;
  // Muskingum parameters of the reach between the stations.
  double k_hours;
  double x;
  int reaches;
  // Standard deviation of the gauging noise added to the observed flow.
  double noise_cfs;
};

inline constexpr WaveParameters kTimeSeries{100.0, 250.0, 30.0, 4.0, 4 * 96, 3.0, 0.1, 3, 1.0};
inline constexpr WaveParameters kTimeSeriesDay{40.0, 90.0, 8.0, 3.0, 96, 1.5, 0.15, 2, 0.5};

// Minutes between ordinates.
inline constexpr int kIntervalMinutes = 15;

// The inflow ordinates of a wave, rounded to a hundredth of a cfs as a gauge would report them.
std::vector<double> inflow_wave(const WaveParameters& p);
// The inflow routed through the reach, 15 minutes between ordinates, each sub-reach starting at the
// first inflow (the classical Muskingum recurrence, one sub-reach after the other).
std::vector<double> routed_wave(const std::vector<double>& inflow, const WaveParameters& p);

// Writes the sample to `path`, replacing a file that is there. The new file is written beside it and
// renamed over it, so `path` never holds half a sample. Throws quorvale::host::HostError on failure.
void write_sample_geopackage(const std::string& path);

}  // namespace quorvale::sample
