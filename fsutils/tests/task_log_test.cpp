/*
 * Checks how emit_task_log formats a line and where the line ends up: at the sink installed on the
 * calling thread, or on standard error when that thread has none. Sinks from collecting_sink
 * append to vectors owned by the test, so a vector must outlive every use of its sink.
 * TaskLogSinkScope installs a sink for one block and puts the former one back afterwards. Tests
 * run in one process share the main thread's sink, so each must leave it null for the next.
 */
#include "fsutils/task_log.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace qv {
namespace {

struct Line {
  uint8_t level;
  std::string context, text;
};

TaskLogSinkPtr collecting_sink(std::vector<Line>& lines) {
  // The context is only a view, so it is copied before the call ends. A missing context is stored
  // as "-", which keeps it apart from an empty one.
  return std::make_shared<const TaskLogSink>([&lines](uint8_t level, std::optional<std::string_view> ctx, std::string t) {
    lines.push_back({level, ctx ? std::string(*ctx) : std::string("-"), std::move(t)});
  });
}

TEST(TaskLog, WithoutSinkWritesOneLineToStandardError) {
  ::testing::internal::CaptureStderr();
  emit_task_log(2, "[scanner]", "streamed-folder chunks={} entries={} apply_steps={} max_apply_step={} coverage_complete={}",
                3, 10, 1, 2, true);
  emit_task_log(3, std::nullopt, "Skipped: {} (unsupported file type)", "/dev/x");
  emit_task_log(0, "/data/a", "Permission denied {}");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[scanner]: streamed-folder chunks=3 entries=10 apply_steps=1 max_apply_step=2 coverage_complete=true\n"
            "Skipped: /dev/x (unsupported file type)\n"
            "/data/a: Permission denied {}\n");
}

TEST(TaskLog, InstallReturnsThePreviousSink) {
  std::vector<Line> a_lines, b_lines;
  TaskLogSinkPtr a = collecting_sink(a_lines), b = collecting_sink(b_lines);
  EXPECT_EQ(install_task_log_sink(a), nullptr);
  EXPECT_EQ(install_task_log_sink(b), a);
  emit_task_log(0, std::nullopt, "{} lock poisoned", "ArchiveSecrets");
  // Installing null removes b; otherwise the thread would keep a sink that refers to vectors
  // destroyed with this test.
  EXPECT_EQ(install_task_log_sink(nullptr), b);
  ASSERT_EQ(b_lines.size(), 1u);
  EXPECT_EQ(b_lines[0].text, "ArchiveSecrets lock poisoned");
  EXPECT_EQ(b_lines[0].level, 0);
  EXPECT_TRUE(a_lines.empty());
}

TEST(TaskLog, TemplateWithoutArgumentsIsCopiedUnformatted) {
  std::vector<Line> lines;
  TaskLogSinkScope scope(collecting_sink(lines));
  emit_task_log(2, "[archive_scan]", "plain {} text");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "plain {} text");
  EXPECT_EQ(lines[0].context, "[archive_scan]");
}

TEST(TaskLog, SinkIsPerThreadAndMayEmitItself) {
  std::vector<Line> lines;
  std::vector<Line> inner;
  auto inner_sink = collecting_sink(inner);
  auto outer = std::make_shared<const TaskLogSink>(
      [&](uint8_t level, std::optional<std::string_view>, std::string text) {
        lines.push_back({level, "", text});
        // A sink that logs or swaps sinks does not deadlock.
        TaskLogSinkScope nested(inner_sink);
        // This line goes to inner_sink because the nested scope is active; sent to the outer sink
        // again, it would recurse without end.
        emit_task_log(4, std::nullopt, "nested");
      });
  TaskLogSinkScope scope(outer);
  // A new thread starts without a sink, even while the main thread has one.
  std::thread other([] {
    ::testing::internal::CaptureStderr();
    emit_task_log(3, std::nullopt, "elsewhere");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "elsewhere\n");
  });
  other.join();
  emit_task_log(2, std::nullopt, "here");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "here");
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].text, "nested");
  EXPECT_EQ(current_task_log_sink(), outer);
}

TEST(TaskLog, ThreadsOfAJobShareItsSinkAndOnlyLowLevelsAreIssues) {
  std::mutex mutex;
  int issues = 0, lines = 0;
  // The task manager's sink marks an issue for every line below level 2.
  auto sink = std::make_shared<const TaskLogSink>([&](uint8_t level, std::optional<std::string_view>, std::string) {
    std::lock_guard lock(mutex);
    ++lines;
    if (task_log_marks_issue(level)) ++issues;
  });
  {
    TaskLogSinkScope job(sink);
    // Workers do not inherit the sink, so the handle is passed to them and each installs it for
    // itself.
    TaskLogSinkPtr handed_on = current_task_log_sink();
    std::vector<std::thread> workers;
    for (uint8_t level : {0, 1, 2, 3, 4})
      workers.emplace_back([handed_on, level] {
        TaskLogSinkScope scope(handed_on);
        emit_task_log(level, "[scanner]", "line {}", level);
      });
    for (auto& w : workers) w.join();
  }
  EXPECT_EQ(lines, 5);
  // Levels 0 and 1 count as issues; 2, 3 and 4 do not.
  EXPECT_EQ(issues, 2);
  EXPECT_EQ(current_task_log_sink(), nullptr);
  // The job's scope is gone; the sink lives on only in the test's handle.
  EXPECT_EQ(sink.use_count(), 1);
}

}  // namespace
}  // namespace qv
