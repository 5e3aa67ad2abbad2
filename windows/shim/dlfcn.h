// The few POSIX dynamic-loading calls the library's ABI tests make, over LoadLibrary and GetProcAddress,
// so that the same tests run against quorvale.dll.
#pragma once

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#undef SEVERITY_ERROR

#include <process.h>

#define RTLD_NOW 2
#define RTLD_LOCAL 0

inline void* dlopen(const char* path, int) {
  return reinterpret_cast<void*>(LoadLibraryA(path));
}
inline void* dlsym(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
inline int dlclose(void* library) {
  return FreeLibrary(static_cast<HMODULE>(library)) ? 0 : 1;
}
inline const char* dlerror() {
  return "LoadLibrary or GetProcAddress failed";
}
