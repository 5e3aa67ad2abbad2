// quorvale route-network: routes a river network of reaches in topological order, in parallel, and
// writes every reach's routed flow (netCDF) and a per-reach summary (GeoPackage).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "commands.hpp"
#include "network.hpp"
#include "network_io.hpp"

namespace quorvale::cli {
namespace {

namespace net = quorvale::model::network;

// Routes a river network from the command line and reports on the result. add() binds each option
// to a shared Options object, and the subcommand's callback rebuilds the given arguments as text
// and passes both to run(). With a scheduler address, run() replaces the process with the Python
// runner; otherwise it checks the times, reads the network and lateral inflow, and lets net::route
// fill a netCDF sink chunk by chunk. The summary is taken from that sink after routing and before
// finish(). Exceptions travel up to the callback, which turns them into messages and exit codes.
struct Options {
  std::string network, layer, columns, lateral, lateral_variable, start, end, method = "muskingum-cunge";
  std::string output, summary, summary_layer = "network_summary", scheduler, interval;
  int threads = 0;
  std::size_t chunk_steps = 0, profile_points = 5, parts = 0;
  bool quiet = false, json = false;
};

// Minutes in an interval given as "15", "15min", "2h" or "1d".
std::int32_t parse_interval(const std::string& text) {
  // stod reports in `used` how many characters it consumed, and the rest is the unit: "1.5h" gives
  // 1.5 and "h", so 1.5 * 60 = 90 minutes. Text without a leading number makes stod throw and
  // leaves `used` at 0. The unit must match exactly, so "2 h" fails on its space.
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (...) {
    used = 0;
  }
  std::string unit = text.substr(used);
  // Stays 0 for an unknown unit, which the check below takes as an error.
  double factor = 0;
  if (unit.empty() || unit == "m" || unit == "min" || unit == "minutes")
    factor = 1;
  else if (unit == "h" || unit == "hour" || unit == "hours")
    factor = 60;
  else if (unit == "d" || unit == "day" || unit == "days")
    factor = 1440;
  const double minutes = value * factor;
  // Written as !(minutes >= 1) so that NaN is rejected along with zero and negative values. The
  // round trip through int32 catches fractions: 0.5 fails the first test, 1.5 becomes 1 and
  // differs.
  if (used == 0 || factor == 0 || !(minutes >= 1) ||
      minutes != static_cast<double>(static_cast<std::int32_t>(minutes)))
    throw net::InputError(
        {"--interval: '" + text + "' is not a whole number of minutes (15, 15min, 1h, 1d)"});
  return static_cast<std::int32_t>(minutes);
}

// Quotes a string for the JSON report. Quotes and backslashes are escaped and a newline becomes
// \n; other control characters, such as a tab, turn into a space, so they can't be recovered from
// the output.
std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      out += '\\', out += c;
    else if (c == '\n')
      out += "\\n";
    else if (static_cast<unsigned char>(c) < 0x20)
      out += ' ';
    else
      out += c;
  }
  return out + '"';
}

// The distributed runner is the Python package's; this hands it the same options.
[[noreturn]] void run_distributed(const Options& o, const std::vector<std::string>& raw) {
  const char* python = std::getenv("QUORVALE_PYTHON");
  std::vector<std::string> args{python ? python : "python3", "-m", "quorvale.distributed"};
  args.insert(args.end(), raw.begin(), raw.end());
  std::vector<char*> argv;
  // argv holds pointers into the strings of args, so args must not grow or change from here until
  // execvp. The null pointer added last is the end mark that execvp requires.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (!o.quiet)
    std::cerr << "route-network: handing the run to the Dask scheduler at " << o.scheduler << "\n";
  ::execvp(argv[0], argv.data());
  // execvp returns only when it fails, because on success the new program takes over this process.
  // Reaching this line therefore means that nothing was started.
  std::cerr << "route-network: cannot start " << args[0]
            << " for --scheduler (install the quorvale Python package and python3-distributed, or set "
               "QUORVALE_PYTHON)\n";
  throw CLI::RuntimeError(kExitBadInput);
}

