/*
 * Runs the snapshot delete job on real files in a temporary folder and compares what is left on
 * disk, the returned count and the task's log. Each run needs a write claim for its paths
 * registered with a filesystem gate and a started task, both handed over in the request. The job
 * goes on after a failure, logs one issue for each snapshot that fails, and counts a snapshot as
 * deleted only if its ".hashes" companion went too.
 */
#include "app_fs/jobs/snapshot_delete_job.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

TEST(SnapshotDeleteJob, RemovesFilesWithTheirCompanionsAndReportsEachFailure) {
  struct Case {
    const char* what;
    // Per file: whether it exists, and what is at its ".hashes" path
    // ("" nothing, "file", or "folder": a non-empty folder no one can unlink).
    std::vector<std::pair<bool, std::string>> files;
    uint64_t deleted;
    std::vector<std::string> issue_starts;  // "#n" stands for file n's path
  };
  const Case cases[] = {
      {"all removed, no companions", {{true, ""}, {true, ""}}, 2, {}},
      {"companions go too", {{true, "file"}, {true, "file"}}, 2, {}},
      {"the second is already missing",
       {{true, "file"}, {false, ""}, {true, ""}},
       2,
       {"Failed to delete snapshot #1: No such file or directory"}},
      {"every removal fails",
       {{false, ""}, {false, ""}},
       0,
       {"Failed to delete snapshot #0: ", "Failed to delete snapshot #1: "}},
      {"a companion that cannot go", {{true, "folder"}}, 0, {"Is a directory"}},
  };
  for (const Case& c : cases) {
    testing::TempFolder dir;
    std::vector<std::string> paths;
    // Lays out the files of the case; one marked as not existing still gets a path, so the job is
    // asked to delete it.
    for (size_t i = 0; i < c.files.size(); ++i) {
      std::string name = "s" + std::to_string(i) + ".fssz";
      paths.push_back(dir / name);
      if (c.files[i].first) dir.file(name, "zip");
      if (c.files[i].second == "file") dir.file(name + ".hashes", "h");
      if (c.files[i].second == "folder") {
        dir.folder(name + ".hashes");
        dir.file(name + ".hashes/inside", "x");
      }
    }
    auto gate = std::make_shared<FilesystemGate>();
    FilesystemJobRequest request;
    // The claims name the same paths that the job will delete, all for writing.
    for (const std::string& p : paths) request.claims.push_back({FilesystemAccess::Write, p});
    TaskManager tasks;
    TaskHandle task = tasks.start_task("side-delete", "x");
    uint64_t deleted = run_snapshot_delete_job({FilesystemGate::register_job(gate, request), paths, task});
    EXPECT_EQ(deleted, c.deleted) << c.what;
    // Holds for the "folder" case too: the snapshot file itself is gone, although it does not
    // count as deleted because its companion stayed.
    for (size_t i = 0; i < paths.size(); ++i) EXPECT_FALSE(std::filesystem::exists(paths[i])) << c.what;
    // Keeps the task list locked for as long as `t` refers into it.
    auto lock = tasks.lock();
    const TaskRecord& t = *lock.find(task.id());
    std::vector<std::string> issues;
    for (const TaskLogEntry& e : t.log)
      if (e.issue) issues.push_back(e.text);
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(issues.size(), c.issue_starts.size()) << c.what;
    for (size_t i = 0; i < issues.size(); ++i) {
      std::string start = c.issue_starts[i];
      // Replaces the two characters "#n" with the path of file n, so "#1" becomes paths[1]. One
      // digit is read, which limits a case to ten files.
      if (auto hash = start.find('#'); hash != std::string::npos) start.replace(hash, 2, paths[start[hash + 1] - '0']);
      EXPECT_TRUE(issues[i].starts_with(start)) << c.what << ": " << issues[i];
    }
    // All requested paths count as items, failed ones included, while `done` counts only the
    // successes: 3 and 2 in the case with the missing file.
    EXPECT_EQ(t.item_count, paths.size()) << c.what;
    EXPECT_EQ(t.done, c.deleted) << c.what;
    EXPECT_FALSE(t.status_key.has_value()) << c.what;
  }
}

TEST(SnapshotDeleteJob, AFailedPathStaysOnOneIssueLine) {
  testing::TempFolder dir;
  // A line break is allowed in a file name but would split the log entry in two.
  const std::string path = dir / "a\nb.fssz";  // never created
  FilesystemJobRequest request;
  request.claims.push_back({FilesystemAccess::Write, path});
  TaskManager tasks;
  TaskHandle task = tasks.start_task("side-delete", "x");
  EXPECT_EQ(run_snapshot_delete_job({FilesystemGate::register_job(std::make_shared<FilesystemGate>(), request),
                                     {path},
                                     task}),
            0u);
  auto lock = tasks.lock();
  std::vector<std::string> issues;
  for (const TaskLogEntry& e : lock.find(task.id())->log)
    if (e.issue) issues.push_back(e.text);
  // The line break is shown as U+FFFD. The literal is split before "b.fssz" because `b` is a hex
  // digit and would otherwise be read as part of the \xBD escape.
  EXPECT_EQ(issues, std::vector<std::string>{"Failed to delete snapshot " + dir / "a\xEF\xBF\xBD" "b.fssz" +
                                             ": No such file or directory"});
}

}  // namespace
}  // namespace qv
