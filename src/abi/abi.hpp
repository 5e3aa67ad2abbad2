// Helpers for the exported entry points. An entry point is a thin extern "C" function that turns the
// caller's pointers and lengths into spans and Text views and calls the routine. QV_DECORATED_ALIAS gives
// the entry point its second exported name: a placeholder symbol "_NAME.alias" at the same address, which
// the post-link step renames to "_NAME@N" (the linker would read an '@' as a symbol version).
#pragma once

#include <cstdint>
#include <string_view>

#include "frame/frame.hpp"
#include "quorvale/quorvale.h"

#define QV_STRINGIFY_(x) #x
#if defined(_WIN32)
// A DLL gets both names from its module-definition file, made from the export table at build time.
#define QV_DECORATED_ALIAS(name)
#else
#define QV_DECORATED_ALIAS(name) \
  __asm__(".globl _" QV_STRINGIFY_(name) ".alias\n"                        \
          ".type _" QV_STRINGIFY_(name) ".alias, @function\n"              \
          ".set _" QV_STRINGIFY_(name) ".alias, " QV_STRINGIFY_(name) "\n");
#endif

// The call an entry point makes. No C++ exception may reach a C caller, and the library never ends the
// process, so neither a handler (which would hide the fault) nor std::terminate will do: the call itself
// must be unable to throw. The static_assert proves it at compile time for the routine and for every
// conversion of the caller's arguments written into the call.
#define QV_ENTRY(call)                                                                  \
  do {                                                                                  \
    static_assert(noexcept(call), "an exported entry point must not be able to throw"); \
    call;                                                                               \
  } while (0)

namespace quorvale::abi {

// A caller's input text as a view of its stated length: empty when the pointer is null or the length is
// 0 or less.
inline std::string_view input_text(const char* data, std::int32_t length) noexcept {
  if (data == nullptr || length <= 0) return {};
  return {data, static_cast<std::size_t>(length)};
}

// A caller's logical: the lowest bit is the truth.
inline bool logical(const std::int32_t* value) noexcept {
  return (*value & 1) != 0;
}

}  // namespace quorvale::abi
