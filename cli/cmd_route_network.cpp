// quorvale route-network: routes a river network of reaches in topological order, in parallel, and
// writes every reach's routed flow (netCDF) and a per-reach summary (GeoPackage).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "commands.hpp"
#include "network.hpp"
#include "network_io.hpp"
#include "nwm_io.hpp"
#include "outputs.hpp"
#include "state_io.hpp"

namespace quorvale::cli {
namespace {

namespace net = quorvale::model::network;

// The most threads --threads takes; 0 asks for one per core.
constexpr int kMaxThreads = 1024;

// The reach table is read as CSV when its name ends in .csv, else as a GeoPackage.
bool is_csv_network(const std::string& path) {
  // The length test comes first because size() - 4 would wrap round for a shorter name. The
  // comparison is case-sensitive, so REACHES.CSV goes to the GeoPackage reader.
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
}

// One object holds the parsed command line. Empty strings mean "not given", so run can tell a
// missing option from a set one. initial_flow is either one of the words auto, qi and steady or
// the path of a restart file.
struct Options {
  std::string network, layer, columns, lateral, lateral_variable, start, end, method = "muskingum-cunge";
  std::string output, summary, summary_layer = "network_summary", scheduler, interval;
  std::string network_option, lateral_timing = "hold", initial_flow = "auto", lakes, gauges,
                              gauge_layer = "gauge_comparison";
  std::vector<std::string> write_state;  // FILE (end of run) or FILE@TIME
  std::string initial_state;
  int gauge_min_quality = 1;
  double lake_table_step = 0.01;
  int threads = 0;
  // Zero asks for a computed value for chunk_steps. run does not read parts: it reaches the
  // distributed runner through the rebuilt argument list.
  std::size_t chunk_steps = 0, profile_points = 5, parts = 0;
  bool quiet = false, json = false;
};

// Minutes in an interval given as "15", "15min", "2h" or "1d".
std::int32_t parse_interval(const std::string& text) {
  // stod reports in used how many characters it took, and the rest is the unit: "2h" gives 2 and
  // "h", so 120 minutes. Text that is no number leaves used at 0, which the check below rejects.
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (...) {
    used = 0;
  }
  std::string unit = text.substr(used);
  // Stays 0 for an unknown unit, which then counts as an error. The unit must match exactly, so
  // "15 min" with a space is refused.
  double factor = 0;
  if (unit.empty() || unit == "m" || unit == "min" || unit == "minutes")
    factor = 1;
  else if (unit == "h" || unit == "hour" || unit == "hours")
    factor = 60;
  else if (unit == "d" || unit == "day" || unit == "days")
    factor = 1440;
  const double minutes = value * factor;
  // Fractions are fine as long as the product is whole: "1.5h" is 90 minutes, but "1.5" is
  // refused. Writing the test as !(minutes >= 1) also turns away a NaN, for which every comparison
  // is false.
  if (used == 0 || factor == 0 || !(minutes >= 1) ||
      minutes != static_cast<double>(static_cast<std::int32_t>(minutes)))
    throw net::InputError(
        {"--interval: '" + text + "' is not a whole number of minutes (15, 15min, 1h, 1d)"});
  return static_cast<std::int32_t>(minutes);
}

// Returns the text with its quotes, ready to put into the JSON report. Quotes, backslashes and
// newlines are escaped and other control characters become spaces. The unsigned cast matters where
// char is signed: UTF-8 bytes would otherwise be negative and be taken for control characters.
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
  // raw is the command line rebuilt by the callback in add, with just the options the user gave,
  // so the Python side applies its own defaults to the others.
  std::vector<std::string> args{python ? python : "python3", "-m", "quorvale.distributed"};
  args.insert(args.end(), raw.begin(), raw.end());
  // The pointers refer to the strings in args, which must stay unchanged until execvp has been
  // called.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (!o.quiet)
    std::cerr << "route-network: handing the run to the Dask scheduler at " << o.scheduler << "\n";
  ::execvp(argv[0], argv.data());
  // Reached only when the program could not be started; a successful execvp does not return.
  std::cerr << "route-network: cannot start " << args[0]
            << " for --scheduler (install the quorvale Python package and python3-distributed, or set "
               "QUORVALE_PYTHON)\n";
  throw CLI::RuntimeError(kExitBadInput);
}

// Passes results on to the file writer, keeps the hydrographs of chosen reaches (the gauged links) and
// times the writing.
class KeepSink final : public net::ResultSink {
 public:
  // Gives each chosen reach a row of steps values in one flat array. With no gauges the list is
  // empty, the array has no size and the class just forwards and times.
  KeepSink(net::ResultSink& inner, std::vector<std::size_t> reaches, std::size_t steps)
      : inner_(inner), slot_(), steps_(steps) {
    for (std::size_t k = 0; k < reaches.size(); ++k) slot_.emplace(reaches[k], k);
    kept_.assign(reaches.size() * steps, 0.0);
  }
  void begin_chunk(std::size_t first, std::size_t count) override { inner_.begin_chunk(first, count); }
  // The inner sink gets the data first, whether or not the reach is kept. The copy goes to row
  // times steps plus the chunk's first step: row 2 of a 100-step run with first = 48 starts at
  // index 248. The map does not change after construction and rows do not overlap, so different
  // reaches touch different memory.
  void reach_done(std::size_t reach, std::size_t first, std::span<const double> outflow) override {
    inner_.reach_done(reach, first, outflow);
    auto it = slot_.find(reach);
    if (it != slot_.end())
      std::copy(outflow.begin(), outflow.end(), kept_.begin() + it->second * steps_ + first);
  }
  // Only this call is timed, so time spent in the other two forwarded calls counts as routing. The
  // seconds are added up over the chunks.
  void chunk_done(std::size_t first, std::size_t count) override {
    const auto began = std::chrono::steady_clock::now();
    inner_.chunk_done(first, count);
    write_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  }
  const std::vector<double>& kept() const noexcept { return kept_; }
  // Public because run puts the time for opening the file in here before routing and reads the
  // total afterwards.
  double write_seconds = 0.0;

