// Which files the host trusts to take code and settings from: every step of the real path belongs to root
// or the user and no one else may write it, a sticky world-writable folder excepted.
#include "quorvale/host/trust.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "quorvale/host/loader.hpp"
#include "quorvale/host/registry.hpp"
#include "support/host_test_support.hpp"

namespace quorvale::host {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Creates the parent folders and a one-byte file of mode 0644. The mode is set explicitly because
// a umask of 002 would otherwise leave the file writable by its group, and cases that expect
// acceptance would fail.
void make_file(const fs::path& p) {
  fs::create_directories(p.parent_path());
  test::write_file(p.string(), "x");
  fs::permissions(
      p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// Replaces the whole mode instead of adding bits, so a sticky bit must be part of the value
// passed.
void chmod(const fs::path& p, fs::perms perms) {
  fs::permissions(p, perms);
}

// This is a function of its own returning void because ASSERT_EQ returns from the enclosing
// function without a value, which the layout lambdas, returning a path, could not do. A failure
// ends this helper and is recorded, but the calling lambda goes on.
void chown_to(const fs::path& p, const test::SecondUser& user) {
  ASSERT_EQ(::lchown(p.c_str(), static_cast<uid_t>(user.uid()), static_cast<gid_t>(user.gid())), 0) << p;
}

// The names give the octal modes: 0755 lets others read and enter, 0775 adds group write, 0777
// adds write for everyone, and 1777 is 0777 with the sticky bit, the usual mode of /tmp.
constexpr fs::perms k755 = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms k775 = k755 | fs::perms::group_write;
constexpr fs::perms k777 = fs::perms::all;
constexpr fs::perms k1777 = fs::perms::all | fs::perms::sticky_bit;

struct Case {
  const char* name;
  bool needs_second_user;
  // Lays out the case under the folder and returns the path to check.
  std::function<fs::path(const fs::path& dir, const test::SecondUser& other)> lay_out;
  // The reason expected, with the folder's path for "@"; empty when the file is to be trusted.
  std::string expected;
};

// Turns an expected text into the exact message for this run. With the folder /tmp/t, "the file
// '@/x.so'" becomes "the file '/tmp/t/x.so'", and "(OTHER)", seven characters long, becomes the
// second account's name and uid.
std::string expand(std::string text, const fs::path& dir, const test::SecondUser& other) {
  for (auto at = text.find('@'); at != std::string::npos; at = text.find('@'))
    text.replace(at, 1, dir.string());
  const std::string owner = "(" + other.name() + ", uid " + std::to_string(other.uid()) + ")";
  if (auto at = text.find("(OTHER)"); at != std::string::npos) text.replace(at, 7, owner);
  return text;
}

// One row for each layout. Modes and owners are changed after the files are made, so that creating
// them does not depend on the restricted or opened result. A new row needs its flag set to true if
// it calls chown_to, since there may be no second account.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"own file in own folders", false,
       [](const fs::path& d, const auto&) {
         make_file(d / "lib" / "x.so");
         return d / "lib" / "x.so";
       },
       ""},
      {"file every user can write", false,
       [](const fs::path& d, const auto&) {
         make_file(d / "x.so");
         // Mode 0777 grants write to the group as well, yet the expected reason speaks of every
         // user: the wider grant is the one reported.
         chmod(d / "x.so", k777);
         return d / "x.so";
       },
       "the file '@/x.so' can be written by every user"},
      {"file its group can write", false,
       [](const fs::path& d, const auto&) {
         make_file(d / "x.so");
         // Mode 0620 has group write without write for others, so the group is the reason
         // reported.
         chmod(d / "x.so", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
         return d / "x.so";
       },
       "the file '@/x.so' can be written by its group"},
      {"world-writable folder higher up the path", false,
       [](const fs::path& d, const auto&) {
         make_file(d / "open" / "lib" / "x.so");
         // The folder that is open lies two levels above the file, and everything below it is in
         // order. Looking at the file and its direct parent alone would miss it.
         chmod(d / "open", k777);
         return d / "open" / "lib" / "x.so";
       },
       "the folder '@/open' can be written by every user"},
      {"group-writable folder", false,
       [](const fs::path& d, const auto&) {
         make_file(d / "shared" / "x.so");
         chmod(d / "shared", k775);
         return d / "shared" / "x.so";
       },
       "the folder '@/shared' can be written by its group"},
      {"sticky world-writable folder above an entry of the user's own", false,
       [](const fs::path& d, const auto&) {
         make_file(d / "scratch" / "mine" / "x.so");
         // The sticky bit keeps other users from renaming or deleting entries they do not own, so
         // "mine" cannot be swapped for another folder even though everyone may create entries
         // beside it.
         chmod(d / "scratch", k1777);
         return d / "scratch" / "mine" / "x.so";
       },
       ""},
      {"link from a trusted folder to a file under a world-writable one", false,
       [](const fs::path& d, const auto&) {
         make_file(d / "open" / "x.so");
         chmod(d / "open", k777);
         fs::create_directories(d / "lib");
         // The folder "lib" that holds the link is in order; the refusal has to come from
         // following the link and walking the path of its target.
         fs::create_symlink(d / "open" / "x.so", d / "lib" / "x.so");
         return d / "lib" / "x.so";
       },
       "the folder '@/open' can be written by every user"},
      {"link from a world-writable folder to a trusted file", false,
       [](const fs::path& d, const auto&) {
         make_file(d / "lib" / "x.so");
         fs::create_directories(d / "open");
         fs::create_symlink(d / "lib" / "x.so", d / "open" / "x.so");
         chmod(d / "open", k777);
         return d / "open" / "x.so";
       },
       ""},  // what is loaded is the real file, checked; the link no longer matters after the check
      {"'..' through a link into a world-writable folder", false,
       [](const fs::path& d, const auto&) {
         make_file(d / "open" / "lib" / "x.so");
         fs::create_directories(d / "open" / "lib" / "sub");
         chmod(d / "open", k777);
         fs::create_directories(d / "safe");
         fs::create_symlink(d / "open" / "lib" / "sub", d / "safe" / "dir");
         // The system follows "dir" before it applies "..", so this path means open/lib/x.so.
         // Removing "dir/.." from the text first would give safe/x.so, a file that does not exist,
         // and the open folder would go unnoticed.
         return d / "safe" / "dir" / ".." / "x.so";
       },
       "the folder '@/open' can be written by every user"},
      {"folder of another user, mode 0755", true,
       [](const fs::path& d, const auto& other) {
         make_file(d / "theirs" / "x.so");
         // Mode 0755 gives no one else write access, but an owner can change the mode or replace
         // the contents at will, so ownership alone must be enough for a refusal.
         chown_to(d / "theirs", other);
         return d / "theirs" / "x.so";
       },
       "the folder '@/theirs' belongs to another user (OTHER)"},
      {"file of another user in the user's own folder", true,
       [](const fs::path& d, const auto& other) {
         make_file(d / "x.so");
         chown_to(d / "x.so", other);
         return d / "x.so";
       },
       "the file '@/x.so' belongs to another user (OTHER)"},
      {"another user's entry in a sticky world-writable folder", true,
       [](const fs::path& d, const auto& other) {
         make_file(d / "scratch" / "theirs" / "x.so");
         chmod(d / "scratch", k1777);
         // The counterpart of the sticky case above: the sticky bit protects an entry for its
         // owner, and here that owner is the other account. The shared folder passes and the entry
         // below it is refused.
         chown_to(d / "scratch" / "theirs", other);
         return d / "scratch" / "theirs" / "x.so";
       },
       "the folder '@/scratch/theirs' belongs to another user (OTHER)"},
  };
  return table;
}

TEST(Trust, PathWalkTable) {
  // One account serves the whole table, since making and removing it runs system commands. It
  // outlives each case's temporary folder, so the files it owns are deleted before the account is.
  test::SecondUser other;
  for (const Case& c : cases()) {
    if (c.needs_second_user && !other.exists()) {
      // GTEST_SKIP would return from the test and drop the remaining rows, so a row that cannot
      // run is printed and passed over.
      std::printf("[ SKIPPED  ] %s: %s\n", c.name, other.reason().c_str());
      continue;
    }
    TempDir temp;
    // The reasons name real paths. If the temporary folder were reached through a link, the
    // expected text would not match without resolving it first.
    const fs::path dir = fs::canonical(temp.path());
    const fs::path path = c.lay_out(dir, other);
    fs::path resolved;
    const auto why = unsafe_to_load(path, &resolved);
    const std::string expected = expand(c.expected, dir, other);
    EXPECT_EQ(why.value_or(""), expected) << c.name;
    if (expected.empty()) {
      // On acceptance the second argument receives the real path of the file, with links and ".."
      // resolved, so a caller can load exactly what was checked. On refusal it must stay empty.
      EXPECT_EQ(resolved, fs::canonical(path)) << c.name;
      EXPECT_TRUE(resolved.is_absolute()) << c.name;
    } else {
      EXPECT_TRUE(resolved.empty()) << c.name;
    }
  }
  // Reports the test as skipped although the other rows have run. A failed expectation among them
  // still counts, because in GoogleTest a failure outweighs a skip.
  if (!other.exists()) GTEST_SKIP() << "the cases of another user's files were not run: " << other.reason();
}

// A named entry of an access control list that lets another user write counts, even where the mode bits
// show no write for the group (the mask was narrowed after the entry was added).
TEST(Trust, AccessControlListGrantingWrite) {
  if (test::run_command("command -v setfacl").exit_code != 0) GTEST_SKIP() << "setfacl is not installed";
  TempDir temp;
  const fs::path dir = fs::canonical(temp.path());
  make_file(dir / "acl" / "x.so");
  // Adding the entry also widens the list's mask to rwx, and the group bits of the mode show that
  // mask. This is why the first reason below speaks of the group.
  const auto added = test::run_command("setfacl -m u:65534:rwx " + test::shell_quote((dir / "acl").string()));
  if (added.exit_code != 0)
    GTEST_SKIP() << "this file system takes no access control lists: " << added.output;
  EXPECT_EQ(unsafe_to_load(dir / "acl" / "x.so").value_or(""),
            "the folder '" + (dir / "acl").string() + "' can be written by its group");
  chmod(dir / "acl", k755);  // narrows the mask to r-x; the entry for uid 65534 still says rwx
  EXPECT_EQ(unsafe_to_load(dir / "acl" / "x.so").value_or(""),
            "the folder '" + (dir / "acl").string() +
                "' can be written by other users through its access control list");
  // Removes the extended entries and leaves the plain mode, so the acceptance that follows shows
  // that the named entry was the sole cause of the refusal before it.
  ASSERT_EQ(test::run_command("setfacl -b " + test::shell_quote((dir / "acl").string())).exit_code, 0);
  EXPECT_FALSE(unsafe_to_load(dir / "acl" / "x.so").has_value());
}

TEST(Trust, MissingFileIsForTheCallerToReport) {
  TempDir temp;
  // No reason is given for a file that does not exist, even when its folders do not either. No
  // reason therefore does not mean that the file is there; a caller has to handle a failed open
  // itself.
  EXPECT_FALSE(unsafe_to_load(temp.path() / "missing.so").has_value());
  EXPECT_FALSE(unsafe_to_load(temp.path() / "no" / "folder" / "missing.so").has_value());
}

// The loader takes the registry's entry only as an absolute path, and plug-in files only when trusted.
TEST(Trust, LoaderRefusesRelativeEntriesAndUntrustedFiles) {
  TempDir temp;
  const com::Guid clsid = *com::Guid::parse("{6F0D9B53-2C1E-4B8A-9E47-3D5A1C7B2E90}");
  // None of these needs to exist: the whole message is compared, and it must speak of the path's
  // form, not of a file that could not be found.
  for (const char* relative : {"evilplugin.so", "lib/libmuskingum.so", "./libmuskingum.so", ""}) {
    try {
      create_command(RegisteredClass{clsid, "P.cls", "P", relative});
      ADD_FAILURE() << relative << " was loaded";
    } catch (const HostError& e) {
      EXPECT_EQ(std::string(e.what()),
                "The plug-in '" + std::string(relative) +
                    "' of the command registry is not loaded: the registry must give the "
                    "absolute path of the plug-in file. Register it again with "
                    "quorvale-register.");
    }
  }
  const fs::path dir = fs::canonical(temp.path());
  make_file(dir / "open" / "plugin.so");
  chmod(dir / "open", k777);
  try {
    // The file holds a single "x" and is no shared library, so a load would fail in any case.
    // Comparing the full message shows that the folder's mode stopped it.
    ComponentServer::load((dir / "open" / "plugin.so").string());
    ADD_FAILURE() << "an untrusted plug-in was loaded";
  } catch (const HostError& e) {
    EXPECT_EQ(std::string(e.what()), "The plug-in '" + (dir / "open" / "plugin.so").string() +
                                         "' is not loaded: the folder '" + (dir / "open").string() +
                                         "' can be written by every user.");
  }
}

// Sets or clears environment variables for the life of the object.
class ScopedEnvironment {
 public:
  // A null value clears the variable. List each name once: a second mention would save the value
  // just set, and the destructor, which restores in the same order, would leave that one behind.
  ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is copied before the change, because the pointer from getenv may not survive
      // setenv. An empty optional records that the variable was not set, which differs from being
      // set to nothing.
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Trust, WithoutHomeTheHomeFolderComesFromThePasswordDatabase) {
  const passwd* entry = ::getpwuid(::geteuid());
  if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/')
    GTEST_SKIP() << "this user has no home in the password database";
  // Copied at once, since getpwuid returns storage that a later lookup, such as one made by the
  // code under test, may overwrite.
  const std::string home = entry->pw_dir;
  // The cast gives all three elements the type const char*; with a bare nullptr the list's element
  // type could not be deduced.
  for (const char* unusable_home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
    ScopedEnvironment env{
        {"HOME", unusable_home}, {"XDG_CONFIG_HOME", nullptr}, {"QUORVALE_COMMAND_REGISTRY", nullptr}};
    EXPECT_EQ(home_directory().value_or("(none)"), fs::path(home));
    EXPECT_EQ(CommandRegistry::default_file(), fs::path(home) / ".config" / "quorvale" / "commands.ini");
  }
  // A relative XDG_CONFIG_HOME is passed over as if it were not set, so the result is HOME with
  // ".config" added.
  ScopedEnvironment env{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "relative/config"}};
  EXPECT_EQ(configuration_directory().value_or("(none)"), fs::path("/home/u/.config"));
}

