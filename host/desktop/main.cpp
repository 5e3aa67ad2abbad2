// quorvale-desktop [FILE.gpkg]
//   Opens the GeoPackage (the sample when none is named) and offers every registered command.
// quorvale-desktop --offscreen-demo PICTURE.png [--table NAME] [FILE.gpkg]
//   Without a display: creates the command "Muskingum Routing", opens its form, routes the table (default
//   "TimeSeries") with the form's initial parameters, saves a picture of the form, prints what was routed
//   and exits 0; 1 when any of that fails. Message boxes are printed instead of shown.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "MainWindow.hpp"
#include "sample.hpp"

namespace {

using quorvale::desktop::DesktopApplication;
using quorvale::desktop::MainWindow;

// The sample of the build tree, or, when that is gone (an installed host), one written for this user.
std::string default_document() {
  std::error_code ec;
  if (std::filesystem::is_regular_file(QUORVALE_DEFAULT_SAMPLE, ec)) return QUORVALE_DEFAULT_SAMPLE;
  const std::string data =
      QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/quorvale/sample.gpkg";
  if (!std::filesystem::is_regular_file(data, ec)) quorvale::sample::write_sample_geopackage(data);
  return data;
}

QWidget* newest_form(const char* name) {
  QWidget* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name) found = w;
  }
  return found;
}

struct SeriesSummary {
  qsizetype points = 0;
  double peak = 0.0;
  int peak_at = 0;
};

SeriesSummary summarise(QLineSeries* s) {
  SeriesSummary out;
  if (!s) return out;
  out.points = s->count();
  for (qsizetype i = 0; i < s->count(); ++i) {
    if (i == 0 || s->at(i).y() > out.peak) {
      out.peak = s->at(i).y();
      out.peak_at = static_cast<int>(s->at(i).x());
    }
  }
  return out;
}

int run_demo(MainWindow& window, DesktopApplication& app, const std::string& picture, const std::string& table) {
  QAction* command = window.command_action("Muskingum Routing");
  if (!command) {
    std::fprintf(stderr, "The command \"Muskingum Routing\" is not registered (registry %s).\n",
                 quorvale::host::CommandRegistry::default_file().c_str());
    return 1;
  }
  command->trigger();
  QWidget* form = newest_form("frmMuskingum");
  auto* tables = form ? form->findChild<QComboBox*>("cmbTable") : nullptr;
  auto* route = form ? form->findChild<QPushButton*>("cmdRoute") : nullptr;
  auto* chart = form ? form->findChild<QChartView*>("MSChart1") : nullptr;
  if (!tables || !route || !chart) {
    std::fprintf(stderr, "The command did not open the routing form.\n");
    return 1;
  }
  const int index = tables->findText(QString::fromStdString(table));
  if (index < 0) {
    std::fprintf(stderr, "The routing form does not list the table %s.\n", table.c_str());
    return 1;
  }
  tables->setCurrentIndex(index);
  route->click();
  QApplication::processEvents();

  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::absolute(picture).parent_path(), ec);
  if (!form->grab().save(QString::fromStdString(picture), "PNG")) {
    std::fprintf(stderr, "The picture %s cannot be written.\n", picture.c_str());
    return 1;
  }

  QLineSeries *inflow = nullptr, *model = nullptr, *observed = nullptr;
  for (QAbstractSeries* s : chart->chart()->series()) {
    auto* line = qobject_cast<QLineSeries*>(s);
    if (!line) continue;
    if (s->name() == "Inflow") inflow = line;
    if (s->name() == "Model") model = line;
    if (s->name() == "Obs. Flow") observed = line;
  }
  const SeriesSummary in = summarise(inflow), out = summarise(model), obs = summarise(observed);
  auto text = [&](const char* name) { return form->findChild<QLineEdit*>(name)->text().toStdString(); };
  std::printf("Routed table %s of %s with %s reach(es), K = %s h, x = %s, 15-minute interval.\n", table.c_str(),
              app.geopackage()->path().c_str(), text("txtReaches").c_str(), text("txtK").c_str(), text("txtX").c_str());
  std::printf("  inflow (station 2882):    %lld ordinates, peak %.2f cfs at ordinate %d\n",
              static_cast<long long>(in.points), in.peak, in.peak_at);
  std::printf("  model output:             %lld ordinates, peak %.2f cfs at ordinate %d\n",
              static_cast<long long>(out.points), out.peak, out.peak_at);
  std::printf("  observed (station 2883):  %lld ordinates, peak %.2f cfs at ordinate %d\n",
              static_cast<long long>(obs.points), obs.peak, obs.peak_at);
  std::printf("Picture of the form: %s\n", std::filesystem::absolute(picture).c_str());
  return out.points > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string picture, table = "TimeSeries", file;
  bool demo = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--offscreen-demo" && i + 1 < argc) {
      demo = true;
      picture = argv[++i];
    } else if (a == "--table" && i + 1 < argc) {
      table = argv[++i];
    } else if (a == "--help" || (!a.empty() && a[0] == '-')) {
      std::fprintf(stderr, "usage: %s [FILE.gpkg]\n       %s --offscreen-demo PICTURE.png [--table NAME] [FILE.gpkg]\n",
                   argv[0], argv[0]);
      return a == "--help" ? 0 : 2;
    } else {
      file = a;
    }
  }
  if (demo && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication qt(argc, argv);
  QApplication::setApplicationName(DesktopApplication::kName);
  DesktopApplication app(!demo);
  MainWindow window(app);
  try {
    if (file.empty()) file = default_document();
  } catch (const std::exception& e) {
    app.show_message(e.what(), DesktopApplication::kName);
  }
  const bool opened = !file.empty() && window.open_file(file);
  window.load_commands(quorvale::host::CommandRegistry(quorvale::host::CommandRegistry::default_file()));
  if (demo) {
    if (!opened) return 1;
    window.show();
    return run_demo(window, app, picture, table);
  }
  window.show();
  return qt.exec();
}
