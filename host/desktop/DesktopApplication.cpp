/*
 * Answers the program's requests for messages, settings, a document and progress through Qt
 * widgets, or through standard output for messages when not interactive. Progress calls change
 * stored numbers, and update_bar turns these into what the bar shows. Until attach_status_bar has
 * run there is no bar, so the numbers are kept but nothing is drawn. Failures to open a document
 * or accept the settings file end in show_message.
 */
#include "DesktopApplication.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "quorvale/host/trust.hpp"

namespace quorvale::desktop {

DesktopApplication::DesktopApplication(bool interactive) : interactive_(interactive) {}

DesktopApplication::~DesktopApplication() = default;

// The status bar becomes the Qt parent of both widgets and deletes them with itself.
void DesktopApplication::attach_status_bar(QStatusBar* bar) {
  message_ = new QLabel(bar);
  message_->setObjectName("statusMessage");
  bar_ = new QProgressBar(bar);
  bar_->setObjectName("statusProgress");
  bar_->setMaximumWidth(240);
  bar_->setVisible(false);
  bar->addWidget(message_, 1);
  bar->addPermanentWidget(bar_);
}

bool DesktopApplication::open_document(const std::string& path) {
  try {
    // If open throws, the assignment is not reached and the document held before stays in place.
    document_ = host::GeoPackage::open(path);
    return true;
  } catch (const std::exception& e) {
    show_message(e.what(), kName);
    return false;
  }
}

void DesktopApplication::show_message(std::string_view text, std::string_view title) {
  // Recorded before the mode is tested, so both modes leave an entry; an empty title is stored
  // empty although kName is displayed.
  shown_.push_back({std::string(text), std::string(title)});
  const QString caption = title.empty() ? QString(kName) : QString::fromUtf8(title.data(), title.size());
  if (!interactive_) {
    std::printf("%s: %.*s\n", caption.toUtf8().constData(), static_cast<int>(text.size()), text.data());
    std::fflush(stdout);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, caption, QString::fromUtf8(text.data(), text.size()), QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

bool DesktopApplication::file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::string> DesktopApplication::setting(std::string_view key) {
  // Settings choose where code is loaded from, so they are read only from a file that no other user can
  // change, and only from this one file (no system-wide or organisation-wide fallbacks).
  const std::optional<std::filesystem::path> folder = host::configuration_directory();
  if (!folder) return std::nullopt;
  const std::filesystem::path file = *folder / "quorvale" / "desktop.ini";
  std::filesystem::path checked;
  if (auto why = host::unsafe_to_load(file, &checked)) {
    if (!settings_refused_) {
      // Set before the message, because a modal box runs an event loop from which another lookup
      // could arrive and report the same refusal again.
      settings_refused_ = true;
      show_message("The settings file '" + file.string() + "' is not used: " + *why +
                       ". The desktop runs with its default settings.",
                   kName);
    }
    return std::nullopt;
  }
  if (checked.empty()) return std::nullopt;  // no settings file
  // Opens the path that the check handed back, not the one built above.
  QSettings settings(QString::fromStdString(checked.string()), QSettings::IniFormat);
  const QString k = QString::fromUtf8(key.data(), key.size());
  if (!settings.contains(k)) return std::nullopt;
  return settings.value(k).toString().toStdString();
}

void DesktopApplication::set_min_range(std::int32_t value) {
  min_ = value;
  update_bar();
}
void DesktopApplication::set_max_range(std::int32_t value) {
  max_ = value;
  update_bar();
}
void DesktopApplication::set_step_value(std::int32_t value) {
  step_ = value;
}
void DesktopApplication::set_position(std::int32_t value) {
  position_ = value;
  update_bar();
}
void DesktopApplication::set_message(std::string_view text) {
  if (message_) message_->setText(QString::fromUtf8(text.data(), text.size()));
}
void DesktopApplication::show() {
  if (bar_) bar_->setVisible(true);
  update_bar();
}
void DesktopApplication::step() {
  // The sum is not clamped here; only the drawn value is.
  position_ += step_;
  update_bar();
}
void DesktopApplication::hide() {
  if (bar_) bar_->setVisible(false);
  // No computed permille is -1, so the next show paints even at an unchanged position.
  painted_permille_ = -1;
}

void DesktopApplication::update_bar() {
  if (!bar_) return;
  // Limits arrive one at a time: going from 0..100 to 500..900, the range is briefly 500..500.
  // std::clamp also needs its bounds in order.
  bar_->setRange(min_, std::max(min_, max_));
  bar_->setValue(std::clamp(position_, min_, std::max(min_, max_)));
  // Long saves run without returning to the event loop: paint the bar now, but only when it has moved by a
  // tenth of a per cent, so that painting does not cost more than the work it shows.
  const double span = std::max<double>(1.0, static_cast<double>(max_) - min_);
  // With range 0..2000, positions 500 and 501 both give 250 and paint once; 502 gives 251 and
  // paints again.
  const int permille = static_cast<int>(1000.0 * (bar_->value() - min_) / span);
  if (bar_->isVisible() && permille != painted_permille_) {
    painted_permille_ = permille;
    bar_->repaint();
    if (message_) message_->repaint();
  }
}

}  // namespace quorvale::desktop
