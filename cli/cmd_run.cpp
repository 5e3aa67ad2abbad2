// quorvale run / quorvale check: the watershed event model from a model file (docs/model-file.md).
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands.hpp"
#include "event/event.hpp"
#include "event/plot.hpp"
#include "event/session.hpp"
#include "outputs.hpp"

namespace quorvale::cli {
namespace {

namespace ev = quorvale::event;

// One instance is filled by the option parser in run_registration and then read by run(). The
// defaults below are what a plain "run MODEL" uses; an empty string means the option was not
// given.
struct RunArguments {
  std::string model;
  std::string output;
  // A folder here makes run() keep the series of every element in memory, whatever --series says,
  // because each element gets its own CSV.
  std::string csv;
  std::string plot;
  // Every name is looked up in the model before the run starts; the list is drawn only when a plot
  // path is given.
  std::vector<std::string> plot_elements;
  // 0 means all cores. run() resolves it to a number for the estimates but hands the 0 on
  // unchanged in RunOptions.
  int threads = 0;
  std::string series = "all";
  std::string series_format = "gpkg";
  bool quiet = false;
  bool json = false;
  // Lets run() go past both the memory check and the free-disk check.
  bool force = false;
};

// A bar on standard error that redraws itself in place, only on a terminal and only once the run has
// lasted a second, so that short runs and logs stay clean.
class ProgressBar {
 public:
  // QUORVALE_PROGRESS_DELAY_SECONDS changes the one second (the tests use 0).
  explicit ProgressBar(bool enabled) : enabled_(enabled && isatty(STDERR_FILENO) == 1) {
    // atof returns 0 for text that is not a number, so such a value draws the bar from the first
    // call.
    if (const char* delay = std::getenv("QUORVALE_PROGRESS_DELAY_SECONDS")) delay_ = std::atof(delay);
  }
  // Expects done <= total, since the unfilled part is computed as a width minus the filled one.
  // Calls that come too early or too soon after the last drawing return without output, so it can
  // be called for every finished element.
  void update(std::size_t done, std::size_t total) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Redraws are held to one per 100 ms. The last call (done == total) skips that throttle so the
    // bar ends full, but not the start delay, so a run shorter than the delay draws nothing.
    if (elapsed < delay_ || (done != total && now - last_ < std::chrono::milliseconds(100))) return;
    last_ = now;
    constexpr int kWidth = 40;
    // Multiplying before dividing keeps the integer division useful: 30 of 120 elements gives 40 *
    // 30 / 120 = 10 filled cells and 30 dots. An empty total counts as a full bar, which also
    // avoids dividing by zero.
    const int filled = total ? static_cast<int>(kWidth * done / total) : kWidth;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu elements, %.1f s",
                 std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done, total, elapsed);
    drawn_ = true;
  }
  // Ends the line that the carriage returns kept rewriting, so the next message does not land on
  // the bar. Nothing is printed if the bar was never drawn.
  ~ProgressBar() {
    if (drawn_) std::fputc('\n', stderr);
  }

