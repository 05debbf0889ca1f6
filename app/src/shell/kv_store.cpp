#include "app/shell/kv_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "fsutils/log.hpp"
#include "fsutils/partial_file.hpp"

namespace qv {
namespace {

constexpr std::string_view log_module = "app::settings";

std::string utc_stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

Status write_all(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno("Failed to write " + path, errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::optional<std::string> KvStore::settings_path(const std::optional<std::string>& portable_root, const Env& env) {
  if (portable_root) return (std::filesystem::path(*portable_root) / "settings" / "quorvan.settings").string();
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty())
    return (std::filesystem::path(*xdg) / "quorvan" / "quorvan.settings").string();
  if (auto home = env("HOME"); home && !home->empty())
    return (std::filesystem::path(*home) / ".config" / "quorvan" / "quorvan.settings").string();
  return std::nullopt;
}

KvStore KvStore::open(std::string path) {
  KvStore store(std::move(path));
  std::ifstream in(store.path_, std::ios::binary);
  if (!in) return store;  // no file yet: an empty store
  std::stringstream text;
  text << in.rdbuf();
  auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  bool ok = !doc.is_discarded() && doc.is_object();
  if (ok) {
    for (const auto& [key, value] : doc.items()) {
      if (!value.is_string()) {
        ok = false;
        break;
      }
      store.values_[key] = value.get<std::string>();
    }
  }
  if (!ok) {
    store.values_.clear();
    store.unreadable_ = true;
    log::warn(log_module, "The settings file {} is not readable; starting with defaults", store.path_);
  }
  return store;
}

std::optional<std::string> KvStore::get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void KvStore::set(std::string_view key, std::string value) {
  auto it = values_.find(key);
  if (it != values_.end() && it->second == value) return;
  values_.insert_or_assign(std::string(key), std::move(value));
  changed_ = true;
}

void KvStore::mark_unreadable(std::string_view key) {
  if (!unreadable_)
    log::warn(log_module, "The setting \"{}\" in {} is not readable; using defaults", key, path_);
  unreadable_ = true;
}

Status KvStore::flush() {
  if (write_blocked_ || !changed_) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path_);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  if (unreadable_ && !kept_aside_) {
    if (fs::exists(target, ec)) {
      const std::string aside = path_ + ".unreadable-" + (stamp_ ? stamp_() : utc_stamp());
      fs::copy_file(target, aside, fs::copy_options::none, ec);
      if (ec) {
        write_blocked_ = true;
        log::error(log_module, "Could not keep the unreadable settings file aside as {}: {}; not writing settings",
                   aside, ec.message());
        return std::unexpected(Error("Failed to keep the settings file aside").with_cause(ec.message()));
      }
      log::warn(log_module, "Kept the unreadable settings file as {}", aside);
    }
    kept_aside_ = true;
  }

  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [key, value] : values_) doc[key] = value;
  const std::string bytes = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

  auto result = [&]() -> Status {
    auto file = PartialFile::create_beside(path_, ".quorvan.settings-", 0644);
    if (!file) return std::unexpected(std::move(file.error()));
    if (auto w = write_all(file->fd(), bytes, file->path()); !w) return w;
    return file->commit(path_);
  }();
  if (!result) {
    if (!failure_logged_) log::error(log_module, "Failed to write the settings: {}", result.error().display());
    failure_logged_ = true;
    return result;
  }
  failure_logged_ = false;
  changed_ = false;
  return {};
}

}  // namespace qv
