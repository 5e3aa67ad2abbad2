// quorvale calibrate-muskingum: fits the Muskingum K and x of a reach to the observed flow at its
// downstream end, from the inflow at its upstream end, and reports the goodness of fit.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "calibrate/bayes.hpp"
#include "calibrate/calibrate.hpp"
#include "calibrate/chain.hpp"
#include "calibrate_csv.hpp"
#include "commands.hpp"
#include "gof/gof.hpp"
#include "outputs.hpp"

namespace quorvale::cli {
namespace {

namespace csv = calibrate_csv;
using calibrate::FitStatus;
using calibrate::MuskingumFit;

// Holds the parsed command line. The defaults double as "not given" marks: zero for max_reaches,
// interval, k_min and k_max, and -1 for burn_in, none of which the option checks in add let a user
// type (1 is the least for --max-reaches, for instance).
struct Options {
  // time_column serves both files, while the value columns are named separately. observed is not
  // bound to an option: the callback in add fills it with the first entry of observed_files, so
  // code that runs before the callback must not read it.
  std::string inflow, observed, time_column, inflow_column, observed_column, objective = "sse", routed;
  // reaches is likewise set by the callback, from reaches_list, on the path to run. A chain leaves
  // it at 1 and passes its numbers per reach through ChainInput instead. A max_reaches above zero
  // switches the fit from one number of sub-reaches to every number from 1 up to it.
  int reaches = 1, max_reaches = 0, interval = 0, max_routings = 300;
  double k_min = 0.0, k_max = 0.0;
  bool allow_unstable = false, json = false, quiet = false;
  // The Bayesian fit.
  bool uncertainty = false;
  // A chain: every --observed after the first is the gauge below the one before, with its --reaches.
  std::vector<std::string> observed_files, tributaries;
  // Empty means 1 sub-reach. In a chain, one entry applies to every reach and otherwise the length
  // must equal the number of --observed files; with a single --observed, more than one entry is
  // refused.
  std::vector<int> reaches_list;
  std::vector<double> areas;
  // burn_in stays at -1 unless given and is handed on unchanged, as is threads at 0, so the
  // meaning of these defaults (half the iterations, the hardware's threads) is settled in the
  // sampler and not here.
  int chains = 4, iterations = 5000, burn_in = -1, thin = 5, threads = 0;
  std::uint64_t seed = 1;
};

constexpr const char* kName = "calibrate-muskingum";

// Ends the command by throwing, so destructors of the callers still run. The exception is a
// CLI::Error and therefore also a std::exception: calling this inside a try block that catches
// std::exception would swallow the exit code, which is why the handlers below call it from the
// catch clause or after the block.
[[noreturn]] void fail(const std::string& message, int code = kExitBadInput) {
  std::cerr << "quorvale " << kName << ": " << message << "\n";
  throw CLI::RuntimeError(code);
}

// Returns the text with its quotes. Backslash and quote are escaped, a newline becomes \n and
// other control characters become a space, so a tab in a path does not survive. Bytes from 0x20 up
// pass through unchanged, which keeps UTF-8 names intact.
std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The cast in the condition above matters where char is signed: a UTF-8 byte such as 0xC3
      // would compare as negative, count as a control character and be turned into a space.
      out += ' ';
    } else {
      out += c;
    }
  }
  return out + '"';
}

// Round-trip precision for JSON, null for an undefined statistic.
std::string json_number(const std::optional<double>& v) {
  if (!v) return "null";
  // 32 bytes are enough for %.17g: sign, 17 digits, point and an exponent such as e-308 come to 24
  // characters and the terminator.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", *v);
  return buffer;
}

// The format goes straight to snprintf, so it must consume exactly one double. A value too long
// for the buffer is cut, not written past its end.
std::string text_number(const std::optional<double>& v, const char* format = "%.6g") {
  if (!v) return "undefined";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, format, *v);
  return buffer;
}

// Dividing by a floating-point 60000 keeps fractions, so 90000 ms reads as 1.5 in the error
// messages instead of 1.
std::string minutes_text(std::int64_t milliseconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", milliseconds / 60000.0);
  return buffer;
}

// The inflow's even spacing in whole minutes; the error names the first line where it breaks.
std::int32_t even_spacing_minutes(const csv::Series& inflow) {
  // Needs at least two times, since t[1] is read below without a test. Both callers get there
  // through read_inputs, which refuses fewer than three rows.
  const auto& t = inflow.times;
  auto at = [&](std::size_t i) { return inflow.path + ", line " + std::to_string(inflow.lines[i]); };
  // Order is checked over the whole series before spacing, so a repeated or backward time is
  // reported as such and not as uneven spacing. It also makes step positive and the times unique,
  // which match_observed relies on when it maps times to ordinates.
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i].milliseconds <= t[i - 1].milliseconds) {
      fail(at(i) + ", field \"" + inflow.time_column + "\": " + inflow.time_texts[i] + " is not after " +
           inflow.time_texts[i - 1] + " on line " + std::to_string(inflow.lines[i - 1]) +
           "; the inflow must be in time order without repeated times");
    }
  }
  // The first gap sets the expected spacing and every later gap is compared with it exactly, in
  // milliseconds. With times 00:00, 00:15, 00:30 and 00:50 the step is 900000 ms, and the fourth
  // row fails with 20 minutes against 15.
  const std::int64_t step = t[1].milliseconds - t[0].milliseconds;
  for (std::size_t i = 2; i < t.size(); ++i) {
    const std::int64_t d = t[i].milliseconds - t[i - 1].milliseconds;
    if (d != step) {
      fail(at(i) + ", field \"" + inflow.time_column + "\": " + minutes_text(d) +
           " minutes after the line before, but the inflow is " + minutes_text(step) +
           " minutes apart up to there; the inflow must be evenly spaced (resample it first)");
    }
  }
  // A step of 90000 ms leaves 30000 over and is refused, because the routing interval is passed on
  // as whole minutes. The upper limit is the largest 32-bit signed integer, so the cast below
  // cannot lose anything.
  if (step % 60000 != 0 || step / 60000 > 0x7fffffff) {
    fail(inflow.path + ": the inflow is " + minutes_text(step) +
         " minutes apart; the interval must be a whole number of minutes");
  }
  return static_cast<std::int32_t>(step / 60000);
}

