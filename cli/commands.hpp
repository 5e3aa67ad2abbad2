// The subcommands of the quorvale program. Each cmd_<name>.cpp defines one (or a few) and registers it
// with a file-scope Registration; main() adds them to the application in the order of their names.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace quorvale::cli {

// Exit codes shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 1;      // a bad model, option or input file: nothing was computed
inline constexpr int kExitLibraryError = 2;  // a library error stopped part of the work

struct Command {
  std::string name;
  // Adds the subcommand to the application; its callback throws CLI::RuntimeError(code) to end with a
  // non-zero exit code.
  std::function<void(CLI::App&)> add;
};

std::vector<Command>& registered_commands();

struct Registration {
  Registration(std::string name, std::function<void(CLI::App&)> add) {
    registered_commands().push_back({std::move(name), std::move(add)});
  }
};

}  // namespace quorvale::cli
