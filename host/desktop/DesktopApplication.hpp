// The application object of quorvale-desktop: the open GeoPackage, the status bar of the main window with
// its progress bar, message boxes and the host's settings.
//
// Settings are read from one INI file, $XDG_CONFIG_HOME/quorvale/desktop.ini (or ~/.config/quorvale/desktop.ini,
// the home folder from the password database when HOME is not set), key by key; for instance
//   [General]
//   library_directory=/opt/quorvale/lib
// The file is used only when it is trusted (host::unsafe_to_load): otherwise the desktop says why once and
// runs with no settings.
#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "quorvale/host/geopackage.hpp"
#include "quorvale/host/interfaces.hpp"

class QLabel;
class QProgressBar;
class QStatusBar;

namespace quorvale::desktop {

class DesktopApplication final : public host::Application,
                                 private host::StatusBar,
                                 private host::StepProgressor {
 public:
  // The name of the host, shown as the title of message boxes that have none of their own.
  static constexpr const char* kName = "quorvale-desktop";

  // interactive: message boxes are shown and wait for OK. Otherwise (no one to press OK) each message is
  // written to standard output as "title: text" and recorded.
  explicit DesktopApplication(bool interactive);
  ~DesktopApplication() override;

  // The status bar whose message label and progress bar the step progressor drives.
  void attach_status_bar(QStatusBar* bar);

  // Opens a GeoPackage as the document; on failure shows why and keeps the document that was open.
  bool open_document(const std::string& path);
  std::shared_ptr<host::GeoPackage> geopackage() const { return document_; }

  struct Shown {
    std::string text;
    std::string title;
  };
  const std::vector<Shown>& shown_messages() const { return shown_; }

  // host::Application
  std::shared_ptr<host::MapDocument> document() override { return document_; }
  host::StatusBar& status_bar() override { return *this; }
  void show_message(std::string_view text, std::string_view title) override;
  bool file_exists(const std::string& path) override;
  std::optional<std::string> setting(std::string_view key) override;

 private:
  // host::StatusBar
  host::StepProgressor& step_progressor() override { return *this; }
  // host::StepProgressor
  void set_min_range(std::int32_t value) override;
  void set_max_range(std::int32_t value) override;
  void set_step_value(std::int32_t value) override;
  void set_position(std::int32_t value) override;
  void set_message(std::string_view text) override;
  void show() override;
  void step() override;
  void hide() override;
  void update_bar();

  bool interactive_;
  std::shared_ptr<host::GeoPackage> document_;
  std::vector<Shown> shown_;
  QLabel* message_ = nullptr;
  QProgressBar* bar_ = nullptr;
  std::int32_t min_ = 0, max_ = 100, step_ = 1, position_ = 0;
  int painted_permille_ = -1;
  bool settings_refused_ = false;
};

}  // namespace quorvale::desktop