// Writes time, inflow, observed and routed flow under a temporary name, renamed over `path` at the end,
// so that a failure leaves no half-written file.
void write_routed(const std::string& path, const csv::Series& inflow, const std::vector<double>& observed,
                  const std::vector<double>& routed, const calibrate::MuskingumPosterior* posterior) {
  std::string temporary;
  try {
    // The try block holds nothing but this call. Failures further down go through fail, whose
    // exception must leave the function untouched.
    temporary = output::create_temporary(path);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      // errno is saved before remove_temporary runs, as the clean-up makes calls of its own that
      // may overwrite it.
      const int error = errno;
      output::remove_temporary(temporary);
      fail(path + ": cannot write the routed flow" +
           (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : std::string()));
    }
    // An undefined value becomes an empty field, which read_series takes as missing, so the
    // written file can be read back by this command.
    auto number = [](double v) {
      if (!gof::has_value(v)) return std::string();
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.10g", v);
      return std::string(buffer);
    };
    out << "time,inflow,observed,routed" << (posterior ? ",routed_p05,routed_p50,routed_p95" : "") << "\n";
    // One row per routed ordinate, each series indexed by the same i. inflow, observed and the
    // three bands must therefore be at least as long as routed; observed comes from
    // match_observed, which sizes it to the inflow.
    for (std::size_t i = 0; i < routed.size(); ++i) {
      out << inflow.time_texts[i] << ',' << number(inflow.values[i]) << ',' << number(observed[i]) << ','
          << number(routed[i]);
      if (posterior) {
        out << ',' << number(posterior->band05[i]) << ',' << number(posterior->band50[i]) << ','
            << number(posterior->band95[i]);
      }
      out << '\n';
    }
    // Closed before the test because buffered data may reach the disk only now: a full disk can
    // show up in close() after every << has seemed to succeed.
    out.close();
    if (!out) {
      output::remove_temporary(temporary);
      fail(path + ": cannot write the routed flow (disk full?)");
    }
  }
  // The target path is touched at this step alone, after the stream is closed and checked. If it
  // fails, the temporary is removed so that nothing is left beside the target.
  if (const std::error_code ec = output::commit_temporary(temporary, path)) {
    output::remove_temporary(temporary);
    fail(path + ": cannot put the routed flow in place (" + ec.message() + ")");
  }
}

// The most work a fit may take: sub-reach routings of one ordinate, summed over every routing the fit may
// make (at most --max-routings per number of sub-reaches, each through that many sub-reaches).
constexpr double kMaxSubreachOrdinates = 2.0e10;

// Refuses a fit that could not end in reasonable time, naming what to lower; prints the most routings the
// fit may make when it tries several numbers of sub-reaches.
void check_fit_work(const Options& o, std::size_t ordinates) {
  // One number of sub-reaches is treated as a range of length one, so the same formula covers both
  // modes: --reaches 4 gives lo = hi = 4 and counts = 1.
  const std::int64_t lo = o.max_reaches > 0 ? 1 : o.reaches;
  const std::int64_t hi = o.max_reaches > 0 ? o.max_reaches : o.reaches;
  const std::int64_t counts = hi - lo + 1;
  const double routings = static_cast<double>(counts) * o.max_routings;
  // The last factor is the sum of the integers lo to hi. For --max-reaches 10 with 300 routings
  // and 1000 ordinates it is 11 x 10 / 2 = 55, giving 1.65e7 in all; for --reaches 4 it is 8 x 1 /
  // 2 = 4. Doubles are used because the largest options permitted would overflow 64-bit integers.
  const double work = static_cast<double>(o.max_routings) * static_cast<double>(ordinates) *
                      (static_cast<double>(lo + hi) * static_cast<double>(counts) / 2.0);
  if (work > kMaxSubreachOrdinates) {
    // The largest number of sub-reaches within the bound for this record and routing budget.
    std::int64_t fits = 0;
    const double per = static_cast<double>(o.max_routings) * static_cast<double>(ordinates);
    // Tries fits + 1 against the bound, with the triangular sum 1 + 2 + ... + n when a range is
    // searched. At 300 routings and 1000 ordinates, 364 still fits (66430 x 3e5 = 1.99e10) and 365
    // does not (66795 x 3e5 = 2.004e10). The count stops at hi, which the option check holds to
    // 100000, so the loop stays short.
    while (fits < hi && per * (o.max_reaches > 0 ? (fits + 1.0) * (fits + 2.0) / 2.0 : fits + 1.0) <=
                            kMaxSubreachOrdinates)
      ++fits;
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s %lld with --max-routings %d on %zu ordinates would make up to %.3g routings of the "
                  "series, %.3g sub-reach ordinates in all, more than the %.3g a fit may take; give %s %lld "
                  "or less (or fewer --max-routings, or a shorter record)",
                  o.max_reaches > 0 ? "--max-reaches" : "--reaches", static_cast<long long>(hi),
                  o.max_routings, ordinates, routings, work, kMaxSubreachOrdinates,
                  o.max_reaches > 0 ? "--max-reaches" : "--reaches", static_cast<long long>(fits));
    fail(text);
  }
  // Printed for a real range only; with --max-reaches 1 there is a single number to fit and
  // nothing to announce.
  if (o.max_reaches > 1 && !o.quiet) {
    std::cerr << "quorvale " << kName << ": fitting 1 to " << hi << " sub-reaches: at most "
              << static_cast<long long>(routings) << " routings of the series\n";
  }
}

// The two files read, and the inflow checked: at least 3 times, a value at every one, times given the same
// way in both files.
struct Inputs {
  csv::Series inflow, observed;
};

// Leaves by fail on the first problem, so a returned Inputs satisfies the conditions above. Time
// order and even spacing are not checked here; interval_of does that next and depends on the
// minimum of three rows set here.
Inputs read_inputs(const Options& o) {
  Inputs in;
  try {
    in.inflow = csv::read_series(o.inflow, o.time_column, o.inflow_column);
    in.observed = csv::read_series(o.observed, o.time_column, o.observed_column);
  } catch (const csv::CsvError& e) {
    fail(e.what());
  }
  const csv::Series& inflow = in.inflow;
  if (inflow.values.size() < 3) {
    fail(o.inflow + ": " + std::to_string(inflow.values.size()) +
         " rows after the header; a fit of K and x needs at least 3 times");
  }
  for (std::size_t i = 0; i < inflow.values.size(); ++i) {
    // read_series stores NaN for an empty or NA field. The observed series may contain such
    // values, as match_observed leaves those ordinates undefined, but the inflow may not.
    if (std::isnan(inflow.values[i])) {
      fail(o.inflow + ", line " + std::to_string(inflow.lines[i]) + ", field \"" + inflow.value_column +
           "\": no value; the inflow needs a value at every time (an undefined ordinate would make every "
           "later "
           "routed ordinate undefined), so fill the gap first");
    }
  }
  // Comparing the first times is enough, because read_series has already refused a file that mixes
  // the two forms. The observed file may have no rows at all; it passes here and is reported by
  // match_observed as having no match.
  if (!inflow.times.empty() && !in.observed.times.empty() &&
      inflow.times[0].has_offset != in.observed.times[0].has_offset) {
    fail("the times in " + (inflow.times[0].has_offset ? o.inflow : o.observed) +
         " carry a UTC offset and those in " + (inflow.times[0].has_offset ? o.observed : o.inflow) +
         " do not; give both files' times the same way so that they can be matched");
  }
  return in;
}