// The registry is used only at an absolute path; with no home folder at all there is none, and it says so.
TEST(Trust, RegistryWithoutAnAbsolutePathSaysWhatToSet) {
  // Construction and reading both happen inside the try block, so the message is caught whichever
  // of them throws. The fixed text returned otherwise makes a missing error visible in the
  // comparison.
  const auto error_of = [](const fs::path& file) {
    try {
      CommandRegistry(file).classes();
    } catch (const HostError& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(
      error_of("commands.ini"),
      "The command registry 'commands.ini' is not used: its path is relative, so it would be looked for from "
      "wherever the program was started. Give the absolute path of the registry file.");
  EXPECT_EQ(
      error_of(""),
      "No command registry is used: there is no configuration folder to hold one (HOME and XDG_CONFIG_HOME "
      "are "
      "not set and the password database gives no home folder for this user). Set QUORVALE_COMMAND_REGISTRY "
      "to the absolute path of the registry file.");
  // Writing is refused like reading, so an entry cannot be stored where no later run would look
  // for it.
  EXPECT_THROW(CommandRegistry("").add(RegisteredClass{}), HostError);
}

// A user the password database does not know, without HOME: quorvale-register reads no registry from the
// current folder and says why.
TEST(Trust, RegisterToolWithoutAnyHomeReadsNoRegistry) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "running as a user unknown to the password database needs the superuser";
  if (test::run_command("command -v setpriv").exit_code != 0) GTEST_SKIP() << "setpriv is not installed";
  TempDir temp;
  // mkdtemp makes the folder with mode 0700. It is opened here so that uid 64999 can enter it as
  // its current folder.
  fs::permissions(temp.path(), k777 | fs::perms::sticky_bit);
  fs::create_directories(temp.path() / ".config" / "quorvale");
  // This is bait: a tool that fell back to the relative path .config/quorvale/commands.ini would
  // find it from this folder and list /x.so, which the last expectation rules out.
  test::write_file((temp.path() / ".config" / "quorvale" / "commands.ini").string(),
                   "[{6F0D9B53-2C1E-4B8A-9E47-3D5A1C7B2E90}]\nLibrary=/x.so\n");
  const auto result =
      test::run_command("cd " + test::shell_quote(temp.path().string()) +
                        " && setpriv --reuid=64999 --regid=64999 --clear-groups env -u HOME -u "
                        "XDG_CONFIG_HOME -u QUORVALE_COMMAND_REGISTRY " +
                        test::shell_quote(QUORVALE_TEST_REGISTER) + " --list");
  EXPECT_EQ(result.exit_code, 1) << result.output;
  EXPECT_NE(result.output.find("No command registry is used"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("/x.so"), std::string::npos) << result.output;
}

TEST(RegisterTool, HelpPrintsUsage) {
  for (const char* option : {"--help", "-h"}) {
    const auto result = test::run_command(test::shell_quote(QUORVALE_TEST_REGISTER) + " " + option);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("usage: quorvale-register"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("QUORVALE_COMMAND_REGISTRY"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("does not exist"), std::string::npos) << result.output;
  }
  // Without arguments the tool prints the same usage line but exits with 2, so scripts can tell a
  // wrong call from requested help, which gives 0, and from the refused registry above, which
  // gives 1.
  const auto none = test::run_command(test::shell_quote(QUORVALE_TEST_REGISTER));
  EXPECT_EQ(none.exit_code, 2) << none.output;
  EXPECT_NE(none.output.find("usage: quorvale-register"), std::string::npos) << none.output;
}

}  // namespace
}  // namespace quorvale::host
