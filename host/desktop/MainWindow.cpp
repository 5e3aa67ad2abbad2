/*
 * Builds the main window and joins its widgets to the document and the registered commands. Tables
 * are not cached here: listing and showing ask the application for its current document each time,
 * and a position in the list serves as the table's index in that document. Opening a file goes
 * through the application, after which the list is rebuilt. Commands are initialised with the
 * shared hook and kept in a vector, because their actions reach them by plain pointer.
 */
#include "MainWindow.hpp"

#include <QAction>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdio>

namespace quorvale::desktop {
namespace {

// Rows shown at most by the row view; the status bar says when a table has more.
constexpr int kRowsShown = 10000;

// The last branch takes the remaining alternative, a date and time with civil(). Null and an empty
// string both give an empty cell. Doubles keep 12 significant digits, so 0.1 + 0.2 shows as 0.3;
// the cells are read-only, so this rounding never reaches the file.
QString text_of(const host::Value& v) {
  return std::visit(
      [](const auto& x) -> QString {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, host::Null>)
          return QString();
        else if constexpr (std::is_same_v<T, std::int64_t>)
          return QString::number(x);
        else if constexpr (std::is_same_v<T, double>)
          return QString::number(x, 'g', 12);
        else if constexpr (std::is_same_v<T, std::string>)
          return QString::fromStdString(x);
        else {
          const auto c = x.civil();
          return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                                   c.second);
        }
      },
      v.storage());
}

}  // namespace

MainWindow::MainWindow(DesktopApplication& application, QWidget* parent)
    : QMainWindow(parent), application_(application), hook_(application) {
  setObjectName("mainWindow");
  setWindowTitle(DesktopApplication::kName);
  resize(900, 560);

  QMenu* file = menuBar()->addMenu("&File");
  QAction* open = file->addAction("&Open GeoPackage...");
  open->setObjectName("actionOpen");
  connect(open, &QAction::triggered, this, &MainWindow::choose_file);
  file->addSeparator();
  QAction* quit = file->addAction("&Quit");
  connect(quit, &QAction::triggered, this, &QWidget::close);
  command_menu_ = menuBar()->addMenu("&Commands");
  command_menu_->setObjectName("menuCommands");
  toolbar_ = addToolBar("Commands");
  toolbar_->setObjectName("toolbarCommands");

  auto* splitter = new QSplitter(this);
  auto* left = new QWidget(splitter);
  auto* layout = new QVBoxLayout(left);
  layout->addWidget(new QLabel("Standalone tables", left));
  tables_ = new QListWidget(left);
  tables_->setObjectName("standaloneTables");
  layout->addWidget(tables_);
  auto* show = new QPushButton("Show rows", left);
  show->setObjectName("showRows");
  layout->addWidget(show);
  rows_ = new QTableWidget(splitter);
  rows_->setObjectName("tableRows");
  rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Children enter the splitter in the order they are made, so index 1 is the row view, which
  // takes the extra width when the window grows.
  splitter->setStretchFactor(1, 1);
  setCentralWidget(splitter);
  connect(show, &QPushButton::clicked, this, [this] { show_rows(tables_->currentRow()); });
  connect(tables_, &QListWidget::itemActivated, this, [this] { show_rows(tables_->currentRow()); });

  application_.attach_status_bar(statusBar());
}

// Members go in reverse order of declaration, so commands_ lets go of its commands while hook_
// still exists.
MainWindow::~MainWindow() = default;

bool MainWindow::open_file(const std::string& path) {
  const bool opened = application_.open_document(path);
  if (opened) setWindowTitle(QString::fromStdString(path) + " - " + DesktopApplication::kName);
  // Also done after a failed open: the list is then rebuilt from the document that stayed open,
  // and the row view is emptied.
  refresh_tables();
  return opened;
}

void MainWindow::choose_file() {
  const QString path =
      QFileDialog::getOpenFileName(this, "Open GeoPackage", QString(), "GeoPackage (*.gpkg);;All files (*)");
  if (!path.isEmpty()) open_file(path.toStdString());
}

