#pragma once
// Snapshot files changed by hand: a file written by write_fssz with one
// member replaced, added or dropped, so a reader test can damage exactly
// one member of an otherwise sound file. Metadata (and with it the
// identity a companion is checked against) stays as written.

#include "fssz_test_support.hpp"

#include "fstree/io/snapshot_file.hpp"
#include "fsutils/task_log.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test {

// The members of the archive at `path`, in archive order, with their
// methods (Zstandard at level 1, as the writer uses it).
inline std::vector<MemberSpec> members_of(const std::string& path) {
  std::vector<MemberSpec> out;
  auto zip = open_zip(path);
  if (!zip) {
    ADD_FAILURE() << zip.error().display();
    return out;
  }
  for (const ZipEntry& e : zip->entries()) {
    auto data = read_member(*zip, e.name);
    if (!data) {
      ADD_FAILURE() << data.error().display();
      continue;
    }
    out.push_back({e.name, e.method == 0 ? ZipMemberOptions::stored() : ZipMemberOptions::zstd(1), *data});
  }
  return out;
}

// Copies the archive `from` to `to` with member `name` holding `data`
// (appended when absent), or without that member when `data` is empty.
inline void copy_with_member(const std::string& from, const std::string& to, std::string_view name,
                             std::optional<std::string> data) {
  std::vector<MemberSpec> members = members_of(from);
  bool found = false;
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->name != name) continue;
    found = true;
    if (data)
      it->data = std::move(*data);
    else
      members.erase(it);
    break;
  }
  if (!found && data) members.push_back({std::string(name), ZipMemberOptions::zstd(1), std::move(*data)});
  write_zip(to, members);
}

// Loads `path` with the task log lines gathered in `log` (level, text).
inline Result<std::unique_ptr<Snapshot>> load_logged(const std::string& path,
                                                      std::vector<std::pair<uint8_t, std::string>>* log = nullptr) {
  auto mutex = std::make_shared<std::mutex>();
  auto sink = std::make_shared<const TaskLogSink>([log, mutex](uint8_t level, auto, std::string text) {
    std::lock_guard lock(*mutex);
    if (log) log->emplace_back(level, std::move(text));
  });
  TaskLogSinkScope scope(sink);
  LoadProgress progress{0};
  return read_fssz(path, progress);
}

}  // namespace qv::test
