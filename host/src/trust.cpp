#include "quorvale/host/trust.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorvale::host {
namespace fs = std::filesystem;
namespace {

// The extended attribute that holds a POSIX access control list, in the kernel's own layout: a 4-byte
// version (2), then entries of a 2-byte tag, 2-byte permissions and 4-byte user or group id, little-endian.
constexpr const char* kAccessAclAttribute = "system.posix_acl_access";
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kAclUser = 0x02;
constexpr std::uint16_t kAclGroup = 0x08;
constexpr std::uint16_t kAclMask = 0x10;
constexpr std::uint16_t kAclWrite = 0x02;

bool trusted_owner(uid_t uid) {
  return uid == 0 || uid == ::geteuid();
}

std::uint32_t little_endian(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// True when the access control list of the path grants write to someone other than its owner, root or the
// user running the host: a named group, a named other user, or a mask that would let the group write.
bool acl_grants_write_to_others(const fs::path& p) {
  std::vector<unsigned char> buffer(256);
  for (;;) {
    const ssize_t n = ::lgetxattr(p.c_str(), kAccessAclAttribute, buffer.data(), buffer.size());
    if (n >= 0) {
      buffer.resize(static_cast<std::size_t>(n));
      break;
    }
    if (errno == ERANGE) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    return false;  // no list (ENODATA), or a file system without them (ENOTSUP): the mode bits say it all
  }
  if (buffer.size() < 4 || little_endian(buffer.data(), 4) != kAclVersion)
    return true;  // unreadable: distrust
  for (std::size_t at = 4; at + 8 <= buffer.size(); at += 8) {
    const auto tag = static_cast<std::uint16_t>(little_endian(&buffer[at], 2));
    const auto perm = static_cast<std::uint16_t>(little_endian(&buffer[at + 2], 2));
    const auto id = static_cast<uid_t>(little_endian(&buffer[at + 4], 4));
    if (!(perm & kAclWrite)) continue;
    if (tag == kAclGroup || tag == kAclMask) return true;
    if (tag == kAclUser && !trusted_owner(id)) return true;
  }
  return false;
}

std::string owner_name(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> text(4096);
  if (::getpwuid_r(uid, &entry, text.data(), text.size(), &found) == 0 && found && found->pw_name) {
    return std::string(found->pw_name) + ", uid " + std::to_string(uid);
  }
  return "uid " + std::to_string(uid);
}

// Why this one step of the path is not to be trusted. `is_file`: the last step, which no sticky bit helps.
std::optional<std::string> unsafe_step(const fs::path& p, bool is_file) {
  struct stat st {};
  const std::string what = std::string(is_file ? "the file '" : "the folder '") + p.string() + "'";
  if (::lstat(p.c_str(), &st) != 0) return what + " cannot be examined (" + std::strerror(errno) + ")";
  if (S_ISLNK(st.st_mode)) return what + " was replaced by a link while it was checked";
  if (!is_file && !S_ISDIR(st.st_mode)) return what + " is not a folder";
  if (is_file && !S_ISREG(st.st_mode)) return what + " is not a regular file";
  if (!trusted_owner(st.st_uid)) return what + " belongs to another user (" + owner_name(st.st_uid) + ")";
  const bool sticky_folder = !is_file && (st.st_mode & S_ISVTX) != 0;
  if (sticky_folder) return std::nullopt;  // the entry below it is checked for its owner
  if (st.st_mode & S_IWOTH) return what + " can be written by every user";
  if (st.st_mode & S_IWGRP) return what + " can be written by its group";
  if (acl_grants_write_to_others(p))
    return what + " can be written by other users through its access control list";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> unsafe_to_load(const fs::path& file, fs::path* resolved) {
  char* real = ::realpath(file.c_str(), nullptr);
  if (!real) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return "its path '" + file.string() + "' cannot be resolved (" + std::strerror(errno) + ")";
  }
  const fs::path target(real);
  std::free(real);
  // Every folder from the root down, then the file: whoever can change any of them chooses what is read.
  fs::path step = target.root_path();
  if (auto why = unsafe_step(step, false)) return why;
  const fs::path relative = target.relative_path();
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    step /= *part;
    const bool last = std::next(part) == relative.end();
    if (auto why = unsafe_step(step, last)) return why;
  }
  if (resolved) *resolved = target;
  return std::nullopt;
}

std::optional<fs::path> trusted_path(const fs::path& file, std::string* why) {
  fs::path resolved;
  if (auto unsafe = unsafe_to_load(file, &resolved)) {
    if (why) *why = *unsafe;
    return std::nullopt;
  }
  if (resolved.empty()) {
    if (why)
      *why = "'" + file.string() + "' no longer exists (it was removed or replaced while being checked)";
    return std::nullopt;
  }
  return resolved;
}

std::optional<fs::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return fs::path(home);
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> text(16384);
  if (::getpwuid_r(::geteuid(), &entry, text.data(), text.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> configuration_directory() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return fs::path(config);
  if (auto home = home_directory()) return *home / ".config";
  return std::nullopt;
}

}  // namespace quorvale::host
