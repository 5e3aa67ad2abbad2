// The library binding: where the library is looked for, binding at the first call, and the errors for a
// missing file, a missing routine, a file that is not a library and a directory anyone can write.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "ModMuskingum.hpp"
#include "plugin_test_support.hpp"
#include "support/guarded.hpp"

namespace quorvale::plugin {
namespace {

namespace fs = std::filesystem;
using host::test::TempDir;
using quorvale::test::Guarded;
using quorvale::test::GuardedText;

// Sets or clears the library directory variable for the life of the object.
class ScopedLibraryDirectory {
 public:
  explicit ScopedLibraryDirectory(const char* value) {
    if (const char* old = std::getenv(kLibraryDirectoryVariable)) saved_ = old;
    if (value)
      setenv(kLibraryDirectoryVariable, value, 1);
    else
      unsetenv(kLibraryDirectoryVariable);
  }
  ~ScopedLibraryDirectory() {
    if (saved_)
      setenv(kLibraryDirectoryVariable, saved_->c_str(), 1);
    else
      unsetenv(kLibraryDirectoryVariable);
  }

 private:
  std::optional<std::string> saved_;
};

// Calls ROUTEMUSKINGUM on guarded arrays and returns the error's text; the arrays must be left untouched.
std::string route_error(ModMuskingum& library) {
  Guarded<double> inflow{100.0, 110.0, 120.0}, outflow(3, -5.0), initial{100.0}, final_outflows(1, -5.0);
  GuardedText message(40);
  std::int32_t interval = 15, reaches = 1, n = 3, status = -77;
  double k = 1.0, x = 0.2;
  std::string error = "(no error)";
  try {
    library.ROUTEMUSKINGUM(&interval, &k, &x, &reaches, initial.data(), final_outflows.data(), &n,
                           inflow.data(), outflow.data(), &status, message.data(), message.length());
  } catch (const BindingError& e) {
    error = e.what();
  }
  EXPECT_EQ(outflow.values(), std::vector<double>(3, -5.0));
  EXPECT_EQ(final_outflows.values(), std::vector<double>(1, -5.0));
  EXPECT_EQ(status, -77);
  EXPECT_EQ(message.str(), std::string(40, ' '));
  EXPECT_TRUE(outflow.guards_intact() && message.guards_intact());
  return error;
}

// Routes a steady 50 cfs through three sub-reaches with the real library: every ordinate and every
// sub-reach's final outflow stays 50, and nothing beyond the arrays is written.
void expect_steady_route(ModMuskingum& library) {
  Guarded<double> inflow(6, 50.0), outflow(6, -5.0), initial(3, 50.0), final_outflows(3, -5.0);
  GuardedText message(40, "untouched");
  std::int32_t interval = 15, reaches = 3, n = 6, status = -77;
  double k = 1.5, x = 0.1;
  library.ROUTEMUSKINGUM(&interval, &k, &x, &reaches, initial.data(), final_outflows.data(), &n,
                         inflow.data(), outflow.data(), &status, message.data(), message.length());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(outflow.values(), std::vector<double>(6, 50.0));
  EXPECT_EQ(final_outflows.values(), std::vector<double>(3, 50.0));
  EXPECT_EQ(message.trimmed(), "untouched");
  EXPECT_TRUE(outflow.guards_intact() && final_outflows.guards_intact() && message.guards_intact());
}

TEST(Binding, RoutesAndDecodesWithTheBuiltLibrary) {
  ModMuskingum library(test::library_file());
  expect_steady_route(library);
  // Routine 14, message 12, severity 4.
  const std::int32_t status = 14 * 512 + 12 * 8 + 4;
  GuardedText name(32);
  std::int32_t number = -1, severity = -1;
  library.DECODEERRORCODE(&status, name.data(), name.length(), &number, &severity);
  EXPECT_EQ(name.str(), quorvale::test::padded("RouteMuskingum", 32));
  EXPECT_EQ(number, 12);
  EXPECT_EQ(severity, 4);
  EXPECT_TRUE(name.guards_intact());
}

TEST(Binding, MissingFile) {
  TempDir dir;
  ModMuskingum library(dir.file("libquorvale.so"));
  EXPECT_EQ(route_error(library), "File not found: " + dir.file("libquorvale.so"));
}

TEST(Binding, MissingRoutine) {
  // A library with the frame's QUORVALE and nothing else.
  ModMuskingum library(QUORVALE_TEST_FRAME_ONLY_LIBRARY);
  EXPECT_EQ(route_error(library),
            std::string("Can't find entry point ROUTEMUSKINGUM in ") + QUORVALE_TEST_FRAME_ONLY_LIBRARY);
  std::int32_t status = 0, number = -1, severity = -1;
  char name[32];
  EXPECT_THROW(library.DECODEERRORCODE(&status, name, 32, &number, &severity), BindingError);
  EXPECT_EQ(number, -1);
}

TEST(Binding, FileThatIsNotALibrary) {
  TempDir dir;
  host::test::write_file(dir.file("libquorvale.so"), "not an ELF file\n");
  ModMuskingum library(dir.file("libquorvale.so"));
  const std::string error = route_error(library);
  EXPECT_EQ(error.rfind("The library " + dir.file("libquorvale.so") + " cannot be loaded: ", 0), 0u) << error;
}

TEST(Binding, DirectoryAnyoneCanWriteIsRefused) {
  TempDir dir;
  fs::create_directory(dir.path() / "open");
  fs::copy_file(test::library_file(), dir.path() / "open" / "libquorvale.so");
  fs::permissions(dir.path() / "open", fs::perms::all);
  ModMuskingum library(dir.file("open/libquorvale.so"));
  EXPECT_EQ(route_error(library), "The library " + dir.file("open/libquorvale.so") +
                                      " is not loaded: the folder '" + dir.file("open") +
                                      "' can be written by every user.");
  // The same file in a directory of the user's own loads.
  fs::permissions(dir.path() / "open", fs::perms::owner_all);
  ModMuskingum safe(dir.file("open/libquorvale.so"));
  expect_steady_route(safe);
}

TEST(LibraryLocation, VariableThenSettingThenThePluginDirectory) {
  host::BasicApplication app;
  {
    ScopedLibraryDirectory cleared(nullptr);
    const LibraryLocation fallback = locate_library(&app);
    EXPECT_EQ(fallback.directory, plugin_directory());
    EXPECT_EQ(fallback.file, plugin_directory() + "/libquorvale.so");
    EXPECT_EQ(locate_library(nullptr).directory, plugin_directory());
    app.set_setting(kLibraryDirectorySetting, "/opt/from-setting/");
    EXPECT_EQ(locate_library(&app).file, "/opt/from-setting/libquorvale.so");
  }
  {
    ScopedLibraryDirectory empty("");
    EXPECT_EQ(locate_library(&app).directory, "/opt/from-setting");
  }
  {
    ScopedLibraryDirectory env("/opt/from-env");
    EXPECT_EQ(locate_library(&app).directory, "/opt/from-env");
    EXPECT_EQ(locate_library(&app).file, "/opt/from-env/libquorvale.so");
  }
  {
    // A relative directory is not taken from the current folder: binding it fails and says what to set.
    ScopedLibraryDirectory relative("lib/../lib2");
    EXPECT_EQ(locate_library(&app).directory, "lib2");
    ModMuskingum library(locate_library(&app).file);
    EXPECT_EQ(
        route_error(library),
        "The library lib2/libquorvale.so is not loaded: its folder is a relative path, which would be looked "
        "for from wherever the desktop was started. Set QUORVALE_LIBRARY_DIR or the setting "
        "library_directory to an absolute path.");
  }
}

}  // namespace
}  // namespace quorvale::plugin
