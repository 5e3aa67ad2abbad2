/*
 * Takes an output from the command's first checks to its final name. A Plan gathers the paths,
 * follows links on the outputs and compares them with the inputs and with each other before
 * anything is written. A writer then fills a file from create_temporary and passes it to
 * commit_temporary, which renames it over the target, or to remove_temporary. Between those calls
 * the path sits in the slots array, which the signal handler walks. The host and process id in the
 * name let remove_stale_temporaries tell a dead writer from a live one.
 */
#include "common/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace quorvale::output {
namespace {

namespace fs = std::filesystem;

// ---- The temporaries being written, for the signal handler --------------------------------------------

// The handler may run at any moment on any thread, so the list is a fixed array of slots claimed and freed
// with atomics: 0 free, 1 being filled, 2 a path to remove.
constexpr int kSlots = 256;
// The path may be read only while state is 2. A slot is filled while state is 1, so a handler that
// interrupts the copy passes over it.
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
Slot slots[kSlots];

// Lists a temporary for removal by the signal handler. A path that is too long, or one that finds
// all 256 slots taken, is left out without an error: the file is still written, but a signal will
// not remove it.
void enrol(const std::string& path) {
  if (path.size() + 1 > sizeof slots[0].path - 8) return;  // room left for "-journal"
  for (Slot& s : slots) {
    int expected = 0;
    // The exchange lets one thread alone claim a free slot; the store of 2 below then publishes
    // the finished path.
    if (s.state.compare_exchange_strong(expected, 1)) {
      std::memcpy(s.path, path.c_str(), path.size() + 1);
      s.state.store(2);
      return;
    }
  }
}

// Frees the slot that holds this path; a path that was never enrolled is ignored.
void withdraw(const std::string& path) {
  for (Slot& s : slots) {
    if (s.state.load() == 2 && std::strcmp(s.path, path.c_str()) == 0) {
      s.state.store(0);
      return;
    }
  }
}

// Uses only calls and fixed buffers that are permitted in a signal handler: no allocation, no
// locks, no std::string. Slots are left as they are, since the process is about to end.
extern "C" void remove_on_signal(int signal_number) {
  const int saved = errno;
  for (Slot& s : slots) {
    if (s.state.load() != 2) continue;
    ::unlink(s.path);
    char journal[sizeof s.path];
    const std::size_t n = std::strlen(s.path);
    std::memcpy(journal, s.path, n);
    // Nine bytes: the eight of "-journal" and the terminating zero. enrol has kept room for them.
    std::memcpy(journal + n, "-journal", 9);
    ::unlink(journal);
  }
  errno = saved;
  // The handler was installed with SA_RESETHAND: the signal, raised again, ends the process as it would
  // have without the handler once this returns.
  ::raise(signal_number);
}

// ---- Names ---------------------------------------------------------------------------------------------

std::string host_name() {
  // gethostname need not terminate a name it cuts short; the zeroed buffer, with its last byte
  // held back, does. Characters outside the set below become '_', so a host name cannot put a
  // slash into a file name.
  char buffer[256] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0') return "localhost";
  std::string host(buffer);
  for (char& c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) c = '_';
  return host;
}

// A bare name such as "out.csv" has an empty parent, which stat and open would refuse, so it
// becomes ".".
std::string folder_of(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

bool all_digits(const std::string& s) {
  // At most 18 digits, so the value fits in a 64-bit integer.
  return !s.empty() && s.size() < 19 && s.find_first_not_of("0123456789") == std::string::npos;
}

// "<host>-<pid>-<n>[-journal|-wal|-shm]" → host and pid; false when `rest` is not of that form.
bool parse_temporary_tail(std::string rest, std::string* host, long* pid) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::size_t n = std::strlen(suffix);
    if (rest.size() > n && rest.compare(rest.size() - n, n, suffix) == 0) {
      rest.resize(rest.size() - n);
      break;
    }
  }
  // Read from the right, because a host name may itself contain dashes: "node-a-412-7-journal"
  // loses its suffix, then gives number 7, process 412 and host "node-a".
  const std::size_t last = rest.rfind('-');
  if (last == std::string::npos || !all_digits(rest.substr(last + 1))) return false;
  const std::size_t middle = rest.rfind('-', last - 1);
  if (last == 0 || middle == std::string::npos || middle == 0) return false;
  const std::string pid_text = rest.substr(middle + 1, last - middle - 1);
  if (!all_digits(pid_text)) return false;
  *host = rest.substr(0, middle);
  *pid = std::strtol(pid_text.c_str(), nullptr, 10);
  return *pid > 0;
}

// ---- What a path is ------------------------------------------------------------------------------------

struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string canonical;
};