 private:
  bool enabled_;
  bool drawn_ = false;
  double delay_ = 1.0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

// A number from the first line of a file, or nothing (no such file, or "max").
std::optional<std::size_t> number_in(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  // The digit test must come before stoull, which would throw on "max" and would accept "-1" by
  // wrapping it round to a huge number.
  if (!(in >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<std::size_t>(std::stoull(word));
}

// The memory this process may still take: the kernel's MemAvailable, bounded by the control group's limit
// (v2 or v1) less what the group already uses, and by the address-space limit (ulimit -v) less what this
// process has mapped.
std::size_t memory_available(int threads) {
  std::size_t available = SIZE_MAX;
  {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::size_t kib = 0;
    std::string unit;
    // Reads name, number and unit in threes and stops at the first row that does not have that
    // shape. MemAvailable is given in kB, hence the factor of 1024.
    while (in >> key >> kib >> unit) {
      if (key == "MemAvailable:") available = kib * 1024;
    }
  }
  std::string group;
  {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
      // The version 2 entry has the form "0::/some/group", and dropping three characters leaves
      // "/some/group". With no such entry the group stays empty and the first pair below is the
      // same as the second.
      if (line.rfind("0::", 0) == 0) group = line.substr(3);
    }
  }
  const std::string v2 = "/sys/fs/cgroup" + group;
  // The pairs are tried in order: this process's own v2 group, the root of the v2 mount, then v1.
  // The first pair whose two files both hold a number decides and ends the search; a limit of
  // "max" counts as no number, so the search goes on.
  for (const auto& [limit, usage] :
       {std::pair<std::string, std::string>{v2 + "/memory.max", v2 + "/memory.current"},
        {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory.current"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "/sys/fs/cgroup/memory/memory.usage_in_bytes"}}) {
    const auto max = number_in(limit);
    const auto used = number_in(usage);
    if (max && used) {
      // These are unsigned, so a group already above its limit must give 0 explicitly; a plain
      // subtraction would wrap to an enormous amount of free memory.
      available = std::min(available, *max > *used ? *max - *used : 0);
      break;
    }
  }
  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    std::size_t mapped = 0;
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
      // VmSize is in kB. If the entry is not found, mapped stays 0 and only the threads' share is
      // taken off the limit.
      if (key == "VmSize:") {
        in >> mapped;
        mapped *= 1024;
        break;
      }
    }
    // Every thread maps a stack and an allocation arena of its own.
    const std::size_t per_thread = std::size_t{72} << 20;
    const auto limit = static_cast<std::size_t>(as.rlim_cur);
    // With a limit of 4096 MiB, 200 MiB mapped and 8 threads, 200 + 8 * 72 = 776 MiB counts as
    // taken and 3320 MiB is left. The mapping for the threads is charged here because they have
    // not been started yet.
    const std::size_t taken = mapped + per_thread * static_cast<std::size_t>(threads);
    available = std::min(available, limit > taken ? limit - taken : 0);
  }
  return available;
}

// The unit is chosen before rounding, so a size one byte short of 1 GiB prints as "1024 MiB",
// while 1610612736 bytes prints as "1.5 GiB".
std::string bytes_text(std::size_t bytes) {
  char b[32];
  if (bytes >= (std::size_t{1} << 30))
    std::snprintf(b, sizeof b, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
  else if (bytes >= (std::size_t{1} << 20))
    std::snprintf(b, sizeof b, "%.0f MiB", static_cast<double>(bytes) / (1 << 20));
  else
    std::snprintf(b, sizeof b, "%.0f KiB", static_cast<double>(bytes) / 1024);
  return b;
}

// Anything other than "none" or "outlets" means all series. The IsMember check on --series rejects
// misspellings before they could get here.
ev::SeriesChoice series_choice(const std::string& text) {
  return text == "none"      ? ev::SeriesChoice::None
         : text == "outlets" ? ev::SeriesChoice::Outlets
                             : ev::SeriesChoice::All;
}

// Prints every diagnostic the loader collected, not just the first, then throws CLI::RuntimeError
// to carry the exit code out of the command callback. Exceptions other than ModelError pass
// through untouched.
ev::Model load_or_report(const std::string& path) {
  try {
    return ev::load_model(path);
  } catch (const ev::ModelError& e) {
    for (const auto& d : e.diagnostics()) std::cerr << "error: " << d.text() << "\n";
    std::cerr << e.diagnostics().size() << (e.diagnostics().size() == 1 ? " problem" : " problems")
              << " in the model; nothing was computed.\n";
    throw CLI::RuntimeError(kExitBadInput);
  }
}

// Precision counts significant digits, not decimals: at the default 4, 1234.56 gives "1235" and
// 12345.6 gives "1.235e+04". The buffer also holds the 17 digits, sign and exponent that
// json_number asks for.
std::string number(double v, int precision = 4) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*g", precision, v);
  return buffer;
}

// An absent value becomes "-" so that the table's columns stay aligned.
std::string optional_number(const std::optional<double>& v, int precision = 3) {
  return v ? number(*v, precision) : "-";
}

// Returns the text with its surrounding quotes, ready to be put into the output as a JSON string.
std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// JSON has no NaN or infinity, so those are written as null just like an absent value. Seventeen
// significant digits are enough to read the same double back.
std::string json_number(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? number(*v, 17) : "null";
}

// Relies on result.elements being parallel to model.elements: index i is the same element in both.
// Values are converted to the model's unit system here, and the headings take their units from the
// same setting.
void print_summary(const ev::Model& model, const ev::RunResult& result) {
  const ev::UnitSystem u = model.control.units;
  std::printf("%-16s %-10s %-12s %12s %-19s %12s %9s %7s %7s  %s\n", "element", "kind", "status",
              ("peak " + ev::output_unit(u, "m3/s")).c_str(), "time of peak",
              ("volume " + ev::output_unit(u, "m3")).c_str(), ("depth " + ev::output_unit(u, "mm")).c_str(),
              "NSE", "KGE", "warnings");
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    const auto& e = model.elements[i];
    const auto& r = result.elements[i];
    const char* status = r.status == ev::ElementResult::Status::Computed ? "computed"
                         : r.status == ev::ElementResult::Status::Failed ? "FAILED"
                                                                         : "not computed";
    if (r.status == ev::ElementResult::Status::Computed) {
      const auto& s = r.summary;
      // The conversion needs an actual number, so it is done only when a depth exists; otherwise
      // the empty optional prints as "-".
      std::optional<double> depth;
      if (s.depth) depth = ev::to_output_units(u, "mm", *s.depth);
      // time_of_peak is in minutes after the start of the run and the clock works in seconds: 90.5
      // minutes adds 5430 seconds. The cast drops any fraction of a second.
      std::printf(
          "%-16s %-10s %-12s %12s %-19s %12s %9s %7s %7s  %zu\n", e.name.c_str(), ev::kind_name(e.kind),
          status, number(ev::to_output_units(u, "m3/s", s.peak_flow)).c_str(),
          ev::clock_text(model.control.start + static_cast<std::int64_t>(s.time_of_peak * 60.0)).c_str(),
          number(ev::to_output_units(u, "m3", s.volume)).c_str(), optional_number(depth).c_str(),
          optional_number(s.nash_sutcliffe).c_str(), optional_number(s.kling_gupta).c_str(),
          r.warnings.size());
    } else {
      std::printf("%-16s %-10s %-12s %s\n", e.name.c_str(), ev::kind_name(e.kind), status, r.error.c_str());
    }
  }
  // Warnings are listed for every element whatever its status, and the heading is printed only
  // when the first one turns up.
  bool heading = false;
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    for (const auto& w : result.elements[i].warnings) {
      if (!heading) std::printf("\nwarnings:\n"), heading = true;
      std::printf("  %s: %s\n", model.elements[i].name.c_str(), w.c_str());
    }
  }
}