// The inflow's spacing, checked against --interval.
std::int32_t interval_of(const Options& o, const csv::Series& inflow) {
  // The file's own spacing is always worked out and is what the function returns. --interval never
  // overrides it and serves as a cross-check, so giving 60 for a 15-minute file is an error and
  // not a resampling.
  const std::int32_t spacing = even_spacing_minutes(inflow);
  if (o.interval != 0 && o.interval != spacing) {
    fail("--interval " + std::to_string(o.interval) + " does not match the inflow's spacing of " +
         std::to_string(spacing) + " minutes in " + o.inflow +
         "; leave --interval out or resample the inflow");
  }
  return spacing;
}

// The observed values at the inflow's ordinates (undefined where none), matched by time.
struct Matched {
  std::vector<double> values;
  std::size_t unmatched = 0;
};

Matched match_observed(const Options& o, const std::string& path, const csv::Series& inflow,
                       const csv::Series& observed_series, std::int32_t spacing) {
  // Keys are exact UTC milliseconds, so an observed time one second off an inflow time does not
  // match; nothing is rounded or interpolated. Each inflow time has one index because the spacing
  // check has already refused repeats.
  std::map<std::int64_t, std::size_t> inflow_at;
  for (std::size_t i = 0; i < inflow.times.size(); ++i) inflow_at.emplace(inflow.times[i].milliseconds, i);
  Matched m;
  m.values.assign(inflow.values.size(), gof::kUndefined);
  // Keeps the file line that claimed each ordinate, with 0 for none yet, so that a repeated time
  // can name its first occurrence.
  std::vector<std::size_t> observed_line(inflow.values.size(), 0);
  std::size_t matched = 0;
  for (std::size_t j = 0; j < observed_series.times.size(); ++j) {
    const auto found = inflow_at.find(observed_series.times[j].milliseconds);
    if (found == inflow_at.end()) {
      ++m.unmatched;
      continue;
    }
    const std::size_t i = found->second;
    if (observed_line[i] != 0) {
      fail(path + ", line " + std::to_string(observed_series.lines[j]) + ", field \"" +
           observed_series.time_column + "\": " + observed_series.time_texts[j] +
           " is given again (first on line " + std::to_string(observed_line[i]) + "); give each time once");
    }
    // Recorded before the value is looked at, so a time given twice is refused even when one of
    // the two rows has an empty value.
    observed_line[i] = observed_series.lines[j];
    if (!std::isnan(observed_series.values[j])) {
      m.values[i] = observed_series.values[j];
      ++matched;
    }
  }
  // matched counts rows with a value, whereas unmatched counts rows whose time is not in the
  // inflow. A file whose times all match but whose values are all missing therefore ends here too,
  // since there would be nothing to fit.
  if (matched == 0) {
    fail("no time in " + path + " with a value matches a time of " + o.inflow + " (" +
         inflow.time_texts.front() + " to " + inflow.time_texts.back() + " every " + std::to_string(spacing) +
         " minutes); check that both files use the same clock");
  }
  if (m.unmatched > 0 && !o.quiet) {
    std::cerr << "quorvale " << kName << ": note: " << m.unmatched << " of " << observed_series.times.size()
              << " observed times"
              << (o.observed_files.size() > 1 || path != o.observed ? " in " + path : std::string())
              << " are not inflow times and were not used\n";
  }
  return m;
}

// Translates the command line into the fit's options for both the single reach and the chain. No
// progress callback is set here; run adds one afterwards.
calibrate::MuskingumFitOptions fit_options(const Options& o, std::int32_t spacing) {
  calibrate::MuskingumFitOptions options;
  options.interval_minutes = spacing;
  options.reaches = o.reaches;
  options.max_reaches = o.max_reaches;
  options.objective = o.objective == "kge" ? calibrate::Objective::kge : calibrate::Objective::sse;
  options.allow_unstable = o.allow_unstable;
  options.max_routings = o.max_routings;
  // The K limits are passed on when above zero, otherwise the fit's own defaults stand. Zero can
  // mean "not given" because kPositiveFinite refuses it as a typed value.
  if (o.k_min > 0.0) options.k_min_hours = o.k_min;
  if (o.k_max > 0.0) options.k_max_hours = o.k_max;
  return options;
}

// Progress on standard error, shown only for a fit that takes long enough to wonder about.
class ProgressLine {
 public:
  explicit ProgressLine(bool quiet) : quiet_(quiet) {}
  // Returns an empty function when quiet. Otherwise the lambda captures this, so the object must
  // stay alive and in place until the fit that holds the callback has returned.
  calibrate::Progress callback() {
    if (quiet_) return {};
    return [this](int done, int budget) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
      // Integer tenths of the budget: 45 of 300 routings gives 1, and 59 still gives 1. Together
      // with last_tenth_ this prints once per tenth reached at most, after the first second. On a
      // terminal the carriage return rewrites one line; elsewhere each report is a line of its
      // own.
      const int tenth = budget > 0 ? done * 10 / budget : 0;
      if (seconds >= 1.0 && tenth > last_tenth_) {
        last_tenth_ = tenth;
        shown_ = true;
        std::fprintf(
            stderr,
            tty_ ? "\rquorvale %s: %d of at most %d routings" : "quorvale %s: %d of at most %d routings\n",
            kName, done, budget);
      }
      return true;
    };
  }
  // Ends the line that the carriage returns kept rewriting, so it has to be called after the fit
  // and before any other message. It does nothing if no progress was shown or standard error is
  // not a terminal.
  void finish() {
    if (shown_ && tty_) std::fputc('\n', stderr);
  }

 private:
  bool quiet_;
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
  bool tty_ = isatty(2) != 0;
  int last_tenth_ = 0;
  bool shown_ = false;
};

