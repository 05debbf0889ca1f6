#include "fssnap/content/archive_secrets.hpp"

namespace qv {
namespace {

// The comparison form of a location: empty and "." components dropped.
std::string location_key(std::string_view path) {
  std::string key;
  if (path.starts_with('/')) key.push_back('/');
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (part.empty() || part == ".") continue;
    if (!key.empty() && key.back() != '/') key.push_back('/');
    key.append(part);
  }
  return key;
}

}  // namespace

void ArchiveSecrets::store_password(std::string_view archive_path, std::string password) {
  std::lock_guard lock(passwords_mutex_);
  passwords_[location_key(archive_path)] = std::move(password);
}

std::optional<std::string> ArchiveSecrets::password_for(std::string_view archive_path) const {
  std::lock_guard lock(passwords_mutex_);
  auto it = passwords_.find(location_key(archive_path));
  if (it == passwords_.end()) return std::nullopt;
  return it->second;
}

void ArchiveSecrets::remove(std::string_view archive_path) {
  std::lock_guard lock(passwords_mutex_);
  passwords_.erase(location_key(archive_path));
}

void ArchiveSecrets::request_password(std::string_view archive_path) {
  std::string key = location_key(archive_path);
  std::lock_guard lock(waiting_mutex_);
  if (!waiting_set_.insert(key).second) return;
  waiting_queue_.push_back(std::move(key));
}

std::optional<std::string> ArchiveSecrets::next_waiting() {
  std::lock_guard lock(waiting_mutex_);
  if (waiting_queue_.empty()) return std::nullopt;
  std::string front = std::move(waiting_queue_.front());
  waiting_queue_.pop_front();
  waiting_set_.erase(front);
  return front;
}

std::vector<std::string> ArchiveSecrets::waiting() const {
  std::lock_guard lock(waiting_mutex_);
  return {waiting_queue_.begin(), waiting_queue_.end()};
}

bool is_archive_password_error(const Error& error) { return error.has_kind(ErrorKind::archive_password); }

}  // namespace qv
