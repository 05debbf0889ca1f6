/*
 * Checks how named phases are counted, timed and printed. Opening a phase with start_phase counts
 * it at once and returns a guard, and finish on that guard adds the elapsed nanoseconds. totals()
 * then gives one entry per name, sorted, and report() sends the same figures as a single log line.
 * The format tests pass fixed numbers straight to timing_report_text so that the whole text can be
 * compared.
 */
#include "fssnap/scan_timing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fsutils/task_log.hpp"

namespace qv {
namespace {

TEST(ScanTimingReport, MatchesTheFormatByteForByte) {
  std::vector<PhaseTotal> phases = {
      {"open_directory", 312'000'000, 1234},
      {"process_folder_batch", 12'345'600'000, 3},
      {"stream_backpressure", 1'500'000, 3},
      {"finalize_locked", 0, 1},  // opened, not yet finished
  };
  // Times keep three significant digits: 12'345'600'000 ns is 12345.6 ms and prints as 12300ms,
  // while 1'500'000 ns prints as 1.50ms. The longest name sets the width of the name column, for
  // the scan_wall row too.
  EXPECT_EQ(timing_report_text(2'500'000'000, phases),
            "timing totals:\n"
            "  scan_wall is elapsed time; operation totals sum overlapping worker time and must not be added together.\n"
            "  scan_wall              2500ms\n"
            "  open_directory          312ms    1234x\n"
            "  process_folder_batch  12300ms       3x\n"
            "  stream_backpressure    1.50ms       3x\n"
            "  finalize_locked           0ms       1x");
}

TEST(ScanTimingReport, WithoutPhasesHasHeadingNoteAndWallRow) {
  EXPECT_EQ(timing_report_text(0, {}),
            "timing totals:\n"
            "  scan_wall is elapsed time; operation totals sum overlapping worker time and must not be added together.\n"
            "  scan_wall  0ms");
}

TEST(ScanTiming, CountsAtOpeningAddsTimeAtFinishAndSortsByName) {
  ScanTiming timing;
  PhaseGuard open = timing.start_phase("stream_backpressure");
  {
    PhaseGuard a = timing.start_phase("process_folder_batch");
    // Moving a guard hands the phase over without counting it again: this opening and the later
    // one make the count 2, though both guards are destroyed at the end of the block.
    PhaseGuard moved = std::move(a);
    moved.finish();
    moved.finish();  // finishing twice adds once
  }
  timing.start_phase("apply_batch_full").finish();
  timing.start_phase("process_folder_batch").finish();

  auto totals = timing.totals();
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_EQ(totals[0].name, "apply_batch_full");
  EXPECT_EQ(totals[1].name, "process_folder_batch");
  EXPECT_EQ(totals[1].count, 2u);
  EXPECT_EQ(totals[2].name, "stream_backpressure");
  EXPECT_EQ(totals[2].count, 1u);
  EXPECT_EQ(totals[2].total_ns, 0u) << "a phase still open is counted without time";

  uint64_t before = totals[1].total_ns;
  open.finish();
  EXPECT_GT(timing.totals()[2].total_ns, 0u);
  EXPECT_EQ(timing.totals()[1].total_ns, before);
}

// A folder's phases share the clock readings its listing takes: a phase
// opened and finished at given readings adds just their difference, once,
// and nothing for a finish that reads earlier than the opening.
TEST(ScanTiming, PhasesOpenedAndFinishedAtGivenReadings) {
  using namespace std::chrono_literals;
  ScanTiming timing;
  const auto t0 = std::chrono::steady_clock::now();
  PhaseGuard phase = timing.start_phase("open_directory", t0);
  EXPECT_EQ(phase.opened(), t0);
  // The first finish fixes the time at 5 ms; the one at 9 ms must not replace it or add to it. The
  // backward finish below still counts its phase but adds 0, not -1 ms, hence count 2 and
  // 5'000'000 ns.
  phase.finish(t0 + 5ms);
  phase.finish(t0 + 9ms);
  timing.start_phase("open_directory", t0).finish(t0 - 1ms);
  auto totals = timing.totals();
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].count, 2u);
  EXPECT_EQ(totals[0].total_ns, 5'000'000u);
}

TEST(ScanTiming, SumsWhatEveryThreadCounted) {
  // More threads than the timing keeps copies of its counts, and a name
  // given by another string of the same text: still one phase.
  ScanTiming timing;
  // Even threads pass this string and odd ones the literal, so 12 x 100 openings of each must
  // merge into 2400. It has to outlive the threads, which use views of it until joined.
  const std::string listed = "open_directory";
  std::vector<std::thread> threads;
  for (int t = 0; t < 24; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i)
        timing.start_phase(t % 2 ? std::string_view("open_directory") : std::string_view(listed)).finish();
      for (int i = 0; i < 50; ++i) timing.start_phase("process_folder_batch").finish();
    });
  for (std::thread& t : threads) t.join();
  auto totals = timing.totals();
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0].name, "open_directory");
  EXPECT_EQ(totals[0].count, 2400u);
  EXPECT_EQ(totals[1].name, "process_folder_batch");
  EXPECT_EQ(totals[1].count, 1200u);
}

TEST(ScanTiming, ReportIsOneInformationLineWithoutSubject) {
  struct Line {
    uint8_t level;
    std::optional<std::string> subject;
    std::string text;
  };
  // Declared before the scope so that it outlives the sink call that appends to it by reference.
  std::vector<Line> lines;
  TaskLogSinkScope scope(std::make_shared<const TaskLogSink>(
      [&](uint8_t level, std::optional<std::string_view> subject, std::string text) {
        lines.push_back({level, subject ? std::optional<std::string>(*subject) : std::nullopt, std::move(text)});
      }));
  ScanTiming timing;
  timing.start_phase("open_directory").finish();
  timing.report();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 2);
  EXPECT_FALSE(lines[0].subject);
  EXPECT_TRUE(lines[0].text.starts_with("timing totals:\n")) << lines[0].text;
  // The line break and the two trailing spaces tie the match to a whole name at the start of a
  // row.
  EXPECT_NE(lines[0].text.find("\n  open_directory  "), std::string::npos) << lines[0].text;
  EXPECT_TRUE(lines[0].text.ends_with("     1x")) << lines[0].text;
}

}  // namespace
}  // namespace qv
