// quorvale: the command line of the flood-hydrology toolkit.
#include <algorithm>

#include "commands.hpp"

namespace quorvale::cli {
std::vector<Command>& registered_commands() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace quorvale::cli

int main(int argc, char** argv) {
  using quorvale::cli::registered_commands;
  CLI::App app{
      "quorvale: flood-hydrology tools built on libquorvale.\n"
      "Run 'quorvale COMMAND --help' for the options of a command."};
  app.name("quorvale");
  app.require_subcommand(1);
  auto& commands = registered_commands();
  std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& command : commands) command.add(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    // A usage error (unknown option, missing file) is bad input like any other; a subcommand's own exit
    // code stands as it is.
    if (code == 0 || dynamic_cast<const CLI::RuntimeError*>(&e) != nullptr) return code;
    return quorvale::cli::kExitBadInput;
  }
  return 0;
}
