// quorvale-muskingum-demo [--offscreen] [PICTURE.png [CALIBRATED.png]]
//
// The desktop demo of the Muskingum command. It makes the user's copy of the sample
// ($XDG_DATA_HOME/quorvale/sample.gpkg, ~/.local/share/quorvale/sample.gpkg) when it is missing, registers
// the plug-in built or installed beside it, and then:
//   - with a display (and without --offscreen or QUORVALE_OFFSCREEN=1), opens quorvale-desktop on the copy;
//   - otherwise runs the desktop offscreen: picks "Muskingum Routing", routes the table "TimeSeries" with
//     the form's first parameters, writes a picture of the form, presses Calibrate (which fits K and x for
//     the typed number of reaches, here set to 3), writes a second picture, and prints what it routed and
//     fitted, and presses Save Results, which writes into the copy.
//     Message boxes are printed instead of shown. Exit 0 when both routings charted a model line.
// Pictures default to demo/frmMuskingum.png and demo/frmMuskingum-calibrated.png in the current directory.
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "MainWindow.hpp"
#include "quorvale/host/loader.hpp"
#include "sample.hpp"

namespace {

namespace fs = std::filesystem;
using quorvale::desktop::DesktopApplication;
using quorvale::desktop::MainWindow;

fs::path program_directory() {
  return fs::path(QCoreApplication::applicationDirPath().toStdString());
}

// The user's copy of the sample: the shipped sample copied, or a new one written when none is shipped.
std::string user_sample() {
  const fs::path copy =
      fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
      "quorvale" / "sample.gpkg";
  std::error_code ec;
  if (fs::is_regular_file(copy, ec)) return copy.string();
  fs::create_directories(copy.parent_path());
  const fs::path shipped = program_directory().parent_path() / "share" / "quorvale" / "sample.gpkg";
  if (fs::is_regular_file(shipped, ec)) {
    const fs::path partial = copy.string() + ".partial";
    fs::copy_file(shipped, partial, fs::copy_options::overwrite_existing);
    fs::rename(partial, copy);
  } else {
    quorvale::sample::write_sample_geopackage(copy.string());
  }
  return copy.string();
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

// Over every line of that name (an observed line with gaps is several).
SeriesSummary summarise(QChart* chart, const QString& name) {
  SeriesSummary out;
  for (QAbstractSeries* s : chart->series()) {
    auto* line = qobject_cast<QLineSeries*>(s);
    if (!line || s->name() != name) continue;
    for (const QPointF& p : line->points()) {
      if (out.points == 0 || p.y() > out.peak) {
        out.peak = p.y();
        out.peak_at = static_cast<int>(p.x());
      }
      ++out.points;
    }
  }
  return out;
}

bool save_picture(QWidget* form, const std::string& picture) {
  std::error_code ec;
  fs::create_directories(fs::absolute(picture).parent_path(), ec);
  if (!form->grab().save(QString::fromStdString(picture), "PNG")) {
    std::fprintf(stderr, "The picture %s cannot be written.\n", picture.c_str());
    return false;
  }
  std::printf("Picture of the form: %s\n", fs::absolute(picture).c_str());
  return true;
}

void report(QWidget* form, QChart* chart, const char* what) {
  auto text = [&](const char* name) { return form->findChild<QLineEdit*>(name)->text().toStdString(); };
  std::printf("%s: %s reach(es), K = %s h, x = %s\n", what, text("txtReaches").c_str(), text("txtK").c_str(),
              text("txtX").c_str());
  const struct {
    const char* caption;
    const char* name;
  } lines[] = {{"inflow (station 2882)", "Inflow"},
               {"model output", "Model"},
               {"observed (station 2883)", "Obs. Flow"}};
  for (const auto& l : lines) {
    const SeriesSummary s = summarise(chart, l.name);
    std::printf("  %-24s %lld points drawn, peak %.2f cfs at ordinate %d\n", l.caption,
                static_cast<long long>(s.points), s.peak, s.peak_at);
  }
  if (auto* statistics = form->findChild<QLabel*>("lblStatistics")) {
    std::printf("  %s\n", statistics->text().toStdString().c_str());
  }
}

int run_offscreen(const std::string& sample, const std::string& picture, const std::string& calibrated) {
  DesktopApplication app(false);
  MainWindow window(app);
  if (!window.open_file(sample)) return 1;
  window.load_commands(quorvale::host::CommandRegistry(quorvale::host::CommandRegistry::default_file()));
  window.show();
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
  auto* calibrate = form ? form->findChild<QPushButton*>("cmdCalibrate") : nullptr;
  auto* view = form ? form->findChild<QChartView*>("MSChart1") : nullptr;
  if (!tables || !route || !calibrate || !view) {
    std::fprintf(stderr, "The command did not open the routing form.\n");
    return 1;
  }
  const int index = tables->findText("TimeSeries");
  if (index < 0) {
    std::fprintf(stderr, "The routing form does not list the table TimeSeries.\n");
    return 1;
  }
  tables->setCurrentIndex(index);
  std::printf("Routing the table TimeSeries of %s\n", sample.c_str());
  route->click();
  QApplication::processEvents();
  report(form, view->chart(), "Routed with the form's parameters");
  const bool routed = summarise(view->chart(), "Model").points > 0;
  if (!save_picture(form, picture)) return 1;

  form->findChild<QLineEdit*>("txtReaches")->setText("3");
  calibrate->click();
  QApplication::processEvents();
  report(form, view->chart(), "Calibrated (the sample was made with 3 reaches, K = 3 h, x = 0.1 plus noise)");
  const bool fitted = summarise(view->chart(), "Model").points > 0;
  if (!save_picture(form, calibrated)) return 1;
  // Save Results writes into the user's copy (and its run table), never into the shipped sample.
  auto* save = form->findChild<QPushButton*>("cmdSave");
  if (!save || !save->isEnabled()) {
    std::fprintf(stderr, "Save Results is not enabled after the calibrated Route.\n");
    return 1;
  }
  save->click();
  return routed && fitted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool offscreen = std::getenv("QUORVALE_OFFSCREEN") && std::string(std::getenv("QUORVALE_OFFSCREEN")) == "1";
  std::vector<std::string> pictures;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: %s [--offscreen] [PICTURE.png [CALIBRATED.png]]\n"
          "Copies the sample to ~/.local/share/quorvale/sample.gpkg (or under $XDG_DATA_HOME) when it is\n"
          "missing, registers the Muskingum plug-in, and opens quorvale-desktop on the copy. Without a "
          "display,\n"
          "or with --offscreen (or QUORVALE_OFFSCREEN=1), routes and calibrates the table TimeSeries "
          "offscreen\n"
          "and writes two pictures of the form (default demo/frmMuskingum.png and\n"
          "demo/frmMuskingum-calibrated.png).\n",
          argv[0]);
      return 0;
    }
    if (a == "--offscreen") {
      offscreen = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s (see --help)\n", argv[0], a.c_str());
      return 2;
    } else {
      pictures.push_back(a);
    }
  }
  if (pictures.size() > 2) {
    std::fprintf(stderr, "%s: two pictures at most (see --help)\n", argv[0]);
    return 2;
  }
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (offscreen || !display) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication qt(argc, argv);
  QApplication::setApplicationName(DesktopApplication::kName);
  std::string sample;
  try {
    sample = user_sample();
    fs::path plugin = program_directory().parent_path() / "lib" / "libmuskingum.so";
    std::error_code ec;
    if (!fs::is_regular_file(plugin, ec))
      plugin = program_directory() / QUORVALE_INSTALLED_PLUGIN_DIR / "libmuskingum.so";
    auto server = quorvale::host::ComponentServer::load(plugin.string());
    if (!quorvale::host::com::succeeded(server->register_server())) {
      std::fprintf(stderr, "%s: the plug-in %s could not be registered.\n", argv[0], plugin.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
  std::printf("Sample: %s (the user's copy; the shipped sample is never edited)\n", sample.c_str());

  if (!offscreen && display) {
    const std::string desktop = (program_directory() / "quorvale-desktop").string();
    std::fflush(stdout);
    execl(desktop.c_str(), desktop.c_str(), sample.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "%s: cannot start %s\n", argv[0], desktop.c_str());
    return 1;
  }
  const std::string picture = pictures.size() > 0 ? pictures[0] : "demo/frmMuskingum.png";
  const std::string calibrated = pictures.size() > 1 ? pictures[1] : "demo/frmMuskingum-calibrated.png";
  return run_offscreen(sample, picture, calibrated);
}
