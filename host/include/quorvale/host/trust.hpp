// Which files the host may take code and settings from, and where the user's configuration lives.
//
// A file is trusted when no other user of the machine can change what is read from it: its real path
// (links and ".." resolved) is walked from "/" down to the file, and every folder on the way and the file
// itself must belong to root or to the user running the host, and be writable by neither group nor others
// (an access control list that grants write to anyone else counts as writable). A folder that everyone may
// write is accepted only when it is sticky (as /tmp is): there nobody may rename or replace an entry they
// do not own, and the entry below it must belong to root or the user anyway. The same rule decides for
// plug-in files, the Muskingum plug-in's library, the command registry and the settings file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvale::host {

// Why the file cannot be trusted, as a phrase for a message ("the folder '/x' can be written by its
// group"); nothing when it can be, or when it does not exist (the caller says that in its own words).
// When `resolved` is given and the file is trusted, it receives the real path that was checked: load that
// path, not the one given, so that a link changed after the check is not followed.
std::optional<std::string> unsafe_to_load(const std::filesystem::path& file,
                                          std::filesystem::path* resolved = nullptr);

// The real path of a file that is to be opened or loaded now, after the same checks: nothing, and `why`
// given, when the file cannot be trusted or no longer resolves (removed or replaced since the caller saw
// it). Never an empty path: an empty name given to the loader would bind the running program itself.
std::optional<std::filesystem::path> trusted_path(const std::filesystem::path& file, std::string* why);

// The user's home folder: $HOME when it is an absolute path, else the one the password database gives for
// the user running the host; nothing when neither does.
std::optional<std::filesystem::path> home_directory();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; nothing
// when there is no home folder either. Nothing is ever taken relative to the current folder.
std::optional<std::filesystem::path> configuration_directory();

}  // namespace quorvale::host
