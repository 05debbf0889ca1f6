/*
 * Scans a small real folder and saves the snapshot through save_snapshot_file, and once through
 * run_save_job with its wait for the filesystem gate. A save takes the epoch it expects, waits for
 * the snapshot's mutation gate and refuses if the snapshot was replaced or the gate is poisoned.
 * Past those checks it logs a timing line, even when no target folder can be found. A save into a
 * folder marks the snapshot as saved, while a save to a named file leaves the mark alone.
 */
#include "app_fs/jobs/save_job.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <regex>
#include <stdexcept>
#include <thread>

#include "fssnap/scanner.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Every live node as "relative path|folder|size", sorted: what a load must give back.
std::vector<std::string> listing(const Snapshot& s) {
  // Removed nodes are left out and the lines are sorted, so two snapshots compare equal even if
  // their node ids differ.
  std::vector<std::string> out;
  for (NodeId id = 0; id < s.node_count(); ++id)
    if (!is_removed(s.flags(id)))
      out.push_back(s.relative_path(id) + "|" + std::to_string(s.flags(id) & flag::FOLDER) + "|" +
                    std::to_string(s.node(id).size));
  std::sort(out.begin(), out.end());
  return out;
}

class SaveJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data.folder("d");
    data.file("d/a", "alpha");
    data.file("b", "bb");
    snapshot = SnapshotHandle::make(data.path());
    ASSERT_TRUE(scan_path(data.path(), snapshot, nullptr, nullptr));
    // The epoch that each save expects to find; a different number stands for a snapshot replaced
    // in the meantime.
    identity = (*snapshot.read())->epoch();
  }
  // Runs save_snapshot_file on a task's log: the result and the task's lines (text, issue).
  std::pair<Result<std::string>, std::vector<std::pair<std::string, bool>>> save(const SaveTarget& target,
                                                                                 uint64_t expected) {
    TaskHandle task = tasks.start_task("task-saving", "x");
    // The inner function ends the sink's scope before the log is read. Entries with a key are the
    // task's status messages, so only plain text lines are returned.
    Result<std::string> result = [&] {
      TaskLogSinkScope sink(make_task_log_sink(task));
      return save_snapshot_file(snapshot, expected, target);
    }();
    std::vector<std::pair<std::string, bool>> lines;
    auto lock = tasks.lock();
    for (const TaskLogEntry& e : lock.find(task.id())->log)
      if (e.key.empty()) lines.emplace_back(e.text, e.issue);
    return {std::move(result), lines};
  }
  bool saved_mark() { return !(*snapshot.read())->has_unsaved_changes(); }

  testing::TempFolder data, out;
  SnapshotHandle snapshot;
  uint64_t identity = 0;
  TaskManager tasks;
  const std::regex timing{R"(snapshot-save wait_ms=\d+\.\d{3} save_ms=\d+\.\d{3})"};
};

TEST_F(SaveJobTest, FileTargetWritesAFileThatLoadsBack) {
  (*snapshot.write())->mark_saved();
  {
    // A change after the scan: the export must not count as saving it.
    auto w = snapshot.write();
    (*w)->set_content_state(kRootId, HashingRule::Exclude);
  }
  // Makes sure the snapshot starts out unsaved; otherwise the same check after the export would
  // prove nothing.
  ASSERT_FALSE(saved_mark());
  std::string file = out / "export.fssz";
  auto [result, lines] = save(SaveToFile{file}, identity);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(*result, file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0].first, timing)) << lines[0].first;
  EXPECT_FALSE(lines[0].second);
  EXPECT_FALSE(saved_mark());
  // unzip checks the container and the stored member but cannot decode
  // Zstandard members (method 93); bsdtar extracts those, checking their CRCs.
  auto unzip = testing::run_command("unzip -t " + file + " 2>&1");
  for (const std::string& line : unzip.lines()) {
    // Skips the header and summary lines, which have neither ending. The exit status of unzip is
    // not checked, since it can't decode every member.
    if (!line.starts_with("    testing: ")) continue;
    EXPECT_TRUE(line.ends_with(" OK") || line.ends_with("unsupported compression method 93")) << line;
  }
  // The loop above would also pass on output without any member lines; this requires at least the
  // metadata member.
  EXPECT_NE(unzip.out.find("testing: metadata.toml"), std::string::npos) << unzip.out;
  EXPECT_EQ(testing::run_command("bsdtar -xOf " + file + " >/dev/null 2>&1").status, 0);
  LoadProgress progress{0};
  auto loaded = read_fssz(file, progress);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(listing(**loaded), listing(**snapshot.read()));
}

TEST_F(SaveJobTest, FolderTargetPlacesNewNamesAndMarksTheSnapshotSaved) {
  std::vector<std::string> names;
  // The names carry a stamp in whole seconds, and the "-1" suffix appears only when both saves
  // fall in the same second. The folder is emptied before each attempt so that earlier files don't
  // affect the names.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::filesystem::remove_all(out / "snaps");
    auto first = save(SaveToFolder{out / "snaps"}, identity);
    auto second = save(SaveToFolder{out / "snaps"}, identity);
    ASSERT_TRUE(first.first && second.first);
    names = {std::filesystem::path(*first.first).filename(), std::filesystem::path(*second.first).filename()};
    EXPECT_TRUE(std::filesystem::path(*first.first).is_absolute());
    if (names[1].find('-') != std::string::npos) break;  // both in one second
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_match(names[0], m, std::regex(R"((_.*)_(\d+)\.fssz)"))) << names[0];
  // The suffix goes between the stamp and the extension: after "_x_100.fssz" comes
  // "_x_100-1.fssz".
  EXPECT_EQ(names[1], m[1].str() + "_" + m[2].str() + "-1.fssz");
  // Unlike the export to a named file, a save into a snapshot folder counts as saving.
  EXPECT_TRUE(saved_mark());
  LoadProgress progress{0};
  EXPECT_TRUE(read_fssz(out / ("snaps/" + names[1]), progress));
}

