// The main window of quorvale-desktop: the standalone tables of the open GeoPackage, the rows of a table on
// request, and every registered command on the toolbar and in the Commands menu.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "DesktopApplication.hpp"
#include "quorvale/host/component.hpp"
#include "quorvale/host/loader.hpp"
#include "quorvale/host/registry.hpp"

class QAction;
class QListWidget;
class QMenu;
class QTableWidget;
class QToolBar;

namespace quorvale::desktop {

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(DesktopApplication& application, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Opens the file as the document and lists its tables.
  bool open_file(const std::string& path);
  // Creates every command of the registry, calls its OnCreate with the application and adds it to the
  // toolbar and the menu. A class that cannot be created is reported and left out.
  void load_commands(const host::CommandRegistry& registry);
  // Shows the rows of the standalone table at this index of the list.
  void show_rows(int index);

  struct Command {
    host::CommandPtr object;
    QAction* action = nullptr;
    std::string caption;
  };
  const std::vector<Command>& commands() const { return commands_; }
  QAction* command_action(const std::string& caption) const;

 private:
  void refresh_tables();
  void choose_file();

  DesktopApplication& application_;
  host::com::ApplicationHook hook_;
  QListWidget* tables_ = nullptr;
  QTableWidget* rows_ = nullptr;
  QMenu* command_menu_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  std::vector<Command> commands_;
};

}  // namespace quorvale::desktop
