/*
 * Finds the routing library on disk, opens it when a routine is first needed and passes calls on
 * through function pointers that are kept afterwards. locate_library settles the path and the
 * constructor just stores it, so a wrong path shows up at the first routine call as a
 * BindingError. The routine members share one library handle through bind, which opens the file
 * once and then looks up names in it. The destructor closes the handle, so pointers taken from the
 * library end with the object.
 */
#include "ModMuskingum.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "quorvale/host/trust.hpp"

namespace quorvale::plugin {
namespace fs = std::filesystem;

// Asks the loader which object file holds the address of this very function. When that fails the
// answer is ".", a relative directory, which bind later refuses.
std::string plugin_directory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&plugin_directory), &info) == 0 || !info.dli_fname) return ".";
  std::error_code ec;
  // Links are resolved, so the library is sought beside the real plug-in file and not beside a
  // link to it. If that fails, the name the loader gave is used.
  const fs::path file = fs::canonical(info.dli_fname, ec);
  return (ec ? fs::path(info.dli_fname) : file).parent_path().string();
}

LibraryLocation locate_library(host::Application* application) {
  std::string directory;
  // A variable that is set but empty counts as not set, and so does an empty host setting; the
  // search then falls through to the next source.
  if (const char* env = std::getenv(kLibraryDirectoryVariable); env && *env) {
    directory = env;
  } else if (auto setting = application ? application->setting(kLibraryDirectorySetting) : std::nullopt;
             setting && !setting->empty()) {
    directory = *setting;
  } else {
    directory = plugin_directory();
  }
  // A relative directory is kept as it is given; the binding refuses it rather than taking it from the
  // current folder.
  std::string d = fs::path(directory).lexically_normal().string();
  // Normalising keeps a trailing slash: "/opt/q/" becomes "/opt/q" here, while the root "/" stays
  // whole because of the size test.
  if (d.size() > 1 && d.back() == '/') d.pop_back();
  return {d, (fs::path(d) / kLibraryFileName).string()};
}

ModMuskingum::ModMuskingum(std::string library_file) : file_(std::move(library_file)) {}

ModMuskingum::~ModMuskingum() {
  if (handle_) ::dlclose(handle_);
}

// Opens the library if no earlier call did, then looks up one name. handle_ is set only after a
// successful open, so a failed attempt is made again from the start at the next call.
void* ModMuskingum::bind(const char* name) {
  if (!handle_) {
    if (!fs::path(file_).is_absolute()) {
      throw BindingError("The library " + file_ +
                         " is not loaded: its folder is a relative path, which would be "
                         "looked for from wherever the desktop was started. Set " +
                         kLibraryDirectoryVariable + " or the setting " + kLibraryDirectorySetting +
                         " to an absolute path.");
    }
    std::error_code ec;
    // With the error code given, a path that cannot be examined yields false instead of an
    // exception, so it ends in the same message.
    if (!fs::is_regular_file(file_, ec)) throw BindingError("File not found: " + file_);
    std::string why;
    const auto trusted = host::trusted_path(file_, &why);
    if (!trusted) throw BindingError("The library " + file_ + " is not loaded: " + why + ".");
    const fs::path& checked = *trusted;
    // The real path that was checked: it holds a slash, so the loader takes this file and searches nowhere
    // else, and a link changed since the check is not followed.
    void* handle = ::dlopen(checked.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      throw BindingError("The library " + file_ + " cannot be loaded: " + (why ? why : "unknown error"));
    }
    handle_ = handle;
  }
  void* symbol = ::dlsym(handle_, name);
  if (!symbol) throw BindingError(std::string("Can't find entry point ") + name + " in " + file_);
  return symbol;
}

void ModMuskingum::ROUTEMUSKINGUM(const std::int32_t* interval_minutes, const double* k_hours,
                                  const double* x, const std::int32_t* sub_reach_count,
                                  const double* initial_outflows, double* final_outflows,
                                  const std::int32_t* ordinate_count, const double* inflow, double* outflow,
                                  std::int32_t* status_code, char* message, std::int32_t message_length) {
  // The pointer is kept only if bind returns; after a throw it is still null and the next call
  // binds again.
  if (!route_) route_ = reinterpret_cast<RouteMuskingumFunction>(bind("ROUTEMUSKINGUM"));
  route_(interval_minutes, k_hours, x, sub_reach_count, initial_outflows, final_outflows, ordinate_count,
         inflow, outflow, status_code, message, message_length);
}

void ModMuskingum::DECODEERRORCODE(const std::int32_t* status_code, char* routine_name,
                                   std::int32_t routine_name_length, std::int32_t* message_number,
                                   std::int32_t* severity) {
  if (!decode_) decode_ = reinterpret_cast<DecodeErrorCodeFunction>(bind("DECODEERRORCODE"));
  decode_(status_code, routine_name, routine_name_length, message_number, severity);
}

void ModMuskingum::CONVERTENGLISHSINGLETOMETRIC(float* values, const std::int32_t* count,
                                                const char* from_unit, std::int32_t from_unit_length,
                                                const char* to_unit, std::int32_t to_unit_length,
                                                std::int32_t* converted) {
  if (!english_to_metric_) {
    english_to_metric_ = reinterpret_cast<ConvertSingleFunction>(bind("CONVERTENGLISHSINGLETOMETRIC"));
  }
  english_to_metric_(values, count, from_unit, from_unit_length, to_unit, to_unit_length, converted);
}

void ModMuskingum::CONVERTMETRICSINGLETOENGLISH(float* values, const std::int32_t* count,
                                                const char* from_unit, std::int32_t from_unit_length,
                                                const char* to_unit, std::int32_t to_unit_length,
                                                std::int32_t* converted) {
  if (!metric_to_english_) {
    metric_to_english_ = reinterpret_cast<ConvertSingleFunction>(bind("CONVERTMETRICSINGLETOENGLISH"));
  }
  metric_to_english_(values, count, from_unit, from_unit_length, to_unit, to_unit_length, converted);
}

}  // namespace quorvale::plugin
