/*
 * Adds up how long named phases run and how often they start, over many threads at once.
 * start_phase finds or registers a phase by name, counts the start in the calling thread's shard
 * and hands out a PhaseGuard, which adds its elapsed time to that same shard on finish. totals
 * sums the shards and report logs them beside the wall time since construction. The counters are
 * relaxed atomics, so a total taken while phases run counts a phase that is still open but lacks
 * its time.
 */
#include "fssnap/scan_timing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "fsutils/error.hpp"
#include "fsutils/format.hpp"
#include "fsutils/task_log.hpp"

namespace qv {
namespace {

// Clamps instead of wrapping: an end at or before the start gives 0, where a plain cast of a
// negative duration would give a huge number.
uint64_t saturating_ns(std::chrono::steady_clock::duration elapsed) {
  if (elapsed <= std::chrono::steady_clock::duration::zero()) return 0;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  return ns < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(ns);
}

// This thread's copy of the counts: threads take the copies in turn.
size_t shard_of_this_thread(size_t shards) {
  // A thread keeps its number for life. With 4 shards the fifth thread gets number 4 and shares
  // shard 0 with the first, which stays correct because the counters are atomic.
  static std::atomic<size_t> next{0};
  thread_local const size_t shard = next.fetch_add(1, std::memory_order_relaxed);
  return shard % shards;
}

// Splits into whole seconds and the rest: 1,500,000,000 becomes 1 and 500,000,000. The rest is
// below a billion, so it fits 32 bits.
std::string duration_text(uint64_t ns) {
  return format_duration_ms(ns / 1'000'000'000, static_cast<uint32_t>(ns % 1'000'000'000));
}

}  // namespace

void PhaseGuard::finish() {
  if (stats_) finish(std::chrono::steady_clock::now());
}

void PhaseGuard::finish(std::chrono::steady_clock::time_point now) {
  if (!stats_) return;
  stats_->total_ns.fetch_add(saturating_ns(now - opened_), std::memory_order_relaxed);
  // A cleared pointer marks the guard as finished, so a second finish adds nothing.
  stats_ = nullptr;
}

ScanTiming::ScanTiming() : started_(std::chrono::steady_clock::now()) {}

PhaseGuard ScanTiming::start_phase(std::string_view name) {
  return start_phase(name, std::chrono::steady_clock::now());
}

PhaseGuard ScanTiming::start_phase(std::string_view name, std::chrono::steady_clock::time_point opened) {
  auto find = [&](size_t from, size_t to) -> Phase* {
    // A call site passes the same literal every time: its address finds
    // the phase without comparing texts.
    for (size_t i = from; i < to; ++i)
      if (phases_[i].name.data() == name.data() && phases_[i].name.size() == name.size()) return &phases_[i];
    // The same name may come from another address, so the texts decide before a phase counts as
    // unknown.
    for (size_t i = from; i < to; ++i)
      if (phases_[i].name == name) return &phases_[i];
    return nullptr;
  };
  // Pairs with the release store below: a thread that sees the new count also sees the names under
  // it, so known phases are found without the lock.
  size_t known = published_.load(std::memory_order_acquire);
  Phase* phase = find(0, known);
  if (!phase) {
    std::lock_guard lock(mutex_);
    const size_t now = published_.load(std::memory_order_relaxed);
    // Another thread may have registered this name between the first search and the lock. Only the
    // phases published since then need a look.
    phase = find(known, now);
    if (!phase) {
      if (now == kMaxPhases) fatal("scan timing given more phase names than it holds");
      phase = &phases_[now];
      phase->name = name;
      // Published last, once the name is in place, because readers without the lock search every
      // phase below this count.
      published_.store(now + 1, std::memory_order_release);
    }
  }
  PhaseStats& stats = phase->shards[shard_of_this_thread(kShards)];
  stats.count.fetch_add(1, std::memory_order_relaxed);
  return PhaseGuard(&stats, opened);
}

std::vector<PhaseTotal> ScanTiming::totals() const {
  std::vector<PhaseTotal> out;
  const size_t known = published_.load(std::memory_order_acquire);
  out.reserve(known);
  for (size_t i = 0; i < known; ++i) {
    PhaseTotal total{phases_[i].name, 0, 0};
    for (const PhaseStats& stats : phases_[i].shards) {
      total.total_ns += stats.total_ns.load(std::memory_order_relaxed);
      total.count += stats.count.load(std::memory_order_relaxed);
    }
    out.push_back(total);
  }
  // Phases are registered in whatever order threads reach them; sorting by name keeps reports
  // comparable.
  std::stable_sort(out.begin(), out.end(), [](const PhaseTotal& a, const PhaseTotal& b) { return a.name < b.name; });
  return out;
}

void ScanTiming::report() const {
  uint64_t wall = saturating_ns(std::chrono::steady_clock::now() - started_);
  emit_task_log(task_log_level::info, std::nullopt, "{}", timing_report_text(wall, totals()));
}

std::string timing_report_text(uint64_t wall_ns, const std::vector<PhaseTotal>& phases) {
  struct Row {
    std::string_view name;
    std::string duration;
    std::optional<uint64_t> count;
  };
  std::vector<Row> rows;
  rows.reserve(phases.size() + 1);
  rows.push_back({"scan_wall", duration_text(wall_ns), std::nullopt});
  for (const PhaseTotal& p : phases) rows.push_back({p.name, duration_text(p.total_ns), p.count});
  // Both columns are as wide as their longest text, so the widths must be known before the first
  // row is written.
  size_t name_width = 0, value_width = 0;
  for (const Row& r : rows) {
    name_width = std::max(name_width, r.name.size());
    value_width = std::max(value_width, r.duration.size());
  }
  std::string text =
      "timing totals:\n"
      "  scan_wall is elapsed time; operation totals sum overlapping worker time and must not be added together.";
  for (const Row& r : rows) {
    fmt::format_to(std::back_inserter(text), "\n  {:<{}}  {:>{}}", r.name, name_width, r.duration, value_width);
    if (r.count) fmt::format_to(std::back_inserter(text), "  {:>6}x", *r.count);
  }
  return text;
}

}  // namespace qv
