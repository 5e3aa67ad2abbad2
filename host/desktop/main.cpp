// quorvale-desktop [FILE.gpkg]
//   Opens the GeoPackage and offers every registered command on the toolbar and in the Commands menu.
//   With no file named it opens the user's own copy of the sample, $XDG_DATA_HOME/quorvale/sample.gpkg
//   (~/.local/share/quorvale/sample.gpkg), copied there from the sample of the build or installation
//   (share/quorvale/sample.gpkg beside bin/) when it is not there yet, so that the shipped sample is never
//   edited.
#include <QApplication>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "MainWindow.hpp"

namespace {

using quorvale::desktop::DesktopApplication;
using quorvale::desktop::MainWindow;

// The user's copy of the sample, made when missing; empty (with the reason in `why`) when it cannot be.
std::string user_sample(std::string& why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path copy =
      fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString()) /
      "quorvale" / "sample.gpkg";
  if (fs::is_regular_file(copy, ec)) return copy.string();
  const fs::path shipped = fs::path(QCoreApplication::applicationDirPath().toStdString()).parent_path() /
                           "share" / "quorvale" / "sample.gpkg";
  if (!fs::is_regular_file(shipped, ec)) {
    why = "No file was named and there is no sample at " + shipped.string() +
          " to copy; open a GeoPackage with File > Open.";
    return {};
  }
  // Copied beside its place and renamed into it, so that the copy is never half there.
  fs::create_directories(copy.parent_path(), ec);
  const fs::path partial = copy.string() + ".partial";
  if (ec || !fs::copy_file(shipped, partial, fs::copy_options::overwrite_existing, ec) || ec) {
    why = "The sample cannot be copied to " + copy.string() + ": " + ec.message() + ".";
    fs::remove(partial, ec);
    return {};
  }
  fs::rename(partial, copy, ec);
  if (ec) {
    why = "The sample cannot be copied to " + copy.string() + ": " + ec.message() + ".";
    fs::remove(partial, ec);
    return {};
  }
  return copy.string();
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: %s [FILE.gpkg]\n"
          "Opens the GeoPackage FILE.gpkg and lists its attribute tables; every command registered with\n"
          "quorvale-register is on the toolbar and in the Commands menu.\n"
          "With no file, opens the user's copy of the sample (~/.local/share/quorvale/sample.gpkg, or under\n"
          "$XDG_DATA_HOME), made from the shipped sample when it is missing.\n"
          "Commands are read from the registry $QUORVALE_COMMAND_REGISTRY, else\n"
          "~/.config/quorvale/commands.ini.\n",
          argv[0]);
      return 0;
    }
    if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "%s: unknown option %s\nusage: %s [FILE.gpkg]\n", argv[0], a.c_str(), argv[0]);
      return 2;
    }
    if (!file.empty()) {
      std::fprintf(stderr, "%s: one file at most (%s and %s were named)\n", argv[0], file.c_str(), a.c_str());
      return 2;
    }
    file = a;
  }

  QApplication qt(argc, argv);
  QApplication::setApplicationName(DesktopApplication::kName);
  DesktopApplication app(true);
  MainWindow window(app);
  std::string why;
  if (file.empty()) file = user_sample(why);
  if (!why.empty()) app.show_message(why, DesktopApplication::kName);
  if (!file.empty()) window.open_file(file);
  window.load_commands(quorvale::host::CommandRegistry(quorvale::host::CommandRegistry::default_file()));
  window.show();
  return qt.exec();
}