// Writes one object on a single line, with the same conversions and the same index pairing as
// print_summary. The whole text is built first and sent to standard output in one call.
void print_json(const ev::Model& model, const ev::RunResult& result, const std::string& written) {
  const ev::UnitSystem u = model.control.units;
  std::ostringstream o;
  o << "{\"model\": " << json_text(model.path) << ", \"model_sha256\": " << json_text(model.sha256)
    << ", \"units\": " << json_text(u == ev::UnitSystem::SI ? "SI" : "US")
    << ", \"results\": " << json_text(written) << ", \"elements\": [";
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    const auto& e = model.elements[i];
    const auto& r = result.elements[i];
    const auto& s = r.summary;
    const bool ok = r.status == ev::ElementResult::Status::Computed;
    o << (i ? ", " : "") << "{\"name\": " << json_text(e.name)
      << ", \"kind\": " << json_text(ev::kind_name(e.kind)) << ", \"status\": "
      << json_text(ok                                              ? "computed"
                   : r.status == ev::ElementResult::Status::Failed ? "failed"
                                                                   : "not computed");
    // The key set depends on the status: computed elements carry the figures, the others carry
    // "error" instead. "warnings" follows in both cases.
    if (ok) {
      o << ", \"peak_flow\": " << json_number(ev::to_output_units(u, "m3/s", s.peak_flow))
        << ", \"time_of_peak\": "
        << json_text(ev::clock_text(model.control.start + static_cast<std::int64_t>(s.time_of_peak * 60.0)))
        << ", \"volume\": " << json_number(ev::to_output_units(u, "m3", s.volume)) << ", \"depth\": "
        << json_number(s.depth ? std::optional<double>(ev::to_output_units(u, "mm", *s.depth)) : std::nullopt)
        << ", \"nash_sutcliffe\": " << json_number(s.nash_sutcliffe)
        << ", \"kling_gupta\": " << json_number(s.kling_gupta)
        << ", \"peak_error_percent\": " << json_number(s.peak_error_percent)
        << ", \"volume_error_percent\": " << json_number(s.volume_error_percent);
    } else {
      o << ", \"error\": " << json_text(r.error);
    }
    o << ", \"warnings\": [";
    for (std::size_t w = 0; w < r.warnings.size(); ++w) o << (w ? ", " : "") << json_text(r.warnings[w]);
    o << "]}";
  }
  o << "]}\n";
  std::fputs(o.str().c_str(), stdout);
}