// What the reports share: the inputs, the fit and the peak timing in hours.
struct Report {
  // The members are references and bare pointers, so a Report must not outlive the locals of run
  // that it is built from.
  const Options& o;
  const csv::Series& inflow;
  const Matched& observed;
  std::int32_t spacing;
  const MuskingumFit& fit;
  const calibrate::MuskingumFitOptions& options;
  std::optional<double> timing_hours;
  const calibrate::MuskingumPosterior* posterior;  // with --uncertainty
};

std::string json_array(const std::vector<double>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    // JSON has no NaN, so an undefined ordinate is written as null. The array keeps its length,
    // and position i still belongs to inflow ordinate i.
    out += json_number(gof::has_value(v[i]) ? std::optional<double>(v[i]) : std::nullopt);
  }
  return out + "]";
}

std::string json_posterior(const calibrate::MuskingumPosterior& p) {
  std::ostringstream out;
  const std::string warning = calibrate::convergence_warning(p);
  out << "{\"method\": \"adaptive Metropolis\", \"chains\": " << p.chains
      << ", \"iterations\": " << p.iterations << ", \"burn_in\": " << p.burn_in << ", \"thin\": " << p.thin
      << ", \"draws\": " << p.chains * p.kept_per_chain << ", \"seed\": " << p.seed
      << ", \"acceptance_rate\": " << json_number(p.acceptance_rate)
      << ", \"converged\": " << (p.converged ? "true" : "false")
      << ", \"warning\": " << (warning.empty() ? std::string("null") : json_text(warning))
      << ", \"correlation_k_x\": " << json_number(p.correlation_k_x) << ", \"parameters\": {";
  // Names and summaries are two parallel arrays in calibrate, indexed by the same j; a parameter
  // added to one needs its name at the same place in the other.
  for (std::size_t j = 0; j < calibrate::kPosteriorParameters; ++j) {
    const auto& s = p.parameters[j];
    out << (j ? ", \"" : "\"") << calibrate::kPosteriorNames[j] << "\": {\"mean\": " << json_number(s.mean)
        << ", \"sd\": " << json_number(s.sd) << ", \"median\": " << json_number(s.median)
        << ", \"p05\": " << json_number(s.p05) << ", \"p95\": " << json_number(s.p95)
        << ", \"rhat\": " << json_number(s.rhat) << "}";
  }
  out << "}, \"routings\": " << p.routings << ", \"band\": {\"p05\": " << json_array(p.band05)
      << ", \"p50\": " << json_array(p.band50) << ", \"p95\": " << json_array(p.band95) << "}}";
  return out.str();
}

void print_posterior_text(const calibrate::MuskingumPosterior& p) {
  std::printf(
      "Posterior (adaptive Metropolis: %d chains of %d iterations, burn-in %d, thinning %d, %d draws, seed "
      "%llu)\n",
      p.chains, p.iterations, p.burn_in, p.thin, p.chains * p.kept_per_chain,
      static_cast<unsigned long long>(p.seed));
  std::printf("  %-8s %12s %12s %12s %12s %8s\n", "", "mean", "median", "5 %", "95 %", "R-hat");
  // Display labels in the order of p.parameters. The loop runs to kPosteriorParameters and indexes
  // this array, so a change in the number or order of the parameters must be made here as well.
  const char* labels[] = {"K (h)", "x", "sigma0", "sigma1", "phi"};
  for (std::size_t j = 0; j < calibrate::kPosteriorParameters; ++j) {
    const auto& s = p.parameters[j];
    std::printf("  %-8s %12.5g %12.5g %12.5g %12.5g %8.4f\n", labels[j], s.mean, s.median, s.p05, s.p95,
                s.rhat);
  }
  std::printf("  correlation of K and x %.4f, acceptance rate %.3f\n", p.correlation_k_x, p.acceptance_rate);
  std::printf("  errors: sd sigma0 + sigma1 x routed flow, AR(1) phi (docs/calibration-uncertainty.md)\n");
  const std::string warning = calibrate::convergence_warning(p);
  if (!warning.empty()) std::printf("  WARNING: %s\n", warning.c_str());
  std::fflush(stdout);
}

std::string json_bounds(const MuskingumFit& fit) {
  std::string out = "[";
  for (std::size_t i = 0; i < fit.at_bound.size(); ++i)
    out += (i ? ", \"" : "\"") + std::string(calibrate::bound_name(fit.at_bound[i])) + "\"";
  return out + "]";
}

void print_json(const Report& r) {
  const auto& st = r.fit.statistics;
  const auto& fit = r.fit;
  // Turns a peak's index into its time as written in the inflow file. The same series serves both
  // peaks, because the observed values were moved onto the inflow's ordinates before the fit. No
  // peak gives null.
  auto peak_time = [&](const std::optional<std::size_t>& i) {
    return i ? json_text(r.inflow.time_texts[*i]) : std::string("null");
  };
  std::ostringstream out;
  out << "{\"k_hours\": " << json_number(fit.k_hours) << ", \"x\": " << json_number(fit.x)
      << ", \"reaches\": " << fit.reaches << ", \"interval_minutes\": " << r.spacing
      << ", \"objective\": " << json_text(r.o.objective)
      << ", \"objective_value\": " << json_number(fit.objective_value) << ", \"routings\": " << fit.routings
      << ", \"unstable\": " << (fit.unstable ? "true" : "false")
      << ", \"warning\": " << (fit.unstable ? json_text(fit.warning) : "null")
      << ", \"at_bound\": " << json_bounds(fit) << ", \"at_bound_text\": "
      << (fit.at_bound.empty()
              ? std::string("null")
              : json_text(calibrate::bound_explanation(fit, r.options, calibrate::Audience::command_line)))
      << ", \"ordinates\": " << r.inflow.values.size() << ", \"paired_count\": " << st.paired_count
      << ", \"observed_unmatched\": " << r.observed.unmatched;
  // The statistics' keys come from gof::named_statistics, the same list the chain output uses, so
  // both forms of JSON carry the same names.
  for (const auto& named : gof::named_statistics(st))
    out << ", \"" << named.name << "\": " << json_number(named.value);
  out << ", \"peak_timing_error_hours\": " << json_number(r.timing_hours)
      << ", \"peak_simulated\": " << json_number(st.peak_simulated)
      << ", \"peak_observed\": " << json_number(st.peak_observed)
      << ", \"peak_simulated_time\": " << peak_time(st.peak_simulated_index)
      << ", \"peak_observed_time\": " << peak_time(st.peak_observed_index);
  if (r.posterior) out << ", \"uncertainty\": " << json_posterior(*r.posterior);
  out << "}\n";
  std::cout << out.str();
}

