// Compile-time agreement of the export table with the public header: every row of exports.def names a
// routine declared in quorvale.h, and its word count is that prototype's number of arguments. The
// decorated alias _NAME@N is derived from the count, so a count that disagrees would export a wrong name
// that only a caller on 32-bit Windows would notice; here it fails the build instead.
#include <cstdint>
#include <type_traits>

#include "quorvale/quorvale.h"

namespace {

// Every argument of an exported routine is one word: a pointer, or a text length passed as int32.
template <class T>
constexpr bool is_one_word = std::is_pointer_v<T> || std::is_same_v<T, std::int32_t>;

template <class R, class... Arguments>
constexpr int argument_words(R(QUORVALE_CALL*)(Arguments...)) noexcept {
  static_assert((is_one_word<Arguments> && ...),
                "an exported argument must be a pointer or an int32_t length");
  return static_cast<int>(sizeof...(Arguments));
}

#define QV_EXPORT(name, words, built)               \
  static_assert(argument_words(&::name) == (words), \
                "exports.def: the word count of " #name " disagrees with its prototype in quorvale.h");
#include "abi/exports.def"
#undef QV_EXPORT

}  // namespace