// Finds what a path leads to, through any links. For a path that does not exist yet, realpath
// fails and the name is worked out from the part that does exist. If that fails too, canonical
// stays empty.
Identity identify(const std::string& path) {
  Identity id;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    id.canonical = real;
    std::free(real);
  } else {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (!ec) id.canonical = p.string();
  }
  return id;
}

// Device and inode also catch hard links, whose names differ. They mean nothing for a missing
// file, so the resolved names are compared then; two empty names count as different, not as a
// match.
bool same_file(const Identity& a, const Identity& b) {
  if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
  return !a.canonical.empty() && a.canonical == b.canonical;
}

// The final target of a chain of symbolic links; `path` itself when it is not a link.
std::string follow_links(const std::string& path, std::string* problem) {
  std::string p = path;
  // A path that does not exist ends the chain like a regular file does, so a link to a file not
  // yet made yields that file's name. After 40 links the chain is taken for a loop.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) {
      *problem = "is a symbolic link that cannot be read (" + ec.message() + ")";
      return p;
    }
    // A relative link is read from the folder that holds it, not from the working directory:
    // "run/out" linking to "v2/out" gives "run/v2/out".
    p = link.is_absolute() ? link.string() : (fs::path(folder_of(p)) / link).lexically_normal().string();
  }
  *problem = "is a symbolic link in a loop of links; replace it with a file name";
  return p;
}

// "a folder", "a device", ... for what is not a regular file; empty for a regular file.
std::string kind_of(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string shown(const std::string& given, const std::string& target) {
  return given == target ? "'" + given + "'" : "'" + given + "' (a link to '" + target + "')";
}

}  // namespace

void Plan::input(const std::string& what, const std::string& path) {
  // An empty path stands for an input that was not given and is not compared. Links need no
  // following here, since identify follows them.
  if (!path.empty()) inputs_.push_back({what, path, path, false, false, ""});
}

// A link that cannot be followed is not reported here: the text is kept in the entry and comes out
// of problems(). The path returned is then only as far as the chain could be followed.
std::string Plan::file(const std::string& option, const std::string& path, bool folder_may_be_made) {
  Entry e{option, path, path, false, folder_may_be_made, ""};
  e.target = follow_links(path, &e.problem);
  outputs_.push_back(e);
  return e.target;
}

void Plan::folder(const std::string& option, const std::string& path) {
  Entry e{option, path, path, true, true, ""};
  e.target = follow_links(path, &e.problem);
  outputs_.push_back(e);
}

// Looks at the file system afresh on each call and changes nothing. An output that fails one check
// skips the rest, so that one mistake does not bring several messages; the two comparisons at the
// end can each add one.
std::vector<std::string> Plan::problems() const {
  std::vector<std::string> problems;
  std::vector<Identity> input_ids;
  for (const auto& in : inputs_) input_ids.push_back(identify(in.target));
  std::vector<Identity> output_ids;
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    const Entry& o = outputs_[i];
    const std::string name = o.what + " " + shown(o.given, o.target);
    // Added before any continue, so that output_ids[i] belongs to outputs_[i] in the comparisons
    // below.
    output_ids.push_back(identify(o.target));
    if (!o.problem.empty()) {
      problems.push_back(name + " " + o.problem + ".");
      continue;
    }
    struct stat st {};
    const bool exists = ::stat(o.target.c_str(), &st) == 0;
    if (o.folder) {
      if (exists && !S_ISDIR(st.st_mode)) {
        problems.push_back(name + " is " + (S_ISREG(st.st_mode) ? "a file" : kind_of(st.st_mode)) +
                           ", not a folder; give the name of a folder (made when missing).");
      }
      continue;
    }
    if (exists && !S_ISREG(st.st_mode)) {
      problems.push_back(name + " is " + kind_of(st.st_mode) +
                         (S_ISDIR(st.st_mode) ? "; give the name of a file in it, or another file name."
                                              : "; only a regular file can be written. Give a file name."));
      continue;
    }
    const std::string folder = folder_of(o.target);
    struct stat fst {};
    if (::stat(folder.c_str(), &fst) != 0) {
      if (!o.folder_may_be_made) {
        problems.push_back(name + ": the folder '" + folder +
                           "' does not exist; create it or give a file in a " + "folder that exists.");
        continue;
      }
    } else if (!S_ISDIR(fst.st_mode)) {
      problems.push_back(name + ": '" + folder + "' is not a folder; give a file in a folder.");
      continue;
    } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
      problems.push_back(name + ": the folder '" + folder + "' cannot be written to (" +
                         std::strerror(errno) + "); choose a folder you can write to.");
      continue;
    }
    for (std::size_t k = 0; k < inputs_.size(); ++k) {
      if (same_file(output_ids[i], input_ids[k])) {
        problems.push_back(
            name + " is " + inputs_[k].what + " '" + inputs_[k].given +
            "', an input of this run, which writing it would replace; give another file name.");
        break;
      }
    }
    // Only earlier outputs are compared, so a pair is reported once, at the later of the two.
    // Folders are passed over.
    for (std::size_t k = 0; k < i; ++k) {
      if (!outputs_[k].folder && same_file(output_ids[i], output_ids[k])) {
        problems.push_back(name + " and " + outputs_[k].what + " " +
                           shown(outputs_[k].given, outputs_[k].target) +
                           " are the same file; give each output a file of its own.");
        break;
      }
    }
  }
  return problems;
}

