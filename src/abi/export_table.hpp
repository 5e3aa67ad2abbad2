// The export table as data, for the post-link alias step and the export test.
#pragma once

#include <string>

namespace quorvale::abi {

struct ExportRow {
  const char* name;
  int argument_words;
  bool built;
};

inline constexpr ExportRow kExportTable[] = {
#define QV_EXPORT(name, words, built) {#name, words, (built) != 0},
#include "abi/exports.def"
#undef QV_EXPORT
};

// The decorated alias of an export: underscore, name, '@', 4 x argument words.
inline std::string decorated_name(const ExportRow& row) {
  return "_" + std::string(row.name) + "@" + std::to_string(4 * row.argument_words);
}

// The placeholder the alias carries between linking and the alias step.
inline std::string placeholder_name(const ExportRow& row) {
  return "_" + std::string(row.name) + ".alias";
}

}  // namespace quorvale::abi