void print_text(const Report& r) {
  const auto& st = r.fit.statistics;
  const auto& fit = r.fit;
  const auto& o = r.o;
  const auto& inflow = r.inflow;
  std::cout << "Muskingum fit of " << o.observed << " from " << o.inflow << "\n"
            << "  ordinates        " << inflow.values.size() << " at " << r.spacing << " minutes, "
            << st.paired_count << " paired with an observed value\n"
            << "  K                " << text_number(fit.k_hours, "%.4f") << " h\n"
            << "  x                " << text_number(fit.x, "%.4f") << "\n"
            << "  reaches          " << fit.reaches << "\n"
            << "  objective        " << o.objective << " = " << text_number(fit.objective_value) << "\n"
            << "  routings         " << fit.routings << "\n";
  if (!fit.at_bound.empty()) {
    std::string names;
    for (const auto b : fit.at_bound)
      names += (names.empty() ? "" : ", ") + std::string(calibrate::bound_name(b));
    std::cout << "  at bound         " << names << "\n"
              << "  note             "
              << calibrate::bound_explanation(fit, r.options, calibrate::Audience::command_line) << "\n";
  }
  std::cout << "Goodness of fit\n"
            << "  NSE              " << text_number(st.nse, "%.4f") << "\n"
            << "  KGE (2009)       " << text_number(st.kge, "%.4f") << "  (r "
            << text_number(st.kge_r, "%.4f") << ", alpha " << text_number(st.kge_alpha, "%.4f") << ", beta "
            << text_number(st.kge_beta, "%.4f") << ")\n"
            << "  KGE' (2012)      " << text_number(st.kge_2012, "%.4f") << "  (r "
            << text_number(st.kge_r, "%.4f") << ", gamma " << text_number(st.kge_2012_gamma, "%.4f")
            << ", beta " << text_number(st.kge_beta, "%.4f") << ")\n"
            << "  RMSE             " << text_number(st.rmse) << " (flow unit of the files)\n"
            << "  volume error     " << text_number(st.percent_bias, "%.3f") << " % (percent bias)\n"
            << "  peak flow error  " << text_number(st.peak_flow_error_percent, "%.3f") << " % (routed "
            << text_number(st.peak_simulated) << " at "
            << (st.peak_simulated_index ? inflow.time_texts[*st.peak_simulated_index] : "-") << ", observed "
            << text_number(st.peak_observed) << " at "
            << (st.peak_observed_index ? inflow.time_texts[*st.peak_observed_index] : "-") << ")\n"
            << "  peak time error  " << text_number(r.timing_hours, "%+.2f")
            << " h (positive: routed peak late)\n";
  if (r.posterior) {
    // The report so far went through std::cout and the next part uses printf. Flushing keeps the
    // two in order even if the streams do not share a buffer.
    std::cout.flush();
    print_posterior_text(*r.posterior);
  }
}

// The Bayesian fit (which runs the least-squares fit first, as its start), with its progress line.
calibrate::MuskingumPosterior fit_posterior(const Options& o, const calibrate::MuskingumFitOptions& options,
                                            const std::vector<double>& inflow,
                                            const std::vector<double>& observed) {
  // Both refusals come before any sampling starts. The test on the objective compares with the
  // default, so an explicit --objective sse is accepted.
  if (o.max_reaches > 0)
    fail("--uncertainty fits a given number of sub-reaches: give --reaches, not --max-reaches");
  if (o.objective != "sse") fail("--uncertainty fits by its likelihood; leave --objective out");
  calibrate::BayesOptions b;
  b.fit = options;
  // The least-squares fit inside the sampler must not report through the caller's ProgressLine as
  // well, or two counters with different totals would overwrite each other on the same terminal
  // line.
  b.fit.progress = {};
  b.chains = o.chains;
  b.iterations = o.iterations;
  b.burn_in = o.burn_in;
  b.thin = o.thin;
  b.seed = o.seed;
  b.threads = o.threads;
  const auto began = std::chrono::steady_clock::now();
  const bool tty = isatty(2) != 0;
  bool shown = false;
  int last_tenth = 0;
  if (!o.quiet) {
    // Captures this function's locals by reference, which holds because the sampler is called and
    // finishes before they go out of scope. The counts are 64-bit here, as chains times iterations
    // can be far beyond the budget of a single fit.
    b.progress = [&](std::int64_t done, std::int64_t total) {
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      const int tenth = total > 0 ? static_cast<int>(done * 10 / total) : 0;
      if (seconds >= 1.0 && tenth > last_tenth) {
        last_tenth = tenth;
        shown = true;
        std::fprintf(
            stderr,
            tty ? "\rquorvale %s: %lld of about %lld routings" : "quorvale %s: %lld of about %lld routings\n",
            kName, static_cast<long long>(done), static_cast<long long>(total));
      }
      return true;
    };
  }
  calibrate::MuskingumPosterior p = calibrate::fit_muskingum_bayes(inflow, observed, b);
  // The progress line is ended before the status is tested, so that an error message starts on a
  // line of its own.
  if (shown && tty) std::fputc('\n', stderr);
  if (p.status != FitStatus::ok) fail(p.message);
  return p;
}

