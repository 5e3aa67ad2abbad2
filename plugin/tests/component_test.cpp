// The plug-in file as the host sees it: loaded by path, its class object, the command and every property,
// reference counts and unloading, registration, OnCreate and OnClick.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <filesystem>

#include "plugin_test_support.hpp"
#include "quorvale/host/loader.hpp"

namespace quorvale::plugin {
namespace {

namespace com = host::com;
using host::test::TempDir;

// The class identifier the plug-in answers to. Asking get_class_object for another one gives
// class_not_available, so this literal must match the plug-in's own.
const com::Guid kClass = *com::Guid::parse("{6F0D9B53-2C1E-4B8A-9E47-3D5A1C7B2E90}");

// Points the registry variable at a test's own file and puts the old state back on destruction.
// The environment belongs to the whole process, so declare it after the TempDir holding the file:
// it is then destroyed first, and the variable never names a deleted folder.
class ScopedRegistry {
 public:
  explicit ScopedRegistry(const std::string& file) {
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("QUORVALE_COMMAND_REGISTRY")) saved_ = old;
    setenv("QUORVALE_COMMAND_REGISTRY", file.c_str(), 1);
  }
  ~ScopedRegistry() {
    if (saved_)
      setenv("QUORVALE_COMMAND_REGISTRY", saved_->c_str(), 1);
    else
      unsetenv("QUORVALE_COMMAND_REGISTRY");
  }

 private:
  // Empty means the variable was not set, which the destructor restores with unsetenv; a variable
  // set to an empty text is kept as such.
  std::optional<std::string> saved_;
};

// Hidden top-level widgets are left out, so a form that has been closed but not yet deleted does
// not count as open.
std::vector<QWidget*> open_forms(const char* name) {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == name && w->isVisible()) out.push_back(w);
  }
  return out;
}