void MainWindow::refresh_tables() {
  tables_->clear();
  rows_->clear();
  // clear() removes cells and headers but keeps the table's dimensions, so both counts are set to
  // zero as well.
  rows_->setRowCount(0);
  rows_->setColumnCount(0);
  auto doc = application_.document();
  if (!doc) return;
  for (int i = 0; i < doc->standalone_table_count(); ++i) {
    tables_->addItem(QString::fromStdString(doc->standalone_table(i)->name()));
  }
  if (tables_->count() > 0) tables_->setCurrentRow(0);
}

void MainWindow::show_rows(int index) {
  auto doc = application_.document();
  // currentRow() is -1 when the list has no current item, and such a call ends here.
  if (!doc || index < 0 || index >= doc->standalone_table_count()) return;
  try {
    auto standalone = doc->standalone_table(index);
    auto table = standalone->table();
    rows_->clear();
    rows_->setColumnCount(table->field_count());
    QStringList headers;
    for (int f = 0; f < table->field_count(); ++f) headers << QString::fromStdString(table->field_name(f));
    rows_->setHorizontalHeaderLabels(headers);
    rows_->setRowCount(0);
    auto cursor = table->search();
    int r = 0;
    bool more = false;
    while (auto row = cursor->next_row()) {
      // Tested only after a further row has been fetched: a table of exactly 10000 rows ends the
      // loop with more still false, while row 10001 sets it and is not shown.
      if (r == kRowsShown) {
        more = true;
        break;
      }
      rows_->insertRow(r);
      for (int f = 0; f < table->field_count(); ++f)
        rows_->setItem(r, f, new QTableWidgetItem(text_of(row->value(f))));
      ++r;
    }
    statusBar()->showMessage(QString::fromStdString(standalone->name()) + ": " +
                                 (more ? QString("the first %1 rows").arg(r) : QString("%1 rows").arg(r)),
                             5000);
  } catch (const std::exception& e) {
    // Rows inserted before the failure stay in the view.
    application_.show_message(e.what(), DesktopApplication::kName);
  }
}

void MainWindow::load_commands(const host::CommandRegistry& registry) {
  std::vector<host::RegisteredClass> classes;
  try {
    classes = registry.classes();
  } catch (const std::exception& e) {
    application_.show_message(e.what(), DesktopApplication::kName);
    return;
  }
  for (const host::RegisteredClass& entry : classes) {
    try {
      host::CommandPtr command = host::create_command(entry);
      // The host calls OnCreate once, before it reads the properties that name the command.
      command->OnCreate(&hook_);
      std::string caption, tooltip, message;
      bool enabled = true, checked = false;
      command->Caption(&caption);
      command->Tooltip(&tooltip);
      command->Message(&message);
      command->Enabled(&enabled);
      command->Checked(&checked);
      auto* action = new QAction(QString::fromStdString(caption), this);
      action->setToolTip(QString::fromStdString(tooltip));
      action->setStatusTip(QString::fromStdString(message));
      action->setEnabled(enabled);
      // QAction ignores setChecked unless it is checkable, so this comes first. A command that
      // starts unchecked becomes a plain action; one that starts checked toggles at each click.
      action->setCheckable(checked);
      action->setChecked(checked);
      // Taken before command is moved into commands_. That move and later growth of the vector
      // shift only the shared pointer, so the address stays valid while the entry is kept.
      host::com::ICommand* raw = command.get();
      connect(action, &QAction::triggered, this, [raw] { raw->OnClick(); });
      command_menu_->addAction(action);
      toolbar_->addAction(action);
      commands_.push_back({std::move(command), action, caption});
    } catch (const std::exception& e) {
      application_.show_message("The command " + entry.clsid.to_string() + " (" + entry.prog_id +
                                    ") cannot be created: " + e.what(),
                                DesktopApplication::kName);
    }
  }
}

// Captions are compared exactly, case included. Of several equal ones the first loaded is
// returned; null means no match.
QAction* MainWindow::command_action(const std::string& caption) const {
  for (const Command& c : commands_) {
    if (c.caption == caption) return c.action;
  }
  return nullptr;
}

}  // namespace quorvale::desktop
