// The performance figures: the /proc reader on a fixture folder, the
// refresh thread's hand-over and throttle, sampling, the 60-sample ring,
// graph points, hover readings and the value and memory texts.

#include "app_fs/panels/performance_state.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app_fs/panels/memory_size_text.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/plain_text.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// A /proc of one process whose figures the test sets.
struct FixtureProc {
  testing::TempFolder dir;
  FixtureProc() { std::filesystem::create_directory(dir / "self"); }
  void set(uint64_t resident_pages, uint64_t cpu_ticks) {
    dir.file("self/statm", std::to_string(resident_pages * 3) + " " + std::to_string(resident_pages) + " 10 1 0 5 0\n");
    // A name with a space and parentheses; utime and stime are fields 14 and 15.
    dir.file("self/stat", "4242 (a (b) c) S 1 2 3 4 5 6 7 8 9 10 " + std::to_string(cpu_ticks) + " 0 0 0 20 0 1\n");
  }
  static uint64_t page() { return static_cast<uint64_t>(sysconf(_SC_PAGESIZE)); }
  static uint64_t ticks() { return static_cast<uint64_t>(sysconf(_SC_CLK_TCK)); }
};

TEST(PerformanceReader, ReadsResidentMemoryAndCpuSinceTheLastRefresh) {
  FixtureProc proc;
  MonotonicTime now = MonotonicTime{} + 10s;
  ProcessFiguresReader reader(proc.dir.path(), [&] { return now; });
  proc.set(100, 0);
  reader.refresh();
  ASSERT_TRUE(reader.figures());
  EXPECT_EQ(reader.figures()->resident_bytes, 100 * FixtureProc::page());
  EXPECT_EQ(reader.figures()->cpu_percent, 0.0f);  // a new reader's first refresh
  // Half a second of CPU over two seconds: 25 %.
  proc.set(120, FixtureProc::ticks() / 2);
  now += 2s;
  reader.refresh();
  EXPECT_NEAR(reader.figures()->cpu_percent, 25.0f, 0.01f);
  EXPECT_EQ(reader.figures()->resident_bytes, 120 * FixtureProc::page());
  // Unreadable files: no figures.
  std::filesystem::remove(proc.dir / "self/stat");
  reader.refresh();
  EXPECT_FALSE(reader.figures());
}

struct PollFixture {
  FixtureProc proc;
  PerformanceState state;
  int readers_made = 0;
  PollFixture() {
    proc.set(50, 0);
    state.make_reader = [this] {
      ++readers_made;
      return std::make_unique<ProcessFiguresReader>(proc.dir.path());
    };
  }
  // Polls until the running refresh was taken.
  void settle(MonotonicTime now) {
    for (int i = 0; i < 2000 && state.refreshing(); ++i) {
      std::this_thread::sleep_for(1ms);
      state.poll_system_figures(now);
    }
  }
};

TEST(PerformanceState, RefreshThrottleAndHandOver) {
  PollFixture f;
  const MonotonicTime t0 = MonotonicTime{} + 100s;
  // The first poll starts a refresh at once; nothing is known yet.
  f.state.poll_system_figures(t0);
  EXPECT_TRUE(f.state.refreshing());
  EXPECT_FALSE(f.state.working_set);
  EXPECT_FALSE(f.state.figures_reader);
  f.settle(t0 + 100ms);
  EXPECT_EQ(f.state.working_set, 50 * FixtureProc::page());
  EXPECT_EQ(f.state.cpu, 0.0f);
  ASSERT_TRUE(f.state.figures_reader);
  // No new refresh before 500 ms, nor for a clock that went back.
  f.state.poll_system_figures(t0 + 499ms);
  EXPECT_FALSE(f.state.refreshing());
  f.state.poll_system_figures(t0 - 1s);
  EXPECT_FALSE(f.state.refreshing());
  // At 500 ms the next refresh takes the same reader along.
  f.proc.set(70, 0);
  f.state.poll_system_figures(t0 + 500ms);
  EXPECT_TRUE(f.state.refreshing());
  EXPECT_FALSE(f.state.figures_reader);
  f.settle(t0 + 600ms);
  EXPECT_EQ(f.state.working_set, 70 * FixtureProc::page());
  EXPECT_EQ(f.readers_made, 1);
  // A refresh that does not find the process keeps the figures.
  std::filesystem::remove(f.proc.dir / "self/statm");
  f.state.poll_system_figures(t0 + 1100ms);
  f.settle(t0 + 1200ms);
  EXPECT_EQ(f.state.working_set, 70 * FixtureProc::page());
}

TEST(PerformanceState, AFailingRefreshLosesItsReaderAndKeepsTheFigures) {
  PollFixture f;
  f.state.working_set = 1;
  f.state.make_reader = []() -> std::unique_ptr<ProcessFiguresReader> { throw std::runtime_error("no"); };
  f.state.poll_system_figures(MonotonicTime{} + 1s);
  f.settle(MonotonicTime{} + 1s);
  EXPECT_EQ(f.state.working_set, 1u);
  EXPECT_FALSE(f.state.figures_reader);
}

