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
  // Keeps the old value before overwriting it. The environment belongs to the whole process, so
  // the object has to exist before anything looks up the registry's path.
  explicit ScopedRegistry(const std::string& file) {
    if (const char* old = std::getenv("QUORVALE_COMMAND_REGISTRY")) saved_ = old;
    setenv("QUORVALE_COMMAND_REGISTRY", file.c_str(), 1);
  }
  ~ScopedRegistry() {
    if (saved_)
      setenv("QUORVALE_COMMAND_REGISTRY", saved_->c_str(), 1);
    else
      unsetenv("QUORVALE_COMMAND_REGISTRY");
  }

 private:
  // Empty when the variable was not set before, in which case the destructor removes it instead of
  // setting it to an empty text.
  std::optional<std::string> saved_;
};

// Closes the forms that a test opened, so that they do not outlive its window or get counted by a
// later test.
void close_forms() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "frmMuskingum" || w->objectName() == "frmHelp") w->close();
  }
  // Deferred deletions wait for a running event loop, which a test does not have, and
  // processEvents() alone does not carry them out.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

TEST(Desktop, OpensTheSampleAndListsItsTables) {
  DesktopApplication app(false);
  MainWindow window(app);
  // The checks below read the sample's contents, so the test stops here if it cannot be opened.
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
  // Row 1 is the second value of the first station, a quarter of an hour after midnight.
  EXPECT_EQ(rows->item(1, 3)->text(), "2003-03-04 00:15:00");
  // One station has 4 * 96 = 384 rows, numbered 0 to 383, so row 384 is the first of the second
  // station.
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
  // The sample is already open at this point; a failed open must leave its three tables listed, as
  // checked below.
  EXPECT_FALSE(window.open_file(bad));
  ASSERT_EQ(app.shown_messages().size(), 1u);
  EXPECT_EQ(app.shown_messages()[0].title, DesktopApplication::kName);
  // Searching backwards from position 0 can match at the start alone, so this tests a prefix and
  // leaves the rest of the message open.
  EXPECT_EQ(app.shown_messages()[0].text.rfind("The file '" + bad + "' is not a GeoPackage", 0), 0u)
      << app.shown_messages()[0].text;
  EXPECT_EQ(window.findChild<QListWidget*>("standaloneTables")->count(), 3);
  EXPECT_EQ(host::test::file_bytes(bad), "not a database at all, just some notes\n");
}

TEST(Desktop, RegisteredCommandIsOnTheToolbarAndInTheMenu) {
  TempDir dir;
  // Must come before the plug-in registers itself and before default_file() is asked for, so that
  // both use the test's file and not the user's.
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
  // Both forms are top-level widgets of the application, so they are counted by object name, and a
  // hidden one does not count.
  for (QWidget* w : QApplication::topLevelWidgets())
    forms += w->objectName() == "frmMuskingum" && w->isVisible();
  EXPECT_EQ(forms, 2);
  // The forms go while the window and the application they were opened from still exist.
  close_forms();
}

TEST(Desktop, ACommandThatCannotBeCreatedIsReportedAndTheOthersLoad) {
  TempDir dir;
  ScopedRegistry scoped(dir.file("commands.ini"));
  host::CommandRegistry registry(dir.file("commands.ini"));
  // This entry names a library that does not exist and is added before the working one, so loading
  // has to carry on after a failure. The plug-in registers itself after the registry object was
  // made, so the object must also see entries written later.
  registry.add({*host::com::Guid::parse("{11111111-2222-3333-4444-555555555555}"), "Gone.cls", "Gone",
                dir.file("libgone.so")});
  ASSERT_EQ(host::ComponentServer::load(QUORVALE_TEST_PLUGIN)->register_server(), host::com::hr::ok);
  DesktopApplication app(false);
  MainWindow window(app);
  window.load_commands(registry);
  ASSERT_EQ(app.shown_messages().size(), 1u);
  EXPECT_EQ(
      app.shown_messages()[0].text,
      "The command {11111111-2222-3333-4444-555555555555} (Gone.cls) cannot be created: The plug-in file '" +
          dir.file("libgone.so") + "' does not exist.");
  EXPECT_NE(window.command_action("Muskingum Routing"), nullptr);
  // The command that failed leaves no empty place in the list.
  EXPECT_EQ(window.commands().size(), 1u);
}

