// The desktop shell offscreen: the sample's tables, a table's rows, the registered command on the toolbar
// and in the menu, and what the shell says about files and plug-ins it cannot use.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QTableWidget>
#include <QToolBar>

#include "MainWindow.hpp"
#include "quorvale/host/loader.hpp"
#include "support/host_test_support.hpp"

namespace quorvale::desktop {
namespace {

using host::test::TempDir;

// Points the command registry at a file of the test's own for the life of the object.
class ScopedRegistry {
 public:
  explicit ScopedRegistry(const std::string& file) {
    if (const char* old = std::getenv("QUORVALE_COMMAND_REGISTRY")) saved_ = old;
    setenv("QUORVALE_COMMAND_REGISTRY", file.c_str(), 1);
  }
  ~ScopedRegistry() {
    if (saved_) setenv("QUORVALE_COMMAND_REGISTRY", saved_->c_str(), 1);
    else unsetenv("QUORVALE_COMMAND_REGISTRY");
  }

 private:
  std::optional<std::string> saved_;
};

void close_forms() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "frmMuskingum" || w->objectName() == "frmHelp") w->close();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

TEST(Desktop, OpensTheSampleAndListsItsTables) {
  DesktopApplication app(false);
  MainWindow window(app);
  ASSERT_TRUE(window.open_file(QUORVALE_TEST_SAMPLE));
  auto* list = window.findChild<QListWidget*>("standaloneTables");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "TimeSeries");
  EXPECT_EQ(list->item(1)->text(), "TimeSeriesDay");
  EXPECT_EQ(list->item(2)->text(), "TSType");

  window.show_rows(0);
  auto* rows = window.findChild<QTableWidget*>("tableRows");
  ASSERT_NE(rows, nullptr);
  // Four days of 15-minute values at two stations.
  EXPECT_EQ(rows->rowCount(), 2 * 4 * 96);
  ASSERT_EQ(rows->columnCount(), 5);
  EXPECT_EQ(rows->horizontalHeaderItem(1)->text(), "FEATUREID");
  EXPECT_EQ(rows->item(0, 1)->text(), "2882");
  EXPECT_EQ(rows->item(1, 3)->text(), "2003-03-04 00:15:00");
  EXPECT_EQ(rows->item(384, 1)->text(), "2883");
  EXPECT_EQ(rows->item(384, 2)->text(), "2");
  EXPECT_TRUE(app.shown_messages().empty());
}

TEST(Desktop, AFileThatIsNotAGeoPackageIsReportedAndTheOpenDocumentStays) {
  TempDir dir;
  const std::string bad = dir.file("notes.gpkg");
  host::test::write_file(bad, "not a database at all, just some notes\n");
  DesktopApplication app(false);
  MainWindow window(app);
  ASSERT_TRUE(window.open_file(QUORVALE_TEST_SAMPLE));
  EXPECT_FALSE(window.open_file(bad));
  ASSERT_EQ(app.shown_messages().size(), 1u);
  EXPECT_EQ(app.shown_messages()[0].title, DesktopApplication::kName);
  EXPECT_EQ(app.shown_messages()[0].text.rfind("The file '" + bad + "' is not a GeoPackage", 0), 0u)
      << app.shown_messages()[0].text;
  EXPECT_EQ(window.findChild<QListWidget*>("standaloneTables")->count(), 3);
  EXPECT_EQ(host::test::file_bytes(bad), "not a database at all, just some notes\n");
}

TEST(Desktop, RegisteredCommandIsOnTheToolbarAndInTheMenu) {
  TempDir dir;
  ScopedRegistry scoped(dir.file("commands.ini"));
  ASSERT_EQ(host::ComponentServer::load(QUORVALE_TEST_PLUGIN)->register_server(), host::com::hr::ok);

  DesktopApplication app(false);
  MainWindow window(app);
  ASSERT_TRUE(window.open_file(QUORVALE_TEST_SAMPLE));
  window.load_commands(host::CommandRegistry(host::CommandRegistry::default_file()));
  EXPECT_TRUE(app.shown_messages().empty());
  QAction* action = window.command_action("Muskingum Routing");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), "Muskingum Routing");
  EXPECT_EQ(action->toolTip(), "Routes flow using Muskingum method");
  EXPECT_EQ(action->statusTip(), "Routes flow using Muskingum method");
  EXPECT_TRUE(action->isEnabled());
  EXPECT_FALSE(action->isChecked());
  EXPECT_TRUE(window.findChild<QToolBar*>("toolbarCommands")->actions().contains(action));
  EXPECT_TRUE(window.findChild<QMenu*>("menuCommands")->actions().contains(action));

  // Each pick of the command opens one more routing form, which lists the document's tables.
  action->trigger();
  action->trigger();
  int forms = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) forms += w->objectName() == "frmMuskingum" && w->isVisible();
  EXPECT_EQ(forms, 2);
  close_forms();
}

TEST(Desktop, ACommandThatCannotBeCreatedIsReportedAndTheOthersLoad) {
  TempDir dir;
  ScopedRegistry scoped(dir.file("commands.ini"));
  host::CommandRegistry registry(dir.file("commands.ini"));
  registry.add({*host::com::Guid::parse("{11111111-2222-3333-4444-555555555555}"), "Gone.cls", "Gone",
                dir.file("libgone.so")});
  ASSERT_EQ(host::ComponentServer::load(QUORVALE_TEST_PLUGIN)->register_server(), host::com::hr::ok);
  DesktopApplication app(false);
  MainWindow window(app);
  window.load_commands(registry);
  ASSERT_EQ(app.shown_messages().size(), 1u);
  EXPECT_EQ(app.shown_messages()[0].text,
            "The command {11111111-2222-3333-4444-555555555555} (Gone.cls) cannot be created: The plug-in file '" +
                dir.file("libgone.so") + "' does not exist.");
  EXPECT_NE(window.command_action("Muskingum Routing"), nullptr);
  EXPECT_EQ(window.commands().size(), 1u);
}

TEST(Desktop, StepProgressorDrivesTheStatusBar) {
  DesktopApplication app(false);
  MainWindow window(app);
  window.show();
  auto* bar = window.findChild<QProgressBar*>("statusProgress");
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->isVisible());
  host::StepProgressor& p = app.status_bar().step_progressor();
  p.set_min_range(1);
  p.set_max_range(96);
  p.set_step_value(1);
  p.set_position(10);
  p.show();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->minimum(), 1);
  EXPECT_EQ(bar->maximum(), 96);
  EXPECT_EQ(bar->value(), 10);
  p.step();
  EXPECT_EQ(bar->value(), 11);
  p.hide();
  EXPECT_FALSE(bar->isVisible());
}

}  // namespace
}  // namespace quorvale::desktop
