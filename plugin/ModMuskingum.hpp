// The plug-in's binding of libquorvale: the routines it declares, each bound by name from the library file
// at its first call, and where that file is looked for.
//
// The file is libquorvale.so in the library directory, which is, in this order of precedence:
//   1. the environment variable QUORVALE_LIBRARY_DIR, when set and not empty;
//   2. the host setting "library_directory", when the host has it;
//   3. the directory of the plug-in file itself: the installed or built library sits next to the plug-in.
// The directory must be an absolute path. The file is loaded only when it is trusted: every folder of its
// real path and the file itself belong to root or the user and no one else can write them (see
// host::unsafe_to_load).
#pragma once

#include <cstdint>
#include <string>

#include "quorvale/host/interfaces.hpp"
#include "quorvale/quorvale.h"

namespace quorvale::plugin {

inline constexpr const char* kLibraryFileName = "libquorvale.so";
inline constexpr const char* kLibraryDirectoryVariable = "QUORVALE_LIBRARY_DIR";
inline constexpr const char* kLibraryDirectorySetting = "library_directory";

struct LibraryLocation {
  std::string directory;
  // directory + "/" + kLibraryFileName
  std::string file;
};

// The directory of the file that holds this code (the plug-in, or a program it is linked into).
std::string plugin_directory();
// The library's location by the precedence above; a relative directory is kept as given, and binding it
// fails with a message that an absolute path is needed.
LibraryLocation locate_library(host::Application* application);

// Thrown when the library or one of its routines cannot be bound; the text says which and why.
class BindingError : public host::HostError {
 public:
  using host::HostError::HostError;
};

// The library's routines as the plug-in declares them. Each member binds its routine at its first call
// and throws BindingError when the file is missing, unsafe or cannot be loaded, or lacks the routine;
// nothing else of the library is touched until then. The file stays loaded until the object goes.
class ModMuskingum {
 public:
  using RouteMuskingumFunction = decltype(&::ROUTEMUSKINGUM);
  using DecodeErrorCodeFunction = decltype(&::DECODEERRORCODE);
  // The single-precision unit conversions: values, n, from unit (text), to unit (text), converted.
  using ConvertSingleFunction = void(QUORVALE_CALL*)(float* values, const std::int32_t* count,
                                                     const char* from_unit, std::int32_t from_unit_length,
                                                     const char* to_unit, std::int32_t to_unit_length,
                                                     std::int32_t* converted);

  explicit ModMuskingum(std::string library_file);
  ~ModMuskingum();
  ModMuskingum(const ModMuskingum&) = delete;
  ModMuskingum& operator=(const ModMuskingum&) = delete;

  const std::string& library_file() const { return file_; }

  void ROUTEMUSKINGUM(const std::int32_t* interval_minutes, const double* k_hours, const double* x,
                      const std::int32_t* sub_reach_count, const double* initial_outflows,
                      double* final_outflows, const std::int32_t* ordinate_count, const double* inflow,
                      double* outflow, std::int32_t* status_code, char* message, std::int32_t message_length);
  void DECODEERRORCODE(const std::int32_t* status_code, char* routine_name, std::int32_t routine_name_length,
                       std::int32_t* message_number, std::int32_t* severity);
  void CONVERTENGLISHSINGLETOMETRIC(float* values, const std::int32_t* count, const char* from_unit,
                                    std::int32_t from_unit_length, const char* to_unit,
                                    std::int32_t to_unit_length, std::int32_t* converted);
  void CONVERTMETRICSINGLETOENGLISH(float* values, const std::int32_t* count, const char* from_unit,
                                    std::int32_t from_unit_length, const char* to_unit,
                                    std::int32_t to_unit_length, std::int32_t* converted);

 private:
  void* bind(const char* name);

  std::string file_;
  void* handle_ = nullptr;
  RouteMuskingumFunction route_ = nullptr;
  DecodeErrorCodeFunction decode_ = nullptr;
  ConvertSingleFunction english_to_metric_ = nullptr;
  ConvertSingleFunction metric_to_english_ = nullptr;
};

}  // namespace quorvale::plugin