// A chain of reaches: --observed given more than once (or a --tributary), fitted reach by reach.
void run_chain(const Options& o) {
  if (o.uncertainty) fail("--uncertainty fits one reach; give one --observed");
  if (o.max_reaches > 0) fail("a chain is fitted for the given --reaches of each reach, not --max-reaches");
  const std::size_t m = o.observed_files.size();
  // Lists of length 0, 1 and m pass: none means 1 sub-reach everywhere, one is used for all. With
  // three gauges, a list of two is refused because it would be unclear which reach lacks its
  // number.
  if (o.reaches_list.size() != m && o.reaches_list.size() > 1) {
    fail("the chain has " + std::to_string(m) + " reaches (--observed) but " +
         std::to_string(o.reaches_list.size()) +
         " --reaches; give one --reaches per --observed, in the same order (or one for all)");
  }
  csv::Series inflow;
  std::vector<csv::Series> gauges;
  try {
    inflow = csv::read_series(o.inflow, o.time_column, o.inflow_column);
    for (const auto& path : o.observed_files)
      gauges.push_back(csv::read_series(path, o.time_column, o.observed_column));
  } catch (const csv::CsvError& e) {
    fail(e.what());
  }
  // A copy that looks like a single-reach call, so read_inputs can be reused for its checks. Its
  // result is dropped; what counts is that it fails on a short inflow, a gap in it or a clash of
  // UTC offsets before interval_of uses the series.
  Options first = o;
  first.observed = o.observed_files[0];
  {
    // The checks of one reach's inputs, on the upstream gauge and the first observed series.
    const Inputs checked = read_inputs(first);
    (void)checked;
  }
  const std::int32_t spacing = interval_of(o, inflow);
  std::vector<Matched> observed;
  for (std::size_t r = 0; r < m; ++r)
    observed.push_back(match_observed(o, o.observed_files[r], inflow, gauges[r], spacing));
  // Tributaries: REACH:FILE[:AREA], matched by time, a value at every inflow time.
  std::vector<Matched> tributary_flow;
  calibrate::ChainInput chain;
  chain.inflow = inflow.values;
  for (const auto& m_ : observed) chain.observed.push_back(m_.values);
  // Expands the list to one number per reach. After the length test above, the size is 0, 1 or m,
  // so the index r stays in range.
  for (std::size_t r = 0; r < m; ++r)
    chain.reaches.push_back(o.reaches_list.empty() ? 1 : o.reaches_list[o.reaches_list.size() == 1 ? 0 : r]);
  chain.areas = o.areas;
  std::vector<std::size_t> tributary_reach;
  std::vector<std::optional<double>> tributary_area;
  std::vector<std::string> tributary_path;
  // Splits at the first colon for the reach and at the last one for an area. For example
  // 2:trib.csv:35.5 gives reach 2, then the path trib.csv and the area 35.5. The results go into
  // vectors that share one index per tributary and are joined into the chain's input after the
  // loop.
  for (const std::string& given : o.tributaries) {
    const auto colon = given.find(':');
    std::size_t used = 0;
    long reach = 0;
    try {
      reach = colon == std::string::npos ? 0 : std::stol(given.substr(0, colon), &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // used != colon demands that the whole prefix is a number: 2x:trib.csv converts one character
    // of two and is refused. An empty prefix, as in :trib.csv, leaves used and colon both at 0 and
    // is caught by reach < 1 instead.
    if (colon == std::string::npos || used != colon || reach < 1 || static_cast<std::size_t>(reach) > m) {
      fail("--tributary " + given + ": give REACH:FILE or REACH:FILE:AREA, REACH the number (1 to " +
           std::to_string(m) + ") of the reach whose upstream end it joins");
    }
    std::string path = given.substr(colon + 1);
    std::optional<double> area;
    const auto last = path.rfind(':');
    if (last != std::string::npos) {
      char* end = nullptr;
      const double a = std::strtod(path.c_str() + last + 1, &end);
      // The tail counts as an area when strtod consumes all of it; otherwise the colon is taken as
      // part of the file name, as in a path like C:/trib.csv. The length test is for a trailing
      // colon, where strtod stops at once on the terminator and would look like a full match.
      if (end != nullptr && *end == '\0' && last + 1 < path.size()) {
        area = a;
        path.resize(last);
      }
    }
    csv::Series series;
    try {
      series = csv::read_series(path, o.time_column, o.observed_column);
    } catch (const csv::CsvError& e) {
      fail(e.what());
    }
    Matched flow = match_observed(o, path, inflow, series, spacing);
    for (std::size_t i = 0; i < flow.values.size(); ++i) {
      // Covers both a time absent from the tributary's file and a row with an empty value, since
      // match_observed leaves the ordinate undefined in either case.
      if (!gof::has_value(flow.values[i])) {
        fail(path + ": no value at " + inflow.time_texts[i] +
             "; a tributary needs a value at every inflow time");
      }
    }
    tributary_flow.push_back(std::move(flow));
    // Reaches are numbered from 1 on the command line and in the output, and from 0 in the chain's
    // input; the output below adds the 1 back.
    tributary_reach.push_back(static_cast<std::size_t>(reach - 1));
    tributary_area.push_back(area);
    tributary_path.push_back(path);
  }
  for (std::size_t t = 0; t < tributary_flow.size(); ++t)
    chain.tributaries.push_back({tributary_reach[t], tributary_flow[t].values, tributary_area[t]});

  // o.reaches is still its default here. The numbers that apply to this fit are those in
  // chain.reaches.
  const calibrate::MuskingumFitOptions options = fit_options(o, spacing);
  const calibrate::ChainFit fit = calibrate::fit_muskingum_chain(chain, options);
  if (fit.status != FitStatus::ok) fail(fit.message);
  // A label for the reports, following the rule stated in the help of --areas: local inflow is
  // scaled by area when areas are given and taken from the difference of volumes otherwise.
  const std::string method = o.areas.empty() ? "volumes" : "areas";
  if (o.json) {
    std::ostringstream out;
    out << "{\"chain\": [";
    for (std::size_t r = 0; r < m; ++r) {
      const auto& c = fit.reaches[r];
      out << (r ? ", " : "") << "{\"reach\": " << r + 1
          << ", \"observed\": " << json_text(o.observed_files[r])
          << ", \"k_hours\": " << json_number(c.fit.k_hours) << ", \"x\": " << json_number(c.fit.x)
          << ", \"reaches\": " << c.fit.reaches
          << ", \"local_inflow_factor\": " << json_number(c.local_factor) << ", \"local_inflow_from\": \""
          << method << "\", \"at_bound\": " << json_bounds(c.fit) << ", \"routings\": " << c.fit.routings
          << ", \"paired_count\": " << c.fit.statistics.paired_count;
      for (const auto& named : gof::named_statistics(c.fit.statistics))
        out << ", \"" << named.name << "\": " << json_number(named.value);
      out << ", \"chain_nse\": " << json_number(c.chain_statistics.nse)
          << ", \"chain_kge\": " << json_number(c.chain_statistics.kge)
          << ", \"chain_kge_2012\": " << json_number(c.chain_statistics.kge_2012)
          << ", \"chain_rmse\": " << json_number(c.chain_statistics.rmse) << "}";
    }
    out << "], \"tributaries\": [";
    for (std::size_t t = 0; t < tributary_path.size(); ++t)
      out << (t ? ", " : "") << "{\"reach\": " << tributary_reach[t] + 1
          << ", \"file\": " << json_text(tributary_path[t])
          << ", \"area\": " << json_number(tributary_area[t]) << "}";
    out << "], \"interval_minutes\": " << spacing << ", \"objective\": " << json_text(o.objective)
        << ", \"routings\": " << fit.routings << "}\n";
    std::cout << out.str();
    return;
  }
  std::cout << "Muskingum fit of a chain of " << m << " reaches from " << o.inflow
            << ", reach by reach (local inflow from the " << method << ")\n";
  std::printf("  %-5s %-24s %9s %7s %4s %9s %8s %8s %8s %10s\n", "reach", "gauge below", "K (h)", "x", "N",
              "local f", "NSE", "KGE", "KGE'", "chain NSE");
  for (std::size_t r = 0; r < m; ++r) {
    const auto& c = fit.reaches[r];
    std::printf("  %-5zu %-24s %9.4f %7.4f %4d %9.5f %8s %8s %8s %10s\n", r + 1, o.observed_files[r].c_str(),
                c.fit.k_hours, c.fit.x, c.fit.reaches, c.local_factor,
                text_number(c.fit.statistics.nse, "%.4f").c_str(),
                text_number(c.fit.statistics.kge, "%.4f").c_str(),
                text_number(c.fit.statistics.kge_2012, "%.4f").c_str(),
                text_number(c.chain_statistics.nse, "%.4f").c_str());
    if (!c.fit.at_bound.empty())
      std::printf("        at bound: %s\n",
                  calibrate::bound_explanation(c.fit, options, calibrate::Audience::command_line).c_str());
  }
  std::printf("  chain NSE: the chain routed from %s alone with the fitted parameters; %d routings\n",
              o.inflow.c_str(), fit.routings);
}

// The single-reach path: check the output, read, match, bound the work, fit, write the routed
// file, then report. The order matters, as each step relies on the checks of the one before, and a
// bad output path is found before a long fit instead of after it.
void run(const Options& o) {
  std::string routed_path;
  if (!o.routed.empty()) {
    // Checked before anything is read or fitted.
    output::Plan plan;
    // The inputs are registered so that the check can refuse a --routed that is one of them, which
    // would otherwise replace the user's data at the end.
    plan.input("--inflow", o.inflow);
    plan.input("--observed", o.observed);
    routed_path = plan.file("--routed", o.routed);
    check_outputs(plan, std::string("quorvale ") + kName + ": ");
  }
  const Inputs in = read_inputs(o);
  const std::int32_t spacing = interval_of(o, in.inflow);
  const Matched observed = match_observed(o, o.observed, in.inflow, in.observed, spacing);

  // Placed after reading because the bound depends on the number of ordinates, and before the fit
  // so that an excessive request is refused at once.
  check_fit_work(o, in.inflow.values.size());
  calibrate::MuskingumFitOptions options = fit_options(o, spacing);
  ProgressLine progress(o.quiet);
  options.progress = progress.callback();
  std::optional<calibrate::MuskingumPosterior> posterior;
  MuskingumFit least_squares;
  if (o.uncertainty) {
    posterior = fit_posterior(o, options, in.inflow.values, observed.values);
    // Moves the least-squares fit out of the posterior so that both branches leave it in one
    // variable. From here on posterior->least_squares must not be read; the bands, draws and
    // warnings in posterior are unaffected.
    least_squares = std::move(posterior->least_squares);
  } else {
    least_squares = calibrate::fit_muskingum(in.inflow.values, observed.values, options);
  }
  const MuskingumFit& fit = least_squares;
  // In the Bayesian branch this has no effect, as the callback was cleared there and fit_posterior
  // ends its own line. In the other branch it must come before the warnings below.
  progress.finish();
  if (fit.status != FitStatus::ok) fail(fit.message);
  if (fit.unstable && !o.quiet) std::cerr << "quorvale " << kName << ": warning: " << fit.warning << "\n";
  if (posterior && !posterior->converged && !o.quiet)
    std::cerr << "quorvale " << kName << ": warning: " << calibrate::convergence_warning(*posterior) << "\n";
  if (!o.routed.empty())
    write_routed(routed_path, in.inflow, observed.values, fit.routed, posterior ? &*posterior : nullptr);

  std::optional<double> timing_hours;
  // The fit reports the peak's timing in ordinates. With a spacing of 15 minutes, 3 intervals
  // become 3 x 0.25 = 0.75 hours; dividing by 60.0 and not 60 keeps the fraction. Without a peak
  // on both sides the value stays undefined.
  if (fit.statistics.peak_timing_error_intervals)
    timing_hours = *fit.statistics.peak_timing_error_intervals * (spacing / 60.0);
  const Report report{o,   in.inflow, observed,     spacing,
                      fit, options,   timing_hours, posterior ? &*posterior : nullptr};
  if (o.json) {
    print_json(report);
    return;
  }
  print_text(report);
  // Goes to standard error, so standard output holds the report alone, and shows the path as the
  // user typed it.
  if (!o.routed.empty() && !o.quiet)
    std::cerr << "quorvale " << kName << ": routed flow written to " << o.routed << "\n";
}

// A number of hours: finite and above zero (CLI's PositiveNumber lets NaN through).
const CLI::Validator kPositiveFinite(
    [](std::string& text) -> std::string {
      double v = 0;
      std::size_t used = 0;
      try {
        v = std::stod(text, &used);
      } catch (...) {
        used = 0;
      }
      // An empty return string means accepted in CLI11. used != text.size() refuses trailing text:
      // 5h converts one character of two. The empty test is needed because an empty text and a
      // failed conversion both have used = 0. std::stod also reads inf and nan, hence the finite
      // test.
      if (used != text.size() || text.empty() || !std::isfinite(v) || !(v > 0.0))
        return "'" + text + "' is not a positive number of hours";
      return {};
    },
    "POSITIVE");

void add(CLI::App& app) {
  // CLI11 keeps references to these fields and writes to them during parsing, after this function
  // has returned. The callback holds a copy of the shared pointer, which keeps the Options alive
  // as long as the subcommand; capturing the reference o instead would leave it dangling.
  auto options = std::make_shared<Options>();
  auto& o = *options;
  auto* cmd = app.add_subcommand(
      kName,
      "Fit the Muskingum K (hours) and x of a reach: route the upstream inflow and match the observed flow "
      "downstream, by least squares (or the Kling-Gupta efficiency), keeping to parameters the routine "
      "routes "
      "stably. Prints the fitted parameters and the goodness of fit (NSE, KGE 2009 and KGE' 2012, RMSE, "
      "volume and peak errors; "
      "definitions in docs/goodness-of-fit.md).\n\n"
      "Both files are CSV with a header row: a time column (ISO 8601, e.g. 2003-03-04T00:15, optionally with "
      "Z or +HH:MM; both files the same way) and a value column, in any one flow unit. The inflow must be "
      "evenly spaced in whole minutes with a value at every time; observed values are matched to inflow "
      "times "
      "(empty or NA: no value; other times ignored).\n\n"
      "Exit status: 0 on success, 1 for a bad option or input file (nothing computed).");
  cmd->add_option("--inflow", o.inflow, "CSV of the inflow at the upstream end")->required();
  cmd->add_option(
         "--observed", o.observed_files,
         "CSV of the observed flow at the downstream end. Given more than once: a chain of reaches, each "
         "--observed the gauge below the one before, fitted reach by reach (docs/calibration-uncertainty.md)")
      ->required();
  cmd->add_option("--reaches", o.reaches_list,
                  "Number of equal sub-reaches the reach is routed through (default 1); in a chain one per "
                  "--observed, or one for all")
      ->check(CLI::Range(1, 100000));
  cmd->add_option(
         "--tributary", o.tributaries,
         "In a chain: REACH:FILE[:AREA], a tributary gauge's CSV joining at the upstream end of reach REACH "
         "(1 is the top reach), with its drainage area when --areas are given")
      ->type_name("REACH:FILE[:AREA]");
  cmd->add_option(
         "--areas", o.areas,
         "In a chain: drainage areas of the upstream gauge and each --observed gauge (one unit); the "
         "ungauged local inflow is then scaled by area, else from the difference of volumes")
      ->delimiter(',');
  cmd->add_option("--max-reaches", o.max_reaches,
                  "Fit every number of sub-reaches from 1 to this and keep the best (instead of --reaches). "
                  "The most routings the fit may make are printed; a fit of more than 2e10 sub-reach "
                  "ordinates in all (--max-routings x ordinates x the sum of the numbers tried) is refused")
      ->check(CLI::Range(1, 100000));
  cmd->add_option(
         "--interval", o.interval,
         "Minutes between inflow times (default: the inflow's own even spacing; given, it must match it)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--objective", o.objective,
                  "sse: least sum of squared errors; kge: largest Kling-Gupta efficiency")
      ->check(CLI::IsMember({"sse", "kge"}))
      ->capture_default_str();
  cmd->add_option("--time-column", o.time_column,
                  "Header name of the time column in both files (default: the first column)");
  cmd->add_option(
      "--inflow-column", o.inflow_column,
      "Header name of the inflow's value column (default: the first column that is not the time)");
  cmd->add_option(
      "--observed-column", o.observed_column,
      "Header name of the observed value column (default: the first column that is not the time)");
  cmd->add_option("--k-min", o.k_min, "Lower bound of K, hours (default: the smallest stable K)")
      ->check(kPositiveFinite);
  cmd->add_option("--k-max", o.k_max, "Upper bound of K, hours (default: the length of the record)")
      ->check(kPositiveFinite);
  cmd->add_flag(
      "--allow-unstable", o.allow_unstable,
      "Also search parameters the routine warns are unstable (the warning is printed if the fit is one)");
  cmd->add_option("--max-routings", o.max_routings, "Most routings of the series per number of sub-reaches")
      ->check(CLI::Range(20, 1000000))
      ->capture_default_str();
  cmd->add_option("--routed", o.routed,
                  "Also write a CSV of time, inflow, observed and routed flow with the fitted parameters "
                  "(checked before the fit: refused when it is an input, a folder or a device; a symbolic "
                  "link is written through to its target; a replaced file keeps its mode)");
  cmd->add_flag(
      "--json", o.json,
      "Print one JSON object instead: k_hours, x, reaches, routings, at_bound (the edges of the search the "
      "fit ended on: stability_k, stability_x, x_min, x_max, k_min, k_max, routing_budget) and "
      "at_bound_text, the statistics by name (null when undefined), peak times");
  cmd->add_flag(
      "--uncertainty", o.uncertainty,
      "Also sample the posterior of K and x with the parameters of an error model (sd sigma0 + sigma1 "
      "times the routed flow, AR(1) correlation phi) by adaptive Metropolis chains: prints the "
      "posterior mean, median, 5 and 95 % of each, the correlation of K and x, R-hat and the acceptance "
      "rate, and with --json the 5/50/95 % band of the routed flow at every ordinate (--routed adds it "
      "as columns). Warns when the chains have not converged (R-hat above 1.1). See "
      "docs/calibration-uncertainty.md");
  cmd->add_option("--chains", o.chains, "With --uncertainty: number of chains")
      ->check(CLI::Range(2, 1000))
      ->capture_default_str();
  cmd->add_option("--iterations", o.iterations, "With --uncertainty: iterations per chain, burn-in included")
      ->check(CLI::Range(100, 100000000))
      ->capture_default_str();
  cmd->add_option("--burn-in", o.burn_in,
                  "With --uncertainty: iterations per chain discarded (default: half)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_option("--thin", o.thin, "With --uncertainty: keep every this many iterations after the burn-in")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  cmd->add_option("--seed", o.seed,
                  "With --uncertainty: seed of the chains' random streams (same seed, same "
                  "result on any number of threads)")
      ->capture_default_str();
  cmd->add_option("--threads", o.threads,
                  "With --uncertainty: threads the chains run on (default: the "
                  "hardware's, at most one per chain)")
      ->check(CLI::NonNegativeNumber);
  cmd->add_flag("--quiet,-q", o.quiet, "No progress, notes or warnings on standard error");
  cmd->callback([options] {
    try {
      Options& o = *options;
      o.observed = o.observed_files.empty() ? std::string() : o.observed_files[0];
      // A tributary or an area list selects the chain even with one --observed, because run reads
      // neither option and would ignore them.
      if (o.observed_files.size() > 1 || !o.tributaries.empty() || !o.areas.empty()) {
        run_chain(o);
        return;
      }
      if (o.reaches_list.size() > 1)
        fail("--reaches is given " + std::to_string(o.reaches_list.size()) +
             " times for one --observed; give it once");
      o.reaches = o.reaches_list.empty() ? 1 : o.reaches_list[0];
      // Reached with reaches and observed both filled in. run takes the options as const, so
      // anything derived from several options has to be settled before this call.
      run(o);
    } catch (const CLI::Error&) {
      // fail throws a CLI::Error, which is also a std::exception. Without this handler coming
      // first, the one below would catch it, print a second message and replace the exit code with
      // kExitLibraryError.
      throw;
    } catch (const std::exception& e) {
      fail(e.what(), kExitLibraryError);
    }
  });
}

// add has internal linkage and is not called by name here, so this object is what makes the
// subcommand reachable from outside; without it the file would compile and the command would be
// missing.
const Registration registration{kName, add};

}  // namespace
}  // namespace quorvale::cli
