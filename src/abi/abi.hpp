// Helpers for the exported entry points. An entry point is a thin extern "C" function that turns the
// caller's pointers and lengths into spans and Text views and calls the routine. QV_DECORATED_ALIAS gives
// the entry point its second exported name: a placeholder symbol "_NAME.alias" at the same address, which
// the post-link step renames to "_NAME@N" (the linker would read an '@' as a symbol version).
#pragma once

#include "quorvale/quorvale.h"

#define QV_STRINGIFY_(x) #x
#if defined(_WIN32)
// A DLL gets both names from its module-definition file, made from the export table at build time.
#define QV_DECORATED_ALIAS(name)
#else
#define QV_DECORATED_ALIAS(name)                                           \
  __asm__(".globl _" QV_STRINGIFY_(name) ".alias\n"                        \
          ".type _" QV_STRINGIFY_(name) ".alias, @function\n"              \
          ".set _" QV_STRINGIFY_(name) ".alias, " QV_STRINGIFY_(name) "\n");
#endif

// Runs the body of an entry point; no exception may cross the C boundary. The routines do not throw by
// design (scratch arrays report failure instead), so the handler only keeps that promise.
#define QV_ENTRY(body)   \
  do {                   \
    try {                \
      body;              \
    } catch (...) {      \
    }                    \
  } while (0)
