// qv-exportalias: the post-link step that gives every exported routine its decorated second name.
//
//   qv-exportalias <library.so>
//
// The library is linked with a placeholder symbol "_NAME.alias" at the address of each routine NAME. This
// tool renames each placeholder to "_NAME@N" (N = 4 x argument words, from the export table) by rewriting
// its characters in the dynamic string table (the new name is never longer; the rest is zero-filled), and
// rebuilds the SysV symbol hash table, whose chains depend on the names. It then checks the result against
// the table: every built routine is exported under both names at one address, nothing else is defined in
// the dynamic symbol table. Running it again on a processed file only checks it.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <set>

#include "abi/export_table.hpp"
#include "elf_file.hpp"

namespace {

using quorvale::abi::ExportRow;
using quorvale::abi::kExportTable;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "qv-exportalias: %s\n", what.c_str());
  std::exit(1);
}

void rename_placeholders(qvelf::ElfFile& elf) {
  std::map<std::string, const ExportRow*> by_placeholder;
  for (const ExportRow& row : kExportTable) by_placeholder[quorvale::abi::placeholder_name(row)] = &row;

  const std::vector<std::uint32_t> others = elf.other_string_references();
  const std::vector<qvelf::DynamicSymbol> symbols = elf.dynamic_symbols();
  const Elf64_Shdr& strings = elf.dynstr();
  for (const auto& sym : symbols) {
    auto found = by_placeholder.find(sym.name);
    if (found == by_placeholder.end()) continue;
    const std::string new_name = quorvale::abi::decorated_name(*found->second);
    if (new_name.size() > sym.name.size()) fail("decorated name longer than its placeholder: " + new_name);
    // Nothing else may point into the characters that change (the linker shares string tails).
    const std::uint32_t begin = sym.name_offset;
    const std::uint32_t end = begin + static_cast<std::uint32_t>(sym.name.size());
    for (const auto& other : symbols) {
      if (other.index != sym.index && other.name_offset > begin && other.name_offset <= end) {
        fail("string of " + sym.name + " is shared with " + other.name);
      }
      if (other.index != sym.index && other.name_offset == begin)
        fail("string of " + sym.name + " is shared");
    }
    for (std::uint32_t ref : others) {
      if (ref >= begin && ref <= end) fail("string of " + sym.name + " is shared with a dynamic entry");
    }
    char* text = elf.at<char>(strings.sh_offset + begin);
    std::memset(text, 0, sym.name.size());
    std::memcpy(text, new_name.data(), new_name.size());
  }
}

void rebuild_hash(qvelf::ElfFile& elf) {
  if (elf.find_section(SHT_GNU_HASH) != nullptr)
    fail("the library has a GNU hash table; link with --hash-style=sysv");
  const Elf64_Shdr* hash = elf.find_section(SHT_HASH);
  if (hash == nullptr) fail("the library has no SysV hash table");
  auto* words = elf.at<std::uint32_t>(hash->sh_offset);
  const std::uint32_t bucket_count = words[0];
  const std::uint32_t chain_count = words[1];
  const std::size_t symbol_count = elf.dynsym().sh_size / sizeof(Elf64_Sym);
  if (chain_count != symbol_count || bucket_count == 0) fail("unexpected hash table shape");
  if (hash->sh_size < (2ull + bucket_count + chain_count) * 4) fail("truncated hash table");
  std::uint32_t* buckets = words + 2;
  std::uint32_t* chains = buckets + bucket_count;
  std::memset(buckets, 0, bucket_count * sizeof(std::uint32_t));
  std::memset(chains, 0, chain_count * sizeof(std::uint32_t));
  for (const auto& sym : elf.dynamic_symbols()) {
    const std::uint32_t b = qvelf::sysv_hash(sym.name) % bucket_count;
    chains[sym.index] = buckets[b];
    buckets[b] = sym.index;
  }
}

void check_exports(const qvelf::ElfFile& elf) {
  std::map<std::string, std::uint64_t> defined;
  for (const auto& sym : elf.dynamic_symbols()) {
    if (sym.defined && sym.binding != STB_LOCAL) defined[sym.name] = sym.value;
  }
  std::set<std::string> expected;
  for (const ExportRow& row : kExportTable) {
    const std::string alias = quorvale::abi::decorated_name(row);
    const bool has_bare = defined.count(row.name) != 0;
    const bool has_alias = defined.count(alias) != 0;
    if (row.built) {
      if (!has_bare) fail(std::string("built routine not exported: ") + row.name);
      if (!has_alias) fail("built routine without its decorated name: " + alias);
      if (defined[row.name] != defined[alias]) fail(alias + " is not at the address of " + row.name);
      expected.insert(row.name);
      expected.insert(alias);
    } else if (has_bare || has_alias) {
      fail(std::string("routine exported but marked as not built in the export table: ") + row.name);
    }
  }
  for (const auto& [name, value] : defined) {
    if (expected.count(name) == 0) fail("unexpected exported symbol: " + name);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv-exportalias <library.so>\n");
    return 2;
  }
  try {
    qvelf::ElfFile elf(argv[1]);
    rename_placeholders(elf);
    rebuild_hash(elf);
    check_exports(elf);
    const std::string temporary = std::string(argv[1]) + ".alias-tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(elf.bytes().data()),
                static_cast<std::streamsize>(elf.bytes().size()));
      if (!out) fail("cannot write " + temporary);
    }
    // Replace the library in one step, keeping its mode.
    struct stat original {};
    if (::stat(argv[1], &original) == 0) ::chmod(temporary.c_str(), original.st_mode & 07777);
    if (std::rename(temporary.c_str(), argv[1]) != 0) fail(std::string("cannot replace ") + argv[1]);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  return 0;
}
