#include "fssnap/content/archive_secrets.hpp"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>

namespace qv {
namespace {

struct FreeDeleter {
  void operator()(char* p) const { ::free(p); }
};

// The parent folder and file name of a location when it has both: its last
// component (separators and "." components inside the path ignored) must
// be a plain name. The parent is "." for a relative location of more than
// one component that reduces to one name ("./x.zip"); none for a bare name.
std::optional<std::pair<std::string, std::string>> split_location(std::string_view location) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= location.size()) {
    size_t slash = location.find('/', pos);
    if (slash == std::string_view::npos) slash = location.size();
    std::string_view part = location.substr(pos, slash - pos);
    // A "." is kept only as the first component ("./x.zip" has a parent).
    if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
    pos = slash + 1;
  }
  const bool absolute = location.starts_with('/');
  if (parts.empty()) return std::nullopt;
  std::string_view name = parts.back();
  if (name == "." || name == "..") return std::nullopt;
  parts.pop_back();
  if (parts.empty() && !absolute) return std::nullopt;  // a bare name: its parent is empty
  std::string parent = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) parent.push_back('/');
    parent.append(parts[i]);
  }
  return std::pair{std::move(parent), std::string(name)};
}

}  // namespace

std::string ArchiveSecrets::location_key(std::string_view location) const {
  std::lock_guard lock(location_mutex_);
  if (auto it = location_keys_.find(std::string(location)); it != location_keys_.end()) return it->second;
  auto split = split_location(location);
  if (!split) return std::string(location);
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(split->first.c_str(), nullptr));
  if (!resolved) return std::string(location);
  std::string key(resolved.get());
  if (!key.ends_with('/')) key.push_back('/');
  key.append(split->second);
  location_keys_.emplace(std::string(location), key);
  return key;
}

std::optional<std::string> ArchiveSecrets::password_for(std::string_view location) const {
  {
    std::lock_guard lock(password_mutex_);
    if (passwords_.empty()) return std::nullopt;
  }
  const std::string key = location_key(location);
  std::lock_guard lock(password_mutex_);
  auto it = passwords_.find(key);
  if (it == passwords_.end()) return std::nullopt;
  return it->second;
}

namespace {
// Passwords never linger in released memory.
void wipe(std::string& text) {
  if (text.capacity() > 0) explicit_bzero(text.data(), text.capacity());
  text.clear();
}
}  // namespace

void ArchiveSecrets::set_password(std::string_view location, std::string password) {
  std::string key = location_key(location);
  std::lock_guard lock(password_mutex_);
  std::string& stored = passwords_[std::move(key)];
  wipe(stored);
  stored.assign(password);
  wipe(password);
}

void ArchiveSecrets::remove(std::string_view location) {
  const std::string key = location_key(location);
  std::lock_guard lock(password_mutex_);
  if (auto it = passwords_.find(key); it != passwords_.end()) {
    wipe(it->second);
    passwords_.erase(it);
  }
}

void ArchiveSecrets::request_password(std::string_view location) {
  std::lock_guard lock(pending_mutex_);
  if (!pending_set_.emplace(location).second) return;
  pending_queue_.emplace_back(location);
}

void ArchiveSecrets::clear_pending(std::string_view location) {
  std::lock_guard lock(pending_mutex_);
  if (pending_set_.erase(std::string(location)) == 0) return;
  pending_queue_.erase(std::find(pending_queue_.begin(), pending_queue_.end(), location));
}

std::vector<std::string> ArchiveSecrets::take_pending() {
  std::lock_guard lock(pending_mutex_);
  std::vector<std::string> out(std::make_move_iterator(pending_queue_.begin()),
                               std::make_move_iterator(pending_queue_.end()));
  pending_queue_.clear();
  pending_set_.clear();
  return out;
}

bool is_archive_password_error(const Error& error) { return error.has_kind(ErrorKind::archive_password); }

}  // namespace qv
