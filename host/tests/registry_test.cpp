/*
 * Checks the text form of class identifiers, the command registry kept in an INI file, and the
 * permission checks made on files before they are used. Each test that touches files works in a
 * temporary folder of its own, so none sees another's entries or permissions. The permission tests
 * change one file or folder at a time, which ties each refusal to a single cause. The default-file
 * test changes the environment of the whole process and must put it back before it ends.
 */
#include "quorvale/host/registry.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "support/host_test_support.hpp"

namespace quorvale::host {
namespace {

using test::TempDir;

// One identifier is written with braces in capitals, the other bare in small letters: both forms
// must parse, as the results are dereferenced unchecked.
const com::Guid kFirst = *com::Guid::parse("{6F0D9B53-2C1E-4B8A-9E47-3D5A1C7B2E90}");
const com::Guid kSecond = *com::Guid::parse("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");

TEST(Guid, TextRoundTrip) {
  EXPECT_EQ(kFirst.data1, 0x6F0D9B53u);
  EXPECT_EQ(kFirst.data2, 0x2C1E);
  EXPECT_EQ(kFirst.data4[7], 0x90);
  EXPECT_EQ(kFirst.to_string(), "{6F0D9B53-2C1E-4B8A-9E47-3D5A1C7B2E90}");
  // Printing has one form whatever was parsed: braces and capital digits.
  EXPECT_EQ(kSecond.to_string(), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  // In turn: empty text, a last group one digit short, a wrong separator, a digit that is not
  // hexadecimal, and an opening brace without its closing one.
  for (const char* bad :
       {"", "{6F0D9B53-2C1E-4B8A-9E47-3D5A1C7B2E9}", "6F0D9B53x2C1E-4B8A-9E47-3D5A1C7B2E90",
        "{6F0D9B53-2C1E-4B8A-9E47-3D5A1C7B2E9G}", "{6F0D9B53-2C1E-4B8A-9E47-3D5A1C7B2E90"}) {
    EXPECT_FALSE(com::Guid::parse(bad).has_value()) << bad;
  }
}

TEST(CommandRegistry, AddReplaceAndRemoveKeepOtherEntries) {
  TempDir dir;
  // Neither the folder "sub" nor the file exists yet: reading must give an empty list, and the
  // first add must create both.
  CommandRegistry registry(dir.path() / "sub" / "commands.ini");
  EXPECT_TRUE(registry.classes().empty());
  const RegisteredClass a{kFirst, "Muskingum.clsMuskingum", "Muskingum", "/opt/q/lib/libmuskingum.so"};
  const RegisteredClass b{kSecond, "Other.cls", "Other", "/opt/q/lib/libother.so"};
  registry.add(a);
  registry.add(b);
  EXPECT_EQ(registry.classes(), (std::vector<RegisteredClass>{a, b}));
  RegisteredClass moved = a;
  moved.library = "/usr/lib/libmuskingum.so";
  // The identifier is the key, so adding it again replaces the entry where it stands: the order
  // stays moved, b, with no duplicate.
  registry.add(moved);
  EXPECT_EQ(registry.classes(), (std::vector<RegisteredClass>{moved, b}));
  EXPECT_TRUE(registry.remove(kFirst));
  // Removing an identifier that is no longer listed returns false instead of throwing.
  EXPECT_FALSE(registry.remove(kFirst));
  EXPECT_EQ(registry.classes(), (std::vector<RegisteredClass>{b}));
  // The folder made for the registry is the user's alone.
  const auto perms = std::filesystem::status(dir.path() / "sub").permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST(CommandRegistry, ReadsHandWrittenFilesAndPassesOverNoise) {
  TempDir dir;
  const std::string path = dir.file("commands.ini");
  // Keys before the first section, or under a heading that is no identifier, must not reach a
  // class, so /evil.so may not appear in the result. Blanks and carriage returns around headings,
  // keys and values are trimmed, but the blank inside "/a b/libm.so" belongs to the path. Lines
  // without an equals sign and unknown keys are passed over without ending the section.
  test::write_file(path,
                   "# comment\n; other comment\nstray=line\n[not a guid]\nLibrary=/evil.so\n\n"
                   "  [{6F0D9B53-2C1E-4B8A-9E47-3D5A1C7B2E90}]  \r\n ProgID = Muskingum.clsMuskingum \r\n"
                   "Category=Muskingum\nno equals sign\nLibrary=/a b/libm.so\nUnknown=1\n");
  const auto classes = CommandRegistry(path).classes();
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0], (RegisteredClass{kFirst, "Muskingum.clsMuskingum", "Muskingum", "/a b/libm.so"}));
}

TEST(CommandRegistry, DefaultFileFollowsTheSettingAndTheConfigurationFolder) {
  const char* saved_registry = std::getenv("QUORVALE_COMMAND_REGISTRY");
  const char* saved_config = std::getenv("XDG_CONFIG_HOME");
  const char* saved_home = std::getenv("HOME");
  // The values are copied because setenv and unsetenv may invalidate what getenv returned.
  // Afterwards the old pointers only tell whether a variable was set.
  const std::string keep_registry = saved_registry ? saved_registry : "";
  const std::string keep_config = saved_config ? saved_config : "";
  const std::string keep_home = saved_home ? saved_home : "";

  setenv("QUORVALE_COMMAND_REGISTRY", "/somewhere/reg.ini", 1);
  EXPECT_EQ(CommandRegistry::default_file(), "/somewhere/reg.ini");
  // Each source is removed in turn to reach the next: the explicit setting, then XDG_CONFIG_HOME,
  // then .config under HOME.
  unsetenv("QUORVALE_COMMAND_REGISTRY");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(CommandRegistry::default_file(), "/cfg/quorvale/commands.ini");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(CommandRegistry::default_file(), "/home/u/.config/quorvale/commands.ini");

  // A variable that was unset is unset again, not left empty. The checks above are EXPECT, not
  // ASSERT, so a failed one still gets here.
  auto restore = [](const char* name, const char* saved, const std::string& value) {
    if (saved)
      setenv(name, value.c_str(), 1);
    else
      unsetenv(name);
  };
  restore("QUORVALE_COMMAND_REGISTRY", saved_registry, keep_registry);
  restore("XDG_CONFIG_HOME", saved_config, keep_config);
  restore("HOME", saved_home, keep_home);
}

TEST(CommandRegistry, RegistryAnyoneMayWriteIsNotUsed) {
  TempDir dir;
  const std::string path = dir.file("commands.ini");
  CommandRegistry registry(path);
  registry.add({kFirst, "Muskingum.clsMuskingum", "Muskingum", "/x.so"});
  std::filesystem::permissions(path, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  // The refusal is an exception, so a caller can't mistake it for an empty registry.
  EXPECT_THROW(registry.classes(), HostError);
  std::filesystem::permissions(path, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  // The file's own permissions are back in order; now the folder alone is open, and whoever can
  // write there could replace the file.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  EXPECT_THROW(registry.classes(), HostError);
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  // With both permissions restored the entry is read again, which shows that the refusals came
  // from the permissions and left the file intact.
  EXPECT_EQ(registry.classes().size(), 1u);
}

// What is opened or loaded is the path that was checked, and a file that does not resolve (gone between
// the caller's look and the check) is refused, never handed on as an empty path.
TEST(TrustedPath, FailsClosed) {
  TempDir dir;
  const std::string file = dir.file("lib.so");
  test::write_file(file, "x");
  std::filesystem::create_symlink(file, dir.file("link.so"));
  std::string why;
  const auto found = trusted_path(dir.file("link.so"), &why);
  ASSERT_TRUE(found.has_value()) << why;
  // The result is the link's target, not the link. The expected path is made canonical too, as the
  // temporary folder may itself lie behind a link.
  EXPECT_EQ(*found, std::filesystem::canonical(file));
  // One file is missing from a folder that exists, the other has no folder either; both must give
  // the same reason.
  for (const std::string missing : {dir.file("missing.so"), dir.file("gone/lib.so")}) {
    // Cleared so that the text checked below comes from this call.
    why.clear();
    EXPECT_FALSE(trusted_path(missing, &why).has_value()) << missing;
    EXPECT_NE(why.find("no longer exists"), std::string::npos) << why;
  }
  std::filesystem::permissions(file, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  EXPECT_FALSE(trusted_path(file, &why).has_value());
  EXPECT_NE(why.find("can be written by every user"), std::string::npos) << why;
}

TEST(UnsafeToLoad, FilesAndFoldersEveryoneCanWrite) {
  TempDir dir;
  const std::string file = dir.file("lib.so");
  test::write_file(file, "x");
  EXPECT_FALSE(unsafe_to_load(file).has_value());
  // A missing file draws no objection here, unlike trusted_path, which refuses it.
  EXPECT_FALSE(unsafe_to_load(dir.file("missing.so")).has_value());
  std::filesystem::permissions(file, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  // No result becomes an empty text, so a missing objection fails the comparison instead of
  // dereferencing nothing.
  EXPECT_EQ(unsafe_to_load(file).value_or(""), "the file '" + file + "' can be written by every user");
  std::filesystem::permissions(file, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  // A link from a safe folder to a file in a folder anyone can write is unsafe as well.
  std::filesystem::create_directory(dir.path() / "open");
  test::write_file(dir.file("open/real.so"), "x");
  std::filesystem::permissions(dir.path() / "open", std::filesystem::perms::all);
  std::filesystem::create_symlink(dir.path() / "open" / "real.so", dir.path() / "link.so");
  // The message names the folder of the real file, not the one holding the link, so the link must
  // have been followed before the folder was examined.
  EXPECT_EQ(unsafe_to_load(dir.file("link.so")).value_or(""),
            "the folder '" + dir.file("open") + "' can be written by every user");
}

}  // namespace
}  // namespace quorvale::host
