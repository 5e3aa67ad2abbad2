/*
 * Stores the plug-in commands of the desktop as sections of a text file, one per class id, and
 * reads them back. Nothing is cached: each change reads the whole file through classes(), edits
 * the list in memory and hands it to write(), which replaces the file in one step. Reading goes
 * through trusted_path, so a file or folder that other users could change is refused with the
 * reason. An empty or relative path is accepted by the constructor and reported only when the
 * registry is read or written.
 */
#include "quorvale/host/registry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "quorvale/host/trust.hpp"
#include "quorvale/host/value.hpp"

namespace quorvale::host {
namespace fs = std::filesystem;
namespace {

// Also strips a carriage return, so a file with Windows line ends reads the same. A blank line
// gives an empty string.
std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

// Why a registry at this path cannot be read or written at all; nothing when it can.
std::optional<std::string> unusable(const fs::path& file) {
  // An empty path is how default_file says that it found no configuration folder.
  if (file.empty()) {
    return "No command registry is used: there is no configuration folder to hold one (HOME and "
           "XDG_CONFIG_HOME "
           "are not set and the password database gives no home folder for this user). Set "
           "QUORVALE_COMMAND_REGISTRY to the absolute path of the registry file.";
  }
  if (file.is_relative()) {
    return "The command registry '" + file.string() +
           "' is not used: its path is relative, so it would be looked for from wherever the program was "
           "started. "
           "Give the absolute path of the registry file.";
  }
  return std::nullopt;
}

}  // namespace

CommandRegistry::CommandRegistry(fs::path file) : file_(std::move(file)) {}

fs::path CommandRegistry::default_file() {
  // A variable that is set but empty counts as not set. A relative value is passed on and refused
  // later by unusable.
  if (const char* named = std::getenv("QUORVALE_COMMAND_REGISTRY"); named && *named) return named;
  if (auto config = configuration_directory()) return *config / "quorvale" / "commands.ini";
  return {};
}

// A missing file is an empty registry, not an error, which lets the first add create it.
std::vector<RegisteredClass> CommandRegistry::classes() const {
  std::vector<RegisteredClass> out;
  if (auto why = unusable(file_)) throw HostError(*why);
  std::error_code ec;
  if (!fs::exists(file_, ec)) return out;
  std::string why;
  const auto checked = trusted_path(file_, &why);
  if (!checked) throw HostError("The command registry '" + file_.string() + "' is not used: " + why + ".");
  // Opens the resolved path that was checked, not file_, which may pass through links.
  std::ifstream in(*checked);
  if (!in) throw HostError("The command registry '" + file_.string() + "' cannot be read.");
  std::string line;
  RegisteredClass* current = nullptr;
  while (std::getline(in, line)) {
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    // A lone '[' fails this test, so t holds at least two characters and the size minus 2 below
    // cannot wrap around.
    if (t.front() == '[' && t.back() == ']') {
      // Cleared before push_back, which may move the elements and leave the old pointer dangling.
      // It stays null when the id does not parse, so the keys of that section are skipped instead
      // of landing in the one before.
      current = nullptr;
      if (auto id = com::Guid::parse(t.substr(1, t.size() - 2))) {
        out.push_back(RegisteredClass{*id, {}, {}, {}});
        current = &out.back();
      }
      continue;
    }
    const auto eq = t.find('=');
    if (!current || eq == std::string::npos) continue;
    // Splits at the first '=', so 'Library = /opt/a=b.so' gives the key 'Library' and the value
    // '/opt/a=b.so'.
    const std::string key = trim(std::string_view(t).substr(0, eq));
    const std::string value = trim(std::string_view(t).substr(eq + 1));
    if (key == "ProgID")
      current->prog_id = value;
    else if (key == "Category")
      current->category = value;
    else if (key == "Library")
      current->library = value;
  }
  // The loop ends the same way at the end of the file and on a read error. Without this test, add
  // or remove would write a shortened list back over the full one.
  if (in.bad()) throw HostError("The command registry '" + file_.string() + "' cannot be read.");
  return out;
}

// Writes the given entries as the complete new content; comments and unknown keys that classes()
// skipped are not kept.
void CommandRegistry::write(const std::vector<RegisteredClass>& entries) const {
  std::ostringstream text;
  text << "# Commands of the Quorvale desktop: one section per component class, written by the plug-ins'\n"
          "# registration. Library is the plug-in file that serves the class.\n";
  for (const RegisteredClass& e : entries) {
    text << "\n[" << e.clsid.to_string() << "]\nProgID=" << e.prog_id << "\nCategory=" << e.category
         << "\nLibrary=" << e.library << "\n";
  }
  if (auto why = unusable(file_)) throw HostError(*why);
  std::error_code ec;
  const fs::path folder = file_.parent_path();
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) throw HostError("The folder '" + folder.string() + "' cannot be created: " + ec.message() + ".");
    // With a umask such as 0002 the new folder would be writable by its group, and trusted_path
    // would refuse the registry in it. An existing folder keeps its mode.
    fs::permissions(folder, fs::perms::owner_all, ec);
  }
  // A new file beside the old one, then renamed over it: readers see the old or the new registry.
  std::string temp = (folder / (file_.filename().string() + ".XXXXXX")).string();
  // Replaces the X characters in temp with the name it chose, which the rename and unlink below
  // rely on.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw HostError("The command registry '" + file_.string() + "' cannot be written.");
  const std::string s = text.str();
  // mkstemp creates the file for its owner alone; 0644 lets others read it but not write, as
  // trusted_path requires.
  bool ok = ::fchmod(fd, 0644) == 0;
  for (std::size_t done = 0; ok && done < s.size();) {
    // A write may take only part of the data, so the loop goes on from the count reached so far.
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(n);
  }
  // The call stands before '&& ok' here and in the next line so that it runs even after a failure;
  // otherwise the descriptor would stay open. Syncing before the rename keeps a crash from leaving
  // the new name on incomplete data.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), file_.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    throw HostError("The command registry '" + file_.string() + "' cannot be written.");
  }
}

// An entry with the same class id is replaced where it stands, so registering a plug-in again
// keeps the order; a new one goes to the end.
void CommandRegistry::add(const RegisteredClass& entry) {
  std::vector<RegisteredClass> entries = classes();
  bool replaced = false;
  for (RegisteredClass& e : entries) {
    if (e.clsid == entry.clsid) {
      e = entry;
      replaced = true;
    }
  }
  if (!replaced) entries.push_back(entry);
  write(entries);
}

bool CommandRegistry::remove(const com::Guid& clsid) {
  std::vector<RegisteredClass> entries = classes();
  const auto before = entries.size();
  std::erase_if(entries, [&](const RegisteredClass& e) { return e.clsid == clsid; });
  // Nothing matched, so the file is left untouched and the caller learns that the class was not
  // registered.
  if (entries.size() == before) return false;
  write(entries);
  return true;
}

}  // namespace quorvale::host