// Closes the forms and finishes their deletion. Qt's processEvents does not deliver DeferredDelete
// events when called outside an event loop, so they are sent explicitly; otherwise a form awaiting
// deletion could still keep the plug-in loaded.
void close_forms() {
  for (const char* name : {"frmMuskingum", "frmHelp"}) {
    for (QWidget* w : open_forms(name)) w->close();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
}

TEST(Component, ClassObjectAndCommand) {
  auto server = host::ComponentServer::load(QUORVALE_TEST_PLUGIN);
  // Starts non-null so that the check below proves a failed request clears the pointer.
  void* object = reinterpret_cast<void*>(1);
  // An interface identifier serves here as a class identifier the plug-in does not know.
  EXPECT_EQ(server->get_class_object(com::IID_ICommand, com::IID_IClassFactory, &object),
            com::hr::class_not_available);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(server->get_class_object(kClass, com::IID_ICommand, &object), com::hr::no_interface);
  EXPECT_EQ(server->get_class_object(kClass, com::IID_IClassFactory, nullptr), com::hr::pointer);
  ASSERT_EQ(server->get_class_object(kClass, com::IID_IClassFactory, &object), com::hr::ok);
  // The void pointer must be cast to exactly the interface that was requested, since no conversion
  // takes place on the way.
  auto* factory = static_cast<com::IClassFactory*>(object);
  EXPECT_EQ(server->can_unload_now(), com::hr::false_);

  void* instance = nullptr;
  // A non-null outer object is what asks for aggregation; the factory is merely a convenient one
  // to pass.
  auto* outer = reinterpret_cast<com::IUnknown*>(factory);
  EXPECT_EQ(factory->CreateInstance(outer, com::IID_ICommand, &instance), com::hr::no_aggregation);
  EXPECT_EQ(factory->CreateInstance(nullptr, com::IID_IClassFactory, &instance), com::hr::no_interface);
  EXPECT_EQ(instance, nullptr);
  ASSERT_EQ(factory->CreateInstance(nullptr, com::IID_ICommand, &instance), com::hr::ok);
  // Zero shows that this was the only reference: the command just created does not hold its
  // factory and outlives it.
  EXPECT_EQ(factory->Release(), 0u);
  auto* command = static_cast<com::ICommand*>(instance);
  // The command alone keeps the file from being unloaded.
  EXPECT_EQ(server->can_unload_now(), com::hr::false_);

  // The start values differ from the expected ones, such as -1 against 0 and "x" against an empty
  // text, so a getter that returns ok without writing is caught.
  std::int32_t bitmap = -1, help_id = -1;
  bool checked = true, enabled = false;
  std::string caption, category, help_file = "x", message, name, tooltip;
  EXPECT_EQ(command->Bitmap(&bitmap), com::hr::ok);
  EXPECT_EQ(command->Caption(&caption), com::hr::ok);
  EXPECT_EQ(command->Category(&category), com::hr::ok);
  EXPECT_EQ(command->Checked(&checked), com::hr::ok);
  EXPECT_EQ(command->Enabled(&enabled), com::hr::ok);
  EXPECT_EQ(command->HelpContextID(&help_id), com::hr::ok);
  EXPECT_EQ(command->HelpFile(&help_file), com::hr::ok);
  EXPECT_EQ(command->Message(&message), com::hr::ok);
  EXPECT_EQ(command->Name(&name), com::hr::ok);
  EXPECT_EQ(command->Tooltip(&tooltip), com::hr::ok);
  EXPECT_EQ(bitmap, 0);
  EXPECT_EQ(caption, "Muskingum Routing");
  EXPECT_EQ(category, "Muskingum");
  EXPECT_FALSE(checked);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(help_id, 0);
  EXPECT_EQ(help_file, "");
  EXPECT_EQ(message, "Routes flow using Muskingum method");
  EXPECT_EQ(name, "Muskingum Routing");
  EXPECT_EQ(tooltip, "Routes flow using Muskingum method");
  EXPECT_EQ(command->Caption(nullptr), com::hr::pointer);
  EXPECT_EQ(command->Checked(nullptr), com::hr::pointer);

  // The count runs 1 after creation, 2 after this query, still 2 after the refused one, then 1, 2,
  // 1 and 0. The reference gained here is released through command, which is the same address.
  void* again = nullptr;
  ASSERT_EQ(command->QueryInterface(com::IID_IUnknown, &again), com::hr::ok);
  EXPECT_EQ(again, static_cast<void*>(command));
  EXPECT_EQ(command->QueryInterface(com::IID_IClassFactory, &again), com::hr::no_interface);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(command->Release(), 1u);
  EXPECT_EQ(command->AddRef(), 2u);
  EXPECT_EQ(command->Release(), 1u);
  EXPECT_EQ(command->Release(), 0u);
  EXPECT_EQ(server->can_unload_now(), com::hr::ok);
}

// The lock outlives the factory it was taken through: releasing the factory leaves the server
// locked, and a factory obtained later can undo the lock.
TEST(Component, LockServerKeepsTheFileLoaded) {
  auto server = host::ComponentServer::load(QUORVALE_TEST_PLUGIN);
  void* object = nullptr;
  ASSERT_EQ(server->get_class_object(kClass, com::IID_IClassFactory, &object), com::hr::ok);
  auto* factory = static_cast<com::IClassFactory*>(object);
  EXPECT_EQ(factory->LockServer(true), com::hr::ok);
  factory->Release();
  EXPECT_EQ(server->can_unload_now(), com::hr::false_);
  ASSERT_EQ(server->get_class_object(kClass, com::IID_IClassFactory, &object), com::hr::ok);
  factory = static_cast<com::IClassFactory*>(object);
  EXPECT_EQ(factory->LockServer(false), com::hr::ok);
  factory->Release();
  EXPECT_EQ(server->can_unload_now(), com::hr::ok);
}

TEST(Component, RegisterAndUnregister) {
  TempDir dir;
  ScopedRegistry scoped(dir.file("commands.ini"));
  host::CommandRegistry registry(dir.file("commands.ini"));
  // Another plug-in's entry, which must survive both registering and unregistering, and keep its
  // place before the new one.
  const host::RegisteredClass other{*com::Guid::parse("{11111111-2222-3333-4444-555555555555}"), "Other.cls",
                                    "Other", "/opt/other.so"};
  registry.add(other);
  auto server = host::ComponentServer::load(QUORVALE_TEST_PLUGIN);
  ASSERT_EQ(server->register_server(), com::hr::ok);
  ASSERT_EQ(server->register_server(), com::hr::ok);  // a second registration replaces the first
  const auto classes = registry.classes();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0], other);
  // The path is compared in canonical form, with symbolic links and dot segments resolved, because
  // that is how it is registered.
  EXPECT_EQ(classes[1], (host::RegisteredClass{kClass, "Muskingum.clsMuskingum", "Muskingum",
                                               std::filesystem::canonical(QUORVALE_TEST_PLUGIN).string()}));
  // The host creates the command from what was registered.
  host::CommandPtr command = host::create_command(classes[1]);
  std::string caption;
  command->Caption(&caption);
  EXPECT_EQ(caption, "Muskingum Routing");
  ASSERT_EQ(server->unregister_server(), com::hr::ok);
  EXPECT_EQ(registry.classes(), (std::vector<host::RegisteredClass>{other}));
}

