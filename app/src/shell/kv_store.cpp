/*
 * Keeps settings as a map of texts, read from one JSON file at the start and written back by flush
 * when a value has changed. Reading is bounded and strict: a file that is refused leaves the map
 * empty and marks the store unreadable. That mark makes the next write copy the old file aside
 * before it is replaced. Values are changed in memory by set, and nothing reaches the disk until
 * flush.
 */
#include "app/shell/kv_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "fsutils/log.hpp"
#include "fsutils/partial_file.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {
namespace {

constexpr std::string_view log_module = "app::settings";

// Used as a file name suffix, hence no colons or spaces.
std::string utc_stamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// A write may take fewer bytes than offered: if 4 of 10 are taken, the prefix is dropped and the
// next round offers the other 6. An interrupted call is repeated with the same bytes.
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

// The portable root wins, then XDG_CONFIG_HOME, then HOME. A variable set to the empty text counts
// as unset, which avoids a path relative to the working directory.
std::optional<std::string> KvStore::settings_path(const std::optional<std::string>& portable_root, const Env& env) {
  if (portable_root) return (std::filesystem::path(*portable_root) / "settings" / "quorvan.settings").string();
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty())
    return (std::filesystem::path(*xdg) / "quorvan" / "quorvan.settings").string();
  if (auto home = env("HOME"); home && !home->empty())
    return (std::filesystem::path(*home) / ".config" / "quorvan" / "quorvan.settings").string();
  return std::nullopt;
}

namespace {

// The file's values when it is one JSON object of texts; anything else
// (another value, a nested one, a value that is no text) stops the reading
// at once, so that no input grows a document in memory.
class TextObjectReader : public nlohmann::json::json_sax_t {
 public:
  explicit TextObjectReader(std::map<std::string, std::string, std::less<>>& values) : values_(values) {}
  bool null() override { return false; }
  bool boolean(bool) override { return false; }
  bool number_integer(number_integer_t) override { return false; }
  bool number_unsigned(number_unsigned_t) override { return false; }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& value) override {
    // Depth 0 means a bare text at the top level, which is refused like the other non-objects.
    if (depth_ != 1 || !key_) return false;
    values_.insert_or_assign(std::move(*key_), std::move(value));  // the last of a repeated key wins
    // Moving from the optional leaves it engaged, so it must be emptied by hand.
    key_.reset();
    return true;
  }
  // A nested object raises the depth to 2 and so returns false, which ends the parse.
  bool start_object(std::size_t) override { return ++depth_ == 1; }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return false; }
  bool end_array() override { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

 private:
  // Refers to the store's own map, so pairs read before a refusal are already in it; open clears
  // them in its unreadable path.
  std::map<std::string, std::string, std::less<>>& values_;
  int depth_ = 0;
  std::optional<std::string> key_;
};

}  // namespace

// No failure is returned to the caller: each refusal yields a usable empty store and a warning. An
// empty file is refused too, since it holds no JSON object.
KvStore KvStore::open(std::string path) {
  KvStore store(std::move(path));
  auto unreadable = [&store](std::string_view why) {
    store.values_.clear();
    store.unreadable_ = true;
    log::warn(log_module, "The settings file {} is not readable ({}); starting with defaults", store.path_, why);
    return std::move(store);
  };
  // Non-blocking, so that a FIFO standing at the path cannot hold the start.
  auto fd = UniqueFd::open(store.path_, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return store;  // no file yet (or none this user may read): an empty store
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return unreadable(Error::os(errno).display());
  if (!S_ISREG(st.st_mode)) {
    // Nothing to keep aside, and what stands there is not replaced.
    store.write_blocked_ = true;
    return unreadable("not a regular file; settings are not saved this run");
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) return unreadable("larger than 4 MiB");
  // Non-blocking mode was wanted for the open alone; it is taken off before the reads.
  const int flags = ::fcntl(fd->get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    return unreadable(Error::os(errno).display());
  // Read at most one byte past the bound: a file that grew meanwhile is
  // refused as well.
  std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t filled = 0;
  for (;;) {
    if (filled == text.size()) {
      if (filled > kMaxFileBytes) break;
      text.resize(std::min<size_t>(text.size() * 2, kMaxFileBytes + 1));
    }
    const ssize_t n = ::read(fd->get(), text.data() + filled, text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unreadable(Error::os(errno).display());
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  if (filled > kMaxFileBytes) return unreadable("larger than 4 MiB");
  text.resize(filled);
  // The parse also refuses anything but whitespace after the closing brace.
  TextObjectReader reader(store.values_);
  if (!nlohmann::json::sax_parse(text, &reader)) return unreadable("not one object of texts");
  return store;
}

std::optional<std::string> KvStore::get(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void KvStore::set(std::string_view key, std::string value) {
  auto it = values_.find(key);
  // An equal value leaves changed_ alone, so periodic saves of unchanged settings cause no write.
  // An absent key set to an empty text does count as a change.
  if (it != values_.end() && it->second == value) return;
  values_.insert_or_assign(std::string(key), std::move(value));
  changed_ = true;
}

// For a value whose JSON was fine but whose content its user could not load. The values stay in
// the map; the mark only makes flush keep a copy of the file first. Further calls log nothing.
void KvStore::mark_unreadable(std::string_view key) {
  if (!unreadable_)
    log::warn(log_module, "The setting \"{}\" in {} is not readable; using defaults", key, path_);
  unreadable_ = true;
}

// Order matters: the old file is copied aside before the new one is committed, and changed_ is
// cleared only after the commit. A failed write therefore stays pending and is tried again by the
// next flush.
Status KvStore::flush() {
  if (write_blocked_ || !changed_) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path_);
  // The error is not looked at here; without the directory, creating the partial file fails and
  // reports it.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);

  if (unreadable_ && !kept_aside_) {
    if (fs::exists(target, ec)) {
      const std::string aside = path_ + ".unreadable-" + (stamp_ ? stamp_() : utc_stamp());
      // With no copy option an existing file of that name is an error, so an earlier kept copy is
      // not overwritten.
      fs::copy_file(target, aside, fs::copy_options::none, ec);
      if (ec) {
        // Without a copy the old file must stay, so all later flushes of this store do nothing and
        // return success.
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
  // Bytes that are not valid UTF-8 become replacement characters, where the default handler would
  // throw.
  const std::string bytes = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

  auto result = [&]() -> Status {
    auto file = PartialFile::create_beside(path_, ".quorvan.settings-", 0644);
    if (!file) return std::unexpected(std::move(file.error()));
    // A failure here returns before commit, which is reached only with all bytes written.
    if (auto w = write_all(file->fd(), bytes, file->path()); !w) return w;
    return file->commit(path_);
  }();
  if (!result) {
    // Logs the first failure of a run of them; a success re-arms the message.
    if (!failure_logged_) log::error(log_module, "Failed to write the settings: {}", result.error().display());
    failure_logged_ = true;
    return result;
  }
  failure_logged_ = false;
  changed_ = false;
  return {};
}

}  // namespace qv
