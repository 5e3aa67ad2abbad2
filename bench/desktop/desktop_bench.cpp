// Route and Save Results of the Muskingum command on a GeoPackage table of 100,000 inflow rows and as many
// observed rows, through the host interfaces and the built library, as the form runs them.
//
// The path the user takes is measured too: BM_RouteInTheForm and BM_SaveInTheForm press Route and Save
// Results of the routing form in the desktop shell (offscreen), with its status-bar progress bar shown and
// the form's event processing, against the same table.
//
// Baselines in the same run:
//   - ReadAllRows: one search over the same table reading the four fields of every row, the floor of a
//     Route (which searches twice and routes in between);
//   - SaveRowByRow: the same save with every deletion and every stored row committed on its own, as it
//     is when no transaction is open. Each commit waits for the disk, so it runs on a 1,000-row table; the
//     rows-per-second counters of the two saves give the ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "MainWindow.hpp"
#include "RoutingSteps.hpp"
#include "frmMuskingum.hpp"
#include "quorvale/host/basic_application.hpp"
#include "quorvale/host/geopackage.hpp"

namespace {

using namespace quorvale;

constexpr int kLargeRows = 100000;
constexpr int kSmallRows = 1000;

class NullChart final : public plugin::ChartTarget {
 public:
  void draw(const plugin::ChartData& chart) override { benchmark::DoNotOptimize(chart.model.data()); }
};

// A folder of GeoPackages for the run, removed at exit.
struct Files {
  std::filesystem::path dir;
  std::string large, small;
  Files() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvale-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    large = (dir / "large.gpkg").string();
    small = (dir / "small.gpkg").string();
    write(large, kLargeRows);
    write(small, kSmallRows);
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static void write(const std::string& path, int n) {
    auto gpkg = host::GeoPackage::create(path);
    gpkg->create_attributes_table("TimeSeries", {{"FEATUREID", host::FieldType::integer},
                                                 {"TSTYPEID", host::FieldType::integer},
                                                 {"TSDATETIME", host::FieldType::datetime},
                                                 {"TSVALUE", host::FieldType::real}});
    auto table = gpkg->find_standalone_table("TimeSeries")->table();
    auto transaction = table->begin_transaction();
    const host::DateTime start = host::DateTime::from_civil(2003, 3, 4);
    for (int station : {2882, 2883}) {
      for (int i = 0; i < n; ++i) {
        auto row = table->create_row();
        row->set_value(1, station);
        row->set_value(2, station == 2882 ? 1 : 2);
        row->set_value(3, host::DateTime{start.seconds + i * 900LL});
        row->set_value(4, 100.0 + 75.0 * (1.0 + std::sin(i * 0.01)));
        row->store();
      }
    }
    transaction->commit();
  }
};

Files& files() {
  static Files f;
  return f;
}

struct Session {
  std::shared_ptr<host::GeoPackage> gpkg;
  host::BasicApplication app;
  plugin::RoutingSteps steps;
  NullChart chart;
  explicit Session(const std::string& path)
      : gpkg(host::GeoPackage::open(path)),
        app(gpkg),
        steps(app, std::string(QUORVALE_BENCH_LIBRARY_DIR) + "/libquorvale.so") {}
  bool route() {
    return steps.route({"TimeSeries", "2", "1.5", "0.1"}, chart) == plugin::RouteOutcome::routed;
  }
};

void BM_ReadAllRows(benchmark::State& state) {
  Session s(files().large);
  auto table = s.gpkg->find_standalone_table("TimeSeries")->table();
  for (auto _ : state) {
    double sum = 0.0;
    auto cursor = table->search();
    while (auto row = cursor->next_row()) {
      sum += host::to_int32(row->value(1)) + host::to_int32(row->value(2)) + host::to_double(row->value(4));
      benchmark::DoNotOptimize(host::to_datetime(row->value(3)));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 2 * kLargeRows);
}

void BM_Route(benchmark::State& state) {
  Session s(files().large);
  for (auto _ : state) {
    if (!s.route()) state.SkipWithError("Route failed");
  }
  state.SetItemsProcessed(state.iterations() * 2 * kLargeRows);
}

void BM_SaveInOneTransaction(benchmark::State& state) {
  Session s(files().large);
  if (!s.route()) state.SkipWithError("Route failed");
  for (auto _ : state) {
    if (!s.steps.save()) state.SkipWithError("Save failed");
  }
  // Rows written; each save also deletes the rows the one before wrote.
  state.SetItemsProcessed(state.iterations() * kLargeRows);
}

// The save without a transaction: each deletion and each store is committed as it is made.
void save_row_by_row(host::Table& table, const plugin::RoutedSeries& s) {
  auto cursor = table.search();
  while (auto row = cursor->next_row()) {
    if (host::to_int32(row->value(2)) == plugin::kModelOutputType) row->delete_row();
  }
  for (std::size_t b = 0; b < s.outflow.size(); ++b) {
    auto row = table.create_row();
    row->set_value(1, plugin::kDownstreamStation);
    row->set_value(2, plugin::kModelOutputType);
    row->set_value(3, s.times[b]);
    row->set_value(4, s.outflow[b]);
    row->store();
  }
}

void BM_SaveRowByRow(benchmark::State& state) {
  Session s(files().small);
  if (!s.route()) state.SkipWithError("Route failed");
  auto table = s.steps.routed()->table;
  for (auto _ : state) save_row_by_row(*table, *s.steps.routed());
  state.SetItemsProcessed(state.iterations() * kSmallRows);
}

// The desktop shell with the routing form on the large table, offscreen.
struct Desktop {
  std::shared_ptr<host::GeoPackage> keep;
  desktop::DesktopApplication app{false};
  desktop::MainWindow window{app};
  plugin::frmMuskingum* form = nullptr;
  Desktop() {
    window.open_file(files().large);
    window.show();
    const std::string dir = QUORVALE_BENCH_LIBRARY_DIR;
    form = new plugin::frmMuskingum(app, {dir, dir + "/libquorvale.so"});
    form->init(app);
    form->show();
    auto* tables = form->findChild<QComboBox*>("cmbTable");
    tables->setCurrentIndex(tables->findText("TimeSeries"));
    form->findChild<QLineEdit*>("txtReaches")->setText("2");
    form->findChild<QLineEdit*>("txtK")->setText("1.5");
    form->findChild<QLineEdit*>("txtX")->setText("0.1");
  }
  ~Desktop() { delete form; }
  void click(const char* name) { form->findChild<QPushButton*>(name)->click(); }
  bool can_save() { return form->findChild<QPushButton*>("cmdSave")->isEnabled(); }
};

void BM_RouteInTheForm(benchmark::State& state) {
  Desktop d;
  for (auto _ : state) {
    d.click("cmdRoute");
    if (!d.can_save()) state.SkipWithError("Route in the form failed");
  }
  state.SetItemsProcessed(state.iterations() * 2 * kLargeRows);
}

void BM_SaveInTheForm(benchmark::State& state) {
  Desktop d;
  d.click("cmdRoute");
  if (!d.can_save()) state.SkipWithError("Route in the form failed");
  for (auto _ : state) {
    d.click("cmdSave");
    if (d.app.shown_messages().empty() ||
        d.app.shown_messages().back().text.rfind("Output data saved", 0) != 0) {
      state.SkipWithError("Save in the form failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kLargeRows);
}

BENCHMARK(BM_ReadAllRows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Route)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SaveInOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SaveRowByRow)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RouteInTheForm)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SaveInTheForm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Prints, after the table, the two ratios the figures are read by.
class RatioReporter final : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (it == run.counters.end() || run.error_occurred) continue;
      // With repetitions, the median stands for the benchmark; without, its one run.
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.function_name))) {
        rate_[run.run_name.function_name] = it->second.value;
      }
      if (median) medians_.insert(run.run_name.function_name);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto ratio = [&](const char* a, const char* b) {
      return rate_.count(a) && rate_.count(b) && rate_[b] > 0 ? rate_[a] / rate_[b] : 0.0;
    };
    std::printf("Save in one transaction vs. row by row (rows per second): %.0f times faster\n",
                ratio("BM_SaveInOneTransaction", "BM_SaveRowByRow"));
    std::printf("Route vs. one search reading every row (time per row): %.2f times the search\n",
                ratio("BM_ReadAllRows", "BM_Route"));
    std::printf("Save in the form (progress bar shown) vs. the steps' save in one transaction: %.2f times\n",
                ratio("BM_SaveInOneTransaction", "BM_SaveInTheForm"));
    std::printf(
        "Route in the form (progress, chart) vs. one search reading every row: %.2f times the search\n",
        ratio("BM_ReadAllRows", "BM_RouteInTheForm"));
  }

 private:
  std::map<std::string, double> rate_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qt(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
