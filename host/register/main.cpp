// quorvale-register PLUGIN          registers the plug-in's classes as commands of quorvale-desktop
// quorvale-register -u PLUGIN       removes them again
// quorvale-register --list          lists the registered commands
// The registry is the file that QUORVALE_COMMAND_REGISTRY names, else commands.ini under the user's
// configuration folder.
#include <cstdio>
#include <cstring>
#include <exception>

#include "quorvale/host/loader.hpp"
#include "quorvale/host/registry.hpp"

int main(int argc, char** argv) {
  using namespace quorvale::host;
  const CommandRegistry registry(CommandRegistry::default_file());
  try {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
      for (const RegisteredClass& c : registry.classes()) {
        std::printf("%s  %s  %s  %s\n", c.clsid.to_string().c_str(), c.prog_id.c_str(), c.category.c_str(),
                    c.library.c_str());
      }
      return 0;
    }
    const bool unregister = argc == 3 && std::strcmp(argv[1], "-u") == 0;
    if (argc != 2 && !unregister) {
      std::fprintf(stderr, "usage: %s [-u] PLUGIN.so | --list\n", argv[0]);
      return 2;
    }
    const char* plugin = argv[argc - 1];
    auto server = ComponentServer::load(plugin);
    const com::HResult result = unregister ? server->unregister_server() : server->register_server();
    if (!com::succeeded(result)) {
      std::fprintf(stderr, "%s: %s of %s failed (result 0x%08X).\n", argv[0],
                   unregister ? "unregistration" : "registration", plugin, static_cast<unsigned>(result));
      return 1;
    }
    std::printf("%s %s in %s\n", unregister ? "Unregistered" : "Registered", plugin, registry.file().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
}
