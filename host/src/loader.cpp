#include "quorvale/host/loader.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "quorvale/host/value.hpp"

namespace quorvale::host {
namespace {

std::string code(com::HResult result) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(result));
  return buffer;
}

}  // namespace

std::shared_ptr<ComponentServer> ComponentServer::load(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw HostError("The plug-in file '" + path + "' does not exist.");
  }
  std::string why;
  const auto trusted = trusted_path(path, &why);
  if (!trusted) throw HostError("The plug-in '" + path + "' is not loaded: " + why + ".");
  const std::filesystem::path& checked = *trusted;
  // The real path that was checked, which always holds a slash: a name without one would be searched for
  // along the library path, and a link changed after the check would lead elsewhere.
  // The file is never unmapped (RTLD_NODELETE): a plug-in's Qt code registers meta-objects and types
  // with Qt, which keeps pointers into the file for the life of the process.
  void* handle = ::dlopen(checked.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    const char* why = ::dlerror();
    throw HostError("The plug-in '" + path + "' cannot be loaded: " + (why ? why : "unknown error") + ".");
  }
  std::shared_ptr<ComponentServer> server(new ComponentServer());
  server->path_ = path;
  server->handle_ = handle;
  auto bind = [&](const char* name) {
    void* p = ::dlsym(handle, name);
    if (!p) throw HostError("The plug-in '" + path + "' has no entry point " + name + ".");
    return p;
  };
  server->can_unload_ = reinterpret_cast<com::DllCanUnloadNowFunction>(bind("DllCanUnloadNow"));
  server->get_class_object_ = reinterpret_cast<com::DllGetClassObjectFunction>(bind("DllGetClassObject"));
  server->register_ = reinterpret_cast<com::DllRegisterServerFunction>(bind("DllRegisterServer"));
  server->unregister_ = reinterpret_cast<com::DllUnregisterServerFunction>(bind("DllUnregisterServer"));
  return server;
}

ComponentServer::~ComponentServer() {
  // A plug-in with live objects or locks (one that was handed out and never released) keeps its
  // reference: its code may still run.
  if (handle_ && (!can_unload_ || can_unload_() == com::hr::ok)) ::dlclose(handle_);
}

CommandPtr create_command(const std::shared_ptr<ComponentServer>& server, const com::Guid& clsid) {
  void* object = nullptr;
  com::HResult result = server->get_class_object(clsid, com::IID_IClassFactory, &object);
  if (!com::succeeded(result) || !object) {
    throw HostError("The plug-in '" + server->path() + "' does not serve the class " + clsid.to_string() +
                    " (result " + code(result) + ").");
  }
  auto* factory = static_cast<com::IClassFactory*>(object);
  object = nullptr;
  result = factory->CreateInstance(nullptr, com::IID_ICommand, &object);
  factory->Release();
  if (!com::succeeded(result) || !object) {
    throw HostError("The class " + clsid.to_string() + " of '" + server->path() +
                    "' did not create a command (result " + code(result) + ").");
  }
  // The deleter holds the server, so the file stays loaded until the command is released.
  return CommandPtr(static_cast<com::ICommand*>(object),
                    [server](com::ICommand* command) { command->Release(); });
}

CommandPtr create_command(const RegisteredClass& entry) {
  // A relative entry would be taken from wherever the desktop was started, which anyone may have chosen.
  if (!std::filesystem::path(entry.library).is_absolute()) {
    throw HostError(
        "The plug-in '" + entry.library +
        "' of the command registry is not loaded: the registry "
        "must give the absolute path of the plug-in file. Register it again with quorvale-register.");
  }
  return create_command(ComponentServer::load(entry.library), entry.clsid);
}

}  // namespace quorvale::host
