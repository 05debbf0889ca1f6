/*
 * Turns sidebar data into display text: ages, live status, history items, hints and tooltips.
 * Phrases come from the message catalog by key, and paths go through the lossy conversion before
 * they are shown. The longer texts are assembled from the shorter ones, so a change to an age or a
 * history item also shows in status lines or tooltips. A last function matches an entry with a
 * remembered choice.
 */
#include "app_fs/sidebar/sidebar_texts.hpp"

#include <ctime>
#include <limits>

#include "fsutils/path_key.hpp"
#include "fsutils/unicode.hpp"
#include "l10n/messages.hpp"

namespace qv {

using l10n::tr;

std::string compact_age_text(int64_t start, int64_t now, bool detailed) {
  if (start <= 0 || now <= 0) return tr("time-age-unknown");
  // A start later than now gives an age of 0 seconds, not a negative one.
  int64_t elapsed = now > start ? now - start : 0;
  // Each value is the remainder within the next larger unit, and a year is 365 days. For 93784
  // seconds this gives 3 minutes, 2 hours and 1 day; the detailed text then uses days and hours
  // and drops the minutes.
  int64_t minutes = (elapsed / 60) % 60, hours = (elapsed / 3600) % 24, days = (elapsed / 86400) % 365,
          years = elapsed / 31536000;
  if (elapsed < 60) return tr("age-compact-seconds", {{"seconds", elapsed}});
  if (elapsed < 3600) return tr("age-compact-minutes", {{"minutes", minutes}});
  if (elapsed < 86400) {
    if (detailed && minutes != 0) return tr("age-compact-hours-minutes", {{"hours", hours}, {"minutes", minutes}});
    return tr("age-compact-hours", {{"hours", hours}});
  }
  if (elapsed < 31536000) {
    if (detailed && hours != 0) return tr("age-compact-days-hours", {{"days", days}, {"hours", hours}});
    return tr("age-compact-days", {{"days", days}});
  }
  if (detailed && days != 0) return tr("age-compact-years-days", {{"years", years}, {"days", days}});
  return tr("age-compact-years", {{"years", years}});
}

namespace {

int64_t saturating_sub(int64_t a, int64_t b) {
  // Both limits are tested before subtracting, because signed overflow is undefined. The test
  // itself cannot overflow, as b has the opposite sign to the limit it is added to.
  if (b < 0 && a > std::numeric_limits<int64_t>::max() + b) return std::numeric_limits<int64_t>::max();
  if (b > 0 && a < std::numeric_limits<int64_t>::min() + b) return std::numeric_limits<int64_t>::min();
  return a - b;
}

std::string utc_minute_text(int64_t seconds) {
  // Matters where time_t is narrower than 64 bits. Here, and when gmtime_r fails, the result is
  // empty.
  if (seconds < std::numeric_limits<time_t>::min() || seconds > std::numeric_limits<time_t>::max()) return {};
  time_t t = static_cast<time_t>(seconds);
  tm parts{};
  if (!gmtime_r(&t, &parts)) return {};
  char buffer[64];
  size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", &parts);
  return std::string(buffer, n);
}

}  // namespace

std::string live_status_text(const SidebarEntryRef& entry, int64_t now, bool detailed) {
  if (entry.kind == SidebarEntryRef::saved_file)
    return entry.file ? compact_age_text(entry.file->metadata.creation_timestamp, now, detailed) : std::string();
  if (entry.kind != SidebarEntryRef::live_view) return {};
  const LiveViewStatus* status = entry.live && entry.live->status ? &*entry.live->status : nullptr;
  uint8_t state = status ? status->state : 0;
  const char* id = "live-current";
  // Tells whether the age is shown even while it is fresh. States 1 and 2 clear it, so their
  // compact text is the bare word until the data turns stale.
  bool always = true;
  switch (state) {
    case 1: always = false; break;
    case 2: id = "live-polled"; always = false; break;
    case 3: id = "live-paused"; break;
    case 4: id = "common-offline"; break;
    case 5: id = "live-needs-rescan"; break;
    case 6: id = "status-loading"; break;
    default: break;
  }
  std::string word = tr(id);
  if (!status) return word;
  // The detailed text uses the scan time alone; the compact one prefers the refresh time and falls
  // back to the scan time.
  std::optional<int64_t> time = detailed ? status->scan_time : (status->refresh_time ? status->refresh_time : status->scan_time);
  if (!time) return word;
  // Twice the polling interval in whole seconds. The cap at half the maximum keeps the doubling
  // from overflowing, and half a second or more of nanoseconds adds one: 2.5 seconds gives 2 * 2 +
  // 1 = 5. Data aged 5 seconds is then still fresh, and at 6 seconds it is stale.
  int64_t twice = static_cast<int64_t>(std::min<uint64_t>(status->poll_seconds, std::numeric_limits<int64_t>::max() / 2)) * 2;
  if (status->poll_nanos >= 500000000u) ++twice;
  bool stale = saturating_sub(now, *time) > twice;
  if (!always && !detailed && !stale) return word;
  return word + " · " + compact_age_text(*time, now, detailed);
}

std::string history_item_text(const SidebarEntryRef& entry) {
  switch (entry.kind) {
    case SidebarEntryRef::saved_file:
      if (!entry.file) return {};
      return utc_minute_text(entry.file->metadata.creation_timestamp) + "\n" + unicode::to_lossy(entry.path);
    case SidebarEntryRef::location_path:
      return unicode::to_lossy(entry.path);
    case SidebarEntryRef::live_view:
      // A label on the live status takes the place of the path.
      if (entry.live && entry.live->status && entry.live->status->label) return *entry.live->status->label;
      return unicode::to_lossy(entry.path);
    default:
      return {};
  }
}

std::string row_hint_text(bool mac) {
  return tr("side-toggle-click-hint", {{"key", std::string(mac ? "\u2318" : "Ctrl")}}) + "\n" +
         tr("side-context-menu-hint");
}

std::string location_row_tooltip_text(const LocationTooltip& t) {
  std::string out;
  // The break goes in front of each line but the first, so leaving out the title or another
  // optional line leaves no blank line.
  auto line = [&out](const std::string& text) {
    if (!out.empty()) out += '\n';
    out += text;
  };
  if (t.title) line(*t.title);
  if (t.unsaved) line(tr("side-unsaved-changes"));
  line(unicode::to_lossy(t.path));
  if (t.drive) {
    uint64_t total = t.drive->total_space;
    // The subtraction is unsigned, so available space is capped at the total: with a total of 100
    // and 120 available, used is 0 and does not wrap around.
    uint64_t used = total - std::min(total, t.drive->available_space);
    line(tr("side-drive-usage", {{"used", format_size(used, t.size_format, t.size_base_1000)},
                                 {"total", format_size(total, t.size_format, t.size_base_1000)}}));
  } else if (t.size) {
    line(format_size(*t.size, t.size_format, t.size_base_1000));
  }
  if (t.item) line(history_item_text(*t.item));
  line(row_hint_text(t.mac));
  return out;
}

HistoryTooltip history_row_tooltip_text(const SidebarEntryRef& entry, bool unsaved, bool mac) {
  HistoryTooltip out;
  out.text = history_item_text(entry) + "\n" + row_hint_text(mac);
  // The unsaved note is returned in its own field, unlike in the location tooltip, where it is one
  // of the lines.
  if (unsaved) out.unsaved = tr("side-unsaved-changes");
  return out;
}

std::string add_location_label() { return tr("side-add-location"); }

bool history_item_matches(const SidebarEntryRef& entry, const RememberedChoice& choice) {
  // Live views are matched against their own remembered path, so an equal path remembered for a
  // file or location does not select them. An unset choice matches nothing.
  const std::optional<std::string>* wanted = nullptr;
  switch (entry.kind) {
    case SidebarEntryRef::saved_file:
    case SidebarEntryRef::location_path:
      wanted = &choice.path;
      break;
    case SidebarEntryRef::live_view:
      wanted = &choice.live_path;
      break;
    default:
      return false;
  }
  return *wanted && same_path(entry.path, **wanted);
}

}  // namespace qv
