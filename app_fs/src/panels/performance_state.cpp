/*
 * Measures the process's memory, CPU share and frame time, keeps their histories and turns them
 * into texts and graph points. poll_system_figures has procfs read on a separate thread: a shared
 * slot carries the reader there, and a later poll takes the reader and its figures back once the
 * slot is done. take_sample copies the current values into the histories at its own interval. The
 * graph functions share one vertical scale, so a marker placed with graph_y fits the points from
 * graph_points.
 */
#include "app_fs/panels/performance_state.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <system_error>

#include "fsutils/format.hpp"

namespace qv {

namespace {

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// statm: "size resident shared …" in pages.
std::optional<uint64_t> resident_bytes(const std::string& statm) {
  std::istringstream in(statm);
  uint64_t size = 0, resident = 0;
  if (!(in >> size >> resident)) return std::nullopt;
  // sysconf gives -1 on failure, hence the fallback. 2500 resident pages of 4096 bytes give
  // 10240000 bytes.
  const long page = sysconf(_SC_PAGESIZE);
  return resident * static_cast<uint64_t>(page > 0 ? page : 4096);
}

// stat: "pid (comm) state ppid … utime stime …"; the name may hold spaces
// and parentheses, so the fields are counted from the last ")".
std::optional<double> cpu_seconds(const std::string& stat) {
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream in(stat.substr(close + 1));
  std::string field;
  uint64_t utime = 0, stime = 0;
  // Fields 3 … 13 come before utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i)
    if (!(in >> field)) return std::nullopt;
  if (!(in >> utime >> stime)) return std::nullopt;
  // utime and stime are in clock ticks: 250 + 50 ticks at 100 per second give 3 seconds.
  const long ticks = sysconf(_SC_CLK_TCK);
  return static_cast<double>(utime + stime) / static_cast<double>(ticks > 0 ? ticks : 100);
}

}  // namespace

ProcessFiguresReader::ProcessFiguresReader(std::string proc_root, Clock clock)
    : root_(std::move(proc_root)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

void ProcessFiguresReader::refresh() {
  const MonotonicTime now = clock_();
  auto statm = read_text(root_ + "/self/statm");
  auto stat = read_text(root_ + "/self/stat");
  std::optional<uint64_t> resident = statm ? resident_bytes(*statm) : std::nullopt;
  std::optional<double> cpu = stat ? cpu_seconds(*stat) : std::nullopt;
  // Both figures are needed. last_cpu_ is left alone, so the next good refresh averages over the
  // longer span since the last good one.
  if (!resident || !cpu) {
    figures_.reset();
    return;
  }
  float percent = 0;
  // The share is the CPU time used since the previous reading over the wall time between them, so
  // the first reading gives 0. It is not divided by the number of cores: 1.5 CPU seconds within 1
  // second give 150.
  if (last_cpu_ && now > last_cpu_->first) {
    const double wall = std::chrono::duration<double>(now - last_cpu_->first).count();
    percent = static_cast<float>(std::max(0.0, *cpu - last_cpu_->second) / wall * 100.0);
  }
  last_cpu_ = {now, *cpu};
  figures_ = Figures{*resident, percent};
}

// Hand-over slot between the poller and the thread. Until done is set, reader and failed belong to
// the thread; after that they belong to the poller.
struct PerformanceState::Refresh {
  std::atomic<bool> done{false};
  bool failed = false;
  std::unique_ptr<ProcessFiguresReader> reader;
};

PerformanceState::~PerformanceState() {
  // The refresh shares only its slot with this state: it may end later.
  if (thread_.joinable()) thread_.detach();
}

void PerformanceState::poll_system_figures(MonotonicTime now) {
  if (refresh_) {
    // The acquire pairs with the thread's release store, which makes its writes to failed and
    // reader visible here.
    if (!refresh_->done.load(std::memory_order_acquire)) return;
    // The wait is short, as setting done is the last thing the thread's function does. It must be
    // joined before thread_ is assigned again below.
    if (thread_.joinable()) thread_.join();
    std::shared_ptr<Refresh> finished = std::move(refresh_);
    refresh_.reset();
    // After a failure the last figures stay and figures_reader is empty, so the next thread makes
    // a new reader.
    if (!finished->failed && finished->reader) {
      if (auto f = finished->reader->figures()) {
        working_set = f->resident_bytes;
        cpu = f->cpu_percent;
      }
      figures_reader = std::move(finished->reader);
    }
  }
  // Counted from the start of the last refresh, not its end. A time before that start also waits.
  if (last_refresh_start && (now < *last_refresh_start || now - *last_refresh_start < kRefreshInterval)) return;
  last_refresh_start = now;
  auto slot = std::make_shared<Refresh>();
  // The reader moves with the slot so that only the thread uses it meanwhile, and it keeps its
  // last CPU reading for the next percentage.
  slot->reader = std::move(figures_reader);
  refresh_ = slot;
  try {
    // Captures the slot and a copy of the factory but not this, which is what lets the destructor
    // detach a running thread.
    thread_ = start_thread([slot, factory = make_reader] {
      try {
        if (!slot->reader) slot->reader = factory();
        slot->reader->refresh();
      } catch (...) {
        // An exception leaving a thread function would end the process, so it becomes a flag.
        slot->failed = true;
        slot->reader.reset();
      }
      slot->done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    // No thread: the figures stay as they were, the reader is kept, and
    // the next refresh is tried after the usual interval.
    figures_reader = std::move(slot->reader);
    refresh_.reset();
  }
}

// Returns whether a sample was taken. Missing values add nothing, so the three histories can
// differ in length.
bool PerformanceState::take_sample(MonotonicTime now, std::optional<float> frame_seconds) {
  if (last_sample && (now < *last_sample || now - *last_sample < kSampleInterval)) return false;
  last_sample = now;
  frame_time = frame_seconds;
  if (frame_time) frame_time_history.push(static_cast<double>(*frame_time) * 1000.0);
  if (working_set) working_set_history.push(static_cast<double>(*working_set));
  if (cpu) cpu_history.push(*cpu);
  return true;
}

std::string frame_time_text(std::optional<double> milliseconds) {
  if (!milliseconds) return "\u2014";
  return fmt::format("{:.1f} ms", *milliseconds);
}

std::string working_set_text(std::optional<double> bytes, bool decimal_sizes) {
  if (!bytes) return "\u2014";
  const double whole = std::floor(std::max(0.0, *bytes));
  // The constant is 2^64. Converting a double that large to uint64_t is undefined, so it is
  // saturated first.
  const uint64_t n = whole >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(whole);
  return format_size(n, SizeFormat::Auto, decimal_sizes);
}

std::string cpu_text(std::optional<double> percent) {
  if (!percent) return "\u2014";
  return fmt::format("{:.0f}%", *percent);
}

namespace {

struct Range {
  double min = 0, max = 0;
  bool any = false;
};

// NaN samples are skipped, as they would spoil the comparisons; with no usable value the range is
// 0 to 0.
Range range_of(const std::deque<double>& history) {
  Range r;
  for (double v : history) {
    if (std::isnan(v)) continue;
    if (!r.any) r.min = r.max = v;
    r.min = std::min(r.min, v);
    r.max = std::max(r.max, v);
    r.any = true;
  }
  return r;
}

// Maps the minimum to 2 above the bottom and the maximum to 2 below the top. With range 10 to 30,
// top 0 and bottom 44, the value 25 gives 42 - 0.75 * 40 = 12. A flat range is drawn at
// mid-height, which also avoids dividing by zero.
float y_in(const Range& r, double value, float top, float bottom) {
  const float b = bottom - 2, t = top + 2;
  const double range = r.max - r.min;
  const double f = range > 0 ? (value - r.min) / range : 0.5;
  return static_cast<float>(b - f * (b - t));
}

}  // namespace

std::vector<GraphPoint> graph_points(const std::deque<double>& history, float left, float right, float top,
                                     float bottom) {
  std::vector<GraphPoint> points;
  const size_t n = history.size();
  if (n == 0) return points;
  const Range r = range_of(history);
  const float width = right - left;
  points.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // A single point sits at the right edge, since n - 1 would be a zero divisor.
    const float x = n == 1 ? right : left + static_cast<float>(i) * width / static_cast<float>(n - 1);
    points.push_back({x, y_in(r, history[i], top, bottom)});
  }
  return points;
}

std::optional<double> history_reading(const std::deque<double>& history, double t) {
  const size_t n = history.size();
  if (n == 0) return std::nullopt;
  // Interpolates between neighbouring samples: for {10, 20, 40} and t = 0.75, p is 1.5, so the
  // reading is halfway from 20 to 40, which is 30. At t = 1 the second index is held at the last
  // sample.
  const double p = static_cast<double>(n - 1) * std::clamp(t, 0.0, 1.0);
  const size_t i = static_cast<size_t>(std::floor(p));
  const double a = history[i], b = history[std::min(i + 1, n - 1)];
  return a + (b - a) * (p - static_cast<double>(i));
}

float graph_y(const std::deque<double>& history, double value, float top, float bottom) {
  return y_in(range_of(history), value, top, bottom);
}

}  // namespace qv