 private:
  // A reference, so the wrapped sink must outlive this object; run declares it first.
  net::ResultSink& inner_;
  std::map<std::size_t, std::size_t> slot_;
  std::vector<double> kept_;
  std::size_t steps_;
};

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Works in stages: option checks, output checks, reading, time axis, starting state, routing,
// writing. Problems with the input are thrown as InputError, and the callback in add turns them
// into messages and an exit code. The output sink is opened late, so errors in the earlier stages
// come before any flow file is started.
void run(const Options& o, const std::vector<std::string>& raw) {
  // The hand-over comes before the checks below, so with --scheduler none of them run in this
  // process.
  if (!o.scheduler.empty()) run_distributed(o, raw);
  const auto began = std::chrono::steady_clock::now();
  net::Method method;
  if (!net::method_from_name(o.method, method))
    throw net::InputError(
        {"--method: '" + o.method + "' is not muskingum-cunge, muskingum-cunge-cell or muskingum"});
  // Tested before any file is read, so a long read is not wasted on a combination that cannot
  // work.
  if (method == net::Method::muskingum_cunge && (!o.write_state.empty() || !o.initial_state.empty()))
    throw net::InputError(
        {"--write-state and --initial-state need --method muskingum or muskingum-cunge-cell: the library's "
         "Muskingum-Cunge chooses its steps from each call's hydrograph and keeps only a flow profile, so "
         "it cannot continue a run exactly (see docs/network-routing.md)"});
  if (!o.initial_state.empty() && o.initial_flow != "auto")
    throw net::InputError({"give --initial-state or --initial-flow, not both"});
  // --network is picked first when both are given, but the check below then refuses the pair, so
  // neither silently wins.
  std::string network_path = !o.network_option.empty() ? o.network_option : o.network;
  if (network_path.empty())
    throw net::InputError(
        {"give the network: NETWORK or --network FILE (route-link:FILE for a RouteLink file)"});
  if (!o.network_option.empty() && !o.network.empty())
    throw net::InputError({"give the network once: NETWORK or --network, not both"});
  bool route_link = false;
  // The prefix settles the format without looking at the file, and its 11 characters are cut off
  // to leave the path. Without it, is_route_link decides.
  if (network_path.rfind("route-link:", 0) == 0) {
    route_link = true;
    network_path = network_path.substr(11);
  } else {
    route_link = net::is_route_link(network_path);
  }
  net::LateralTiming timing;
  if (o.lateral_timing == "hold")
    timing = net::LateralTiming::hold;
  else if (o.lateral_timing == "interpolate")
    timing = net::LateralTiming::interpolate;
  else
    throw net::InputError({"--lateral-timing: '" + o.lateral_timing + "' is not hold or interpolate"});
  // These three draw on the RouteLinkInfo that read_route_link alone fills in, so they make no
  // sense with a plain reach table.
  if (!route_link && (!o.lakes.empty() || !o.gauges.empty() || o.initial_flow == "qi"))
    throw net::InputError(
        {"--lakes, --compare-gauges and --initial-flow qi need a route-link network (--network "
         "route-link:FILE)"});
  if (o.profile_points < 2) throw net::InputError({"--profile-points must be at least 2"});
  if (!o.layer.empty() && !route_link && is_csv_network(network_path))
    throw net::InputError({"--layer '" + o.layer + "' was given, but the network " + network_path +
                           " is a CSV file, which has no layers; leave --layer out"});

  // The outputs are checked before anything is read or routed.
  output::Plan plan;
  // Inputs are registered along with outputs so that the check can compare them. Channel output is
  // registered file by file, because --lateral may name a folder or a pattern rather than the
  // files themselves.
  plan.input("the network", network_path);
  if (net::is_channel_output(o.lateral)) {
    for (const auto& f : net::channel_files(o.lateral)) plan.input("a --lateral file", f);
  } else {
    plan.input("the lateral inflow", o.lateral);
  }
  plan.input("--lakes", o.lakes);
  plan.input("--compare-gauges", o.gauges);
  // The three words are settings, not paths; anything else is taken as a restart file and counts
  // as an input.
  if (o.initial_flow != "auto" && o.initial_flow != "qi" && o.initial_flow != "steady")
    plan.input("the --initial-flow restart file", o.initial_flow);
  plan.input("--initial-state", o.initial_state);
  // The paths returned by the plan are the ones used for writing. The final report prints what the
  // user typed.
  const std::string output_path = plan.file("--output", o.output);
  const std::string summary_path = o.summary.empty() ? std::string() : plan.file("--summary", o.summary);
  for (const auto& item : o.write_state) {
    // The last @ separates file and time, so a file name that contains an @ itself needs a time
    // after it. An item that starts with its only @ has no file name; it is passed over here and
    // refused when the states are set up.
    const auto at = item.rfind('@');
    if (at != 0) plan.file("--write-state", at == std::string::npos ? item : item.substr(0, at));
  }
  check_outputs(plan, "route-network: ");

  const auto read_began = std::chrono::steady_clock::now();
  const bool channel_lateral = net::is_channel_output(o.lateral);
  std::vector<std::string> channel_files;
  std::vector<std::int64_t> channel_times;
  // The network first, then the channel files read once: their times give the default axis.
  net::Columns columns;
  columns.apply(o.columns);
  net::NetworkSource source;
  net::RouteLinkInfo info;
  // One reader fills info, the other fills source. For a RouteLink file the path is therefore put
  // into source by hand below, since the summary writer takes source in both cases.
  const auto network = route_link ? net::read_route_link(network_path, method, &info)
                                  : net::read_network(network_path, o.layer, columns, method, &source);
  if (route_link) source.path = network_path;
  net::ChannelData channel_data;
  if (channel_lateral) {
    channel_files = net::channel_files(o.lateral);
    channel_data = net::read_channel_files(channel_files, network);
    channel_times = channel_data.times;
  }
  // True when --initial-flow is a path instead of one of its three words. restart_time stays
  // negative if the file gives no time, and the comparison with --start is then skipped.
  const bool restart = o.initial_flow != "auto" && o.initial_flow != "qi" && o.initial_flow != "steady";
  std::int64_t restart_time = -1;

  // The time axis: as given, or for channel files by default the files' own.
  net::TimeAxis axis;
  // Taken when at least one of the three options is missing. The ones given are still honoured,
  // and the gaps are filled from the times of the files.
  if (channel_lateral && (o.interval.empty() || o.start.empty() || o.end.empty())) {
    const auto [lo, hi] = std::minmax_element(channel_times.begin(), channel_times.end());
    // The mean gap between the files, or an hour for a single file. Files at 01:00, 02:00 and
    // 03:00 give 7200 / 2 = 3600 s, so the run starts at 00:00, one gap before the first, and ends
    // at 03:00.
    const std::int64_t spacing =
        channel_times.size() > 1 ? (*hi - *lo) / std::int64_t(channel_times.size() - 1) : 3600;
    axis.interval_minutes =
        o.interval.empty() ? static_cast<std::int32_t>(spacing / 60) : parse_interval(o.interval);
    axis.start = !o.start.empty() ? net::parse_time(o.start, "--start") : *lo - spacing;
    const std::int64_t end = !o.end.empty() ? net::parse_time(o.end, "--end") : *hi;
    const std::int64_t dt = std::int64_t{axis.interval_minutes} * 60;
    if (end < axis.start || (end - axis.start) % dt != 0)
      throw net::InputError({"--end must be --start plus a whole number of --interval steps"});
    // Both ends count, hence the + 1: from 00:00 to 03:00 by the hour there are 4 steps.
    axis.steps = static_cast<std::size_t>((end - axis.start) / dt) + 1;
  } else {
    if (o.interval.empty() || o.start.empty() || o.end.empty())
      throw net::InputError(
          {"give --start, --end and --interval (they may be left out only when --lateral names "
           "channel output files, whose times set them)"});
    axis.interval_minutes = parse_interval(o.interval);
    axis.start = net::parse_time(o.start, "--start");
    const std::int64_t end = net::parse_time(o.end, "--end");
    const std::int64_t dt = std::int64_t{axis.interval_minutes} * 60;
    // The end must fall exactly on a step. From 00:00 to 06:00 at 15 minutes is 21600 / 900 + 1 =
    // 25 steps, while an end of 06:10 leaves a remainder and is refused.
    if (end < axis.start || (end - axis.start) % dt != 0)
      throw net::InputError({"--end must be --start plus a whole number of --interval steps"});
    axis.steps = static_cast<std::size_t>((end - axis.start) / dt) + 1;
  }
  // An end equal to the start gives 1 step and is refused. The chunk size below relies on this, as
  // std::clamp needs its lower limit of 2 not to exceed the number of steps.
  if (axis.steps < 2) throw net::InputError({"--end must be at least one --interval after --start"});

  std::vector<std::string> notes;
  auto lateral = channel_lateral ? net::channel_lateral(channel_data, axis, timing, &notes)
                                 : net::open_lateral(o.lateral, network, axis, o.lateral_variable, &notes);
  // Left empty, this means a steady start: no initial states are then set from it. A vector full
  // of zeros is different and starts the reaches dry.
  std::vector<double> initial_flow;
  if (restart) {
    initial_flow = net::read_restart_flows(o.initial_flow, network, &restart_time);
    // Flows of another moment would start the run from the wrong state, so the times must be
    // equal. The message names the --start that fits the file.
    if (restart_time >= 0 && restart_time != axis.start)
      throw net::InputError({o.initial_flow + ": the restart is for " + net::format_time(restart_time) +
                             " and the routing starts at " + net::format_time(axis.start) +
                             " (give --start " + net::format_time(restart_time) + ")"});
  } else if (route_link && o.initial_flow != "steady") {
    // With auto, a file whose Qi are all 0 counts as having none, and the steady start is used
    // with a note. With qi the zeros are taken as they are.
    const bool any = std::any_of(info.qi.begin(), info.qi.end(), [](double q) { return q > 0.0; });
    if (any || o.initial_flow == "qi")
      initial_flow = info.qi;
    else
      notes.push_back(
          network_path +
          ": every Qi is 0; starting from steady flow of the first lateral inflow instead (--initial-flow "
          "qi starts dry)");
  }
  // Declared at this level because the routing options later point into it, so it has to live
  // until routing is over.
  std::unique_ptr<net::LakeRouters> lakes;
  if (!o.lakes.empty()) {
    // Written as a negated range so that a NaN fails too.
    if (!(o.lake_table_step >= 0.001 && o.lake_table_step <= 1.0))
      throw net::InputError({"--lake-table-step must be from 0.001 to 1 (metres)"});
    lakes = std::make_unique<net::LakeRouters>(network, net::read_lakes(o.lakes, network, info),
                                               o.lake_table_step);
    notes.push_back(o.lakes + ": " + std::to_string(lakes->lakes().size()) + " lakes routed by level pool");
  }
  // Stays empty without --compare-gauges, and the sink that keeps hydrographs then keeps none. The
  // readings are loaded against the finished axis, so this has to follow the axis checks.
  net::GaugeSeries gauges;
  if (!o.gauges.empty()) {
    gauges = net::read_gauges(o.gauges, network, info, axis, o.gauge_min_quality);
    notes.push_back(o.gauges + ": " + std::to_string(gauges.station.size()) + " gauged links; " +
                    std::to_string(gauges.dropped_quality) + " observations left out for their quality code");
  }
  // Taken before the notes are printed; it covers the network, the inflow, the starting flows, the
  // lakes and the gauges.
  const double read_seconds = since(read_began);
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
    // 512 MiB holds 67,108,864 doubles. With 1,000,000 reaches that is 67 steps per chunk; with
    // 100 reaches it is 671,088, which the clamp cuts to the length of the run. The max avoids
    // dividing by zero for an empty network.
    const std::size_t budget =
        (std::size_t{512} << 20) / sizeof(double) / std::max<std::size_t>(1, network.size());
    chunk = std::clamp<std::size_t>(budget, 2, axis.steps);
  }
  // A value given with --chunk-steps is passed on as it is, without the limits applied to the
  // computed one.
  options.chunk_steps = chunk;
  // The options hold a pointer to this vector, so it must stay in place until net::route returns.
  std::vector<net::ReachState> states;
  // The state file comes first on purpose: a RouteLink network may have filled initial_flow from
  // its Qi under auto, and those flows must not replace the saved states. With neither, the
  // pointer stays unset.
  if (!o.initial_state.empty()) {
    states = net::read_state(o.initial_state, network, method, axis.start, axis.interval_minutes);
    options.initial_states = &states;
  } else if (!initial_flow.empty()) {
    states = net::initial_states(network, initial_flow, options);
    options.initial_states = &states;
  }