// Using a plain file as a folder makes the write fail whatever the user's rights, even for root.
TEST(Component, RegistrationThatCannotWriteTheRegistryFails) {
  TempDir dir;
  host::test::write_file(dir.file("file"), "x");
  ScopedRegistry scoped(dir.file("file/commands.ini"));  // a folder that is a file
  auto server = host::ComponentServer::load(QUORVALE_TEST_PLUGIN);
  EXPECT_EQ(server->register_server(), com::hr::registration_failed);
  EXPECT_EQ(server->unregister_server(), com::hr::ok);  // nothing registered, nothing to remove
}

TEST(Component, OnClickOpensOneMoreFormEachTime) {
  TempDir dir;
  auto gpkg = host::test::make_time_series(dir.file("ts.gpkg"), "TimeSeries", test::wave_rows(4, 4));
  gpkg->create_attributes_table("Other", host::test::time_series_fields());
  host::BasicApplication app(gpkg);
  // The form checks for the library when it is built. This setting is used only if the library
  // directory variable is unset or empty.
  app.set_setting(kLibraryDirectorySetting, QUORVALE_TEST_LIBRARY_DIR);
  com::ApplicationHook hook(app);

  // Declared after the application and the hook, so the server and the command are destroyed
  // before the objects they were given.
  auto server = host::ComponentServer::load(QUORVALE_TEST_PLUGIN);
  host::CommandPtr command = host::create_command(server, kClass);
  // Before OnCreate the command has no application and opens nothing.
  EXPECT_EQ(command->OnClick(), com::hr::fail);
  EXPECT_TRUE(open_forms("frmMuskingum").empty());
  ASSERT_EQ(command->OnCreate(&hook), com::hr::ok);
  ASSERT_EQ(command->OnClick(), com::hr::ok);
  ASSERT_EQ(command->OnClick(), com::hr::ok);
  const auto forms = open_forms("frmMuskingum");
  ASSERT_EQ(forms.size(), 2u);
  for (QWidget* form : forms) {
    EXPECT_EQ(form->windowTitle(), "Muskingum Routing");
    EXPECT_EQ(form->parentWidget(), nullptr);
    EXPECT_FALSE(form->isModal());
    auto* tables = form->findChild<QComboBox*>("cmbTable");
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(tables->count(), 2);
    EXPECT_EQ(tables->itemText(0), "TimeSeries");
    EXPECT_EQ(tables->itemText(1), "Other");
    // Both tables are listed but none is chosen, although a QComboBox by default selects the first
    // item added to it.
    EXPECT_EQ(tables->currentText(), "");
  }
  EXPECT_TRUE(app.messages().empty());
  // Open forms run code of the file: it must stay loaded until they are closed.
  command.reset();
  EXPECT_EQ(server->can_unload_now(), com::hr::false_);
  close_forms();
  EXPECT_EQ(server->can_unload_now(), com::hr::ok);

  // A hook that is not the application leaves the command without one.
  class Stranger final : public com::IUnknown {
   public:
    com::HResult QueryInterface(const com::Guid&, void** o) override {
      *o = nullptr;
      return com::hr::no_interface;
    }
    // The object lives on the stack, so counting is unnecessary and a constant 1 is enough.
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
  } stranger;
  host::CommandPtr lost = host::create_command(server, kClass);
  // OnCreate reports ok even for a hook it cannot use; the missing application shows only when
  // OnClick fails.
  EXPECT_EQ(lost->OnCreate(&stranger), com::hr::ok);
  EXPECT_EQ(lost->OnClick(), com::hr::fail);
  EXPECT_TRUE(open_forms("frmMuskingum").empty());
}

}  // namespace
}  // namespace quorvale::plugin
