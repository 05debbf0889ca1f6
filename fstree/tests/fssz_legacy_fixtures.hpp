#pragma once
// Snapshot files of the older format versions for the tests, written by
// fixtures/make_legacy_fssz.py from descriptions given in the tests (see the
// script for the description keys), and what the tests compare of a loaded
// snapshot.

#include "fssz_test_support.hpp"

#include "fstree/io/snapshot_file.hpp"
#include "fsutils/task_log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::test {

inline std::string legacy_fixture_script() {
  if (const char* source = std::getenv("QUORVAN_SOURCE_DIR"))
    return std::string(source) + "/fstree/tests/fixtures/make_legacy_fssz.py";
  return std::string(QUORVAN_TEST_SOURCE_DIR) + "/fstree/tests/fixtures/make_legacy_fssz.py";
}

// Writes the files `descriptions` (a JSON object of name -> description)
// describes into `dir`; returns false, failing the test, when the script
// fails.
inline bool make_legacy_fixtures(const ScratchDir& dir, std::string_view descriptions) {
  const std::string json = dir.file("descriptions.json");
  write_file(json, descriptions);
  auto [status, out] = run("python3 " + legacy_fixture_script() + " " + json + " " + dir.path().string() + " 2>&1");
  if (status != 0) ADD_FAILURE() << "make_legacy_fssz.py failed:\n" << out;
  return status == 0;
}

// Loads `path` with the load's log lines discarded.
inline Result<std::unique_ptr<Snapshot>> load_quietly(const std::string& path) {
  static const TaskLogSinkPtr discard = std::make_shared<const TaskLogSink>([](uint8_t, auto, std::string) {});
  TaskLogSinkScope scope(discard);
  LoadProgress progress{0};
  return read_fssz(path, progress);
}

// One line per node in pre-order with everything a loaded node carries.
inline std::vector<std::string> describe_nodes(const Snapshot& s, uint32_t flag_mask = ~0u) {
  std::vector<std::string> out;
  std::vector<NodeId> stack{kRootId};
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    const NodeRecord& r = s.node(id);
    const std::string* error = s.error_text(id);
    out.push_back(fmt::format("{:?} flags={:#x} size={} alloc={} files={} folders={} modified={} error={:?} "
                              "override={} links={} scan={}/{} skipped={}",
                              s.relative_path(id), r.flags & flag_mask, r.size, s.allocated_size(id), r.count,
                              s.folder_count(id), r.modified, error ? *error : "-",
                              s.allocation_override(id).value_or(0), s.hardlink_group_of(id).value_or(0),
                              s.folder_scan_time_ms(id).value_or(0), s.own_scan_time_ms(id).value_or(0),
                              s.skipped_directory(id) != nullptr));
    auto kids = s.children(id);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

}  // namespace qv::test
