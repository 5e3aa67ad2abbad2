// The host's command registry: which component classes the host creates as commands, and from which
// plug-in file. A plug-in's register entry point adds its class here; the host lists what is here.
//
// The registry is one text file, by default $XDG_CONFIG_HOME/quorvale/commands.ini (or
// ~/.config/quorvale/commands.ini); the environment variable QUORVALE_COMMAND_REGISTRY names another file.
// One section per class:
//
//   [{6F0D9B53-2C1E-4B8A-9E47-3D5A1C7B2E90}]
//   ProgID=Muskingum.clsMuskingum
//   Category=Muskingum
//   Library=/usr/lib/x86_64-linux-gnu/quorvale/libmuskingum.so
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvale/host/component.hpp"
#include "quorvale/host/trust.hpp"

namespace quorvale::host {

struct RegisteredClass {
  com::Guid clsid{};
  std::string prog_id;
  std::string category;
  std::string library;

  friend bool operator==(const RegisteredClass&, const RegisteredClass&) = default;
};

class CommandRegistry {
 public:
  explicit CommandRegistry(std::filesystem::path file);
  // The file the environment names, else the one under the user's configuration directory (see
  // configuration_directory); empty when there is neither, and then the registry says so when it is used.
  static std::filesystem::path default_file();

  const std::filesystem::path& file() const { return file_; }

  // Every registered class, in the order of the file; none when the file does not exist. Sections that
  // are not a class identifier, and lines that are not key=value, are passed over. Throws HostError when
  // the file cannot be read, when its path is empty or relative, or when it is not trusted (see
  // unsafe_to_load): a registry that another user can change could make the host load that user's code.
  std::vector<RegisteredClass> classes() const;
  // Adds the class, replacing an entry of the same identifier; other entries are kept. The file is
  // replaced as a whole, so a reader never sees half of it. Throws HostError on failure.
  void add(const RegisteredClass& entry);
  // Removes the class; false when it was not registered.
  bool remove(const com::Guid& clsid);

 private:
  void write(const std::vector<RegisteredClass>& entries) const;
  std::filesystem::path file_;
};

}  // namespace quorvale::host