  // States: FILE at the end of the run, FILE@TIME at a time of the axis.
  const std::int64_t step_seconds = std::int64_t{axis.interval_minutes} * 60;
  std::vector<std::pair<std::size_t, std::string>> state_files;
  for (const auto& item : o.write_state) {
    const auto at = item.rfind('@');
    // Steps count from 0, so the last is steps - 1; an item without a time is saved there.
    std::size_t step = axis.steps - 1;
    std::string file = item;
    if (at != std::string::npos) {
      file = item.substr(0, at);
      const std::int64_t when = net::parse_time(item.substr(at + 1), "--write-state " + item);
      // The time must lie on the axis: not before the start, on a whole step and below the number
      // of steps. With hourly steps from 00:00, @06:00 becomes step 6. A time before the start is
      // tested first, so the cast to an unsigned type never sees a negative number.
      if (when < axis.start || (when - axis.start) % step_seconds != 0 ||
          static_cast<std::size_t>((when - axis.start) / step_seconds) >= axis.steps)
        throw net::InputError(
            {"--write-state " + item + ": the time must be one of the run's, from --start to --end"});
      step = static_cast<std::size_t>((when - axis.start) / step_seconds);
    }
    // Catches items such as @TIME that the output plan passed over. It happens before routing
    // starts, so a mistake costs no computed results.
    if (file.empty()) throw net::InputError({"--write-state " + item + ": no file name"});
    state_files.emplace_back(step, file);
    options.state_steps.push_back(step);
  }
  // Looks through the whole list instead of stopping at the first match, because several files may
  // ask for the same step. The step is turned back into a time for the file. The lambda refers to
  // locals of run, which outlive the call to net::route.
  if (!state_files.empty())
    options.state_ready = [&](std::size_t step, const std::vector<net::ReachState>& now) {
      for (const auto& [at, file] : state_files)
        if (at == step)
          net::write_state(file, network, method, axis.start + static_cast<std::int64_t>(step) * step_seconds,
                           axis.interval_minutes, now);
    };
  // Just a pointer; without --lakes it is left at its default.
  if (lakes) options.reach_routers = &lakes->routers();
  if (!o.quiet && isatty(2))
    options.progress = [](double share) { std::fprintf(stderr, "\rroute-network: %3.0f %%", share * 100.0); };
  else if (!o.quiet)
    options.progress = [last = -10.0](double share) mutable {
      // Without a terminal, a line per tenth of the run.
      if (share * 100.0 < last + 10.0 && share < 1.0) return;
      last = share * 100.0;
      std::fprintf(stderr, "route-network: %.0f %% routed\n", share * 100.0);
    };