TEST_F(SaveJobTest, RefusalsWriteNothingAndLogNoTiming) {
  // A snapshot replaced since the job started (another epoch).
  auto [replaced, replaced_lines] = save(SaveToFile{out / "r.fssz"}, identity + 1);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().display(), "Snapshot was replaced before saving");
  EXPECT_TRUE(replaced_lines.empty());

  // A gate left poisoned by a failed holder.
  try {
    // The exception must be thrown while the lock is held: unwinding through its destructor is
    // what poisons the gate.
    auto held = MutationGate::lock(snapshot.mutation_gate());
    throw std::runtime_error("scan failed");
  } catch (const std::runtime_error&) {
  }
  auto [poisoned, poisoned_lines] = save(SaveToFile{out / "p.fssz"}, identity);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().display(), "Snapshot mutation gate poisoned");
  EXPECT_TRUE(poisoned_lines.empty());
  // Covers both refusals: neither left a target or a temporary file behind.
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

TEST_F(SaveJobTest, NoSnapshotFolderFailsAfterTheTimingLine) {
  // Restores the variables in its destructor, so a failed ASSERT, which returns early, can't leave
  // later tests without a home folder.
  struct EnvRestore {
    std::optional<std::string> home, xdg;
    EnvRestore() {
      if (const char* h = std::getenv("HOME")) home = h;
      if (const char* x = std::getenv("XDG_DATA_HOME")) xdg = x;
      ::unsetenv("HOME");
      ::unsetenv("XDG_DATA_HOME");
    }
    ~EnvRestore() {
      if (home) ::setenv("HOME", home->c_str(), 1);
      if (xdg) ::setenv("XDG_DATA_HOME", xdg->c_str(), 1);
    }
  } env;
  // An empty target means the default storage folder, which can't be located with both variables
  // unset.
  auto [result, lines] = save(SaveToFolder{}, identity);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "Failed to locate snapshot storage directory");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0].first, timing));
  EXPECT_FALSE(saved_mark());
}

TEST_F(SaveJobTest, SaveWaitsForAScanHoldingTheMutationGate) {
  auto held = MutationGate::lock(snapshot.mutation_gate());
  ASSERT_TRUE(held);
  // The gate is released 150 ms after the save thread began, however late a
  // loaded machine starts that thread, so its wait is at least 100 ms.
  std::promise<std::chrono::steady_clock::time_point> began;
  // Taken before the thread starts, since the promise is then used from that thread.
  auto began_at = began.get_future();
  auto job = std::async(std::launch::async, [&] {
    began.set_value(std::chrono::steady_clock::now());
    return save(SaveToFile{out / "w.fssz"}, identity);
  });
  EXPECT_EQ(job.wait_for(120ms), std::future_status::timeout);
  std::this_thread::sleep_until(began_at.get() + 150ms);
  { auto released = std::move(*held); }
  auto [result, lines] = job.get();
  ASSERT_TRUE(result);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0].first, m, std::regex(R"(snapshot-save wait_ms=(\d+\.\d{3}) .*)")));
  // The 50 ms below the 150 ms hold allow for the time between the thread's start mark and its
  // arrival at the gate.
  EXPECT_GE(std::stod(m[1].str()), 100.0);
}

TEST_F(SaveJobTest, FileTargetWaitsForTheFilesystemGate) {
  auto gate = std::make_shared<FilesystemGate>();
  std::string file = out / "g.fssz";
  // Claims the whole output folder for writing. The job's own file lies inside it, so the two
  // claims conflict and the job has to wait.
  FilesystemJobGuard earlier = FilesystemGate::register_job(gate, {{{FilesystemAccess::Write, out.path()}}});
  ASSERT_TRUE(*FilesystemGate::try_acquire(earlier));
  TaskHandle task = tasks.start_task("task-saving", "x");
  // Sets the status before the job runs, which puts the first "task-saving" into the log; the
  // second one follows the wait.
  task.set_status("task-saving");
  auto job = std::async(std::launch::async, [&] {
    return run_save_job(SaveJob{FilesystemGate::register_job(gate, {{{FilesystemAccess::Write, file}}}), task, snapshot,
                                identity, SaveToFile{file}});
  });
  EXPECT_EQ(job.wait_for(120ms), std::future_status::timeout);
  // Read while the earlier guard is still held, so the waiting status is the current one.
  EXPECT_EQ(tasks.lock().find(task.id())->status_key, "task-waiting-filesystem");
  { FilesystemJobGuard done = std::move(earlier); }
  ASSERT_TRUE(job.get());
  auto lock = tasks.lock();
  const TaskRecord& t = *lock.find(task.id());
  EXPECT_EQ(t.status_key, "task-saving");
  std::vector<std::string_view> keys;
  // Keeps the status messages and drops plain text such as the timing line.
  for (const TaskLogEntry& e : t.log)
    if (!e.key.empty()) keys.push_back(e.key);
  EXPECT_EQ(keys,
            (std::vector<std::string_view>{"task-started", "task-saving", "task-waiting-filesystem", "task-saving"}));
}

}  // namespace
}  // namespace qv
