// Cases of the event model that once went wrong: an observed hyetograph shorter than the run, the order
// inflows are summed in, CSV file names and modes, values too large to compute with, a user unit
// hydrograph that does not hold 1 mm, and CSV numbers that read back to the same double.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../../tools/watershed/watershed.hpp"
#include "event/event.hpp"

namespace ev = quorvale::event;
namespace fs = std::filesystem;

namespace {

// A scratch folder per test, removed at the end.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/qv-event-faults-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }

 private:
  fs::path path_;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string all_problems(const std::string& text, const std::string& path) {
  try {
    ev::parse_model(text, path);
  } catch (const ev::ModelError& e) {
    return e.what();
  }
  return "";
}

const char* kControl = R"(format_version = 1
[control]
name = "t"
units = "SI"
start = 2024-01-01T00:00:00
end = 2024-01-01T06:00:00
interval_minutes = 60
)";

}  // namespace

// The record 5 and 3 mm at 02:00 and 03:00 in a run from 00:00 to 06:00: 0 before it, its total after it.
TEST(EventFaults, ObservedHyetographShorterThanTheRun) {
  Scratch dir;
  dir.write("rain.csv", "time,depth\n2024-01-01T02:00:00,5\n2024-01-01T03:00:00,3\n");
  const std::string text = std::string(kControl) + R"(
[storm.rain]
kind = "observed"
csv = "rain.csv"
column = "depth"

[subbasin.A]
area = 1.0
storm = "rain"
loss = { method = "initial-constant", initial_loss = 0.0, constant_rate = 0.0 }
transform = { method = "scs", lag = 1.0 }
)";
  const ev::Model model = ev::parse_model(text, (dir.path() / "m.toml").string());
  const ev::StormResult storm = ev::compute_storm(model, model.storms[0]);
  ASSERT_EQ(storm.error, "");
  const std::vector<double> expected{0, 0, 5, 3, 0, 0, 0};
  EXPECT_EQ(storm.hyetograph, expected);
  const ev::RunResult run = ev::run_model(model);
  EXPECT_FALSE(run.any_failed());
  EXPECT_EQ(run.elements[0].find("precipitation")->values, expected);
}

// A record that starts before the run and ends inside it: what fell before the start is not in the run.
TEST(EventFaults, ObservedHyetographStartingBeforeTheRun) {
  Scratch dir;
  dir.write("rain.csv", "time,depth\n2023-12-31T23:00:00,4\n2024-01-01T00:00:00,1\n2024-01-01T01:00:00,2\n");
  const std::string text = std::string(kControl) + R"(
[storm.rain]
kind = "observed"
csv = "rain.csv"

[subbasin.A]
area = 1.0
storm = "rain"
loss = { method = "initial-constant", initial_loss = 0.0, constant_rate = 0.0 }
transform = { method = "scs", lag = 1.0 }
)";
  const ev::Model model = ev::parse_model(text, (dir.path() / "m.toml").string());
  const ev::StormResult storm = ev::compute_storm(model, model.storms[0]);
  ASSERT_EQ(storm.error, "");
  // The first ordinate is the depth of no interval (0); 01:00 holds the 2 mm of 00:00-01:00.
  EXPECT_EQ(storm.hyetograph, (std::vector<double>{0, 2, 0, 0, 0, 0, 0}));
}

// Three inflows of three kinds, standing in the file as source, junction, reach: summed in that order,
// (0.3 + 0.2) + 0.1, which is the double nearest 0.6; the kind-by-kind order (reach, junction, source)
// gives (0.1 + 0.2) + 0.3, one unit in the last place above it.
TEST(EventFaults, InflowsAreSummedInTheOrderOfTheFile) {
  ASSERT_NE((0.3 + 0.2) + 0.1, (0.1 + 0.2) + 0.3) << "the case must tell the orders apart";
  Scratch dir;
  for (const char* v : {"0.1", "0.2", "0.3"}) {
    dir.write(std::string("q") + v + ".csv",
              std::string("time,flow\n2024-01-01T00:00:00,") + v + "\n2024-01-01T06:00:00," + v + "\n");
  }
  const std::string text = std::string(kControl) + R"(
[source.S3]
downstream = "Out"
csv = "q0.3.csv"

[junction.J2]
downstream = "Out"

[reach.R1]
downstream = "Out"
method = "lag"
lag_intervals = 0

[source.S2]
downstream = "J2"
csv = "q0.2.csv"

[source.S1]
downstream = "R1"
csv = "q0.1.csv"

[junction.Out]
)";
  const ev::Model model = ev::parse_model(text, (dir.path() / "m.toml").string());
  const ev::RunResult run = ev::run_model(model);
  ASSERT_FALSE(run.any_failed());
  const auto& out = run.elements[model.find("Out")].find("outflow")->values;
  const auto& s3 = run.elements[model.find("S3")].find("outflow")->values;
  const auto& j2 = run.elements[model.find("J2")].find("outflow")->values;
  const auto& r1 = run.elements[model.find("R1")].find("outflow")->values;
  for (std::size_t k = 0; k < out.size(); ++k) {
    EXPECT_EQ(out[k], ((0.0 + s3[k]) + j2[k]) + r1[k]) << k;
    EXPECT_NE(out[k], ((0.0 + r1[k]) + j2[k]) + s3[k]) << "the case must tell the orders apart at " << k;
  }
}

