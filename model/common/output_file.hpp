// Output files of the command line and the writers beneath it: the paths a command will write, checked
// before any work against its inputs and against each other, and the temporary files the writers fill
// before renaming them over their targets.
//
// A temporary file is named "<target>.part-<host>-<pid>-<n>", beside its target. The writing process
// removes it on failure and, once remove_temporaries_on_signals() is called, on SIGINT, SIGTERM, SIGHUP and
// SIGABRT. One left by a process that was killed outright (kill -9, power loss) is recognised by the next
// command writing the same target: its process no longer runs on this host, so it is removed and said so.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace quorvale::output {

// The paths one command reads and writes. Outputs are checked when the whole plan is known (problems()):
// an output is refused when it is, or resolves to, one of the inputs or another output (the same path, a
// symbolic or hard link to it), or when it is a folder, a device, a FIFO or a socket, or when its folder
// does not exist. A symbolic link as output is written through: its final target is what is written.
class Plan {
 public:
  // `what` names the input in messages ("the model file", "--lateral").
  void input(const std::string& what, const std::string& path);
  // A file the command writes; `option` names it in messages. Returns the path to write: the link's final
  // target when `path` is a symbolic link, else `path`. `folder_may_be_made` when the command creates
  // the file's folder itself.
  std::string file(const std::string& option, const std::string& path, bool folder_may_be_made = false);
  // A folder the command writes files into (made when missing): it must not be a file or a device.
  void folder(const std::string& option, const std::string& path);

  // Every problem, each saying what to change; empty when the outputs may be written.
  std::vector<std::string> problems() const;
  // Removes the temporary files that processes no longer running left beside the outputs; returns a note
  // for each one removed (and for each left alone because its process may still be running elsewhere).
  std::vector<std::string> remove_stale_temporaries() const;

 private:
  struct Entry {
    std::string what, given, target;
    bool folder = false, folder_may_be_made = false;
    std::string problem;
  };
  std::vector<Entry> inputs_, outputs_;
};

// Creates an empty temporary file beside `target` (mode 0666 less the umask) and returns its path. When
// `target` is a symbolic link, the temporary goes beside the link's final target, which commit_temporary
// replaces (the link stays).
// Throws std::runtime_error naming the folder when it cannot be created.
std::string create_temporary(const std::string& target);
// Gives the temporary the mode of the file it replaces (when there is one) and renames it over `target`.
std::error_code commit_temporary(const std::string& temporary, const std::string& target);
// Removes the temporary (and an SQLite journal beside it).
void remove_temporary(const std::string& temporary);

// From then on, SIGINT, SIGTERM, SIGHUP and SIGABRT remove the temporary files that are being written before
// the process ends as the signal would end it.
void remove_temporaries_on_signals();

// The temporary files left beside `target` by processes that no longer run: removed, a note for each.
std::vector<std::string> remove_stale_temporaries(const std::string& target);

// A temporary removed when it goes out of scope unless committed.
class Temporary {
 public:
  explicit Temporary(std::string target) : target_(std::move(target)), path_(create_temporary(target_)) {}
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (!path_.empty()) remove_temporary(path_);
  }
  const std::string& path() const { return path_; }
  std::error_code commit() {
    const std::error_code ec = commit_temporary(path_, target_);
    if (!ec) path_.clear();
    return ec;
  }

 private:
  std::string target_, path_;
};

}  // namespace quorvale::output
