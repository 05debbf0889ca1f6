#include "fssnap/scan_timing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "fsutils/format.hpp"
#include "fsutils/task_log.hpp"

namespace qv {
namespace {

uint64_t saturating_ns(std::chrono::steady_clock::duration elapsed) {
  if (elapsed <= std::chrono::steady_clock::duration::zero()) return 0;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  return ns < 0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(ns);
}

std::string duration_text(uint64_t ns) {
  return format_duration_ms(ns / 1'000'000'000, static_cast<uint32_t>(ns % 1'000'000'000));
}

}  // namespace

void PhaseGuard::finish() {
  if (!stats_) return;
  stats_->total_ns.fetch_add(saturating_ns(std::chrono::steady_clock::now() - opened_), std::memory_order_relaxed);
  stats_.reset();
}

ScanTiming::ScanTiming() : started_(std::chrono::steady_clock::now()) {}

PhaseGuard ScanTiming::start_phase(std::string_view name) {
  std::shared_ptr<PhaseStats> stats;
  {
    std::lock_guard lock(mutex_);
    auto& slot = phases_[name];
    if (!slot) slot = std::make_shared<PhaseStats>();
    stats = slot;
  }
  stats->count.fetch_add(1, std::memory_order_relaxed);
  return PhaseGuard(std::move(stats), std::chrono::steady_clock::now());
}

std::vector<PhaseTotal> ScanTiming::totals() const {
  std::vector<std::pair<std::string_view, std::shared_ptr<PhaseStats>>> copied;
  {
    std::lock_guard lock(mutex_);
    copied.assign(phases_.begin(), phases_.end());
  }
  std::stable_sort(copied.begin(), copied.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PhaseTotal> out;
  out.reserve(copied.size());
  for (const auto& [name, stats] : copied)
    out.push_back(
        {name, stats->total_ns.load(std::memory_order_relaxed), stats->count.load(std::memory_order_relaxed)});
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