  // Opening the file is timed on its own, so that it can be counted as writing but kept out of the
  // routing time.
  const auto open_began = std::chrono::steady_clock::now();
  net::NetcdfSink sink(output_path, network, axis, chunk, method);
  KeepSink keep(sink, gauges.reach, axis.steps);
  const double open_seconds = since(open_began);
  // Seeds the sink's total with the opening time, which is taken off again below. If opening takes
  // 0.5 s, the chunks 3 s and the whole route call 10 s, the sink holds 3.5, and routing is 10 -
  // (3.5 - 0.5) = 7 s.
  keep.write_seconds = open_seconds;
  const auto route_began = std::chrono::steady_clock::now();
  const auto report = net::route(network, *lateral, keep, options);
  // Routing time without the writing of the chunks, which the sink times.
  const double route_seconds = since(route_began) - (keep.write_seconds - open_seconds);
  const auto write_began = std::chrono::steady_clock::now();
  // Ends the progress line, which was redrawn in place without a newline, so later messages start
  // on their own line.
  if (!o.quiet && isatty(2)) std::fputc('\n', stderr);
  // A flow or a volume beyond the range of a double is no result: nothing is written.
  for (std::size_t i = 0; i < sink.summary().size(); ++i) {
    const auto& s = sink.summary()[i];
    // The sum is tested as well as the peak, since finite flows can still add up to infinity. The
    // throw comes before the summary is written and before sink.finish().
    if (!std::isfinite(s.peak) || !std::isfinite(s.sum)) {
      char peak[32];
      std::snprintf(peak, sizeof peak, "%g", s.peak);
      throw net::RoutingError(network.reach(i).id,
                              "reach " + network.reach(i).id + ": the routed flow (peak " + peak +
                                  " m3/s) or its volume is not a finite number; check the lateral inflow's "
                                  "values and units. Nothing was written.");
    }
  }
  std::vector<net::GaugeComparison> comparison;
  // Uses the hydrographs copied aside during routing, so the flow file need not be read back.
  if (!o.gauges.empty()) comparison = net::compare_gauges(gauges, keep.kept(), axis.steps, network, info);
  // The summary comes first because the two calls after it are given the same file. The gauge
  // layer needs --summary; without it the comparison is only printed or counted in the report.
  if (!o.summary.empty()) {
    net::write_summary(summary_path, o.summary_layer, network, sink.summary(), axis, source);
    if (route_link) net::add_route_link_lines(summary_path, o.summary_layer, network, info);
    if (!o.gauges.empty()) net::write_gauge_layer(summary_path, o.gauge_layer, comparison);
  }
  // Finished after the summary, so an exception while writing the summary leaves here before the
  // flow file is completed.
  sink.finish();
  // Adds up opening, chunks, the summary and the finish. The check for non-finite flows and the
  // gauge comparison fall into it as well, as they come after write_began.
  const double write_seconds = keep.write_seconds + since(write_began);
  // Left out with --json so that standard output holds nothing but the report. --quiet does not
  // suppress it, since the table is a result and not a note.
  if (!o.gauges.empty() && !o.json) std::cout << net::gauge_table(comparison);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (report.warned_reaches && !o.quiet) {
    std::cerr << "route-network: warning: " << report.warned_reaches << " reaches routed with a warning ("
              << report.first_warning << "); first:";
    for (const auto& id : report.warned_ids) std::cerr << " " << id;
    std::cerr << "\n";
  }
  // Paths go through json_text, as they may contain quotes or backslashes. With --json the closing
  // line on standard error is not printed.
  if (o.json) {
    std::cout << "{\"reaches\": " << network.size() << ", \"steps\": " << axis.steps
              << ", \"chunk_steps\": " << chunk << ", \"warned_reaches\": " << report.warned_reaches
              << ", \"seconds\": " << seconds << ", \"read_seconds\": " << read_seconds
              << ", \"route_seconds\": " << route_seconds << ", \"write_seconds\": " << write_seconds
              << ", \"gauges\": " << comparison.size() << ", \"output\": " << json_text(o.output)
              << ", \"summary\": " << json_text(o.summary) << "}\n";
  } else if (!o.quiet) {
    std::cerr << "route-network: routed " << network.size() << " reaches over " << axis.steps << " steps in "
              << seconds << " s; flows in " << o.output
              << (o.summary.empty() ? "" : ", summary in " + o.summary) << "\n";
  }
}

