// quorvale-register: records the commands of a plug-in in the command registry of quorvale-desktop, removes
// them, or lists what is registered.
#include <cstdio>
#include <cstring>
#include <exception>

#include "quorvale/host/loader.hpp"
#include "quorvale/host/registry.hpp"

namespace {

void print_usage(std::FILE* out) {
  std::fputs(
      "usage: quorvale-register PLUGIN.so        register the plug-in's commands\n"
      "       quorvale-register -u PLUGIN.so     remove them from the registry\n"
      "       quorvale-register --list           list the registered commands\n"
      "       quorvale-register --help           show this text\n"
      "\n"
      "The plug-in file is loaded and its DllRegisterServer (or, with -u, DllUnregisterServer) entry point\n"
      "is called; the registry records the absolute path of the file. A plug-in is loaded only when every\n"
      "folder of its real path and the file itself belong to root or to you and no other user can write "
      "them.\n"
      "\n"
      "The registry is the file named by QUORVALE_COMMAND_REGISTRY (an absolute path), else\n"
      "$XDG_CONFIG_HOME/quorvale/commands.ini, else ~/.config/quorvale/commands.ini (the home folder from\n"
      "the password database when HOME is not set).\n"
      "\n"
      "Exit status: 0 on success, 1 when the plug-in or the registry cannot be used, 2 on a usage error.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvale::host;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    print_usage(stdout);
    return 0;
  }
  const bool list = argc == 2 && std::strcmp(argv[1], "--list") == 0;
  const bool unregister = argc == 3 && std::strcmp(argv[1], "-u") == 0;
  // Anything else that starts with a dash is an option we do not have, not a file name.
  const bool register_file = argc == 2 && !list && argv[1][0] != '-';
  if (!list && !unregister && !register_file) {
    print_usage(stderr);
    return 2;
  }
  try {
    const CommandRegistry registry(CommandRegistry::default_file());
    if (list) {
      for (const RegisteredClass& c : registry.classes()) {
        std::printf("%s  %s  %s  %s\n", c.clsid.to_string().c_str(), c.prog_id.c_str(), c.category.c_str(),
                    c.library.c_str());
      }
      return 0;
    }
    const char* plugin = argv[argc - 1];
    // The plug-in's entry point reports only that it failed; a registry that cannot be used says why here.
    registry.classes();
    auto server = ComponentServer::load(plugin);
    const com::HResult result = unregister ? server->unregister_server() : server->register_server();
    if (!com::succeeded(result)) {
      std::fprintf(stderr, "quorvale-register: %s of %s failed (result 0x%08X).\n",
                   unregister ? "unregistration" : "registration", plugin, static_cast<unsigned>(result));
      return 1;
    }
    std::printf("%s %s in %s\n", unregister ? "Unregistered" : "Registered", plugin, registry.file().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvale-register: %s\n", e.what());
    return 1;
  }
}