// Names that once mapped to one file ("R B" and "R_B"), and names with characters a file name cannot or
// should not hold: one file each, listed in index.tsv; the files get the mode of the umask.
TEST(EventFaults, CsvFilesAreDistinctListedAndFollowTheUmask) {
  Scratch dir;
  dir.write("q.csv", "time,flow\n2024-01-01T00:00:00,1\n2024-01-01T06:00:00,1\n");
  const std::string text = std::string(kControl) + R"(
[source."R B"]
csv = "q.csv"
[source.R_B]
csv = "q.csv"
[source."a/b"]
csv = "q.csv"
[source."100%"]
csv = "q.csv"
[source.".hidden"]
csv = "q.csv"
[source."Zürich"]
csv = "q.csv"
)";
  const ev::Model model = ev::parse_model(text, (dir.path() / "m.toml").string());
  const ev::RunResult run = ev::run_model(model);
  const std::map<std::string, std::string> expected{
      {"R B", "R%20B.csv"},   {"R_B", "R_B.csv"},           {"a/b", "a%2Fb.csv"},
      {"100%", "100%25.csv"}, {".hidden", "%2Ehidden.csv"}, {"Zürich", "Z%C3%BCrich.csv"}};
  for (mode_t mask : {mode_t{022}, mode_t{027}}) {
    const mode_t before = umask(mask);
    const fs::path out = dir.path() / ("csv" + std::to_string(mask));
    ev::write_csv(model, run, out.string());
    umask(before);
    std::string index = "element\tfile\n";
    for (const auto& e : model.elements) index += e.name + "\t" + expected.at(e.name) + "\n";
    EXPECT_EQ(read_all(out / "index.tsv"), index);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(out)) {
      ++files;
      struct stat st {};
      ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << entry.path();
    }
    EXPECT_EQ(files, expected.size() + 1);
    for (const auto& [name, file] : expected) {
      EXPECT_EQ(ev::csv_file_name(name), file);
      EXPECT_TRUE(fs::exists(out / file)) << file;
    }
  }
}

