// qv-network-gen: writes a synthetic river network and its lateral inflow in the formats route-network
// reads, for tests, benchmarks and trying the router out.
#include <CLI/CLI.hpp>
#include <iostream>

#include "network_io.hpp"
#include "synthetic.hpp"

// Command-line options fill one set of generator settings, from which the network is built first
// and the lateral inflow is then derived. The same network, step count, start time and interval go
// to the writers, so the files agree with each other. Bad arguments end the run during parsing;
// later exceptions give exit code 1.
int main(int argc, char** argv) {
  namespace net = quorvale::model::network;
  CLI::App app{
      "qv-network-gen: a random dendritic river network (random-topology model, bifurcation ratio near "
      "4) with parameters by stream order, and lateral inflow from a storm moving west to east.\n"
      "Writes PREFIX.csv and PREFIX.gpkg (layer 'reaches', line geometry, WGS 84), PREFIX-lateral.nc "
      "(CF timeSeries, time x reach, m3 s-1) and, with --lateral-csv, PREFIX-lateral.csv (long form)."};
  app.name("qv-network-gen");
  // CLI11 binds options to these variables by reference, and capture_default_str reads them at
  // registration, so defaults must be set before the add_option calls.
  net::SyntheticOptions o;
  std::string prefix, start = "2024-01-01T00:00";
  std::size_t steps = 288;
  bool lateral_csv = false, no_gpkg = false, uniform_storm = false;
  int deflate = 0;
  app.add_option("PREFIX", prefix, "Path prefix of the files written")->required();
  app.add_option("--reaches,-n", o.reaches, "Number of reaches (made odd)")->capture_default_str();
  app.add_option("--seed", o.seed, "Random seed; the same seed gives the same files")->capture_default_str();
  app.add_option("--steps", steps, "Ordinates of the lateral inflow")->capture_default_str();
  app.add_option("--interval", o.interval_minutes, "Minutes between ordinates")->capture_default_str();
  app.add_option("--start", start, "Time of the first ordinate (UTC)")->capture_default_str();
  app.add_flag("--lateral-csv", lateral_csv, "Also write the lateral inflow as CSV in long form");
  app.add_flag("--no-gpkg", no_gpkg, "Skip the GeoPackage");
  // The range check acts during parsing, so a level of 10 is refused before anything is generated.
  app.add_option("--deflate", deflate,
                 "Deflate level of the lateral inflow netCDF, 0 to 9 (0: uncompressed; the storm's doubles "
                 "deflate to about 85 % only, at a fifth of the writing speed)")
      ->check(CLI::Range(0, 9))
      ->capture_default_str();
  app.add_flag("--uniform-storm", uniform_storm,
               "Lateral inflow peaking everywhere at mid-period (the benchmark's)");
  // On a parse error or --help this macro returns from main with CLI11's exit code.
  CLI11_PARSE(app, argc, argv);
  try {
    // Parsed ahead of all generation and writing, so an exception here leaves no files behind.
    const auto when = net::parse_time(start, "--start");
    const auto network = net::make_synthetic_network(o);
    const auto lateral = net::make_storm_lateral(network, steps, !uniform_storm);
    // Files are written one after another; if a later writer throws, those already finished stay
    // on disk.
    net::write_network_csv(prefix + ".csv", network);
    if (!no_gpkg) net::write_network_gpkg(prefix + ".gpkg", network);
    net::write_lateral_netcdf(prefix + "-lateral.nc", network, lateral, steps, when, o.interval_minutes,
                              deflate);
    if (lateral_csv)
      net::write_lateral_csv(prefix + "-lateral.csv", network, lateral, steps, when, o.interval_minutes);
    // Counts the records actually built, which can differ from --reaches because the number is
    // made odd.
    std::cerr << "qv-network-gen: " << network.records.size() << " reaches written to " << prefix << ".*\n";
  } catch (const std::exception& e) {
    std::cerr << "qv-network-gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
