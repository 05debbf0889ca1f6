// The tasks panel's texts over hand-built task records: durations, card
// titles, the status row, the progress row, the log summary, log lines and
// the copied log.

#include "app_fs/panels/task_texts.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "l10n/ui_language.hpp"
#include "qvtest/plain_text.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::plain;

// Some way past the clock's zero, so that a test can also pass a time before the start.
const MonotonicTime kStart = MonotonicTime{} + 100s;
const WallTime kWall = WallTime{} + std::chrono::seconds(1769879109);  // 2026-01-31 17:05:09 UTC

// Sets both start times: the wall time is what gets printed, the monotonic one is what elapsed
// time is measured from.
TaskRecord task(std::string_view name, std::string label = "/data/folder") {
  TaskRecord t;
  t.id = 1;
  t.name = name;
  t.label = std::move(label);
  t.started_at = kWall;
  t.started_instant = kStart;
  return t;
}

// Takes the record by value and hands it back, since records can be moved but not copied. The end
// is derived from the start, so the printed finish time and the duration agree.
TaskRecord finished(TaskRecord t, TaskOutcome outcome, std::chrono::nanoseconds duration = 2s) {
  t.outcome = outcome;
  t.duration = duration;
  t.ended_at = t.started_at + duration;
  return t;
}

// The rows as a reader sees them (without the messages' isolation marks).
TaskStatusRow plain_row(TaskStatusRow row) {
  row.status = plain(row.status);
  for (auto* part : {&row.percent, &row.results, &row.issues, &row.time})
    if (*part) *part = plain(**part);
  return row;
}
// An absent row stays absent, so a test can still expect no row at all.
std::optional<CaptionValue> plain_row(std::optional<CaptionValue> row) {
  if (row) *row = {plain(row->caption), plain(row->value)};
  return row;
}

class TaskTexts : public ::testing::Test {
 protected:
  // The language is shared by the whole process, so it is set again before each test instead of
  // relying on what an earlier one left.
  void SetUp() override { l10n::set_ui_language("en-US"); }
};