// Values whose results would overflow are refused by the check, which names the key.
TEST(EventFaults, ValuesTooLargeToComputeWithAreRefused) {
  Scratch dir;
  dir.write("big.csv", "time,flow\n2024-01-01T00:00:00,1e308\n2024-01-01T06:00:00,1\n");
  dir.write("rain.csv", "time,depth\n2024-01-01T01:00:00,1e300\n");
  const std::string subbasin = R"(
[storm.s]
kind = "frequency"
depths = [0, 0, 30, 40, 45, 55, 65, 80]
return_period = 25
[subbasin.A]
storm = "s"
loss = { method = "initial-constant", initial_loss = 0.0, constant_rate = 0.0 }
)";
  struct Case {
    std::string body;
    std::string expected;  // in the message
  };
  const Case cases[] = {
      {subbasin + "area = 1e308\ntransform = { method = \"scs\", lag = 1.0 }\n",
       "'area' is 1e+308, too large for the results to be computed; give a value of at most 1e+08 km²"},
      {subbasin + "area = 1.0\ntransform = { method = \"scs\", lag = 1.0 }\n"
                  "baseflow = { method = \"recession\", initial_flow = 1e308, recession_constant = 1.1, "
                  "threshold_ratio = 0.5 }\n",
       "'initial_flow' is 1e+308, too large"},
      {subbasin + "area = 1.0\nstorm_scale = 1e300\ntransform = { method = \"scs\", lag = 1.0 }\n",
       "'storm_scale' is 1e+300, too large"},
      {subbasin + "area = 1.0\ntransform = { method = \"unit-hydrograph\", ordinates = [1, 1e200] }\n",
       "'ordinates' holds 1e+200, too large"},
      {"[source.S]\ncsv = \"big.csv\"\n", "big.csv holds a value too large"},
      {"[storm.s]\nkind = \"observed\"\ncsv = \"rain.csv\"\n[subbasin.A]\narea = 1.0\nstorm = \"s\"\n"
       "loss = { method = \"initial-constant\", initial_loss = 0.0, constant_rate = 0.0 }\n"
       "transform = { method = \"scs\", lag = 1.0 }\n",
       "rain.csv holds a value too large"},
  };
  for (const Case& c : cases) {
    const std::string problems = all_problems(kControl + c.body, (dir.path() / "m.toml").string());
    EXPECT_NE(problems.find(c.expected), std::string::npos) << c.body << "\n--- gave:\n" << problems;
  }
  // In US units the limit is given in the file's units.
  std::string us =
      std::string(kControl) + subbasin + "area = 1e12\ntransform = { method = \"scs\", lag = 1.0 }\n";
  us.replace(us.find("\"SI\""), 4, "\"US\"");
  const std::string problems = all_problems(us, (dir.path() / "m.toml").string());
  EXPECT_NE(
      problems.find("'area' is 1e+12, too large for the results to be computed; give a value of at most "
                    "3.86102e+07 mi²"),
      std::string::npos)
      << problems;
}

// A user unit hydrograph at 60 minutes over 1 km²: 1 mm is 1000 m³, so its ordinates must add up to
// 1000 / 3600 m³/s. Ordinates adding up to 1020 / 3600 hold 1.02 mm and are warned about; exact ones are not.
TEST(EventFaults, UnitHydrographNotHoldingOneMillimetreIsWarnedAbout) {
  Scratch dir;
  const std::string head = std::string(kControl) + R"(
[storm.s]
kind = "frequency"
depths = [0, 0, 30, 40, 45, 55, 65, 80]
return_period = 25
[subbasin.A]
area = 1.0
storm = "s"
loss = { method = "initial-constant", initial_loss = 0.0, constant_rate = 0.0 }
)";
  struct Case {
    std::string ordinates;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {"[0.2, 0.08333333333333333]", "hold 1.02 mm of runoff over the subbasin, not 1 mm"},
      {"[0.1, 0.07777777777777778, 0.1]", ""},
      {"[0.1, 0.1]", "hold 0.72 mm"},
  };
  for (const Case& c : cases) {
    const ev::Model model = ev::parse_model(
        head + "transform = { method = \"unit-hydrograph\", ordinates = " + c.ordinates + " }\n",
        (dir.path() / "m.toml").string());
    const ev::RunResult run = ev::run_model(model);
    ASSERT_FALSE(run.any_failed());
    std::string warnings;
    for (const auto& w : run.elements[0].warnings) warnings += w + "\n";
    if (c.warning.empty()) {
      EXPECT_EQ(warnings.find("unit hydrograph"), std::string::npos) << warnings;
    } else {
      EXPECT_NE(warnings.find(c.warning), std::string::npos) << c.ordinates << ": " << warnings;
    }
  }
}

// Every CSV value reads back as the double it was made from, and is the shortest text that does.
TEST(EventFaults, CsvValuesReadBackToTheSameDouble) {
  Scratch dir;
  dir.write("q.csv", "time,flow\n2024-01-01T00:00:00,0.1\n2024-01-01T06:00:00,1.9\n");
  const std::string text = std::string(kControl) + R"(
[source.S]
csv = "q.csv"
)";
  const ev::Model model = ev::parse_model(text, (dir.path() / "m.toml").string());
  const ev::RunResult run = ev::run_model(model);
  const auto& q = run.elements[0].find("outflow")->values;
  ev::write_csv(model, run, (dir.path() / "out").string());
  std::istringstream lines(read_all(dir.path() / "out" / "S.csv"));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "time,outflow (m3/s)");
  std::size_t k = 0;
  for (; std::getline(lines, line); ++k) {
    ASSERT_LT(k, q.size());
    const std::string value = line.substr(line.find(',') + 1);
    EXPECT_EQ(std::strtod(value.c_str(), nullptr), q[k]) << value;
    // No shorter text gives the same double: 16 significant digits or fewer, the shortest %.*g that
    // reads back, has as many characters.
    for (int digits = 1; digits <= 17; ++digits) {
      char shorter[40];
      std::snprintf(shorter, sizeof shorter, "%.*g", digits, q[k]);
      if (std::strtod(shorter, nullptr) == q[k]) {
        EXPECT_LE(value.size(), std::string(shorter).size()) << value << " vs " << shorter;
        break;
      }
    }
  }
  EXPECT_EQ(k, q.size());
}

