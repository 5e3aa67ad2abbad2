// quorvale ensemble check / member / run: ensembles of the event model (docs/ensembles.md).
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "ensemble/ensemble.hpp"
#include "event/session.hpp"

namespace quorvale::cli {
namespace {

namespace en = quorvale::ensemble;

// Shared between the signal handler, which sets it, and run, which passes its address to the
// ensemble run as options.stop. It is atomic because a signal may arrive on any thread while
// others read the flag.
std::atomic<bool> interrupted{false};

// Only flips the flag and the signal disposition: a handler can interrupt code that holds a lock,
// so printing or allocating here could hang. The members already done are written later by run, in
// normal code.
extern "C" void on_interrupt(int) {
  interrupted.store(true);
  // A second Ctrl-C ends the program at once.
  std::signal(SIGINT, SIG_DFL);
}

// Returns a loaded ensemble or leaves by exception: a ModelError becomes one line per diagnostic,
// a count and the bad-input exit code. Callers therefore need no check of their own. Exceptions of
// other types pass through.
en::Ensemble load_or_report(const std::string& path) {
  try {
    return en::load_ensemble(path);
  } catch (const en::ModelError& e) {
    for (const auto& d : e.diagnostics()) std::cerr << "error: " << d.text() << "\n";
    std::cerr << e.diagnostics().size() << (e.diagnostics().size() == 1 ? " problem" : " problems")
              << " in the ensemble; nothing was run.\n";
    throw CLI::RuntimeError(kExitBadInput);
  }
}

// The same contract for the drawing step: a failure ends as one printed message and the bad-input
// exit code, so the caller always holds a complete Sample afterwards.
en::Sample draw_or_report(const en::Ensemble& e) {
  try {
    return en::draw(e);
  } catch (const std::exception& ex) {
    std::cerr << "error: " << ex.what() << "\n";
    throw CLI::RuntimeError(kExitBadInput);
  }
}

// Builds each member's model and throws it away, since building it is what validates it. The loop
// goes on after a bad member, so one call reports the problems of all of them; the exit code is
// decided after the loop.
void check(const std::string& path, bool quiet) {
  const en::Ensemble e = load_or_report(path);
  const en::Sample s = draw_or_report(e);
  std::int64_t bad = 0;
  for (std::int64_t k = 1; k <= e.members; ++k) {
    try {
      (void)en::member_model(e, s, k);
    } catch (const en::ModelError& err) {
      // Counts members, not diagnostics: a member with three problems prints three lines but adds
      // 1 here.
      ++bad;
      // The diagnostics carry a line and column in the member's generated text, which the user has
      // never seen. The text is made again here so that the position can be turned into the TOML
      // key the user can look for.
      const std::string text = en::member_text(e, s, k);
      for (const auto& d : err.diagnostics()) {
        const std::string key = event::toml_key_at(text, d.line, d.column);
        // An empty key means no key was found for the position, and the line then goes straight
        // from the member number to the message.
        std::cerr << "error: member " << k << ": " << (key.empty() ? std::string() : key + ": ") << d.message
                  << "\n";
      }
    }
  }
  if (bad > 0) {
    std::cerr << bad << " of " << e.members
              << " members would not be valid models; see `quorvale ensemble member " << path
              << " K` for one of them.\n";
    throw CLI::RuntimeError(kExitBadInput);
  }
  if (!quiet) {
    std::printf(
        "%s: the ensemble is valid: %lld members (%s, seed %llu) of %s, %zu sampled values%s.\n",
        path.c_str(), static_cast<long long>(e.members),
        e.latin_hypercube ? "latin-hypercube" : "monte-carlo", static_cast<unsigned long long>(e.seed),
        e.model_path.c_str(), e.dims.size(),
        e.storms.empty() ? "" : (", a storm table of " + std::to_string(e.storms.size()) + " rows").c_str());
  }
}

// K is checked against the loaded ensemble before anything is drawn. The draw covers the whole
// ensemble even for one member, by the same call that run makes, so member K gets its values from
// the same sample.
void member(const std::string& path, std::int64_t k, const std::string& output) {
  const en::Ensemble e = load_or_report(path);
  if (k < 1 || k > e.members) {
    std::cerr << "error: member " << k << ": the ensemble has members 1 to " << e.members << ".\n";
    throw CLI::RuntimeError(kExitBadInput);
  }
  const en::Sample s = draw_or_report(e);
  const std::string text = en::member_text(e, s, k);
  // Both no --output and "-" mean standard output. The text goes out by its byte count with
  // nothing added, so redirecting it gives the same bytes as writing a file.
  if (output.empty() || output == "-") {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return;
  }
  // The text is written beside the target and renamed at the end, so a failed write leaves an
  // existing output file as it was. Being in the same folder keeps the rename within one file
  // system.
  const std::string temporary = output + ".writing";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << text;
    // The flush comes before the test because buffered text may not have reached the disk yet; a
    // full disk shows up here, while the temporary file can still be removed.
    if (!out.flush()) {
      std::cerr << "error: " << output << ": cannot be written.\n";
      std::filesystem::remove(temporary);
      throw CLI::RuntimeError(kExitBadInput);
    }
  }
  // Runs after the inner block has closed the stream, so the complete file is what takes the
  // target's name.
  std::filesystem::rename(temporary, output);
}

// Filled by the option parser through references to its fields. Empty strings and a thread count
// of 0 mean "not given", and run_in_python leaves those out of the command line it builds.
struct RunArguments {
  std::string ensemble;
  std::string output;
  std::string netcdf;
  std::string scheduler;
  std::string plot;
  std::string plot_element;
  int threads = 0;
  bool quiet = false;
};

// A Dask cluster and the fan chart are the Python package's: this hands it the same options.
[[noreturn]] void run_in_python(const RunArguments& a) {
  // The variable wins over the two fallbacks. Without it the fixed path is tried first, then plain
  // python3, which execvp looks up in PATH.
  const char* python = std::getenv("QUORVALE_PYTHON");
  // Debian's interpreter, whose NumPy, Dask and matplotlib the package is tested with, unless told otherwise.
  const std::string interpreter = python                                        ? python
                                  : std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3"
                                                                                : "python3";
  std::vector<std::string> args{interpreter, "-m", "quorvale.ensemble", a.ensemble};
  // Adds the flag and its value as two separate arguments, so spaces in a path need no quoting: no
  // shell is involved.
  auto add = [&](const char* flag, const std::string& v) {
    if (!v.empty()) args.insert(args.end(), {flag, v});
  };
  add("--scheduler", a.scheduler);
  add("--output", a.output);
  add("--netcdf", a.netcdf);
  add("--plot", a.plot);
  add("--plot-element", a.plot_element);
  if (a.threads > 0) add("--threads", std::to_string(a.threads));
  if (a.quiet) args.push_back("--quiet");
  // These pointers refer to the characters held in args, so args must not be changed from here
  // until execvp. The closing null pointer marks the end of the list for execvp.
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  // Reached only when execvp failed, as a successful call replaces this process and does not
  // return.
  std::cerr << "error: cannot start " << args[0]
            << " for --scheduler or --plot (install the quorvale Python package, python3-distributed and "
               "python3-matplotlib, or set QUORVALE_PYTHON).\n";
  throw CLI::RuntimeError(kExitBadInput);
}

// Loading comes before the hand-over to Python, so a bad ensemble file gets the same messages and
// exit code either way. Otherwise the order is draw, run, write the results, then report failures.
void run(const RunArguments& a) {
  const en::Ensemble e = load_or_report(a.ensemble);
  if (!a.scheduler.empty() || !a.plot.empty()) run_in_python(a);
  const en::Sample s = draw_or_report(e);
  // Drops the extension and adds the suffix: runs/storm.toml gives runs/storm-results.gpkg.
  const std::string output =
      a.output.empty() ? (std::filesystem::path(a.ensemble).replace_extension("").string() + "-results.gpkg")
                       : a.output;
  const bool bar = !a.quiet && isatty(STDERR_FILENO) == 1;
  const auto started = std::chrono::steady_clock::now();
  en::RunOptions options;
  options.threads = a.threads;
  options.stop = &interrupted;
  auto last = started;
  // Redraws one line by returning to its start, at most every 200 ms. The last call, with done
  // equal to total, skips the wait so the line ends on the full count. The lambda holds references
  // to locals of run, so options must not outlive it.
  options.progress = [&](std::int64_t done, std::int64_t total) {
    if (!bar) return;
    const auto now = std::chrono::steady_clock::now();
    if (done != total && now - last < std::chrono::milliseconds(200)) return;
    last = now;
    std::fprintf(stderr, "\r%lld/%lld members, %.1f s", static_cast<long long>(done),
                 static_cast<long long>(total), std::chrono::duration<double>(now - started).count());
  };
  // The flag is cleared before the handler goes in; the other way round, a Ctrl-C between the two
  // would be lost. The former handler comes back right after the run, so writing the results is
  // not covered by the stop flag.
  interrupted.store(false);
  auto previous = std::signal(SIGINT, on_interrupt);
  en::RunResult result = en::run_ensemble(e, s, options);
  std::signal(SIGINT, previous);
  if (bar) std::fputc('\n', stderr);
  try {
    en::write_ensemble_geopackage(e, s, result, output);
    if (!a.netcdf.empty()) en::write_ensemble_netcdf(e, s, result, a.netcdf);
  } catch (const std::exception& ex) {
    std::cerr << "error: " << ex.what() << "\n";
    throw CLI::RuntimeError(kExitBadInput);
  }
  std::int64_t computed = 0, failed = 0, not_run = 0;
  for (std::size_t k = 0; k < result.members.size(); ++k) {
    const auto& m = result.members[k];
    // A comparison adds 0 or 1, so each member raises at most one of the counters. Indexes start
    // at 0 while printed members start at 1, hence k + 1 below.
    computed += m.status == en::MemberResult::Status::Computed;
    not_run += m.status == en::MemberResult::Status::NotRun;
    if (m.status == en::MemberResult::Status::Failed) {
      ++failed;
      std::cerr << "error: member " << (k + 1) << ": " << m.error << "\n";
    }
  }
  if (!a.quiet) {
    std::printf("%lld of %lld members computed, %lld failed, %lld not run, in %.1f s\nresults: %s\n",
                static_cast<long long>(computed), static_cast<long long>(e.members),
                static_cast<long long>(failed), static_cast<long long>(not_run),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                output.c_str());
    if (!a.netcdf.empty()) std::printf("netCDF: %s\n", a.netcdf.c_str());
  }
  // An interrupted run returns 130 even if some members failed, as this test comes before the one
  // for failures. 130 is the shell convention of 128 plus the signal number, 2 for SIGINT.
  if (result.stopped) {
    std::cerr << "note: interrupted; the " << computed + failed << " members done are in " << output
              << ", the other " << not_run << " are marked not run.\n";
    throw CLI::RuntimeError(130);
  }
  // Thrown after the results are written, so a failed member changes the exit code but not what is
  // saved.
  if (failed > 0) throw CLI::RuntimeError(kExitLibraryError);
}

const Registration ensemble_registration{
    "ensemble", [](CLI::App& app) {
      CLI::App* cmd = app.add_subcommand(
          "ensemble",
          "Ensembles of a watershed event model: check an ensemble file, write one member's model, run all.");
      cmd->require_subcommand(1);
      cmd->footer("The ensemble file is described in docs/ensembles.md.");

      // The parser keeps references to these values and the callbacks run after this lambda has
      // returned. They live on the heap, and each callback's copy of the shared pointer keeps them
      // alive until then.
      auto check_path = std::make_shared<std::string>();
      auto quiet = std::make_shared<bool>(false);
      CLI::App* c = cmd->add_subcommand("check",
                                        "Check an ensemble file and that every member is a valid model; a "
                                        "bad member is named with the key.");
      c->add_option("ENSEMBLE", *check_path, "The ensemble file (TOML)")
          ->required()
          ->check(CLI::ExistingFile);
      c->add_flag("-q,--quiet", *quiet, "Print nothing when the ensemble is valid");
      c->footer(
          "Exit codes: 0 every member is valid; 1 otherwise (each problem printed as member K: key: text).");
      c->callback([check_path, quiet] { check(*check_path, *quiet); });

      auto member_path = std::make_shared<std::string>();
      auto k = std::make_shared<std::int64_t>(1);
      auto out = std::make_shared<std::string>();
      CLI::App* m = cmd->add_subcommand(
          "member", "Write member K's model file (1-based): the model with the values drawn for K put in.");
      m->add_option("ENSEMBLE", *member_path, "The ensemble file (TOML)")
          ->required()
          ->check(CLI::ExistingFile);
      // No range check here, because the upper limit is known only once the ensemble is loaded;
      // member does it.
      m->add_option("K", *k, "The member, 1 to the number of members")->required();
      m->add_option("-o,--output", *out, "The model file to write (default: standard output)");
      m->footer(
          "Running the file written (quorvale run) gives member K's results of `quorvale ensemble run`, bit "
          "for bit.");
      m->callback([member_path, k, out] { member(*member_path, *k, *out); });

      auto args = std::make_shared<RunArguments>();
      CLI::App* r = cmd->add_subcommand("run", "Run every member on all cores and write the results.");
      r->add_option("ENSEMBLE", args->ensemble, "The ensemble file (TOML)")
          ->required()
          ->check(CLI::ExistingFile);
      r->add_option("-o,--output", args->output,
                    "Results GeoPackage (default: ENSEMBLE-results.gpkg beside the ensemble file)");
      r->add_option(
          "--netcdf", args->netcdf,
          "Also write peak flow, time of peak and volume per member and element, and the hydrographs of "
          "[results] hydrographs, to this netCDF file");
      r->add_option("-j,--threads", args->threads, "Members run at once (default 0: one per core)")
          ->check(CLI::Range(0, 1024));
      r->add_option(
          "--scheduler", args->scheduler,
          "Run on a Dask cluster instead: tcp://HOST:8786 of a running dask-scheduler (needs the quorvale "
          "Python package and python3-distributed; workers read the same files)");
      r->add_option(
          "--plot", args->plot,
          "Also draw a fan chart (median, 25-75 % and 5-95 % of the members' flows) of --plot-element "
          "into this PNG (needs the Python package and python3-matplotlib)");
      r->add_option("--plot-element", args->plot_element,
                    "The element of the fan chart, one of [results] hydrographs (default: the first)");
      r->add_flag("-q,--quiet", args->quiet, "No progress and no summary line; errors are still printed");
      r->footer(
          "Results do not depend on the number of threads or the order in which members finish. Ctrl-C stops "
          "the "
          "run: the members done are written and the rest are marked not run (exit code 130). A member that "
          "fails "
          "is recorded with its message and the others go on (exit code 2). Exit code 1: a bad ensemble file "
          "or "
          "results that cannot be written.");
      r->callback([args] { run(*args); });
    }};

}  // namespace
}  // namespace quorvale::cli
