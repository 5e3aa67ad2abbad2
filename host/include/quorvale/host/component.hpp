// The component model shared by the host and its plug-ins, in the manner of an in-process component
// server: class and interface identifiers, reference-counted interfaces found through QueryInterface, a
// class factory per creatable class, the command interface, and the four entry points a plug-in file
// exports. Result codes follow the usual convention: 0 and 1 succeed, values with the top bit set fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvale::host {
class Application;
}

namespace quorvale::host::com {

struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];

  friend bool operator==(const Guid&, const Guid&) = default;
  friend auto operator<=>(const Guid&, const Guid&) = default;

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
  std::string to_string() const;
  // Reads that form, braces optional, either case; nothing for anything else.
  static std::optional<Guid> parse(std::string_view text);
};

using HResult = std::int32_t;

namespace hr {
inline constexpr HResult ok = 0;
inline constexpr HResult false_ = 1;
inline constexpr HResult no_interface = static_cast<HResult>(0x80004002u);
inline constexpr HResult pointer = static_cast<HResult>(0x80004003u);
inline constexpr HResult fail = static_cast<HResult>(0x80004005u);
inline constexpr HResult out_of_memory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult no_aggregation = static_cast<HResult>(0x80040110u);
inline constexpr HResult class_not_available = static_cast<HResult>(0x80040111u);
inline constexpr HResult registration_failed = static_cast<HResult>(0x80040201u);
}  // namespace hr

inline bool succeeded(HResult result) {
  return result >= 0;
}

class IUnknown {
 public:
  // On success *object holds the interface with one more reference; on failure it is set to null.
  virtual HResult QueryInterface(const Guid& iid, void** object) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HResult CreateInstance(IUnknown* outer, const Guid& iid, void** object) = 0;
  virtual HResult LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// A command the host puts on its toolbar and menu. The host reads the properties when it builds them,
// calls OnCreate once with its application hook, and OnClick whenever the user picks the command.
class ICommand : public IUnknown {
 public:
  virtual HResult Bitmap(std::int32_t* bitmap) = 0;
  virtual HResult Caption(std::string* caption) = 0;
  virtual HResult Category(std::string* category) = 0;
  virtual HResult Checked(bool* checked) = 0;
  virtual HResult Enabled(bool* enabled) = 0;
  virtual HResult HelpContextID(std::int32_t* id) = 0;
  virtual HResult HelpFile(std::string* file) = 0;
  virtual HResult Message(std::string* message) = 0;
  virtual HResult Name(std::string* name) = 0;
  virtual HResult Tooltip(std::string* tooltip) = 0;
  virtual HResult OnCreate(IUnknown* hook) = 0;
  virtual HResult OnClick() = 0;

 protected:
  ~ICommand() = default;
};

inline constexpr Guid IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid IID_IClassFactory{
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr Guid IID_ICommand{
    0x36B1D2E4, 0x5A0C, 0x4E7B, {0x9F, 0x31, 0x6C, 0x0D, 0x8A, 0x52, 0xE1, 0x07}};
// Asked of the hook that OnCreate receives, it gives the host's Application. The application is owned by
// the host and outlives every command it creates, so this interface carries no reference count of its own.
inline constexpr Guid IID_IApplication{
    0x8E52B9A5, 0x307B, 0x11D2, {0x94, 0xC9, 0x08, 0x00, 0x09, 0xEE, 0xBE, 0xCB}};

// The hook a host hands to OnCreate.
class ApplicationHook final : public IUnknown {
 public:
  explicit ApplicationHook(Application& application) : application_(application) {}
  HResult QueryInterface(const Guid& iid, void** object) override;
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }

 private:
  Application& application_;
};

// The entry points of a plug-in file, exported with C linkage under the names given here.
using DllCanUnloadNowFunction = HResult (*)();
using DllGetClassObjectFunction = HResult (*)(const Guid* clsid, const Guid* iid, void** object);
using DllRegisterServerFunction = HResult (*)();
using DllUnregisterServerFunction = HResult (*)();

}  // namespace quorvale::host::com