// ---- Bounded memory --------------------------------------------------------------------------------------

namespace {
// A complete binary tree of junctions fed by sources at its leaves: `depth` levels below the outlet.
std::string binary_tree_model(const Scratch& dir, int depth) {
  dir.write("q.csv", "time,flow\n2024-01-01T00:00:00,1\n2024-01-01T06:00:00,2\n");
  std::string text = kControl;
  int count = 0;
  std::function<void(const std::string&, int)> node = [&](const std::string& down, int level) {
    const std::string name = "N" + std::to_string(count++);
    if (level == depth) {
      text += "[source." + name + "]\ndownstream = \"" + down + "\"\ncsv = \"q.csv\"\n";
      return;
    }
    text += "[reach." + name + "]\ndownstream = \"" + down + "\"\nmethod = \"lag\"\nlag_intervals = 1\n";
    const std::string j = "J" + name;
    text += "[junction." + j + "]\ndownstream = \"" + name + "\"\n";
    node(j, level + 1);
    node(j, level + 1);
  };
  text += "[junction.Out]\n";
  node("Out", 0);
  node("Out", 0);
  return text;
}
}  // namespace

// Depth first, every element after its upstream ones; on a binary tree the outflows waiting at once grow
// with the depth, not with the number of leaves.
TEST(EventMemory, DepthFirstOrderWaitsOnFewOutflows) {
  Scratch dir;
  const int depth = 6;  // 2 x 2^6 leaves
  const ev::Model model = ev::parse_model(binary_tree_model(dir, depth), (dir.path() / "m.toml").string());
  const std::vector<std::size_t> order = ev::depth_first_order(model);
  ASSERT_EQ(order.size(), model.elements.size());
  std::vector<bool> done(model.elements.size(), false);
  std::size_t waiting = 0, most = 0;
  for (std::size_t i : order) {
    for (std::size_t u : model.elements[i].upstream) {
      EXPECT_TRUE(done[u]) << model.elements[u].name << " after " << model.elements[i].name;
      --waiting;
    }
    done[i] = true;
    if (model.elements[i].downstream) ++waiting;
    most = std::max(most, waiting);
  }
  // Each level below the outlet holds one finished sibling (two levels per tree level: reach and junction
  // each pass one outflow on), plus the element just done.
  EXPECT_LE(most, static_cast<std::size_t>(depth + 2)) << "of " << model.elements.size() << " elements";
}

// With series kept for the outlet alone, every result is the same to the bit, the others' series are let
// go and their summaries stay, on one and on several threads.
TEST(EventMemory, SeriesNotKeptAreLetGoWithoutChangingResults) {
  Scratch dir;
  const ev::Model model = ev::parse_model(binary_tree_model(dir, 4), (dir.path() / "m.toml").string());
  const std::size_t outlet = model.find("Out");
  for (int threads : {1, 4}) {
    ev::RunOptions all;
    all.threads = threads;
    const ev::RunResult full = ev::run_model(model, all);
    ev::RunOptions few = all;
    few.keep_series = [&](std::size_t i) { return i == outlet; };
    const ev::RunResult lean = ev::run_model(model, few);
    for (std::size_t i = 0; i < model.elements.size(); ++i) {
      EXPECT_EQ(lean.elements[i].status, full.elements[i].status);
      EXPECT_EQ(lean.elements[i].summary.peak_flow, full.elements[i].summary.peak_flow);
      EXPECT_EQ(lean.elements[i].summary.volume, full.elements[i].summary.volume);
      if (i == outlet) {
        ASSERT_EQ(lean.elements[i].quantities.size(), full.elements[i].quantities.size());
        EXPECT_EQ(lean.elements[i].find("outflow")->values, full.elements[i].find("outflow")->values);
      } else {
        EXPECT_TRUE(lean.elements[i].quantities.empty()) << model.elements[i].name;
      }
    }
  }
}

