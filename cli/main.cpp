// quorvale: the command line of the flood-hydrology toolkit.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string_view>

#include "commands.hpp"
#include "quorvale/quorvale.h"
#if __has_include("event/event.hpp")
#include "event/event.hpp"
#define QUORVALE_CLI_HAS_EVENT 1
#endif

#ifndef QUORVALE_PROGRAM_VERSION
#define QUORVALE_PROGRAM_VERSION "unknown"
#endif

namespace quorvale::cli {
std::vector<Command>& registered_commands() {
  static std::vector<Command> commands;
  return commands;
}
}  // namespace quorvale::cli

namespace {

#define QV_TEXT(x) #x
#define QV_STRING(x) QV_TEXT(x)

// The first sentence of a command's description: what the top-level help shows, one line a command.
std::string first_sentence(const std::string& text) {
  const std::size_t end = std::min(text.find('\n'), text.find(". "));
  std::string line = text.substr(0, end);
  if (line.size() > 100) {
    const std::size_t cut = line.rfind(' ', 97);
    line = line.substr(0, cut == std::string::npos ? 97 : cut);
    while (!line.empty() && (line.back() == ',' || line.back() == ':' || line.back() == ';')) line.pop_back();
    line += "...";
  }
  return line;
}

class OneLineCommands : public CLI::Formatter {
 public:
  std::string make_subcommand(const CLI::App* sub) const override {
    std::ostringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true), first_sentence(sub->get_description()),
                             column_width_);
    return out.str();
  }
};

std::string version_text() {
  std::string text = std::string("quorvale ") + QUORVALE_PROGRAM_VERSION + "\nlibquorvale " +
                     QV_STRING(QUORVALE_VERSION_MAJOR) "." QV_STRING(QUORVALE_VERSION_MINOR) "." QV_STRING(
                         QUORVALE_VERSION_PATCH) "\nlibquorvale-model " QUORVALE_PROGRAM_VERSION;
#ifdef QUORVALE_CLI_HAS_EVENT
  text += "\nmodel file format_version " + std::to_string(quorvale::event::kModelFormatVersion) +
          "\nresults GeoPackage results_format_version " +
          std::to_string(quorvale::event::kResultsFormatVersion);
#endif
  return text;
}

// Edits (insertions, deletions, substitutions) from a to b.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string initials(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (i == 0 || name[i - 1] == '-') out += name[i];
  return out;
}

// "'rn' is not a command ..." with the commands that are near it, or empty when word is a command.
std::string unknown_command(std::string_view word, const std::vector<quorvale::cli::Command>& commands) {
  std::vector<std::string> near, all;
  for (const auto& c : commands) {
    if (c.name == word) return {};
    all.push_back(c.name);
    if (distance(word, c.name) <= std::max<std::size_t>(2, word.size() / 3) || initials(c.name) == word ||
        (word.size() >= 2 && c.name.rfind(word, 0) == 0))
      near.push_back(c.name);
  }
  std::string text = "quorvale: '" + std::string(word) + "' is not a command.";
  if (!near.empty()) {
    text += " Did you mean ";
    for (std::size_t i = 0; i < near.size(); ++i)
      text += (i == 0 ? "" : i + 1 == near.size() ? " or " : ", ") + ("'" + near[i] + "'");
    text += "?";
  }
  text += "\nThe commands are:";
  for (const auto& name : all) text += " " + name;
  return text + ".\nRun 'quorvale --help' for what each does.";
}

}  // namespace

namespace {

int run(int argc, char** argv) {
  using quorvale::cli::registered_commands;
  CLI::App app{
      "quorvale: flood-hydrology tools built on libquorvale.\n"
      "Run 'quorvale COMMAND --help' for the options of a command."};
  app.name("quorvale");
  app.require_subcommand(1);
  app.set_version_flag("--version", version_text(), "Print the program, library and file format versions");
  auto& commands = registered_commands();
  std::sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& command : commands) command.add(app);
  // Set after the commands are added, so that each command's own --help keeps its whole description.
  app.formatter(std::make_shared<OneLineCommands>());
  if (argc == 1) {
    std::cerr << app.help();
    return quorvale::cli::kExitBadInput;
  }
  if (argv[1][0] != '-') {
    const std::string text = unknown_command(argv[1], commands);
    if (!text.empty()) {
      std::cerr << text << "\n";
      return quorvale::cli::kExitBadInput;
    }
  }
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

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    // Each command reports its own failures; this is the last guard, so that nothing ends in abort().
    std::cerr << "quorvale: " << e.what() << "\n";
    return quorvale::cli::kExitLibraryError;
  }
}
