// The component Muskingum: its one creatable class clsMuskingum, a command that opens the routing form,
// the class factory that makes it, and the four entry points of the plug-in file.
#pragma once

#include <atomic>

#include "quorvale/host/component.hpp"
#include "quorvale/host/interfaces.hpp"

namespace quorvale::plugin {

inline constexpr host::com::Guid CLSID_clsMuskingum{
    0x6F0D9B53, 0x2C1E, 0x4B8A, {0x9E, 0x47, 0x3D, 0x5A, 0x1C, 0x7B, 0x2E, 0x90}};
inline constexpr const char* kProgID = "Muskingum.clsMuskingum";

class clsMuskingum final : public host::com::ICommand {
 public:
  clsMuskingum();

  host::com::HResult QueryInterface(const host::com::Guid& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;

  host::com::HResult Bitmap(std::int32_t* bitmap) override;
  host::com::HResult Caption(std::string* caption) override;
  host::com::HResult Category(std::string* category) override;
  host::com::HResult Checked(bool* checked) override;
  host::com::HResult Enabled(bool* enabled) override;
  host::com::HResult HelpContextID(std::int32_t* id) override;
  host::com::HResult HelpFile(std::string* file) override;
  host::com::HResult Message(std::string* message) override;
  host::com::HResult Name(std::string* name) override;
  host::com::HResult Tooltip(std::string* tooltip) override;
  // Keeps the application that the hook gives.
  host::com::HResult OnCreate(host::com::IUnknown* hook) override;
  // Opens one more routing form, modeless and without an owner.
  host::com::HResult OnClick() override;

 private:
  ~clsMuskingum();
  std::atomic<std::uint32_t> references_{1};
  host::Application* application_ = nullptr;
};

class MuskingumClassFactory final : public host::com::IClassFactory {
 public:
  MuskingumClassFactory();

  host::com::HResult QueryInterface(const host::com::Guid& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  host::com::HResult CreateInstance(host::com::IUnknown* outer, const host::com::Guid& iid,
                                    void** object) override;
  host::com::HResult LockServer(bool lock) override;

 private:
  ~MuskingumClassFactory();
  std::atomic<std::uint32_t> references_{1};
};

}  // namespace quorvale::plugin

#define QV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

QV_PLUGIN_EXPORT quorvale::host::com::HResult DllCanUnloadNow();
QV_PLUGIN_EXPORT quorvale::host::com::HResult DllGetClassObject(const quorvale::host::com::Guid* clsid,
                                                                const quorvale::host::com::Guid* iid,
                                                                void** object);
// Records clsMuskingum, with this file as its library, in the host's command registry.
QV_PLUGIN_EXPORT quorvale::host::com::HResult DllRegisterServer();
QV_PLUGIN_EXPORT quorvale::host::com::HResult DllUnregisterServer();