// The estimate counts the rows the series table will get: 1 series of 7 ordinates per source or junction,
// 2 per reach.
TEST(EventMemory, EstimateCountsTheRowsWritten) {
  Scratch dir;
  const ev::Model model = ev::parse_model(binary_tree_model(dir, 2), (dir.path() / "m.toml").string());
  std::size_t rows = 0;
  for (const auto& e : model.elements) rows += (e.kind == ev::ElementKind::Reach ? 2 : 1) * 7;
  const auto est = ev::estimate_run(model, {}, {}, 1);
  EXPECT_EQ(est.series_rows, rows);
  const std::size_t outlet = model.find("Out");
  const auto only_outlet = [&](std::size_t i) { return i == outlet; };
  const auto lean = ev::estimate_run(model, only_outlet, only_outlet, 1);
  EXPECT_EQ(lean.series_rows, 7u);
  EXPECT_LT(lean.peak_bytes, est.peak_bytes);
}

// A model file of several megabytes is read in parts; it must give the same model, and the same problems
// at the same places, as reading it whole (which a multi-line string in the file forces).
TEST(EventMemory, LargeFileReadInPartsEqualsReadWhole) {
  quorvale::watershed::Options o;
  o.subbasins = 10500;  // about 4.5 MB of TOML
  o.days = 1;
  o.interval_minutes = 60;
  const std::string text = quorvale::watershed::generate(o);
  ASSERT_GT(text.size(), std::size_t{4} << 20);
  const std::size_t name_at = text.find("name = \"");
  const std::size_t name_end = text.find('\n', name_at);
  std::string whole = text;
  // The same name as a one-line multi-line string: the same value on the same line.
  const std::string value = text.substr(name_at + 8, name_end - name_at - 9);
  whole.replace(name_at, name_end - name_at, "name = \"\"\"" + value + "\"\"\"");
  EXPECT_GT(ev::model_file_parts(text), 2u);
  EXPECT_EQ(ev::model_file_parts(whole), 0u);
  const ev::Model a = ev::parse_model(text, "parts.toml");
  const ev::Model b = ev::parse_model(whole, "parts.toml");
  EXPECT_EQ(a.control.name, b.control.name);
  ASSERT_EQ(a.elements.size(), b.elements.size());
  EXPECT_EQ(a.order, b.order);
  for (std::size_t i = 0; i < a.elements.size(); ++i) {
    const ev::Element& x = a.elements[i];
    const ev::Element& y = b.elements[i];
    ASSERT_EQ(x.name, y.name) << i;
    EXPECT_EQ(x.kind, y.kind);
    EXPECT_EQ(x.line, y.line);
    EXPECT_EQ(x.column, y.column);
    EXPECT_EQ(x.downstream, y.downstream);
    EXPECT_EQ(x.upstream, y.upstream);
    EXPECT_EQ(x.drainage_area, y.drainage_area);
    EXPECT_EQ(x.loss.curve_number, y.loss.curve_number);
    EXPECT_EQ(x.routing.k_hours, y.routing.k_hours);
  }
  // Problems deep in the file: an unknown key, a bad reference, a value too large.
  auto spoil = [](std::string t) {
    t.replace(t.find("[reach.R5000]\n"), 14, "[reach.R5000]\ncolour = \"blue\"\n");
    t.replace(t.find("downstream = \"J4000\""), 20, "downstream = \"Jx\"   ");
    const std::size_t area = t.find("area = ", t.find("[subbasin.S8000]"));
    t.replace(area, t.find('\n', area) - area, "area = 1e308");
    return t;
  };
  std::string bad_whole = spoil(text);
  bad_whole.replace(name_at, name_end - name_at, "name = \"\"\"" + value + "\"\"\"");
  const std::string from_parts = all_problems(spoil(text), "parts.toml");
  EXPECT_NE(from_parts.find("has no key 'colour'"), std::string::npos) << from_parts;
  EXPECT_NE(from_parts.find("names 'Jx'"), std::string::npos) << from_parts;
  EXPECT_NE(from_parts.find("'area' is 1e+308"), std::string::npos) << from_parts;
  EXPECT_EQ(from_parts, all_problems(bad_whole, "parts.toml"));
}