void run(const Options& o, const std::vector<std::string>& raw) {
  // Handled before any local check, so bad times or intervals are left to the runner to judge.
  if (!o.scheduler.empty()) run_distributed(o, raw);
  const auto began = std::chrono::steady_clock::now();
  net::Method method;
  if (o.method == "muskingum-cunge")
    method = net::Method::muskingum_cunge;
  else if (o.method == "muskingum")
    method = net::Method::muskingum;
  else
    throw net::InputError({"--method: '" + o.method + "' is not muskingum-cunge or muskingum"});
  net::TimeAxis axis;
  axis.interval_minutes = parse_interval(o.interval);
  axis.start = net::parse_time(o.start, "--start");
  const std::int64_t end = net::parse_time(o.end, "--end");
  // Widened to 64 bits before the multiplication, since a long interval in seconds could overflow
  // 32 bits.
  const std::int64_t dt = std::int64_t{axis.interval_minutes} * 60;
  if (end < axis.start || (end - axis.start) % dt != 0)
    throw net::InputError({"--end must be --start plus a whole number of --interval steps"});
  // Counts both ends. From 00:00 to 06:00 at 15 minutes, 21600 s / 900 s = 24 intervals, so 25
  // steps. Equal start and end give 1 step, which the next line refuses; the chunk clamp further
  // down relies on there being at least 2.
  axis.steps = static_cast<std::size_t>((end - axis.start) / dt) + 1;
  if (axis.steps < 2) throw net::InputError({"--end must be at least one --interval after --start"});
  if (o.profile_points < 2) throw net::InputError({"--profile-points must be at least 2"});

  net::Columns columns;
  columns.apply(o.columns);
  net::NetworkSource source;
  const auto network = net::read_network(o.network, o.layer, columns, method, &source);
  std::vector<std::string> notes;
  auto lateral = net::open_lateral(o.lateral, network, axis, o.lateral_variable, &notes);
  if (!o.quiet)
    for (const auto& n : notes) std::cerr << "route-network: note: " << n << "\n";

  net::RouteOptions options;
  options.method = method;
  options.interval_minutes = axis.interval_minutes;
  options.steps = axis.steps;
  options.threads = o.threads;
  options.profile_points = o.profile_points;
  // By default the whole period is one chunk unless the output buffer of a chunk would pass 512 MiB.
  std::size_t chunk = o.chunk_steps;
  if (chunk == 0) {
    // Steps whose flows, one double per reach, fit in 512 MiB. That is 67,108,864 doubles, so
    // 100,000 reaches get 671 steps per chunk. The max() keeps an empty network from dividing by
    // zero.
    const std::size_t budget =
        (std::size_t{512} << 20) / sizeof(double) / std::max<std::size_t>(1, network.size());
    // At least 2 steps, even when the network is so large that this passes the budget, and at most
    // the whole period. A chunk size given by the user skips this clamp.
    chunk = std::clamp<std::size_t>(budget, 2, axis.steps);
  }
  options.chunk_steps = chunk;
  if (!o.quiet && isatty(2))
    options.progress = [](double share) { std::fprintf(stderr, "\rroute-network: %3.0f %%", share * 100.0); };
  else if (!o.quiet)
    options.progress = [last = -10.0](double share) mutable {
      // Without a terminal, a line per tenth of the run.
      if (share * 100.0 < last + 10.0 && share < 1.0) return;
      // Starting from -10 lets the first call print whatever its share. After a line at 3 % the
      // next comes at 13 % or later, and a share of 1 prints regardless of the gap.
      last = share * 100.0;
      std::fprintf(stderr, "route-network: %.0f %% routed\n", share * 100.0);
    };

  // Created after the options, network and lateral inflow have been accepted, so bad input ends
  // the run before the sink exists.
  net::NetcdfSink sink(o.output, network, axis, chunk, method);
  const auto report = net::route(network, *lateral, sink, options);
  if (!o.quiet && isatty(2)) std::fputc('\n', stderr);
  // Must follow route(), which feeds the sink that sink.summary() reads. If writing the summary
  // throws, sink.finish() is not reached.
  if (!o.summary.empty())
    net::write_summary(o.summary, o.summary_layer, network, sink.summary(), axis, source);
  sink.finish();
  // Covers everything since the start of run(), including reading the input and writing the files,
  // not the routing alone.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (report.warned_reaches && !o.quiet) {
    std::cerr << "route-network: warning: " << report.warned_reaches << " reaches routed with a warning ("
              << report.first_warning << "); first:";
    for (const auto& id : report.warned_ids) std::cerr << " " << id;
    std::cerr << "\n";
  }
  // The report goes to standard output while progress, notes and warnings go to standard error, so
  // the JSON can be piped. It is printed even with --quiet.
  if (o.json) {
    std::cout << "{\"reaches\": " << network.size() << ", \"steps\": " << axis.steps
              << ", \"chunk_steps\": " << chunk << ", \"warned_reaches\": " << report.warned_reaches
              << ", \"seconds\": " << seconds << ", \"output\": " << json_text(o.output)
              << ", \"summary\": " << json_text(o.summary) << "}\n";
  } else if (!o.quiet) {
    std::cerr << "route-network: routed " << network.size() << " reaches over " << axis.steps << " steps in "
              << seconds << " s; flows in " << o.output
              << (o.summary.empty() ? "" : ", summary in " + o.summary) << "\n";
  }
}

