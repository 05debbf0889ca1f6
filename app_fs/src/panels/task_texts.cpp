/*
 * Turns task records into the texts of a card, a plain summary and a copied log. Copy tasks take
 * their progress from copy_progress, other tasks from a percentage or from item counts. The card
 * rows group digits and scale sizes, while task_summary_text passes raw counts and copied_task_log
 * puts the log entries below that summary. task_elapsed supplies the run time for durations and
 * for average rates, so rows built with the same now agree.
 */
#include "app_fs/panels/task_texts.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fmt/format.h>
#include <limits>

#include "fsutils/format.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/unicode.hpp"
#include "l10n/messages.hpp"

namespace qv {

using l10n::tr;

namespace {

std::string grouped(uint64_t n) { return format_grouped_integer(n); }

std::string size_text(uint64_t bytes, bool decimal) { return format_size(bytes, SizeFormat::Auto, decimal); }

double seconds_of(std::chrono::nanoseconds d) { return static_cast<double>(d.count()) / 1e9; }

// count / seconds cut toward zero, saturated to 64 bits.
uint64_t per_second(uint64_t count, double seconds) {
  // 10 items in 4 seconds give 2. Callers check that seconds is above zero.
  const double r = std::floor(static_cast<double>(count) / seconds);
  // Written as a negated test so that NaN saturates too instead of reaching the cast.
  if (!(r < 18446744073709551616.0)) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(r);
}

// Such a task shows its final status in place of its outcome, and the status row then leaves out
// the time.
bool finished_with_final_status(const TaskRecord& t) { return !t.running() && t.final_status.has_value(); }

// The rate a card or a summary shows: none for content work; the job's
// own rate when not zero; else, once finished, processed over the run time.
std::optional<uint64_t> shown_rate(const TaskRecord& t, MonotonicTime now) {
  if (t.live_source) return std::nullopt;
  // A reported rate of zero counts as no rate.
  if (t.rate && *t.rate != 0) return t.rate;
  if (t.running()) return std::nullopt;
  const double seconds = seconds_of(task_elapsed(t, now));
  // 500 items over 4 seconds give 125.
  if (t.item_count > 0 && seconds > 0) return per_second(t.item_count, seconds);
  return std::nullopt;
}

// Capped at 100% but rounded to a whole number, so 997 of 1000 already reads 100%.
std::string percent_text(double ratio) { return fmt::format("{:.0f}%", std::min(ratio, 1.0) * 100.0); }

// The percentage a running task's status row shows.
std::optional<std::string> running_percent(const TaskRecord& t) {
  // Tries the same sources in the same order as task_progress_fraction; change both together so
  // that text and bar agree. Zero totals are passed over, as they cannot be divided by.
  if (!t.copy_progress) {
    if (t.percent) return std::to_string(std::min<uint32_t>(*t.percent, 100)) + "%";
    if (t.total && *t.total != 0) return percent_text(static_cast<double>(t.item_count) / static_cast<double>(*t.total));
    return std::nullopt;
  }
  const CopyProgress& c = *t.copy_progress;
  // Bytes are preferred to files for a copy, since file counts ignore how large the files are.
  if (c.bytes_total && *c.bytes_total != 0)
    return percent_text(static_cast<double>(t.bytes_done) / static_cast<double>(*c.bytes_total));
  if (c.files_total && *c.files_total != 0)
    return percent_text(static_cast<double>(c.files_done) / static_cast<double>(*c.files_total));
  return std::nullopt;
}

tm utc_parts(WallTime time) {
  // floor rounds down for times before 1970 as well, where a plain cast would round toward zero.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  const time_t t = static_cast<time_t>(seconds);
  tm parts{};
  // gmtime_r fills the caller's struct, while gmtime may return a static one shared between
  // threads.
  gmtime_r(&t, &parts);
  return parts;
}

std::string strftime_text(WallTime time, const char* format) {
  const tm parts = utc_parts(time);
  char buffer[64];
  // strftime returns 0 when the text does not fit, which gives an empty string. The longest format
  // used here needs 23 characters for a four-digit year.
  const size_t n = std::strftime(buffer, sizeof buffer, format, &parts);
  return std::string(buffer, n);
}

}  // namespace

std::string duration_text(uint64_t seconds, uint32_t nanoseconds) {
  // The unit follows from the size of x: 0.25 is given as 250 ms, 90 as 1.5 minutes and 5400 as
  // 1.5 hours.
  const double x = static_cast<double>(seconds) + static_cast<double>(nanoseconds) / 1e9;
  if (x == 0) return tr("scan-duration-zero");
  if (x < 1) return tr("scan-duration-ms", {{"value", format_significant(x * 1000)}});
  if (x < 60) return tr("scan-duration-s", {{"value", format_significant(x)}});
  if (x < 3600) return tr("scan-duration-min", {{"value", format_significant(x / 60)}});
  return tr("scan-duration-h", {{"value", format_significant(x / 3600)}});
}

std::string duration_text(std::chrono::nanoseconds elapsed) {
  // Negative spans read as zero; they would wrap in the unsigned cast below.
  if (elapsed.count() <= 0) return duration_text(0, 0);
  // Splits 1.5 seconds into 1 second and 500000000 nanoseconds.
  const auto whole = std::chrono::floor<std::chrono::seconds>(elapsed);
  return duration_text(static_cast<uint64_t>(whole.count()), static_cast<uint32_t>((elapsed - whole).count()));
}

std::chrono::nanoseconds task_elapsed(const TaskRecord& task, MonotonicTime now) {
  // A stored duration wins, so the time stands still whatever now is.
  if (task.duration) return *task.duration;
  // A now taken before the start gives zero rather than a negative time.
  if (now < task.started_instant) return std::chrono::nanoseconds(0);
  return now - task.started_instant;
}

std::string task_card_title(const TaskRecord& task) {
  std::string kind;
  if (task.name == "task-saving")
    kind = tr("tasks-card-save");
  else if (task.name == "task-scan")
    kind = tr("tasks-card-scan");
  else if (task.name == "task-load")
    kind = tr("tasks-card-load");
  else
    kind = tr(task.name);
  // A detail text replaces whatever the label would have given.
  if (task.detail_text) return kind + " " + *task.detail_text;
  std::string_view part = task.label;
  // Only the part before the arrow is used: "/home/docs → /mnt" is titled with "docs".
  if (auto arrow = part.find(" \u2192 "); arrow != std::string_view::npos) part = part.substr(0, arrow);
  if (part.empty()) return kind;
  // A label with a line break has no single name to show, so a general wording stands in.
  if (part.find_first_of("\n\r") != std::string_view::npos) return kind + " " + tr("tasks-copy-selection");
  const std::vector<std::string_view> components = path_components(part);
  if (components.empty()) return kind;
  const std::string_view last = components.back();
  // These components say nothing on their own, so the whole path is shown.
  if (last == "/" || last == "." || last == "..") return kind + " " + unicode::to_lossy(part);
  // Path bytes need not be valid UTF-8, hence the lossy conversion for display.
  return kind + " " + unicode::to_lossy(last);
}

std::string task_status_text(const TaskRecord& task) {
  if (!task.running()) return tr(task_outcome_key(task.outcome));
  return tr(task.cancel_requested || task.cancelling ? "task-cancelling" : "task-running");
}

// No value means the progress is unknown, which is different from 0; task_indicator then leaves
// out its mean.
std::optional<float> task_progress_fraction(const TaskRecord& t) {
  // Held at 1.0, because the amount done can pass a total that was set earlier.
  auto ratio = [](uint64_t a, uint64_t b) { return static_cast<float>(std::min(1.0, double(a) / double(b))); };
  if (!t.copy_progress) {
    if (t.percent) return static_cast<float>(std::min<uint32_t>(*t.percent, 100) / 100.0);
    if (t.total && *t.total != 0) return ratio(t.item_count, *t.total);
    return std::nullopt;
  }
  const CopyProgress& c = *t.copy_progress;
  if (c.bytes_total && *c.bytes_total != 0) return ratio(t.bytes_done, *c.bytes_total);
  if (c.files_total && *c.files_total != 0) return ratio(c.files_done, *c.files_total);
  return std::nullopt;
}

TaskStatusRow task_status_row(const TaskRecord& t, MonotonicTime now) {
  TaskStatusRow row;
  const bool running = t.running();
  const bool final_shown = finished_with_final_status(t);
  row.spinner = running;
  // The order decides the wording: final status, then outcome with its issue count, then the
  // general status, and the task's own status text only while it runs without a cancel.
  if (final_shown)
    row.status = tr(*t.final_status);
  else if (t.outcome == TaskOutcome::issues && t.issue_count > 0)
    row.status = tr("tasks-card-completed-issues", {{"count", grouped(t.issue_count)}});
  else if (!running || t.cancel_requested || t.cancelling || !t.status_key)
    row.status = task_status_text(t);
  else
    row.status = tr(*t.status_key);
  if (!final_shown && t.outcome == TaskOutcome::issues) row.status_tone = TaskTextTone::warning;
  if (!final_shown && t.outcome == TaskOutcome::failed) row.status_tone = TaskTextTone::error;
  if (running) row.percent = running_percent(t);
  if (!t.copy_progress && !t.live_source && t.done) {
    // Items handled but not done count as failed: 10 handled and 7 done give 3. The comparison
    // keeps the unsigned subtraction from wrapping.
    const uint64_t failed = t.item_count > *t.done ? t.item_count - *t.done : 0;
    row.results = tr("tasks-results", {{"done", grouped(*t.done)}, {"failed", grouped(failed)}});
  }
  // Left out when the status line above already carries the issue count.
  if (t.issue_count > 0 && (final_shown || t.outcome != TaskOutcome::issues))
    row.issues = tr("tasks-issue-count", {{"count", grouped(t.issue_count)}});
  if (final_shown) return row;
  std::string time = duration_text(task_elapsed(t, now));
  if (running && t.copy_progress) {
    const CopyProgress& c = *t.copy_progress;
    // The speed test prevents a division by zero, and the last test keeps the subtraction below
    // from wrapping.
    if (c.bytes_total && c.speed && *c.speed > 0 && *c.bytes_total > t.bytes_done) {
      const uint64_t left = *c.bytes_total - t.bytes_done;
      // Rounds up: 1001 bytes left at 100 per second give 11 seconds.
      const uint64_t seconds = left / *c.speed + (left % *c.speed != 0 ? 1 : 0);
      time += " \u00b7 " + tr("tasks-copy-remaining", {{"time", duration_text(seconds, 0)}});
    }
  }
  row.time = std::move(time);
  return row;
}

std::optional<CaptionValue> task_progress_row(const TaskRecord& t, bool decimal, MonotonicTime now) {
  const bool running = t.running();
  // Live progress comes before the final status test, so it still shows after the end when a final
  // status is set.
  if (t.live_progress && (running || t.final_status)) {
    CaptionValue row;
    if (const auto* p = std::get_if<LiveProgressProcessing>(&*t.live_progress)) {
      row.caption = tr("tasks-live-processing", {{"count", grouped(p->count)}});
      if (p->folders_left) row.value = tr("tasks-live-folders-left", {{"count", grouped(*p->folders_left)}});
    } else {
      // std::get throws if the variant holds another type, so a further progress type needs its
      // own branch here.
      row.caption = tr("tasks-live-pending", {{"count", grouped(std::get<LiveProgressPending>(*t.live_progress).count)}});
    }
    return row;
  }
  if (finished_with_final_status(t)) return std::nullopt;
  if (t.copy_progress) {
    const CopyProgress& c = *t.copy_progress;
    CaptionValue row;
    // Totals are shown only while the copy runs; afterwards the amount done stands alone.
    if (running && c.bytes_total)
      row.caption = size_text(t.bytes_done, decimal) + " / " + size_text(*c.bytes_total, decimal);
    else
      row.caption = tr("tasks-copy-bytes", {{"size", size_text(t.bytes_done, decimal)}});
    row.caption += " \u00b7 ";
    if (running && c.files_total)
      row.caption += tr("tasks-copy-files-progress", {{"done", grouped(c.files_done)}, {"total", grouped(*c.files_total)}});
    else
      row.caption += tr("tasks-copy-files", {{"count", grouped(c.files_done)}});
    if (running) {
      row.value = c.speed ? tr("tasks-copy-speed", {{"size", size_text(*c.speed, decimal)}}) : tr("tasks-copy-calculating");
    } else {
      // A finished copy shows its average over the run time instead of the current speed, and no
      // average when that time is zero.
      const double seconds = seconds_of(task_elapsed(t, now));
      row.value = seconds > 0 ? tr("tasks-copy-average", {{"size", size_text(per_second(t.bytes_done, seconds), decimal)}})
                              : tr("tasks-copy-calculating");
    }
    return row;
  }
  const std::optional<uint64_t> rate = shown_rate(t, now);
  CaptionValue row;
  // A scan gets a row even at zero items; another task without a total, items or a rate gets none.
  if (t.total)
    row.caption = tr("tasks-items", {{"done", grouped(t.item_count)}, {"total", grouped(*t.total)}});
  else if (t.item_count > 0 || rate || t.name == "task-scan")
    row.caption = tr("tasks-count", {{"count", grouped(t.item_count)}});
  else
    return std::nullopt;
  if (rate) row.value = tr("tasks-rate", {{"count", grouped(*rate)}});
  return row;
}

std::string task_summary_text(const TaskRecord& t, MonotonicTime now) {
  std::string status = task_status_text(t);
  // Joins the parts of the status line, which is complete before the lines below are put together.
  auto part = [&](const std::string& text) { status += " \u00b7 " + text; };
  if (t.percent) part(std::to_string(*t.percent) + "%");
  if (t.total)
    part(tr("tasks-items", {{"done", t.item_count}, {"total", *t.total}}));
  else if (t.item_count > 0)
    part(tr("tasks-count", {{"count", t.item_count}}));
  if (t.done) {
    // Live work keeps its own failure count; for other tasks it is worked out from the handled
    // items, as in the status row.
    const uint64_t failed = t.live_source ? t.live_source->failed : (t.item_count > *t.done ? t.item_count - *t.done : 0);
    part(tr("tasks-results", {{"done", *t.done}, {"failed", failed}}));
  }
  if (t.bytes_done > 0) part(tr("tasks-bytes", {{"count", t.bytes_done}}));
  // Copy tasks have no item rate here, since their progress is measured in bytes and files.
  if (!t.copy_progress)
    if (auto rate = shown_rate(t, now)) part(tr("tasks-rate", {{"count", *rate}}));
  part(duration_text(task_elapsed(t, now)));

  std::string out;
  auto line = [&](const std::string& text) {
    out += text;
    out += '\n';
  };
  line(t.label);
  line(status);
  line(tr("tasks-started", {{"at", utc_time_text(t.started_at)}}));
  if (t.context_count > 0) line(tr("tasks-context-omitted", {{"count", t.context_count}}));
  if (t.omitted_count > 0) line(tr("tasks-omitted", {{"count", t.omitted_count}}));
  if (t.ended_at) line(tr("tasks-finished-at", {{"at", utc_time_text(*t.ended_at)}}));
  if (t.status_key) line(tr(*t.status_key));
  // Written even when the count is zero, unlike the issue text of the card.
  line(tr("tasks-issue-count", {{"count", t.issue_count}}));
  // Cancelling does not undo items already done, which this line points out.
  if (t.outcome == TaskOutcome::cancelled && t.done) line(tr("tasks-effects-remain"));
  if (t.name == "task-live" && t.running() && t.cancel_handle) line(tr("task-live-cancel-help"));
  if (t.detached) line(tr("task-detached"));
  if (t.result_key) line(tr(*t.result_key));
  return out;
}

std::string utc_time_text(WallTime time) { return strftime_text(time, "%Y-%m-%d %H:%M:%S UTC"); }

std::string utc_clock_text(WallTime time) { return strftime_text(time, "%H:%M:%S"); }

std::string log_entry_text(const TaskLogEntry& entry) {
  // A keyed entry is translated when it is read; one without a key carries its own text.
  if (!entry.key.empty()) return tr(entry.key);
  return entry.text;
}

bool keep_log_entry(const TaskRecord& task, const TaskLogEntry& entry) {
  // For this task only, the plain start and end entries are left out; entries without a key are
  // kept.
  if (task.name != "task-live" || entry.key.empty()) return true;
  return entry.key != "task-started" && entry.key != "task-completed" && entry.key != "task-issues";
}

// Splits "a.txt: denied" with a prefix length of 5 into "a.txt" and "denied". Keyed entries stay
// whole, as the length would not fit a translated text. The parts are views into text, which must
// outlive them.
LogLineParts split_log_line(const TaskLogEntry& entry, std::string_view text) {
  if (entry.key.empty() && entry.prefix_len) {
    const size_t n = *entry.prefix_len;
    // A byte of the form 10xxxxxx continues a UTF-8 character, so a cut there would split it. The
    // length is checked before the byte is read.
    const bool boundary = n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) != 0x80;
    if (n + 2 <= text.size() && boundary && text.substr(n, 2) == ": ") return {text.substr(0, n), text.substr(n + 2)};
  }
  return {std::nullopt, text};
}

std::string copied_task_log(const TaskRecord& task, MonotonicTime now) {
  std::string out = task_summary_text(task, now);
  // The summary already ends with a line break, so this one leaves a blank line before the log.
  out += '\n';
  bool first = true;
  for (const TaskLogEntry& entry : task.log) {
    if (!keep_log_entry(task, entry)) continue;
    // Placed between entries, so the copied text does not end with a line break after the last
    // one.
    if (!first) out += '\n';
    first = false;
    out += utc_time_text(entry.at);
    out += "  ";
    out += log_entry_text(entry);
  }
  return out;
}

}  // namespace qv