// The settings file chooses where the plug-in's library is loaded from: it is read only when no other user
// can change it, and otherwise the desktop says why, once, and runs with its defaults.
TEST(Desktop, SettingsFileIsUsedOnlyWhenNoOtherUserCanChangeIt) {
  TempDir temp;
  // The expected messages quote the path in full, so symbolic links in the temporary folder's path
  // are resolved first.
  const std::filesystem::path dir = std::filesystem::canonical(temp.path());
  const std::filesystem::path folder = dir / "cfg" / "quorvale";
  const std::filesystem::path file = folder / "desktop.ini";
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string, because the pointer from getenv() may no longer hold the old value after
  // the setenv() below.
  const std::optional<std::string> keep = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  {
    // A missing settings file is normal: the setting is absent and no message is shown.
    DesktopApplication none(false);
    EXPECT_EQ(none.setting("library_directory"), std::nullopt);
    EXPECT_TRUE(none.shown_messages().empty());
  }
  std::filesystem::create_directories(folder);
  // Permissions are set outright, here and on the file, so that the umask of whoever runs the test
  // does not decide the result.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  host::test::write_file(file.string(), "[General]\nlibrary_directory=/opt/quorvale/lib\n");
  std::filesystem::permissions(file,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    DesktopApplication app(false);
    EXPECT_EQ(app.setting("library_directory").value_or("(none)"), "/opt/quorvale/lib");
    EXPECT_EQ(app.setting("other_key"), std::nullopt);
    EXPECT_TRUE(app.shown_messages().empty());
  }
  // One change of permissions to the file or its folder, with the reason that the message must
  // then give.
  struct Case {
    const char* name;
    std::filesystem::path changed;
    std::filesystem::perms perms;
    std::string reason;
  };
  const Case cases[] = {
      {"file every user can write", file, std::filesystem::perms::all,
       "the file '" + file.string() + "' can be written by every user"},
      {"folder every user can write", folder, std::filesystem::perms::all,
       "the folder '" + folder.string() + "' can be written by every user"},
      {"folder its group can write", folder,
       std::filesystem::perms::owner_all | std::filesystem::perms::group_all,
       "the folder '" + folder.string() + "' can be written by its group"},
  };
  for (const Case& c : cases) {
    const auto before = std::filesystem::status(c.changed).permissions();
    std::filesystem::permissions(c.changed, c.perms);
    // A new application for each case, made after the change, so that nothing it read or reported
    // earlier carries over.
    DesktopApplication app(false);
    EXPECT_EQ(app.setting("library_directory"), std::nullopt) << c.name;
    // Asked a second time on purpose: the setting stays absent, and the count below shows that the
    // message was not repeated.
    EXPECT_EQ(app.setting("library_directory"), std::nullopt) << c.name;
    ASSERT_EQ(app.shown_messages().size(), 1u) << c.name;
    EXPECT_EQ(app.shown_messages()[0].text, "The settings file '" + file.string() + "' is not used: " +
                                                c.reason + ". The desktop runs with its default settings.")
        << c.name;
    // Put back so that the next case differs from the accepted state in one thing only.
    std::filesystem::permissions(c.changed, before);
  }
  host::test::SecondUser other;
  if (other.exists()) {
    // Giving a file to another user takes superuser rights, which is also why the file goes back
    // to user 0 afterwards.
    ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(other.uid()), static_cast<gid_t>(other.gid())), 0);
    DesktopApplication app(false);
    EXPECT_EQ(app.setting("library_directory"), std::nullopt);
    ASSERT_EQ(app.shown_messages().size(), 1u);
    EXPECT_NE(app.shown_messages()[0].text.find("belongs to another user (" + other.name()),
              std::string::npos)
        << app.shown_messages()[0].text;
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
  }
  if (keep)
    setenv("XDG_CONFIG_HOME", keep->c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  // The skip comes last, when the other cases have run and the environment is restored, so it
  // reports just the part that could not be tested.
  if (!other.exists())
    GTEST_SKIP() << "the case of another user's settings file was not run: " << other.reason();
}

TEST(Desktop, StepProgressorDrivesTheStatusBar) {
  DesktopApplication app(false);
  MainWindow window(app);
  // A child widget counts as visible only while its window is shown, so without this the later
  // check of the bar would fail.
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
  // Moves on by the step value of 1 set above, from 10 to 11.
  p.step();
  EXPECT_EQ(bar->value(), 11);
  p.hide();
  EXPECT_FALSE(bar->isVisible());
}

}  // namespace
}  // namespace quorvale::desktop
