// Minimal reading of a 64-bit little-endian ELF shared object: its sections, dynamic symbols and the
// string-table references that the alias step must keep intact.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvelf {

// A copy of one dynamic symbol table entry, so it stays valid while the file image is edited. The
// name is the text at the time of reading; after a rename in the string table the list must be
// read again.
struct DynamicSymbol {
  // Position in the symbol table with the null entry counted, so it can index the hash table's
  // chains directly.
  std::uint32_t index;
  // Relative to the start of the dynamic string table, not of the file; add that section's
  // sh_offset to reach the bytes.
  std::uint32_t name_offset;
  std::string name;
  bool defined;
  std::uint64_t value;
  unsigned char binding;
};

// Holds the whole file in memory. The section headers are copied once at construction, so editing
// them through bytes() or at() does not change what sections() returns. Pointers from at() lead
// into the byte vector and die if it is resized.
class ElfFile {
 public:
  explicit ElfFile(const std::string& path) : path_(path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes_.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes_.data(), ELFMAG, SELFMAG) != 0) {
      throw std::runtime_error(path + " is not an ELF file");
    }
    // The ELF structures are laid directly over the bytes with no swapping or widening, so class
    // and byte order must match the Elf64 types used below.
    if (bytes_[EI_CLASS] != ELFCLASS64 || bytes_[EI_DATA] != ELFDATA2LSB) {
      throw std::runtime_error(path + " is not a 64-bit little-endian ELF file");
    }
    const auto* header = at<Elf64_Ehdr>(0);
    // The loop steps by sizeof(Elf64_Shdr); with another entry size every header after the first
    // would be misread.
    if (header->e_shentsize != sizeof(Elf64_Shdr)) throw std::runtime_error("unexpected section header size");
    for (unsigned i = 0; i < header->e_shnum; ++i) {
      sections_.push_back(*at<Elf64_Shdr>(header->e_shoff + i * sizeof(Elf64_Shdr)));
    }
  }

  const std::vector<Elf64_Shdr>& sections() const { return sections_; }
  // Returns the first section of the type, or null if there is none. The pointer leads into this
  // object and must not outlive it.
  const Elf64_Shdr* find_section(std::uint32_t type) const {
    for (const auto& s : sections_) {
      if (s.sh_type == type) return &s;
    }
    return nullptr;
  }
  const Elf64_Shdr& dynsym() const {
    const Elf64_Shdr* s = find_section(SHT_DYNSYM);
    if (s == nullptr) throw std::runtime_error(path_ + " has no dynamic symbol table");
    return *s;
  }
  // A symbol table's sh_link is the section index of its string table; an index out of range
  // throws from vector::at.
  const Elf64_Shdr& dynstr() const { return sections_.at(dynsym().sh_link); }

  std::vector<DynamicSymbol> dynamic_symbols() const {
    std::vector<DynamicSymbol> out;
    const Elf64_Shdr& symbols = dynsym();
    const std::size_t count = symbols.sh_size / sizeof(Elf64_Sym);
    // Entry 0 is the reserved null symbol, so the list starts at 1.
    for (std::size_t i = 1; i < count; ++i) {
      const auto* sym = at<Elf64_Sym>(symbols.sh_offset + i * sizeof(Elf64_Sym));
      out.push_back({static_cast<std::uint32_t>(i), sym->st_name, string_at(sym->st_name),
                     sym->st_shndx != SHN_UNDEF, sym->st_value,
                     static_cast<unsigned char>(ELF64_ST_BIND(sym->st_info))});
    }
    return out;
  }

  std::string string_at(std::uint32_t offset) const {
    const Elf64_Shdr& strings = dynstr();
    if (offset >= strings.sh_size) throw std::runtime_error("string offset out of range");
    const char* begin = reinterpret_cast<const char*>(bytes_.data() + strings.sh_offset + offset);
    // The length is capped at the rest of the table, so a name without a terminator ends there:
    // offset 90 in a table of 100 bytes yields at most 10 characters.
    return std::string(begin, strnlen(begin, strings.sh_size - offset));
  }

  // Every offset into the dynamic string table that something other than a symbol uses.
  std::vector<std::uint32_t> other_string_references() const {
    std::vector<std::uint32_t> refs;
    if (const Elf64_Shdr* dynamic = find_section(SHT_DYNAMIC)) {
      for (std::size_t off = 0; off + sizeof(Elf64_Dyn) <= dynamic->sh_size; off += sizeof(Elf64_Dyn)) {
        const auto* d = at<Elf64_Dyn>(dynamic->sh_offset + off);
        // For these tags d_val is a string-table offset; in many other entries it is an address or
        // a size and would give false matches.
        if (d->d_tag == DT_NEEDED || d->d_tag == DT_SONAME || d->d_tag == DT_RPATH ||
            d->d_tag == DT_RUNPATH) {
          refs.push_back(static_cast<std::uint32_t>(d->d_un.d_val));
        }
      }
    }
    // The version records form linked lists whose vn_aux and vn_next count bytes from the current
    // record, not from the section start: a record at 0x400 with vn_aux 16 has its first auxiliary
    // entry at 0x410. A zero link ends the list.
    if (const Elf64_Shdr* verneed = find_section(SHT_GNU_verneed)) {
      std::uint64_t off = verneed->sh_offset;
      for (;;) {
        const auto* need = at<Elf64_Verneed>(off);
        refs.push_back(need->vn_file);
        std::uint64_t aux_off = off + need->vn_aux;
        for (unsigned a = 0; a < need->vn_cnt; ++a) {
          const auto* aux = at<Elf64_Vernaux>(aux_off);
          refs.push_back(aux->vna_name);
          if (aux->vna_next == 0) break;
          aux_off += aux->vna_next;
        }
        if (need->vn_next == 0) break;
        off += need->vn_next;
      }
    }
    // Here the names are held by the auxiliary entries alone; the definition record has no string
    // offset of its own, unlike vn_file above.
    if (const Elf64_Shdr* verdef = find_section(SHT_GNU_verdef)) {
      std::uint64_t off = verdef->sh_offset;
      for (;;) {
        const auto* def = at<Elf64_Verdef>(off);
        std::uint64_t aux_off = off + def->vd_aux;
        for (unsigned a = 0; a < def->vd_cnt; ++a) {
          const auto* aux = at<Elf64_Verdaux>(aux_off);
          refs.push_back(aux->vda_name);
          if (aux->vda_next == 0) break;
          aux_off += aux->vda_next;
        }
        if (def->vd_next == 0) break;
        off += def->vd_next;
      }
    }
    return refs;
  }

  std::vector<unsigned char>& bytes() { return bytes_; }
  const std::string& path() const { return path_; }

  // The range check covers one T only. A caller that walks an array from the returned pointer must
  // check the full extent itself.
  template <class T>
  T* at(std::uint64_t offset) {
    check(offset, sizeof(T));
    return reinterpret_cast<T*>(bytes_.data() + offset);
  }
  template <class T>
  const T* at(std::uint64_t offset) const {
    check(offset, sizeof(T));
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }

 private:
  void check(std::uint64_t offset, std::size_t size) const {
    // Written as a subtraction because offset + size could wrap around for a huge offset. With 100
    // bytes, offset 96 and size 8, only 4 remain and it throws.
    if (offset > bytes_.size() || bytes_.size() - offset < size)
      throw std::runtime_error("truncated ELF file");
  }
  std::string path_;
  std::vector<unsigned char> bytes_;
  std::vector<Elf64_Shdr> sections_;
};

// The SysV ELF hash of a symbol name.
inline std::uint32_t sysv_hash(const std::string& name) {
  std::uint32_t h = 0;
  // The unsigned type matters: a byte above 0x7f must be added as a positive value, or the hash
  // would differ from the loader's.
  for (unsigned char c : name) {
    h = (h << 4) + c;
    const std::uint32_t g = h & 0xf0000000u;
    // The top four bits are folded into bits 4 to 7 and then cleared, so the result fits in 28
    // bits. For "ab" nothing is folded: 0x61, then 0x610 + 0x62 = 0x672.
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

}  // namespace qvelf
