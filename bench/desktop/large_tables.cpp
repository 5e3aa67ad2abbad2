// qv_desktop_large: Route of a very large table in the routing form against the same steps without widgets,
// each in a process of its own so that their peak memory can be compared.
//
//   qv_desktop_large write ROWS FILE.gpkg   a table of ROWS inflow and ROWS observed rows (15-minute)
//   qv_desktop_large steps FILE.gpkg        Route through the routing steps alone (no widgets)
//   qv_desktop_large form FILE.gpkg         Route pressed in the form inside the desktop shell (offscreen),
//                                           then 20 repaints of the chart
// Each run prints its wall time, the peak resident memory of the process, and for the form the time of
// one chart repaint (median of the 20) and the points the chart holds.
#include <stdlib.h>
#include <sys/resource.h>

#include <QApplication>
#include <QChart>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLineSeries>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "MainWindow.hpp"
#include "RoutingSteps.hpp"
#include "frmMuskingum.hpp"
#include "quorvale/host/basic_application.hpp"
#include "quorvale/host/geopackage.hpp"

namespace {

using namespace quorvale;

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int write(long rows, const std::string& path) {
  auto gpkg = host::GeoPackage::create(path);
  gpkg->create_attributes_table("TimeSeries", {{"FEATUREID", host::FieldType::integer},
                                               {"TSTYPEID", host::FieldType::integer},
                                               {"TSDATETIME", host::FieldType::datetime},
                                               {"TSVALUE", host::FieldType::real}});
  auto table = gpkg->find_standalone_table("TimeSeries")->table();
  auto transaction = table->begin_transaction();
  const host::DateTime start = host::DateTime::from_civil(2003, 3, 4);
  for (int station : {2882, 2883}) {
    for (long i = 0; i < rows; ++i) {
      auto row = table->create_row();
      row->set_value(1, station);
      row->set_value(2, station == 2882 ? 1 : 2);
      row->set_value(3, host::DateTime{start.seconds + i * 900LL});
      row->set_value(4, 100.0 + 75.0 * (1.0 + std::sin(i * 0.001)) + (station == 2883 ? 2.0 : 0.0));
      row->store();
    }
  }
  transaction->commit();
  return 0;
}

class NullChart final : public plugin::ChartTarget {
 public:
  void draw(const plugin::ChartData& chart) override { points = chart.model.size(); }
  std::size_t points = 0;
};

std::string library_dir() {
  return QUORVALE_BENCH_LIBRARY_DIR;
}

int steps(const std::string& path) {
  host::BasicApplication app(host::GeoPackage::open(path));
  plugin::RoutingSteps s(app, library_dir() + "/libquorvale.so");
  NullChart chart;
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = s.route({"TimeSeries", "2", "1.5", "0.1"}, chart);
  std::printf("steps: Route %s in %.2f s, %zu ordinates, peak memory %.0f MiB\n",
              outcome == plugin::RouteOutcome::routed ? "routed" : "FAILED", seconds_since(start),
              chart.points, peak_mib());
  return outcome == plugin::RouteOutcome::routed ? 0 : 1;
}

int form(const std::string& path) {
  desktop::DesktopApplication app(false);
  desktop::MainWindow window(app);
  if (!window.open_file(path)) return 1;
  window.show();
  auto* f = new plugin::frmMuskingum(app, {library_dir(), library_dir() + "/libquorvale.so"});
  f->init(app);
  f->show();
  auto* tables = f->findChild<QComboBox*>("cmbTable");
  tables->setCurrentIndex(tables->findText("TimeSeries"));
  f->findChild<QLineEdit*>("txtReaches")->setText("2");
  f->findChild<QLineEdit*>("txtK")->setText("1.5");
  f->findChild<QLineEdit*>("txtX")->setText("0.1");
  // Count how often the window got to process its events while the Route ran.
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(50);
  const auto start = std::chrono::steady_clock::now();
  f->findChild<QPushButton*>("cmdRoute")->click();
  const double route_s = seconds_since(start);
  tick.stop();
  const bool routed = f->findChild<QPushButton*>("cmdSave")->isEnabled();

  auto* view = f->findChild<plugin::FlowChart*>("MSChart1");
  qsizetype points = 0;
  for (QAbstractSeries* s : view->chart()->series()) points += qobject_cast<QLineSeries*>(s)->count();
  std::vector<double> repaint_ms;
  QPixmap target(view->size());
  for (int i = 0; i < 20; ++i) {
    QElapsedTimer t;
    t.start();
    QPainter painter(&target);
    view->render(&painter);
    repaint_ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(repaint_ms.begin(), repaint_ms.end());
  std::printf(
      "form: Route %s in %.2f s (events processed %d times at a 50 ms timer), %lld points drawn, chart "
      "repaint %.1f ms (median of 20), peak memory %.0f MiB\n",
      routed ? "routed" : "FAILED", route_s, ticks, static_cast<long long>(points), repaint_ms[10],
      peak_mib());
  delete f;
  return routed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 4) return write(std::atol(argv[2]), argv[3]);
  if (mode == "steps" && argc == 3) return steps(argv[2]);
  if (mode == "form" && argc == 3) {
    QApplication qt(argc, argv);
    return form(argv[2]);
  }
  std::fprintf(stderr, "usage: %s write ROWS FILE.gpkg | steps FILE.gpkg | form FILE.gpkg\n", argv[0]);
  return 2;
}
