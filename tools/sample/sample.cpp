/*
 * Computes synthetic flood flows and stores them as time series in a GeoPackage. For each event an
 * inflow wave is shaped, routed through a chain of Muskingum sub-reaches and disturbed with seeded
 * noise, and the inflow and the noisy outflow become rows of one table, told apart by station and
 * type id. A further table describes those type ids. Wave, routing and row times all use
 * kIntervalMinutes and so stay in step. The file is built under a temporary name and takes the
 * target's name only after every table has been written.
 */
#include "sample.hpp"

#include <cmath>
#include <filesystem>
#include <random>
#include <system_error>

#include "quorvale/host/geopackage.hpp"

namespace quorvale::sample {
namespace {

using host::DateTime;
using host::FieldDefinition;
using host::FieldType;
using host::GeoPackage;
using host::HostError;

// The station numbers also appear as text in the table descriptions below; change both together.
constexpr int kUpstreamStation = 2882;
constexpr int kDownstreamStation = 2883;
constexpr int kInflowType = 1;
constexpr int kObservedType = 2;

// Rounds to the nearest multiple of unit, halves away from zero: 12.34 with unit 0.1 becomes 123
// units, that is 12.3.
double round_to(double value, double unit) {
  return std::round(value / unit) * unit;
}

// Normal deviates by the Box-Muller transform over the 32-bit Mersenne Twister, so that the noise is the
// same with every standard library.
class Noise {
 public:
  // Each deviate uses two engine outputs and keeps no spare, so the seed and the number of earlier
  // calls fix its value before scaling by sigma.
  explicit Noise(std::uint32_t seed) : engine_(seed) {}
  double next(double sigma) {
    // The added half keeps u1 strictly between 0 and 1; an engine output of 0 would otherwise make
    // the logarithm infinite.
    const double u1 = (static_cast<double>(engine_()) + 0.5) / 4294967296.0;
    const double u2 = (static_cast<double>(engine_()) + 0.5) / 4294967296.0;
    return sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.141592653589793 * u2);
  }

 private:
  std::mt19937 engine_;
};

// Appends one row per value and leaves the transaction to the caller. The field positions are
// looked up once, before the loop.
void add_series(host::Table& table, int station, int type, DateTime start,
                const std::vector<double>& values) {
  const int feature = table.find_field("FEATUREID");
  const int series = table.find_field("TSTYPEID");
  const int time = table.find_field("TSDATETIME");
  const int value = table.find_field("TSVALUE");
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto row = table.create_row();
    row->set_value(feature, station);
    row->set_value(series, type);
    // The index is widened to 64 bits before multiplying. At 15-minute spacing value 4 falls 4 x
    // 15 x 60 = 3600 seconds after the start.
    row->set_value(time, DateTime{start.seconds + static_cast<std::int64_t>(i) * kIntervalMinutes * 60});
    row->set_value(value, values[i]);
    row->store();
  }
}

void write_time_series(GeoPackage& gpkg, const std::string& name, const std::string& description,
                       const WaveParameters& p, DateTime start, std::uint32_t seed) {
  gpkg.create_attributes_table(name,
                               {{"FEATUREID", FieldType::integer, true},
                                {"TSTYPEID", FieldType::integer, true},
                                {"TSDATETIME", FieldType::datetime, true},
                                {"TSVALUE", FieldType::real, false}},
                               description);
  const std::vector<double> inflow = inflow_wave(p);
  std::vector<double> observed = routed_wave(inflow, p);
  Noise noise(seed);
  // Noise is added after routing, so it does not spread from one ordinate to the next. Rounding
  // comes last so that the stored values keep the 0.1 resolution.
  for (double& q : observed) q = round_to(q + noise.next(p.noise_cfs), 0.1);
  auto table = gpkg.find_standalone_table(name)->table();
  // One transaction spans both series, and the commit is reached only if every row was stored
  // without an exception.
  auto transaction = table->begin_transaction();
  add_series(*table, kUpstreamStation, kInflowType, start, inflow);
  add_series(*table, kDownstreamStation, kObservedType, start, observed);
  transaction->commit();
}