// Times show three significant digits, and zero is a bare "0s". The unit is chosen before
// rounding: 59.9996 s is still below a minute, so it reads "60.0s" and not "1.00min".
TEST_F(TaskTexts, DurationText) {
  struct Case {
    uint64_t s;
    uint32_t ns;
    const char* text;
  } cases[] = {
      {0, 0, "0s"},         {1, 0, "1.00s"},       {0, 500'000'000, "500ms"}, {59, 999'600'000, "60.0s"},
      {3600, 0, "1.00h"},   {90, 0, "1.50min"},    {0, 1'000, "0.00100ms"},   {7200 * 100, 0, "200h"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain(duration_text(c.s, c.ns)), c.text) << c.s << "s " << c.ns << "ns";
  // A negative duration is shown as zero.
  EXPECT_EQ(plain(duration_text(-5s)), "0s");
}

TEST_F(TaskTexts, CardTitle) {
  // The title is a verb plus the last name in the source path, the part of the label before the
  // arrow. A line feed in the source means several files, and an empty source leaves the verb
  // alone. A trailing slash is ignored, while "/" and "/x/.." have no usable last name and are
  // shown whole.
  struct Case {
    std::string_view name;
    std::string label;
    std::optional<std::string> subject;
    std::string title;
  } cases[] = {
      {"task-copy", "/a/report.pdf \u2192 /dest", {}, "Copy report.pdf"},
      {"task-copy", "/a/x\n/a/y \u2192 /dest", {}, "Copy selected files"},
      {"task-copy", " \u2192 /dest", {}, "Copy"},
      {"task-copy", "/", {}, "Copy /"},
      {"task-scan", "/home/u/", {}, "Scan u"},
      {"task-load", "/x/..", {}, "Load /x/.."},
      {"task-saving", "/a \u2192 /b", std::string("snap.fssz"), "Save snap.fssz"},
      {"task-move", "/a/\xff", {}, "Move \uFFFD"},
      {"task-live", "", {}, "Live updates"},
  };
  for (const Case& c : cases) {
    TaskRecord t = task(c.name, c.label);
    // When present, this text replaces the name taken from the label: the saving case shows
    // "snap.fssz" although its label names "/a".
    t.detail_text = c.subject;
    EXPECT_EQ(task_card_title(t), c.title) << c.label;
  }
}

TEST_F(TaskTexts, StatusRow) {
  // Cases hold functions that build a record, because a braced list copies its elements and
  // records cannot be copied.
  auto T = [](std::string_view name) -> std::function<TaskRecord()> { return [name] { return task(name); }; };
  auto F = [](std::string_view name, TaskOutcome o, std::chrono::nanoseconds d = 2s) -> std::function<TaskRecord()> {
    return [name, o, d] { return finished(task(name), o, d); };
  };
  struct Case {
    const char* what;
    std::function<TaskRecord()> t;
    TaskStatusRow row;
  };
  // A factory of the record with `edit` applied (records are move-only).
  auto with = [](std::function<TaskRecord()> make, auto edit) -> std::function<TaskRecord()> {
    // Each call builds a new record and then edits it, so cases never share one.
    return [make, edit] {
      TaskRecord t = make();
      edit(t);
      return t;
    };
  };
  // The expected times come from the duration function itself, so these cases check which time is
  // shown and where, not its format. 2 s is the default length of a finished task, 5 s the age of
  // a running one.
  const std::string two = plain(duration_text(2, 0));
  const std::string five = plain(duration_text(5, 0));
  std::vector<Case> cases = {
      {"percent capped at 100", with(T("task-load"), [](TaskRecord& t) { t.percent = 140; }),
       {true, "Running", TaskTextTone::weak, "100%", {}, {}, five}},
      {"a zero total gives no percentage", with(T("task-scan"), [](TaskRecord& t) { t.total = 0; }),
       {true, "Running", TaskTextTone::weak, {}, {}, {}, five}},
      {"the status key while running",
       with(T("task-scan"), [](TaskRecord& t) { t.status_key = "task-waiting-filesystem"; }),
       {true, "Waiting for conflicting filesystem work", TaskTextTone::weak, {}, {}, {}, five}},
      {"cancelling wins over the status key",
       with(T("task-scan"),
            [](TaskRecord& t) {
              // Both are set on purpose: a cancel request must hide the reason for waiting.
              t.status_key = "task-waiting-filesystem";
              t.cancel_requested = true;
            }),
       {true, "Cancelling", TaskTextTone::weak, {}, {}, {}, five}},
      {"a running task with issue lines", with(T("task-copy"), [](TaskRecord& t) { t.issue_count = 2; }),
       {true, "Running", TaskTextTone::weak, {}, {}, "Issues: 2", five}},
      {"completed with issues says the count once",
       with(F("task-scan", TaskOutcome::issues), [](TaskRecord& t) { t.issue_count = 3; }),
       {false, "Completed \u00b7 3 issues", TaskTextTone::warning, {}, {}, {}, two}},
      {"failed", F("task-scan", TaskOutcome::failed),
       {false, "Failed", TaskTextTone::error, {}, {}, {}, two}},
      {"a final status: weak, no time, issues kept",
       with(F("task-copy", TaskOutcome::issues),
            [](TaskRecord& t) {
              // A final status replaces the outcome's words, tone and time, but the number of
              // issues must still be visible, now in a field of its own.
              t.final_status = "task-rescan-required";
              t.issue_count = 4;
            }),
       {false, "Some changes may be incomplete. Rescan the affected folders.", TaskTextTone::weak, {}, {}, "Issues: 4",
        {}}},
      {"results with a negative failed count",
       with(F("task-trash", TaskOutcome::completed),
            [](TaskRecord& t) {
              // Failed is the items minus those done, here 3 - 5, which is held at 0 instead of
              // going negative.
              t.done = 5;
              t.item_count = 3;
            }),
       {false, "Completed", TaskTextTone::weak, {}, "5 succeeded, 0 failed", {}, two}},
      {"copy: one byte left at 1000 bytes per second",
       with(T("task-copy"),
            [](TaskRecord& t) {
              // 99.9% rounds to "100%" while a byte is still left. The remaining 0.001 s is
              // rounded up to a full second, so the row does not claim that no time is left.
              t.bytes_done = 999;
              // In order: total files, total bytes, bytes per second and files done.
              t.copy_progress = CopyProgress{{}, 1000, 1000, 0};
            }),
       {true, "Running", TaskTextTone::weak, "100%", {}, {}, five + " \u00b7 ~" + plain(duration_text(1, 0)) + " left"}},
      {"copy: all bytes done, no remaining time",
       with(T("task-copy"),
            [](TaskRecord& t) {
              // With nothing left to copy, the remaining time is left out rather than shown as
              // zero.
              t.bytes_done = 1000;
              t.copy_progress = CopyProgress{{}, 1000, 1000, 0};
            }),
       {true, "Running", TaskTextTone::weak, "100%", {}, {}, five}},
      {"copy: files fraction without a byte total",
       with(T("task-copy"), [](TaskRecord& t) { t.copy_progress = CopyProgress{4, {}, {}, 1}; }),
       {true, "Running", TaskTextTone::weak, "25%", {}, {}, five}},
  };
  // The clock is read 5 s after the start. Finished cases still show 2 s, because their stored
  // duration is used and not the clock.
  for (const Case& c : cases) EXPECT_EQ(plain_row(task_status_row(c.t(), kStart + 5s)), c.row) << c.what;
  // The clock reading earlier than the start gives zero.
  EXPECT_EQ(plain(*task_status_row(task("task-scan"), kStart - 1s).time), "0s");
}

TEST_F(TaskTexts, ProgressRow) {
  auto T = [](std::string_view name) -> std::function<TaskRecord()> { return [name] { return task(name); }; };
  auto F = [](std::string_view name, TaskOutcome o, std::chrono::nanoseconds d = 2s) -> std::function<TaskRecord()> {
    return [name, o, d] { return finished(task(name), o, d); };
  };
  struct Case {
    const char* what;
    std::function<TaskRecord()> t;
    std::optional<CaptionValue> row;
  };
  // A factory of the record with `edit` applied (records are move-only).
  auto with = [](std::function<TaskRecord()> make, auto edit) -> std::function<TaskRecord()> {
    return [make, edit] {
      TaskRecord t = make();
      edit(t);
      return t;
    };
  };
  // Holds live and copy figures at once, to show which win: the live ones while the task runs, the
  // copy ones after it ends. The average is then 1024 bytes over 2 s, 512 B/s.
  auto live_and_copy = [](TaskRecord& t) {
    t.live_progress = LiveProgressProcessing{1200, 3};
    t.copy_progress = CopyProgress{2, 2048, {}, 1};
    t.bytes_done = 1024;
  };
  std::vector<Case> cases = {
      {"a scan that counted nothing yet", T("task-scan"), CaptionValue{"0 items", ""}},
      {"another task without figures", T("task-load"), std::nullopt},
      {"live while running", with(T("task-live"), live_and_copy),
       CaptionValue{"Processing 1\u2009200 updates", "3 folders left"}},
      {"copy once finished", with(F("task-live", TaskOutcome::completed), live_and_copy),
       CaptionValue{"1 KiB \u00b7 1 files", "512 B/s average"}},
      {"final status without live: none",
       with(F("task-copy", TaskOutcome::completed),
            [](TaskRecord& t) {
              // The copy figures are present but must not be shown beside a final status.
              t.final_status = "task-rescan-required";
              t.copy_progress = CopyProgress{};
            }),
       std::nullopt},
      {"final status with live pending",
       with(F("task-live", TaskOutcome::completed),
            [](TaskRecord& t) {
              // Pending live updates are the exception: they are shown even with a final status.
              t.final_status = "task-rescan-required";
              t.live_progress = LiveProgressPending{7};
            }),
       CaptionValue{"7 updates pending", ""}},
      {"running copy with totals and speed",
       with(T("task-copy"),
            [](TaskRecord& t) {
              // 1536 of 4096 bytes is 1.50 of 4 KiB. The speed is the recorded 2048 bytes per
              // second, not one worked out from the elapsed 5 s.
              t.bytes_done = 1536;
              t.copy_progress = CopyProgress{10, 4096, 2048, 3};
            }),
       CaptionValue{"1.50 KiB / 4 KiB \u00b7 3 / 10 files", "2 KiB/s"}},
      {"running copy before its speed is known",
       with(T("task-copy"), [](TaskRecord& t) { t.copy_progress = CopyProgress{}; }),
       CaptionValue{"0 B \u00b7 0 files", "Calculating\u2026"}},
      {"finished copy of zero duration",
       with(F("task-copy", TaskOutcome::completed, 0s),
            [](TaskRecord& t) { t.copy_progress = CopyProgress{}; }),
       CaptionValue{"0 B \u00b7 0 files", "Calculating\u2026"}},
      {"content hashing shows no rate",
       with(T("task-content-hash"),
            [](TaskRecord& t) {
              // A rate is set on purpose: with the content coverage attached as the source, the
              // row must leave it out.
              t.rate = 50;
              t.total = 10;
              t.item_count = 4;
              t.live_source = std::make_shared<ContentTaskCoverage>();
            }),
       CaptionValue{"4 / 10 items", ""}},
      {"the job's rate while running",
       with(T("task-scan"),
            [](TaskRecord& t) {
              // While a task runs, its recorded rate is shown as it is; 10 items in 5 s would give
              // 2.
              t.rate = 12345;
              t.item_count = 10;
            }),
       CaptionValue{"10 items", "12\u2009345 items/s"}},
      {"a running task without a rate shows none",
       with(T("task-trash"), [](TaskRecord& t) { t.item_count = 10; }), CaptionValue{"10 items", ""}},
      {"a finished scan's rate from its duration",
       with(F("task-scan", TaskOutcome::completed), [](TaskRecord& t) { t.item_count = 101; }),
       CaptionValue{"101 items", "50 items/s"}},
  };
  // The second argument chooses decimal units and is off here. For the finished scan, 101 items
  // over 2 s is 50.5, cut down to 50.
  for (const Case& c : cases) EXPECT_EQ(plain_row(task_progress_row(c.t(), false, kStart + 5s)), c.row) << c.what;

  // The same bytes read differently in decimal units.
  TaskRecord copy = task("task-copy");
  // 1536 / 1024 is 1.50 KiB, and 1536 / 1000 is 1.536, rounded to 1.54 kB.
  copy.bytes_done = 1536;
  copy.copy_progress = CopyProgress{};
  EXPECT_EQ(plain(task_progress_row(copy, false, kStart)->caption), "1.50 KiB \u00b7 0 files");
  EXPECT_EQ(plain(task_progress_row(copy, true, kStart)->caption), "1.54 kB \u00b7 0 files");
}

// The gap of 12 is part of the needed width: 100 + 50 + 12 = 162 just fits. It is counted even
// when the value is empty, so 100 + 0 needs 112.
TEST_F(TaskTexts, CaptionAndValueShareARowUpToTheirWidthsPlusTwelve) {
  EXPECT_TRUE(caption_value_fits(100, 50, 162));
  EXPECT_FALSE(caption_value_fits(100, 50, 161.9f));
  EXPECT_TRUE(caption_value_fits(100, 0, 112));
}

TEST_F(TaskTexts, Summary) {
  // The start line comes from the fixed wall time, so it is the same whatever clock reading a case
  // passes.
  const std::string started = "Started: 2026-01-31 17:05:09 UTC\n";
  // Just started: label, status with duration, start, issues 0.
  EXPECT_EQ(plain(task_summary_text(task("task-scan"), kStart)),
            "/data/folder\nRunning \u00b7 0s\n" + started + "Issues: 0\n");

  TaskRecord load = task("task-load");
  // The summary prints the recorded percentage as it is, unlike the status row, which stops at
  // 100%.
  load.percent = 140;
  // In the summary the status key gets a line of its own below the start time, and the first words
  // stay "Running"; in the status row it replaces them.
  load.status_key = "task-waiting-filesystem";
  EXPECT_EQ(plain(task_summary_text(load, kStart + 1s)),
            "/data/folder\nRunning \u00b7 140% \u00b7 1.00s\n" + started +
                "Waiting for conflicting filesystem work\nIssues: 0\n");

  // Fills nearly every optional field at once, so the expected text fixes the order of the lines
  // as well as their words. The finish time is the start plus the default 2 s, 17:05:11.
  TaskRecord copy = finished(task("task-copy", "/a/x\n/a/y \u2192 /d"), TaskOutcome::cancelled);
  copy.copy_progress = CopyProgress{};
  // One of two items done makes "1 succeeded, 1 failed"; this count is also what brings in the
  // note about completed operations.
  copy.done = 1;
  copy.item_count = 2;
  copy.bytes_done = 1234;
  copy.context_count = 3;
  copy.omitted_count = 4;
  copy.detached = true;
  copy.result_key = "task-save-failed";
  EXPECT_EQ(plain(task_summary_text(copy, kStart)),
            "/a/x\n/a/y \u2192 /d\n"
            "Cancelled \u00b7 2 items \u00b7 1 succeeded, 1 failed \u00b7 1234 bytes copied \u00b7 2.00s\n" +
                started +
                "3 additional source paths omitted\n4 earlier messages omitted\n"
                "Finished: 2026-01-31 17:05:11 UTC\nIssues: 0\n"
                "Completed operations remain; cancellation does not undo them.\n" +
                "This operation was detached or superseded; its result did not replace the current session.\n"
                "Scan completed, but the snapshot could not be saved.\n");
  // Without a count of completed items, the summary must not say that completed operations remain.
  copy.done.reset();
  EXPECT_EQ(task_summary_text(copy, kStart).find("Completed operations remain"), std::string::npos);

  // Content hashing: failed from the coverage, no rate.
  TaskRecord hash = task("task-content-hash");
  // Set to show that content hashing leaves the rate out of the summary too.
  hash.rate = 99;
  // 8 of 10 would leave 2 by subtraction. The coverage records 1 failed, and the summary must use
  // that, since items not done need not have failed.
  hash.done = 8;
  hash.item_count = 10;
  auto coverage = std::make_shared<ContentTaskCoverage>();
  coverage->failed = 1;
  hash.live_source = coverage;
  const std::string summary = plain(task_summary_text(hash, kStart));
  EXPECT_NE(summary.find("8 succeeded, 1 failed"), std::string::npos);
  EXPECT_EQ(summary.find("items/s"), std::string::npos);

  // A running live task with a cancel handle explains what cancel does.
  TaskRecord live = task("task-live");
  // An empty function is enough: what matters is that a handle exists, not what it does.
  live.cancel_handle = [] {};
  EXPECT_NE(task_summary_text(live, kStart).find("tracking remains enabled"), std::string::npos);
}

TEST_F(TaskTexts, UtcTimes) {
  EXPECT_EQ(utc_time_text(WallTime{}), "1970-01-01 00:00:00 UTC");
  // Part of a second is cut off, not rounded, so 999 ms later the text is still the same.
  EXPECT_EQ(utc_time_text(kWall + 999ms), "2026-01-31 17:05:09 UTC");
  EXPECT_EQ(utc_clock_text(kWall), "17:05:09");
}

TEST_F(TaskTexts, LogLines) {
  // The stored text differs from the message on purpose: the key decides what is shown, so the
  // line follows the interface language.
  TaskLogEntry keyed{std::nullopt, "stored", kWall, "task-started", false};
  EXPECT_EQ(log_entry_text(keyed), "Started");
  // This name hides the helper function of the same name for the rest of the test, so the checks
  // below compare the texts directly.
  TaskLogEntry plain{std::nullopt, "plain text", kWall, {}, false};
  EXPECT_EQ(log_entry_text(plain), "plain text");

  // Live updates drop their routine start and end lines but keep failures and plain text. Other
  // tasks keep the same start line.
  struct Keep {
    std::string_view task, key;
    bool kept;
  } keeps[] = {
      {"task-live", "task-started", false}, {"task-live", "task-completed", false}, {"task-live", "task-issues", false},
      {"task-live", "task-failed", true},   {"task-live", "", true},                {"task-scan", "task-started", true},
  };
  for (const Keep& k : keeps) {
    TaskLogEntry e{std::nullopt, "x", kWall, k.key, false};
    EXPECT_EQ(keep_log_entry(task(k.task), e), k.kept) << k.task << " " << k.key;
  }

  // The recorded length counts bytes. A path is split off only if that length lies within the
  // text, ends between characters and is followed by a colon and a space; otherwise the whole line
  // is the rest. In the accented case the letter takes two bytes, so 4 falls inside it and 5 just
  // after it.
  struct Split {
    std::optional<uint32_t> prefix;
    std::string_view key;
    std::string text;
    std::optional<std::string> path;
    std::string rest;
  } splits[] = {
      {4, {}, "/a/b: gone", "/a/b", "gone"},
      {4, {}, "/a/b: ", "/a/b", ""},
      {4, {}, "/a/b:x", {}, "/a/b:x"},             // no ": " after the path
      {9, {}, "/a/b: gone", {}, "/a/b: gone"},     // beyond the text
      {4, {}, "/a/\xc3\xa9: x", {}, "/a/\xc3\xa9: x"},  // inside a character
      {5, {}, "/a/\xc3\xa9: x", "/a/\xc3\xa9", "x"},
      {{}, {}, "/a/b: gone", {}, "/a/b: gone"},    // no recorded path
  };
  for (const Split& s : splits) {
    TaskLogEntry e{s.prefix, s.text, kWall, s.key, false};
    const LogLineParts parts = split_log_line(e, e.text);
    // Turned into an owned string so that a missing path and a present one compare with the
    // expected value in one step.
    EXPECT_EQ(parts.path ? std::optional<std::string>(*parts.path) : std::nullopt, s.path) << s.text;
    EXPECT_EQ(parts.rest, s.rest) << s.text;
  }
  // A keyed entry shows its message whole.
  TaskLogEntry keyed_path{2, "/a: x", kWall, "task-started", false};
  // The recorded length of 2 would split the stored "/a: x" after "/a", but with a key set the
  // translated message is shown, and that length does not apply to it.
  EXPECT_FALSE(split_log_line(keyed_path, "Started").path);
}

TEST_F(TaskTexts, CopiedLog) {
  TaskRecord live = task("task-live");
  // A live task's start line is not kept, so this log counts as empty although it holds an entry.
  live.log.push_back({std::nullopt, "", kWall, "task-started", false});
  // Taken before more lines are added and reused below: the summary reads the record's own fields,
  // not its log entries, so the issue line added later does not change it.
  const std::string summary = task_summary_text(live, kStart);
  // No kept entries: the summary and one line feed.
  EXPECT_EQ(copied_task_log(live, kStart), summary + "\n");
  // The path length is set, yet the copied line carries the whole text with the path in front.
  live.log.push_back({5, "/a/b: removed", kWall + 1s, {}, true});
  live.log.push_back({std::nullopt, "", kWall + 2s, "task-failed", false});
  // Each kept entry begins with a line feed. As the summary already ends with one, a blank line
  // separates the two, and nothing follows the last entry. The keyed entry has no text and is
  // copied as its message, "Failed".
  EXPECT_EQ(copied_task_log(live, kStart), summary +
                                               "\n2026-01-31 17:05:10 UTC  /a/b: removed"
                                               "\n2026-01-31 17:05:11 UTC  Failed");
}

}  // namespace
}  // namespace qv