// Every file the run writes, checked against the model file, its data files and each other before anything
// is computed. Returns the results GeoPackage to write (a symbolic link's target).
std::string check_run_outputs(const ev::Model& model, const RunArguments& a, const std::string& output) {
  output::Plan plan;
  plan.input("the model file", a.model);
  for (const auto& f : model.data_files) plan.input("the model's data file", f);
  // The first argument is the label for this path, so a default path is called "the results file"
  // and not an option the user never typed. The path returned is the one that the names below are
  // derived from.
  const std::string target = plan.file(a.output.empty() ? "the results file" : "-o", output);
  std::error_code ec;
  // The partial name matters only if there is a file to preserve: basin-results.gpkg gives
  // basin-results.partial.gpkg in the same folder. Passing ec keeps exists() from throwing when
  // the path cannot be examined.
  if (std::filesystem::exists(target, ec)) {
    // Where the results of a run with a failed element go instead.
    const std::filesystem::path p(target);
    plan.file("-o (its .partial.gpkg)", (p.parent_path() / (p.stem().string() + ".partial.gpkg")).string());
  }
  if (a.series_format == "netcdf") plan.file("--series-format netcdf", ev::netcdf_series_path(target));
  if (!a.plot.empty()) plan.file("--plot", a.plot);
  if (!a.csv.empty()) {
    // The folder is planned first, then one file per element and the index, so that each CSV takes
    // part in the comparison with the inputs and the other outputs.
    plan.folder("--csv", a.csv);
    const std::filesystem::path folder(a.csv);
    for (const auto& e : model.elements)
      plan.file("--csv", (folder / ev::csv_file_name(e.name)).string(), true);
    plan.file("--csv", (folder / "index.tsv").string(), true);
  }
  check_outputs(plan, "");
  return target;
}

