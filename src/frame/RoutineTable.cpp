// The routine table: the name behind every routine number a status code can carry.
#include <array>

#include "frame/frame.hpp"

namespace quorvale {
namespace {

// Rows are stored blank-padded to exactly 32 characters, as callers receive them.
struct Row {
  char name[ROUTINE_NAME_LENGTH];
};

constexpr Row make_row(std::string_view name) {
  Row row{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(ROUTINE_NAME_LENGTH); ++i) {
    row.name[i] = i < name.size() ? name[i] : ' ';
  }
  return row;
}

constexpr std::array<Row, routine::count> kRoutineTable = {
#define QV_ROUTINE(name) make_row(#name),
#include "frame/routine_table.def"
#undef QV_ROUTINE
};

// A name longer than a row would be cut without a word; the caller's 32 characters are the limit.
constexpr bool names_fit() {
#define QV_ROUTINE(name) \
  if (std::string_view(#name).size() > static_cast<std::size_t>(ROUTINE_NAME_LENGTH)) return false;
#include "frame/routine_table.def"
#undef QV_ROUTINE
  return true;
}
static_assert(names_fit(), "a name in frame/routine_table.def is longer than a routine table row");

}  // namespace

std::string_view routine_table_row(std::int32_t number) noexcept {
  if (number < 1 || number > routine::count) return {};
  return {kRoutineTable[static_cast<std::size_t>(number - 1)].name,
          static_cast<std::size_t>(ROUTINE_NAME_LENGTH)};
}

}  // namespace quorvale
