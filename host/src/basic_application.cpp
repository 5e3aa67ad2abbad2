/*
 * Keeps shown messages in a list, passing each to an optional callback, and looks up files and
 * settings, where a missing one is an ordinary answer.
 */
#include "quorvale/host/basic_application.hpp"

#include <filesystem>
#include <system_error>

namespace quorvale::host {

void BasicApplication::show_message(std::string_view text, std::string_view title) {
  messages_.push_back({std::string(text), std::string(title)});
  if (on_message_) on_message_(messages_.back());
}

bool BasicApplication::file_exists(const std::string& path) {
  std::error_code ec;
  // The error code overload makes a failed lookup false instead of an exception.
  return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::string> BasicApplication::setting(std::string_view key) {
  const auto it = settings_.find(key);
  if (it == settings_.end()) return std::nullopt;
  return it->second;
}

}  // namespace quorvale::host
