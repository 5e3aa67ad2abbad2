// The library's dynamic symbols, read from the file and resolved with dlsym: every built routine of the
// export table under its bare and its decorated name at one address, nothing else defined.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "abi/export_table.hpp"
#include "elf_file.hpp"

namespace {

// Path of the library under test. It is empty until main fills it from the command line, which
// must happen before RUN_ALL_TESTS because the test bodies open the file by this name.
std::string g_library;

using quorvale::abi::kExportTable;

// The number after "@" is four per argument: the frame tests call ROUTEMUSKINGUM with 12
// arguments, giving 48, and DECODEERRORCODE with 5, giving 20.
TEST(Exports, DecoratedNamesFollowTheWordCounts) {
  // Spot checks against the documented names.
  const std::pair<const char*, const char*> documented[] = {{"ROUTEMUSKINGUM", "_ROUTEMUSKINGUM@48"},
                                                            {"DECODEERRORCODE", "_DECODEERRORCODE@20"},
                                                            {"QUORVALE", "_QUORVALE@0"},
                                                            {"ROUTEKINEMATICWAVE", "_ROUTEKINEMATICWAVE@116"},
                                                            {"DMSTORADIAN", "_DMSTORADIAN@8"}};
  for (const auto& [name, alias] : documented) {
    bool found = false;
    for (const auto& row : kExportTable) {
      if (std::string(row.name) == name) {
        EXPECT_EQ(quorvale::abi::decorated_name(row), alias);
        found = true;
      }
    }
    // Without this check a documented name absent from the table would pass unnoticed, since the
    // inner loop would compare nothing.
    EXPECT_TRUE(found) << name;
  }
  EXPECT_EQ(std::size(kExportTable), 41u);
}

TEST(Exports, DynamicSymbolTableHoldsExactlyTheExportedNames) {
  qvelf::ElfFile elf(g_library);
  EXPECT_EQ(elf.find_section(SHT_GNU_HASH), nullptr);
  std::set<std::string> defined;
  for (const auto& sym : elf.dynamic_symbols()) {
    // Undefined entries are what the library imports from others, so they are not exports.
    if (sym.defined) defined.insert(sym.name);
  }
  std::set<std::string> expected;
  for (const auto& row : kExportTable) {
    if (!row.built) continue;
    expected.insert(row.name);
    expected.insert(quorvale::abi::decorated_name(row));
  }
  // Equality of the sets catches both a missing export and a stray one.
  EXPECT_EQ(defined, expected);
}

TEST(Exports, LibraryHasItsSoname) {
  qvelf::ElfFile elf(g_library);
  const Elf64_Shdr* dynamic = elf.find_section(SHT_DYNAMIC);
  ASSERT_NE(dynamic, nullptr);
  std::string soname;
  // The bound stops before an entry that would not fit whole in the section.
  for (std::size_t off = 0; off + sizeof(Elf64_Dyn) <= dynamic->sh_size; off += sizeof(Elf64_Dyn)) {
    const auto* d = elf.at<Elf64_Dyn>(dynamic->sh_offset + off);
    // The entry's value is an offset into a string table, not the text. With no DT_SONAME entry
    // the string stays empty and the comparison below fails.
    if (d->d_tag == DT_SONAME) soname = elf.string_at(static_cast<std::uint32_t>(d->d_un.d_val));
  }
  EXPECT_EQ(soname, "libquorvale.so.0");
}

TEST(Exports, BothNamesResolveToOneEntry) {
  // RTLD_NOW makes an unresolved function symbol fail here, at the load, rather than at a later
  // call.
  void* library = dlopen(g_library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const auto& row : kExportTable) {
    const std::string alias = quorvale::abi::decorated_name(row);
    void* bare = dlsym(library, row.name);
    void* decorated = dlsym(library, alias.c_str());
    if (row.built) {
      EXPECT_NE(bare, nullptr) << row.name;
      EXPECT_NE(decorated, nullptr) << alias;
      EXPECT_EQ(bare, decorated) << row.name;
    } else {
      // A lookup through the handle also searches the library's dependencies, so none of them may
      // define these names either.
      EXPECT_EQ(bare, nullptr) << row.name;
      EXPECT_EQ(decorated, nullptr) << alias;
    }
    // The placeholder name of the link step never survives.
    EXPECT_EQ(dlsym(library, quorvale::abi::placeholder_name(row).c_str()), nullptr) << row.name;
  }
  dlclose(library);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own flags out of argv, so what remains at index 1 is the
  // library path.
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <libquorvale.so>\n", argv[0]);
    return 2;
  }
  g_library = argv[1];
  return RUN_ALL_TESTS();
}
