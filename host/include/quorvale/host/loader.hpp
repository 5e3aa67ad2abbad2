// Loading plug-in files and creating their commands.
#pragma once

#include <memory>
#include <string>

#include "quorvale/host/component.hpp"
#include "quorvale/host/registry.hpp"

namespace quorvale::host {

// A plug-in file loaded into the process, with its four entry points. The file stays loaded while any
// object made from it is alive; when the last holder lets go, the reference is given back if the plug-in
// says it can be unloaded. Its code is never unmapped before the process ends, because Qt keeps pointers
// into a plug-in that made widgets.
class ComponentServer {
 public:
  // Loads the file by path (its real path, as checked). Throws HostError when the file is missing, is not
  // trusted (see unsafe_to_load), cannot be loaded, or lacks one of the four entry points.
  static std::shared_ptr<ComponentServer> load(const std::string& path);
  ~ComponentServer();

  const std::string& path() const { return path_; }
  com::HResult can_unload_now() const { return can_unload_(); }
  com::HResult get_class_object(const com::Guid& clsid, const com::Guid& iid, void** object) const {
    return get_class_object_(&clsid, &iid, object);
  }
  com::HResult register_server() const { return register_(); }
  com::HResult unregister_server() const { return unregister_(); }

 private:
  ComponentServer() = default;
  std::string path_;
  void* handle_ = nullptr;
  com::DllCanUnloadNowFunction can_unload_ = nullptr;
  com::DllGetClassObjectFunction get_class_object_ = nullptr;
  com::DllRegisterServerFunction register_ = nullptr;
  com::DllUnregisterServerFunction unregister_ = nullptr;
};

// A command object with one reference, released when the last copy goes; it keeps its file loaded.
using CommandPtr = std::shared_ptr<com::ICommand>;

// Creates an instance of the class through the server's class factory and asks it for ICommand.
// Throws HostError naming the failing step and its result code.
CommandPtr create_command(const std::shared_ptr<ComponentServer>& server, const com::Guid& clsid);

// Loads the registered class's file and creates its command. A registry entry that does not give an
// absolute path is refused.
CommandPtr create_command(const RegisteredClass& entry);

}  // namespace quorvale::host