// A system that refuses the refresh thread: the poll returns (the frame
// goes on), the figures stay unavailable, and 500 ms later it tries again.
TEST(PerformanceState, ARefusedThreadLeavesTheFiguresUnavailableAndIsTriedAgain) {
  PollFixture f;
  int refused = 0;
  f.state.start_thread = [&](std::function<void()>) -> std::thread {
    ++refused;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  const MonotonicTime t0 = MonotonicTime{} + 100s;
  EXPECT_NO_THROW(f.state.poll_system_figures(t0));
  EXPECT_FALSE(f.state.refreshing());
  EXPECT_FALSE(f.state.working_set);
  f.state.poll_system_figures(t0 + 100ms);
  EXPECT_EQ(refused, 1) << "not before the interval";
  f.state.start_thread = [](std::function<void()> run) { return std::thread(std::move(run)); };
  f.state.poll_system_figures(t0 + 500ms);
  f.settle(t0 + 600ms);
  EXPECT_EQ(f.state.working_set, 50 * FixtureProc::page());
}

// Quitting does not wait for a refresh still running.
TEST(PerformanceState, TheEndDoesNotWaitForARunningRefresh) {
  FixtureProc proc;
  proc.set(50, 0);
  auto slow = std::make_shared<std::atomic<bool>>(false);
  std::optional<PerformanceState> state(std::in_place);
  state->make_reader = [slow, root = proc.dir.path()] {
    std::this_thread::sleep_for(600ms);  // a refresh the system is slow to answer
    slow->store(true);
    return std::make_unique<ProcessFiguresReader>(root);
  };
  state->poll_system_figures(MonotonicTime{} + 1s);
  ASSERT_TRUE(state->refreshing());
  const auto start = std::chrono::steady_clock::now();
  state.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms) << "the end waited for the refresh";
  for (int i = 0; i < 2000 && !slow->load(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(slow->load());
}

TEST(PerformanceState, SamplingEvery500msAndTheRing) {
  PerformanceState s;
  const MonotonicTime t0 = MonotonicTime{} + 5s;
  // First sample: a frame time, but no figures yet.
  EXPECT_TRUE(s.take_sample(t0, 0.0167f));
  EXPECT_EQ(s.frame_time_history.size(), 1u);
  EXPECT_NEAR(s.frame_time_history.values().back(), 16.7, 1e-3);
  EXPECT_EQ(s.working_set_history.size(), 0u);
  EXPECT_EQ(s.cpu_history.size(), 0u);
  EXPECT_FALSE(s.take_sample(t0 + 499ms, 0.01f));
  EXPECT_FALSE(s.take_sample(t0 - 1ms, 0.01f));
  s.working_set = 4096;
  s.cpu = 12.4f;
  EXPECT_TRUE(s.take_sample(t0 + 500ms, std::nullopt));
  EXPECT_FALSE(s.frame_time);
  EXPECT_EQ(s.frame_time_history.size(), 1u);
  EXPECT_EQ(s.working_set_history.values(), (std::deque<double>{4096}));
  // The 61st sample drops the oldest.
  for (int i = 2; i <= 61; ++i) {
    s.working_set = static_cast<uint64_t>(i);
    ASSERT_TRUE(s.take_sample(t0 + i * 500ms, 0.001f));
  }
  EXPECT_EQ(s.working_set_history.size(), 60u);
  EXPECT_EQ(s.working_set_history.values().front(), 2.0);
  EXPECT_EQ(s.working_set_history.values().back(), 61.0);
}

TEST(PerformanceGraph, PointsAndReadings) {
  // Rows from y 0 to 22: limits 20 (bottom) and 2 (top).
  EXPECT_TRUE(graph_points({}, 10, 110, 0, 22).empty());
  // One sample: at the right end, mid height.
  EXPECT_EQ(graph_points({5}, 10, 110, 0, 22), (std::vector<GraphPoint>{{110, 11}}));
  // Equal samples: a flat line at mid height.
  EXPECT_EQ(graph_points({3, 3, 3}, 10, 110, 0, 22), (std::vector<GraphPoint>{{10, 11}, {60, 11}, {110, 11}}));
  // Min at the bottom limit, max at the top; NaN ignored for the range.
  auto p = graph_points({0, 10, NAN, 5}, 0, 30, 0, 22);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], (GraphPoint{0, 20}));
  EXPECT_EQ(p[1], (GraphPoint{10, 2}));
  EXPECT_EQ(p[3], (GraphPoint{30, 11}));

  // Readings: halfway across between the samples around the middle.
  EXPECT_FALSE(history_reading({}, 0.5));
  EXPECT_EQ(history_reading({0, 10, 20}, 0.5), 10.0);
  EXPECT_EQ(history_reading({0, 10, 20, 40}, 0.5), 15.0);
  EXPECT_EQ(history_reading({0, 10, 20, 40}, 1.0), 40.0);
  EXPECT_EQ(history_reading({7}, 0.3), 7.0);
  EXPECT_EQ(history_reading({0, 10}, 2.0), 10.0);  // clamped
  EXPECT_EQ(graph_y({0, 10}, 5, 0, 22), 11.0f);
}

TEST(PerformanceTexts, ValuesAndMemorySizes) {
  l10n::set_ui_language("en-US");
  EXPECT_EQ(frame_time_text(16.7), "16.7 ms");
  EXPECT_EQ(frame_time_text(std::nullopt), "\u2014");
  EXPECT_EQ(working_set_text(1536, false), "1.50 KiB");
  EXPECT_EQ(working_set_text(1536, true), "1.54 kB");
  EXPECT_EQ(working_set_text(2048.9, false), "2 KiB");  // readings are cut to whole bytes
  EXPECT_EQ(working_set_text(-5, false), "0 B");
  EXPECT_EQ(cpu_text(12.4), "12%");
  EXPECT_EQ(cpu_text(std::nullopt), "\u2014");

  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},           {1023, "1023 B"},           {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},    {1048575, "1024.0 KiB"},    {1048576, "1.0 MiB"},
      {3221225472, "3.0 GiB"},
  };
  for (const Case& c : cases) EXPECT_EQ(test::plain(format_memory_size(c.bytes)), c.text) << c.bytes;
}

}  // namespace
}  // namespace qv