// Everything that can refuse the run comes before run_session: the model, the plot options, the
// output paths, memory and disk. Writing follows, then the summary, and failed elements set the
// exit code last, so their run is still written and reported.
void run(const RunArguments& a) {
  const ev::Model model = load_or_report(a.model);
  if (!a.plot.empty() && !ev::plot_available()) {
    std::cerr << "error: --plot: this build has no Qt Charts; install qt6-charts-dev and rebuild, or leave "
                 "out --plot.\n";
    throw CLI::RuntimeError(kExitBadInput);
  }
  for (const auto& name : a.plot_elements) {
    // find() returns the number of elements when the name is unknown.
    if (model.find(name) == model.elements.size()) {
      std::cerr << "error: --plot-element: the model has no element '" << name << "'.\n";
      throw CLI::RuntimeError(kExitBadInput);
    }
  }
  // The default name replaces only the last extension: dir/basin.v2.toml gives
  // dir/basin.v2-results.gpkg. From here on output is the path returned by the check, which can
  // differ from what was typed.
  const std::string output = check_run_outputs(
      model, a,
      a.output.empty() ? (std::filesystem::path(a.model).replace_extension("").string() + "-results.gpkg")
                       : a.output);
  // The series kept through the run: those written to the GeoPackage, every one for --csv, and the
  // plotted elements'; the rest are let go as soon as they have been routed on.
  const ev::SeriesChoice series = series_choice(a.series);
  // write marks the series that go to the results, keep those that stay in memory. An element
  // marked in write is also marked in keep, since a series that was let go could not be written
  // later.
  std::vector<bool> keep(model.elements.size(), false), write(model.elements.size(), false);
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    write[i] = ev::series_wanted(model.elements[i], series);
    // An element with no downstream is an outlet, and outlets are plotted even when --plot-element
    // names others.
    keep[i] = write[i] || !a.csv.empty() ||
              (!a.plot.empty() &&
               (!model.elements[i].downstream || std::find(a.plot_elements.begin(), a.plot_elements.end(),
                                                           model.elements[i].name) != a.plot_elements.end()));
  }
  // Refers to keep without copying it, so keep must stay alive and unchanged until run_session has
  // returned. The cast turns the proxy of vector<bool> into a plain bool.
  const auto kept = [&keep](std::size_t i) { return static_cast<bool>(keep[i]); };
  const int threads = a.threads > 0 ? a.threads : static_cast<int>(std::thread::hardware_concurrency());
  ev::RunEstimate estimate = ev::estimate_run(
      model, kept, [&write](std::size_t i) { return static_cast<bool>(write[i]); }, threads);
  if (a.series_format == "netcdf") {
    // Eight bytes a value at most (compression makes it less), and no GeoPackage page cache or index sort.
    const std::size_t table = estimate.results_bytes;
    // A million series rows and 50 elements come to 8,000,000 + 50 * 200 = 8,010,000 bytes.
    estimate.results_bytes = estimate.series_rows * sizeof(double) + model.elements.size() * 200;
    // Takes off twice the table size, with the table counted up to 256 MiB: 100 MiB removes 200
    // MiB, 1 GiB removes 512 MiB. The outer min stops the unsigned estimate from going below zero.
    estimate.peak_bytes -=
        std::min(estimate.peak_bytes, 2 * std::min<std::size_t>(table, std::size_t{256} << 20));
    estimate.peak_bytes += std::size_t{64} << 20;  // the netCDF and HDF5 libraries' own buffers
  }
  const std::size_t available = memory_available(threads);
  // Left out under --json as well, so that standard output holds nothing but the JSON object.
  if (!a.quiet && !a.json) {
    std::printf("estimated: peak memory %s (%s available), results %s with %zu series rows\n",
                bytes_text(estimate.peak_bytes).c_str(),
                available == SIZE_MAX ? "no limit known" : bytes_text(available).c_str(),
                bytes_text(estimate.results_bytes).c_str(), estimate.series_rows);
    // When standard output is a pipe or a file it is buffered, and without the flush the estimate
    // would not appear until much later in the run.
    std::fflush(stdout);
  }
  // With no known limit available is SIZE_MAX, which no estimate can exceed, so the run goes
  // ahead.
  if (estimate.peak_bytes > available && !a.force) {
    std::cerr << "error: the run would need about " << bytes_text(estimate.peak_bytes) << " of memory and "
              << bytes_text(available)
              << " is available; keep fewer series (--series outlets or --series none, and no --csv), "
                 "shorten the run or lengthen its interval, or give --force to run anyway.\n";
    throw CLI::RuntimeError(kExitBadInput);
  }
  {
    // The results must fit on the disk they go to as well.
    const std::filesystem::path folder = std::filesystem::absolute(output).parent_path();
    struct statvfs fs {};
    // If the file system cannot be queried the check is skipped and the run is not refused.
    if (statvfs(folder.c_str(), &fs) == 0 && !a.force) {
      // f_bavail counts the blocks open to unprivileged users, in units of f_frsize, so space
      // reserved for root is not counted as free.
      const auto free_bytes = static_cast<std::size_t>(fs.f_bavail) * static_cast<std::size_t>(fs.f_frsize);
      if (estimate.results_bytes > free_bytes) {
        std::cerr << "error: the results would take about " << bytes_text(estimate.results_bytes) << " and "
                  << folder.string() << " has " << bytes_text(free_bytes)
                  << " free; write fewer series (--series outlets or --series none), choose another "
                     "--output folder, or give --force to try anyway.\n";
        throw CLI::RuntimeError(kExitBadInput);
      }
    }
  }
  ev::RunOptions options;
  options.threads = a.threads;
  options.series = series;
  options.keep_series = kept;
  ev::Session session;
  {
    // The block ends the bar's life as soon as the run is over, or when it throws, so its closing
    // newline comes before later messages. The progress callback refers to bar, so the session has
    // to run inside this block.
    ProgressBar bar(!a.quiet);
    options.progress = [&bar](std::size_t done, std::size_t total) { bar.update(done, total); };
    session = ev::run_session(model, options);
  }
  const ev::RunResult& result = session.result;
  // A reference and not a copy, so the messages after the writing step show the path the session
  // holds by then.
  const std::string& written = session.written;
  // Any standard exception thrown while writing the results, CSV files or plot ends here as one
  // error line and the kExitBadInput exit code.
  try {
    if (!a.quiet && isatty(STDERR_FILENO) == 1 && series != ev::SeriesChoice::None) {
      std::size_t rows = 0;
      for (std::size_t i = 0; i < model.elements.size(); ++i) {
        if (ev::series_wanted(model.elements[i], series))
          rows += result.elements[i].quantities.size() * model.control.ordinate_count;
      }
      // Long enough to wonder about: say what is happening.
      if (rows > 1000000) std::fprintf(stderr, "writing %zu series rows to %s ...\n", rows, output.c_str());
    }
    const bool netcdf = a.series_format == "netcdf";
    // With netcdf the GeoPackage is written without series, and they go to the netCDF file in the
    // next step.
    ev::write_session(model, session, output, netcdf ? ev::SeriesChoice::None : series);
    // The name comes from session.written and not from output, so the series file sits beside the
    // GeoPackage that was really written, including a partial one. A cancelled run, or one that
    // wrote no GeoPackage, gets no series file.
    if (netcdf && !session.result.cancelled && !session.written.empty())
      ev::write_netcdf_series(model, result, ev::netcdf_series_path(session.written), series);
    // Turns a recorded write error into an exception so that the handler below reports it; the CSV
    // files and the plot are then not attempted.
    if (!session.write_error.empty()) throw std::runtime_error(session.write_error);
    if (!a.csv.empty()) ev::write_csv(model, result, a.csv);
    if (!a.plot.empty()) {
      ev::PlotOptions plot;
      plot.elements = a.plot_elements;
      // An empty list is passed on as it is. Once names are given the outlets have to be added by
      // hand, and the search keeps an outlet that was also named from appearing twice.
      if (!plot.elements.empty()) {
        // The outlets stay in the plot; the named elements join them.
        for (std::size_t i = 0; i < model.elements.size(); ++i) {
          if (!model.elements[i].downstream && std::find(plot.elements.begin(), plot.elements.end(),
                                                         model.elements[i].name) == plot.elements.end()) {
            // Inserting at the front puts the outlets ahead of the named elements, in reverse
            // model order: outlets A and B with C named give B, A, C.
            plot.elements.insert(plot.elements.begin(), model.elements[i].name);
          }
        }
      }
      ev::write_plot(model, result, plot, a.plot);
    }
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    throw CLI::RuntimeError(kExitBadInput);
  }
  // --json wins over --quiet: given both, the JSON is still printed.
  if (a.json) {
    print_json(model, result, written);
  } else if (!a.quiet) {
    print_summary(model, result);
    std::printf("\nresults: %s\n", written.c_str());
    if (a.series_format == "netcdf") std::printf("series: %s\n", ev::netcdf_series_path(written).c_str());
  }
  // Comes after the summary so that the figures of the computed elements are shown before the exit
  // code reports the failure.
  if (result.any_failed()) {
    for (const std::string& e : session.errors) std::cerr << "error: " << e << "\n";
    // The two paths differ when the results were diverted to another name to spare an existing
    // file.
    if (written != output) {
      std::cerr << "note: " << output << " was kept as it was; the results of this run are in " << written
                << ".\n";
    }
    throw CLI::RuntimeError(kExitLibraryError);
  }
}