void write_series_types(GeoPackage& gpkg) {
  gpkg.create_attributes_table("TSType",
                               {{"TSTYPEID", FieldType::integer, true},
                                {"VARIABLE", FieldType::text, false},
                                {"UNITS", FieldType::text, false},
                                {"DESCRIPTION", FieldType::text, false}},
                               "Series types of the time-series tables");
  auto table = gpkg.find_standalone_table("TSType")->table();
  struct Type {
    int id;
    const char* variable;
    const char* description;
  };
  // The first two ids must match those used for the series rows; type 3 is described here although
  // no series is written with it.
  static constexpr Type kTypes[] = {
      {kInflowType, "Streamflow", "Gauged inflow at the upstream station"},
      {kObservedType, "Streamflow", "Observed flow at the downstream station"},
      {3, "Streamflow", "Model output of Muskingum routing"},
  };
  auto transaction = table->begin_transaction();
  for (const Type& t : kTypes) {
    auto row = table->create_row();
    row->set_value(table->find_field("TSTYPEID"), t.id);
    row->set_value(table->find_field("VARIABLE"), t.variable);
    row->set_value(table->find_field("UNITS"), "cfs");
    row->set_value(table->find_field("DESCRIPTION"), t.description);
    row->store();
  }
  transaction->commit();
}

}  // namespace

std::vector<double> inflow_wave(const WaveParameters& p) {
  std::vector<double> q(static_cast<std::size_t>(p.ordinates));
  for (int i = 0; i < p.ordinates; ++i) {
    const double t = i * kIntervalMinutes / 60.0;
    const double r = t / p.time_to_peak_hours;
    // r * exp(1 - r) is 0 at the start and reaches its maximum of 1 at r = 1, so the flow peaks at
    // time_to_peak_hours. A larger exponent narrows the wave: at r = 2 the base is 0.736, and an
    // exponent of 3 gives 0.398.
    const double shape = std::pow(r * std::exp(1.0 - r), p.shape);
    q[static_cast<std::size_t>(i)] =
        round_to(p.base_flow_cfs + (p.peak_flow_cfs - p.base_flow_cfs) * shape, 0.01);
  }
  return q;
}

std::vector<double> routed_wave(const std::vector<double>& inflow, const WaveParameters& p) {
  const double dt = kIntervalMinutes / 60.0;
  // The total travel time is split evenly, so adding sub-reaches leaves the overall K unchanged.
  const double k = p.k_hours / p.reaches;
  const double d = 2.0 * k * (1.0 - p.x) + dt;
  const double c1 = 2.0 * dt / d;
  // The weights c2, c1 - c2 and 1 - c1 sum to 1, so a steady flow passes through unchanged. With k
  // = 1, x = 0.2 and dt = 0.25, d is 1.85 and the weights are about -0.081, 0.351 and 0.730.
  const double c2 = (dt - 2.0 * k * p.x) / d;
  std::vector<double> q = inflow;
  // Must come before front(), which is undefined on an empty vector.
  if (q.empty()) return q;
  const double start = inflow.front();
  for (int reach = 0; reach < p.reaches; ++reach) {
    double previous_in = q[0];
    // Each sub-reach starts in steady state, with outflow equal to the first inflow.
    double previous_out = start;
    q[0] = start;
    for (std::size_t i = 1; i < q.size(); ++i) {
      // q is overwritten in place, each sub-reach's outflow becoming the next one's inflow. The
      // old value is saved first because the following step still needs it as previous_in.
      const double current_in = q[i];
      q[i] = (c2 * current_in + (c1 - c2) * previous_in) + (1.0 - c1) * previous_out;
      previous_in = current_in;
      previous_out = q[i];
    }
  }
  return q;
}

void write_sample_geopackage(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // The temporary file sits beside the target, so the rename stays within one directory. A
  // leftover from an earlier run is removed first.
  const fs::path temp = target.string() + ".new";
  fs::remove(temp, ec);
  try {
    // gpkg belongs to the try block, so it is destroyed before the file is renamed, or removed
    // after an exception.
    auto gpkg = GeoPackage::create(temp.string());
    const DateTime start = DateTime::from_civil(2003, 3, 4);
    write_time_series(*gpkg, "TimeSeries", "Four days of 15-minute flow at stations 2882 and 2883",
                      kTimeSeries, start, 2883);
    // A different seed from the first table's gives this event its own noise sequence.
    write_time_series(*gpkg, "TimeSeriesDay", "One day of 15-minute flow at stations 2882 and 2883",
                      kTimeSeriesDay, DateTime::from_civil(2003, 4, 17), 2884);
    write_series_types(*gpkg);
  } catch (...) {
    fs::remove(temp, ec);
    throw;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw HostError("The sample cannot be written to '" + path + "'.");
  }
}

}  // namespace quorvale::sample