std::vector<std::string> Plan::remove_stale_temporaries() const {
  std::vector<std::string> notes;
  for (const auto& o : outputs_) {
    if (o.folder) continue;
    for (auto& note : output::remove_stale_temporaries(o.target)) notes.push_back(std::move(note));
  }
  return notes;
}

// The counter is shared by all targets and threads of the process, so two writers of one target
// get different names.
std::string create_temporary(const std::string& given) {
  static std::atomic<unsigned> counter{0};
  static const std::string host = host_name();
  // Beside the file a symbolic link leads to, so that the rename replaces that file and keeps the link.
  std::string ignored;
  const std::string target = follow_links(given, &ignored);
  const std::string stem = target + ".part-" + host + "-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string path = stem + std::to_string(counter.fetch_add(1));
    // O_EXCL makes the call fail when the name is taken, instead of opening another writer's file.
    // Only that failure moves on to the next number; any other would recur, so it throws at once.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      enrol(path);
      return path;
    }
    if (errno != EEXIST) {
      throw std::runtime_error(target + ": cannot write in the folder '" + folder_of(target) + "' (" +
                               std::strerror(errno) + "); choose a folder you can write to.");
    }
  }
  throw std::runtime_error(target + ": cannot make a temporary file beside it.");
}

// The links are followed again, as in create_temporary, so the rename replaces the final target.
// Both names are in one folder, so the target changes from old to new in one step. On failure the
// temporary stays on disk and enrolled, for the caller to remove.
std::error_code commit_temporary(const std::string& temporary, const std::string& given) {
  std::string ignored;
  const std::string target = follow_links(given, &ignored);
  struct stat st {};
  // Done before the rename, so that the target never appears under its own name with the
  // temporary's mode.
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(temporary.c_str(), st.st_mode & 07777);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return {errno, std::generic_category()};
  withdraw(temporary);
  return {};
}

void remove_temporary(const std::string& temporary) {
  ::unlink(temporary.c_str());
  ::unlink((temporary + "-journal").c_str());
  // Withdrawn last: a signal that arrives before this still finds the path and removes whatever is
  // left.
  withdraw(temporary);
}

void remove_temporaries_on_signals() {
  struct sigaction action {};
  action.sa_handler = remove_on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) ::sigaction(s, &action, nullptr);
}

std::vector<std::string> remove_stale_temporaries(const std::string& target) {
  std::vector<std::string> notes;
  const std::string prefix = fs::path(target).filename().string() + ".part-";
  const std::string folder = folder_of(target);
  static const std::string host = host_name();
  std::error_code ec;
  std::vector<fs::path> found;
  // Paths are gathered first and removed afterwards, because removing entries during the walk may
  // disturb it. A folder that cannot be read ends the loop, with no note.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(it->path());
  }
  for (const auto& path : found) {
    std::string writer_host;
    long pid = 0;
    if (!parse_temporary_tail(path.filename().string().substr(prefix.size()), &writer_host, &pid)) continue;
    // A process id means something only on its own host, so a file from another host is reported
    // and kept.
    if (writer_host != host) {
      notes.push_back("left " + path.string() + " alone: a temporary file of process " + std::to_string(pid) +
                      " on " + writer_host + ", which cannot be checked from here; remove it once no run " +
                      "writes " + target + " there");
      continue;
    }
    // This process may be writing the file at this moment.
    if (pid == ::getpid()) continue;
    // Signal 0 is not delivered; it only asks whether the process exists. EPERM means that it
    // does, under another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
      notes.push_back("left " + path.string() + " alone: process " + std::to_string(pid) +
                      ", which is writing it, is still running");
      continue;
    }
    std::error_code removed;
    if (fs::remove(path, removed)) {
      notes.push_back("removed " + path.string() + ", a temporary file left by an earlier run (process " +
                      std::to_string(pid) + ", no longer running) that was stopped before it finished");
    }
  }
  return notes;
}

}  // namespace quorvale::output