// Loading is the whole check: load_or_report throws on a bad model, so reaching the next statement
// means it is valid.
void check(const std::string& path, bool quiet) {
  const ev::Model model = load_or_report(path);
  if (!quiet) {
    std::size_t counts[5] = {};
    // The kind's numeric value is the index, so the text below depends on the order subbasin,
    // reach, reservoir, junction, source. A sixth kind would need a larger array and a new column
    // in the message.
    for (const auto& e : model.elements) ++counts[static_cast<int>(e.kind)];
    std::printf(
        "%s: the model is valid: %zu subbasins, %zu reaches, %zu reservoirs, %zu junctions, %zu sources, "
        "%zu storms; %zu ordinates of %d minutes.\n",
        path.c_str(), counts[0], counts[1], counts[2], counts[3], counts[4], model.storms.size(),
        model.control.ordinate_count, model.control.interval_minutes);
  }
}

const Registration run_registration{
    "run", [](CLI::App& app) {
      // Shared ownership is needed because the options store references to these fields and
      // parsing happens after this function has returned; the copy held by the callback keeps them
      // alive until then.
      auto args = std::make_shared<RunArguments>();
      CLI::App* cmd = app.add_subcommand(
          "run",
          "Run a watershed event model (MODEL.toml): every subbasin, reach, reservoir, junction and source "
          "from "
          "the headwaters to the outlets; write the results GeoPackage and print the summary.");
      cmd->footer(
          "Results (GeoPackage tables run, summary, series, units; CSV; plot) are in the model file's unit "
          "system (SI: km2, mm, m3/s, 1000 m3; US: mi2, in, cfs, acre-ft). The model file and the results "
          "are "
          "described in docs/model-file.md.\n"
          "Outputs (-o, --csv files, --plot) are checked before the run: one that is the model file, one of "
          "its data files or another output, or that names a folder, a device, a FIFO or a socket, is "
          "refused with exit 1. Each is written under a temporary name beside it (NAME.part-HOST-PID-N), "
          "removed on failure or interruption; one left by a killed run is removed by the next run.\n"
          "Exit codes: 0 the model ran; 1 a bad model, option or input file (nothing computed) or results "
          "that cannot be written; 2 a library error stopped an element (the element and the library's "
          "message are printed, the rest of the model is computed and written).");
      cmd->add_option("MODEL", args->model, "The model file (TOML)")->required()->check(CLI::ExistingFile);
      cmd->add_option(
          "-o,--output", args->output,
          "Results GeoPackage (default: MODEL-results.gpkg beside the model). Replaced only when the run "
          "succeeds; after a failed element an existing file is kept and the results go to "
          "NAME.partial.gpkg. A symbolic link is written through to its target; a replaced file keeps its "
          "mode");
      // The accepted words here must match those series_choice compares with, since it treats an
      // unknown word as "all".
      cmd->add_option(
             "--series", args->series,
             "Series written to the GeoPackage: all (default), outlets (the outlets and the elements with "
             "observed flow; for large models, whose every series runs to millions of rows) or none (the "
             "summary alone)")
          ->check(CLI::IsMember({"all", "outlets", "none"}));
      cmd->add_option("--series-format", args->series_format,
                      "Where the series go: gpkg (default; the GeoPackage's series table) or netcdf (a "
                      "netCDF-4 file of CF time series, NAME-series.nc beside the GeoPackage, whose series "
                      "table then stays empty; for large models)")
          ->check(CLI::IsMember({"gpkg", "netcdf"}));
      cmd->add_option("--csv", args->csv,
                      "Also write one CSV per element into this folder (created when missing)");
      cmd->add_option(
          "--plot", args->plot,
          "Also draw the outlets' hydrographs with precipitation as inverted bars into this PNG file");
      cmd->add_option("--plot-element", args->plot_elements,
                      "Add this element's hydrograph to the plot (repeat for more)");
      cmd->add_option("-j,--threads", args->threads,
                      "Threads to run independent branches on (default 0: all cores)")
          ->check(CLI::Range(0, 1024));
      cmd->add_flag("-q,--quiet", args->quiet,
                    "No progress bar and no summary table; errors are still printed");
      cmd->add_flag("--json", args->json,
                    "Print the summary as JSON on standard output instead of the table");
      cmd->add_flag("--force", args->force,
                    "Run even when the estimated peak memory (printed before the run) exceeds the memory "
                    "available");
      // Called once parsing has succeeded. A CLI::RuntimeError thrown by run() passes out through
      // the parser with the exit code in it.
      cmd->callback([args] { run(*args); });
    }};

const Registration check_registration{
    "check", [](CLI::App& app) {
      // Both values live on the heap for the same reason as the run arguments: the options refer
      // to them and the callback reads them after this function has ended.
      auto path = std::make_shared<std::string>();
      auto quiet = std::make_shared<bool>(false);
      CLI::App* cmd = app.add_subcommand(
          "check",
          "Check a watershed event model file without running it: every problem at once, with its place.");
      cmd->footer(
          "Each problem is printed on standard error as FILE:LINE:COLUMN: what is wrong and what to change. "
          "The "
          "data files the model names are read too. Exit codes: 0 the model is valid, 1 otherwise.");
      cmd->add_option("MODEL", *path, "The model file (TOML)")->required()->check(CLI::ExistingFile);
      cmd->add_flag("-q,--quiet", *quiet, "Print nothing when the model is valid");
      cmd->callback([path, quiet] { check(*path, *quiet); });
    }};

}  // namespace
}  // namespace quorvale::cli
