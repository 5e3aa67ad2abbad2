/*
 * Implements a reference-counted command that opens the routing form, the factory that makes it,
 * and the exported functions through which a host loads and registers the plug-in. A host asks
 * DllGetClassObject for the factory, has CreateInstance make a command, passes it the application
 * through OnCreate and then calls OnClick. Commands and factories add themselves to the plug-in's
 * shared object count while they live, and DllCanUnloadNow answers from that count and the server
 * locks. Failures are reported as result codes, with exceptions caught where a body may throw.
 */
#include "clsMuskingum.hpp"

#include <dlfcn.h>

#include <QApplication>
#include <filesystem>
#include <new>
#include <system_error>

#include "ServerModule.hpp"
#include "frmMuskingum.hpp"
#include "quorvale/host/registry.hpp"

namespace quorvale::plugin {
namespace com = host::com;

namespace {

// Copying the text may allocate, so an exception from the assignment becomes a result code here
// instead of reaching the host.
com::HResult set_text(std::string* out, const char* value) {
  if (!out) return com::hr::pointer;
  try {
    *out = value;
  } catch (...) {
    return com::hr::out_of_memory;
  }
  return com::hr::ok;
}

template <class T>
com::HResult set_value(T* out, T value) {
  if (!out) return com::hr::pointer;
  *out = value;
  return com::hr::ok;
}

}  // namespace

// Counted here and uncounted in the destructor, which is private: the object goes away only
// through Release.
clsMuskingum::clsMuskingum() {
  object_created();
}
clsMuskingum::~clsMuskingum() {
  object_destroyed();
}

com::HResult clsMuskingum::QueryInterface(const com::Guid& iid, void** object) {
  if (!object) return com::hr::pointer;
  // Both ids yield the same pointer, and the reference added here belongs to the caller, who must
  // release it.
  if (iid == com::IID_IUnknown || iid == com::IID_ICommand) {
    *object = static_cast<com::ICommand*>(this);
    AddRef();
    return com::hr::ok;
  }
  *object = nullptr;
  return com::hr::no_interface;
}

std::uint32_t clsMuskingum::AddRef() {
  return references_.fetch_add(1) + 1;
}

std::uint32_t clsMuskingum::Release() {
  // fetch_sub gives the count before the call, so 1 becomes 0 and deletes the object. The result
  // is kept in a local because references_ no longer exists after the delete.
  const std::uint32_t left = references_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

com::HResult clsMuskingum::Bitmap(std::int32_t* bitmap) {
  return set_value(bitmap, std::int32_t{0});
}
com::HResult clsMuskingum::Caption(std::string* caption) {
  return set_text(caption, "Muskingum Routing");
}
com::HResult clsMuskingum::Category(std::string* category) {
  return set_text(category, "Muskingum");
}
com::HResult clsMuskingum::Checked(bool* checked) {
  return set_value(checked, false);
}
com::HResult clsMuskingum::Enabled(bool* enabled) {
  return set_value(enabled, true);
}
com::HResult clsMuskingum::HelpContextID(std::int32_t* id) {
  return set_value(id, std::int32_t{0});
}
com::HResult clsMuskingum::HelpFile(std::string* file) {
  return set_text(file, "");
}
com::HResult clsMuskingum::Message(std::string* message) {
  return set_text(message, "Routes flow using Muskingum method");
}
com::HResult clsMuskingum::Name(std::string* name) {
  return set_text(name, "Muskingum Routing");
}
com::HResult clsMuskingum::Tooltip(std::string* tooltip) {
  return set_text(tooltip, "Routes flow using Muskingum method");
}

com::HResult clsMuskingum::OnCreate(com::IUnknown* hook) {
  void* application = nullptr;
  // A missing hook, or one that offers no application, still counts as success; OnClick then fails
  // because application_ is null.
  if (hook && com::succeeded(hook->QueryInterface(com::IID_IApplication, &application))) {
    application_ = static_cast<host::Application*>(application);
  } else {
    application_ = nullptr;
  }
  return com::hr::ok;
}

com::HResult clsMuskingum::OnClick() {
  // Without an application there is nowhere to show a form or a message, and without a Qt application
  // no widget can be made: the click does nothing.
  if (!application_ || !QApplication::instance()) return com::hr::fail;
  try {
    // The command keeps no pointer to the form, which deletes itself on closing and counts as a
    // live object, so it can outlast the command.
    auto* form = new frmMuskingum(*application_, locate_library(application_));
    form->init(*application_);
    form->show();
    return com::hr::ok;
  } catch (const std::bad_alloc&) {
    return com::hr::out_of_memory;
  } catch (...) {
    return com::hr::fail;
  }
}

MuskingumClassFactory::MuskingumClassFactory() {
  object_created();
}
MuskingumClassFactory::~MuskingumClassFactory() {
  object_destroyed();
}

com::HResult MuskingumClassFactory::QueryInterface(const com::Guid& iid, void** object) {
  if (!object) return com::hr::pointer;
  if (iid == com::IID_IUnknown || iid == com::IID_IClassFactory) {
    *object = static_cast<com::IClassFactory*>(this);
    AddRef();
    return com::hr::ok;
  }
  *object = nullptr;
  return com::hr::no_interface;
}

std::uint32_t MuskingumClassFactory::AddRef() {
  return references_.fetch_add(1) + 1;
}

std::uint32_t MuskingumClassFactory::Release() {
  const std::uint32_t left = references_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

com::HResult MuskingumClassFactory::CreateInstance(com::IUnknown* outer, const com::Guid& iid,
                                                   void** object) {
  if (!object) return com::hr::pointer;
  *object = nullptr;
  if (outer) return com::hr::no_aggregation;
  auto* command = new (std::nothrow) clsMuskingum();
  if (!command) return com::hr::out_of_memory;
  // The new command starts with one reference. If the interface is found the count goes 1, 2, then
  // 1 after Release, and the caller owns the one left; if not, it goes 1, 0 and Release deletes
  // the command.
  const com::HResult result = command->QueryInterface(iid, object);
  command->Release();
  return result;
}

com::HResult MuskingumClassFactory::LockServer(bool lock) {
  // The lock is counted for the whole plug-in, not for this factory, so it stays after the factory
  // is released until a matching call with false.
  lock_server(lock);
  return com::hr::ok;
}

namespace {

std::string this_file() {
  Dl_info info{};
  // Looks up the loaded file that contains this function's own address; an empty result means it
  // could not be found.
  if (::dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  // Resolves links and relative parts, so the recorded path does not depend on the current
  // directory; if that fails, the loader's name is used as it is.
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : file.string();
}

}  // namespace
}  // namespace quorvale::plugin

namespace com = quorvale::host::com;

com::HResult DllCanUnloadNow() {
  return quorvale::plugin::server_can_unload() ? com::hr::ok : com::hr::false_;
}

com::HResult DllGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** object) {
  if (!clsid || !iid || !object) return com::hr::pointer;
  *object = nullptr;
  if (*clsid != quorvale::plugin::CLSID_clsMuskingum) return com::hr::class_not_available;
  auto* factory = new (std::nothrow) quorvale::plugin::MuskingumClassFactory();
  if (!factory) return com::hr::out_of_memory;
  // Same hand-over as in CreateInstance: an unsupported iid leaves the factory with no reference
  // after Release, which deletes it.
  const com::HResult result = factory->QueryInterface(*iid, object);
  factory->Release();
  return result;
}

com::HResult DllRegisterServer() {
  try {
    const std::string library = quorvale::plugin::this_file();
    if (library.empty()) return com::hr::registration_failed;
    quorvale::host::CommandRegistry registry(quorvale::host::CommandRegistry::default_file());
    registry.add({quorvale::plugin::CLSID_clsMuskingum, quorvale::plugin::kProgID, "Muskingum", library});
    return com::hr::ok;
  } catch (...) {
    return com::hr::registration_failed;
  }
}

com::HResult DllUnregisterServer() {
  try {
    quorvale::host::CommandRegistry registry(quorvale::host::CommandRegistry::default_file());
    // The class id alone identifies the entry, so the library's path is not needed here.
    registry.remove(quorvale::plugin::CLSID_clsMuskingum);
    return com::hr::ok;
  } catch (...) {
    return com::hr::registration_failed;
  }
}