void add(CLI::App& app) {
  // The parser keeps references to these fields and fills them after add() has returned. The
  // callback's copy of the shared_ptr keeps the object alive until then.
  auto options = std::make_shared<Options>();
  auto* cmd = app.add_subcommand(
      "route-network",
      "Route a river network: every reach in topological order (inflow = the sum of the upstream reaches' "
      "outflows), independent subtrees in parallel. Writes the routed flow of every reach to a CF-1.8 netCDF "
      "timeSeries file and, on request, a summary GeoPackage layer (peak flow, time of peak, volume per "
      "reach) "
      "joined to the network's geometry. See docs/network-routing.md.");
  auto& o = *options;
  cmd->add_option(
         "NETWORK", o.network,
         "Reach table: a .csv file, or a GeoPackage layer (with or without line geometry). Columns: id, "
         "downstream (empty or 0 at an outlet), length (m), slope (m/m), mannings_n, bottom_width (m), "
         "side_slope (H:V), optional shape (TRAP or CIRC); for --method muskingum: k_hours, x, optional "
         "sub_reaches")
      ->required();
  cmd->add_option("--layer", o.layer,
                  "GeoPackage layer of the reach table (needed when the file has several)");
  cmd->add_option(
      "--columns", o.columns,
      "Column names when they differ from the defaults, as KEY=NAME,...  e.g. id=COMID,downstream=TOCOMID");
  cmd->add_option(
         "--lateral", o.lateral,
         "Lateral inflow, m3/s into each reach: netCDF (a variable over time and reach, CF time units, a "
         "reach id variable with cf_role=timeseries_id; units m3 s-1, L s-1 or ft3 s-1) or CSV in long "
         "form with columns time,reach,value (m3/s). Reaches absent from the file get none")
      ->required();
  cmd->add_option("--lateral-variable", o.lateral_variable,
                  "netCDF variable of the lateral inflow (default: the only one over time and reach)");
  cmd->add_option("--start", o.start, "First time routed, YYYY-MM-DDTHH:MM[:SS] (UTC)")->required();
  cmd->add_option("--end", o.end, "Last time routed, YYYY-MM-DDTHH:MM[:SS] (UTC)")->required();
  cmd->add_option("--interval", o.interval, "Time step of the hydrographs: minutes (15), or 15min, 1h, 1d")
      ->required();
  cmd->add_option(
         "--method", o.method,
         "Reach router: muskingum-cunge (trapezoid or conduit sections) or muskingum (K, x per reach)")
      ->capture_default_str();
  cmd->add_option("--threads", o.threads,
                  "Threads (0: every core); results are the same bit for bit for any number")
      ->capture_default_str();
  cmd->add_option(
         "--chunk-steps", o.chunk_steps,
         "Ordinates routed per time chunk; each chunk continues from the reaches' end states (0: the whole "
         "period unless one chunk's output would pass 512 MiB)")
      ->capture_default_str();
  cmd->add_option("--profile-points", o.profile_points,
                  "Muskingum-Cunge flow profile points carried from one chunk to the next")
      ->capture_default_str();
  cmd->add_option("--output", o.output,
                  "netCDF file of the routed flows (written under a temporary name, then renamed)")
      ->required();
  cmd->add_option("--summary", o.summary, "GeoPackage file of the per-reach summary");
  cmd->add_option("--summary-layer", o.summary_layer, "Layer name of the summary")->capture_default_str();
  cmd->add_option(
      "--scheduler", o.scheduler,
      "Run on a Dask cluster instead: tcp://HOST:8786 of a running dask-scheduler (needs the quorvale "
      "Python package and python3-distributed)");
  // A local run doesn't read this value; it reaches the distributed runner through the rebuilt
  // arguments.
  cmd->add_option("--parts", o.parts, "With --scheduler: number of subnetworks (0: four per worker thread)")
      ->capture_default_str();
  cmd->add_flag("--quiet,-q", o.quiet, "No progress or notes on standard error");
  cmd->add_flag("--json", o.json, "Print a JSON report of the run on standard output");
  cmd->callback([options, cmd] {
    // Rebuilds the command line from the parsed options, in the order they were declared. For
    // example, "-q --threads 4 net.csv" becomes "net.csv --threads 4 --quiet". Options that
    // weren't given are left out, so the runner applies its own defaults.
    std::vector<std::string> raw;
    for (const auto* opt : cmd->get_options()) {
      if (opt->get_name() == "--help" || opt->count() == 0) continue;
      const bool positional = opt->get_lnames().empty();
      // An option that can do without a value is a flag and is passed on as its bare name.
      const bool flag = opt->get_expected_min() == 0;
      if (flag) {
        raw.push_back("--" + opt->get_lnames()[0]);
        continue;
      }
      for (const auto& value : opt->results()) {
        // The long name is repeated before each value; a positional has no name, so its value
        // stands alone.
        if (!positional) raw.push_back("--" + opt->get_lnames()[0]);
        raw.push_back(value);
      }
    }
    try {
      run(*options, raw);
    } catch (const net::InputError& e) {
      std::cerr << "route-network: nothing was routed:\n";
      for (const auto& p : e.problems()) std::cerr << "  " << p << "\n";
      throw CLI::RuntimeError(kExitBadInput);
    } catch (const net::RoutingError& e) {
      std::cerr << "route-network: routing stopped: " << e.what() << "\n";
      throw CLI::RuntimeError(kExitLibraryError);
    } catch (const std::exception& e) {
      // CLI errors also derive from std::exception. Rethrowing them keeps the exit code already
      // chosen, such as kExitBadInput from run_distributed, instead of turning it into a library
      // error.
      if (dynamic_cast<const CLI::Error*>(&e)) throw;
      std::cerr << "route-network: " << e.what() << "\n";
      throw CLI::RuntimeError(kExitLibraryError);
    }
  });
}

// Constructed during static initialization, which puts the command in the shared list without
// main() naming it.
Registration registration("route-network", add);

}  // namespace
}  // namespace quorvale::cli