// Binds each option to a field of one shared Options object. The bindings are references used
// after this function has returned, so the callback holds a copy of the shared pointer to keep the
// object alive.
void add(CLI::App& app) {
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
      "sub_reaches; or a National Water Model RouteLink netCDF file (recognised by its link and to "
      "variables)");

  cmd->add_option(
      "--network", o.network_option,
      "The network instead of NETWORK; route-link:FILE reads a RouteLink netCDF file (link, to, Length, n, "
      "So, ChSlp, BtmWdth, MusK, MusX, Qi, lat, lon, gages)");
  cmd->add_option("--layer", o.layer,
                  "GeoPackage layer of the reach table (needed when the file has several)");
  cmd->add_option(
      "--columns", o.columns,
      "Column names when they differ from the defaults, as KEY=NAME,...  e.g. id=COMID,downstream=TOCOMID");
  cmd->add_option(
         "--lateral", o.lateral,
         "Lateral inflow, m3/s into each reach: National Water Model channel output (a folder, glob or "
         "comma list of CHRTOUT files, q_lateral), netCDF (a variable over time and reach, CF time units, a "
         "reach id variable with cf_role=timeseries_id; units m3 s-1, L s-1 or ft3 s-1) or CSV in long "
         "form with columns time,reach,value (m3/s). Reaches absent from the file get none")
      ->required();
  cmd->add_option("--lateral-variable", o.lateral_variable,
                  "netCDF variable of the lateral inflow (default: the only one over time and reach)");
  cmd->add_option("--lateral-timing", o.lateral_timing,
                  "Channel output files: hold (each file's q_lateral over the hour that ends at its time) or "
                  "interpolate (straight lines between the files' times)")
      ->capture_default_str();
  cmd->add_option(
         "--initial-flow", o.initial_flow,
         "Flows at --start: auto (a route-link file's Qi unless every Qi is 0, else steady), qi, steady "
         "(steady flow of the first lateral inflow), or a restart file (HYDRO_RST..., its qlink1 in "
         "route-link order)")
      ->capture_default_str();
  cmd->add_option(
      "--lakes", o.lakes,
      "LAKEPARM netCDF file: the route-link network's waterbodies (links sharing an NHDWaterbodyComID) "
      "routed by level pool at their outlet link");
  cmd->add_option("--lake-table-step", o.lake_table_step,
                  "Elevation step (m) of the lakes' storage-outflow tables")
      ->capture_default_str();
  cmd->add_option(
      "--compare-gauges", o.gauges,
      "USGS time slices (a folder, glob or list of *.usgsTimeSlice.ncdf): compare the routed flow at "
      "every gauged link (route-link gages) and print NSE, KGE, peak and volume errors; with "
      "--summary also a point layer of them");
  cmd->add_option("--gauge-layer", o.gauge_layer, "Layer name of the gauge comparison")
      ->capture_default_str();
  cmd->add_option("--gauge-min-quality", o.gauge_min_quality,
                  "Observations whose discharge_quality (0 to 100) is below this are left out")
      ->capture_default_str();
  cmd->add_option("--start", o.start,
                  "First time routed, YYYY-MM-DDTHH:MM[:SS] (UTC); with channel output files, by default one "
                  "file interval before the first file");
  cmd->add_option(
      "--end", o.end,
      "Last time routed, YYYY-MM-DDTHH:MM[:SS] (UTC); with channel output files, by default the last "
      "file's time");
  cmd->add_option(
      "--interval", o.interval,
      "Time step of the hydrographs: minutes (15), or 15min, 1h, 1d; with channel output files, by "
      "default the files' spacing");
  cmd->add_option(
         "--method", o.method,
         "Reach router: muskingum-cunge (the library's, trapezoid or conduit sections; its own steps), "
         "muskingum-cunge-cell (one cell per reach at --interval, for large networks; optional columns "
         "top_width, floodplain_width, floodplain_n) or muskingum (K, x per reach)")
      ->capture_default_str();
  // The vector collects the values of repeated options, and the callback later writes each back
  // with its own flag.
  cmd->add_option("--write-state", o.write_state,
                  "Write every reach's state to a netCDF file, to continue the run exactly with "
                  "--initial-state: FILE at the end of the run, or FILE@YYYY-MM-DDTHH:MM at that time "
                  "(repeatable; muskingum and muskingum-cunge-cell)");
  cmd->add_option("--initial-state", o.initial_state,
                  "Start from a state file written by --write-state at --start (same method, interval and "
                  "reaches) instead of steady flow");
  // The upper limit appears in the help text and in the check from the same constant, so the two
  // cannot drift apart.
  cmd->add_option("--threads", o.threads,
                  "Threads, 1 to " + std::to_string(kMaxThreads) +
                      " (0: every core); results are the same bit for bit for any number")
      ->check(CLI::Range(0, kMaxThreads))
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
                  "netCDF file of the routed flows (written under a temporary name beside it, then renamed; "
                  "a symbolic link is written through to its target; a replaced file keeps its mode). "
                  "Refused before any work when it is an input, the --summary, a folder or a device")
      ->required();
  cmd->add_option("--summary", o.summary, "GeoPackage file of the per-reach summary (checked as --output)");
  cmd->add_option("--summary-layer", o.summary_layer, "Layer name of the summary")->capture_default_str();
  cmd->add_option(
      "--scheduler", o.scheduler,
      "Run on a Dask cluster instead: tcp://HOST:8786 of a running dask-scheduler (needs the quorvale "
      "Python package and python3-distributed)");
  cmd->add_option("--parts", o.parts, "With --scheduler: number of subnetworks (0: four per worker thread)")
      ->capture_default_str();
  cmd->add_flag("--quiet,-q", o.quiet, "No progress or notes on standard error");
  cmd->add_flag("--json", o.json, "Print a JSON report of the run on standard output");
  cmd->callback([options, cmd] {
    // Rebuilds the command line for the distributed runner from what the parser stored. It is done
    // for local runs too, where run makes no use of it.
    std::vector<std::string> raw;
    for (const auto* opt : cmd->get_options()) {
      // Options the user did not give are left out, so defaults are not passed on as if they had
      // been chosen.
      if (opt->get_name() == "--help" || opt->count() == 0) continue;
      // An option without a long name is taken for the positional NETWORK and passed as a bare
      // value. A new option therefore needs a long name, or its value would be forwarded without a
      // flag.
      const bool positional = opt->get_lnames().empty();
      const bool flag = opt->get_expected_min() == 0;
      if (flag) {
        raw.push_back("--" + opt->get_lnames()[0]);
        continue;
      }
      // Repeats the flag for each value: two states become --write-state a.nc --write-state b.nc.
      for (const auto& value : opt->results()) {
        if (!positional) raw.push_back("--" + opt->get_lnames()[0]);
        raw.push_back(value);
      }
    }
    try {
      run(*options, raw);
    } catch (const net::InputError& e) {
      std::cerr << "route-network: nothing was routed:\n";
      // One InputError can carry several problems, and each gets its own line.
      for (const auto& p : e.problems()) std::cerr << "  " << p << "\n";
      throw CLI::RuntimeError(kExitBadInput);
    } catch (const net::RoutingError& e) {
      std::cerr << "route-network: routing stopped: " << e.what() << "\n";
      throw CLI::RuntimeError(kExitLibraryError);
    } catch (const std::exception& e) {
      // Errors of the parser library, such as the one run_distributed throws, already carry their
      // exit code and were reported where they arose. The bare throw passes on the original
      // object, so that code survives; anything else is printed and ends as a library error.
      if (dynamic_cast<const CLI::Error*>(&e)) throw;
      std::cerr << "route-network: " << e.what() << "\n";
      throw CLI::RuntimeError(kExitLibraryError);
    }
  });
}

Registration registration("route-network", add);

}  // namespace
}  // namespace quorvale::cli
