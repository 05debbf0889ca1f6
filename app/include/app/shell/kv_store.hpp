#pragma once
// KvStore: the application's persisted settings, texts by key, in one file:
// <portable root>/settings/quorvan.settings, else
// $XDG_CONFIG_HOME/quorvan/quorvan.settings ($HOME/.config when unset).
// The file is one JSON object whose values are texts ("app_prefs",
// "keybinding_overrides", "ui_memory", "imgui_ini"); keys this program does
// not know are kept.
//
// A file that is not such an object (also one larger than kMaxFileBytes,
// or one whose values nest), or a value its reader rejects
// (mark_unreadable), is never silently overwritten: before the first write
// of the run the file is copied beside itself as
// quorvan.settings.unreadable-<UTC stamp>; when that copy fails nothing is
// written this run. Something else than a regular file at the path (a
// FIFO, a folder) is unreadable too, never waited for, and stays: nothing
// is written this run. Writes are atomic (temporary file, sync, rename) and
// happen only when the contents changed. A failed write is logged once
// until one succeeds.
//
// Interface thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "fsutils/error.hpp"

namespace qv {

class KvStore {
 public:
  using Env = std::function<std::optional<std::string>(const char*)>;

  // The settings file for a portable root, or from the environment.
  // None when neither XDG_CONFIG_HOME nor HOME is set.
  static std::optional<std::string> settings_path(const std::optional<std::string>& portable_root, const Env& env);

  // The largest settings file that is read.
  static constexpr uint64_t kMaxFileBytes = 4u << 20;

  // Reads the file (a missing file is an empty store; an unreadable one an
  // empty store, marked unreadable, with a warning). Never blocks on what
  // stands at the path; reads at most kMaxFileBytes + 1 bytes.
  static KvStore open(std::string path);

  const std::string& path() const { return path_; }
  std::optional<std::string> get(std::string_view key) const;
  void set(std::string_view key, std::string value);
  // The text under `key` was rejected by its reader: keep the file aside
  // before the first write.
  void mark_unreadable(std::string_view key);
  bool unreadable() const { return unreadable_; }

  // Writes the file when something changed since it was read or last
  // written. Creates the folder when missing.
  Status flush();
  // Test seam: the clock text used in the kept-aside name.
  void set_stamp_source(std::function<std::string()> stamp) { stamp_ = std::move(stamp); }

 private:
  explicit KvStore(std::string path) : path_(std::move(path)) {}

  std::string path_;
  std::map<std::string, std::string, std::less<>> values_;
  bool changed_ = false;
  bool unreadable_ = false;
  bool kept_aside_ = false;
  bool write_blocked_ = false;  // keeping the unreadable file aside failed
  bool failure_logged_ = false;
  std::function<std::string()> stamp_;
};

}  // namespace qv
