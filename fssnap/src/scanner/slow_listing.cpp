/*
 * Keeps the slowest folder listings of a scan and logs them at its end. A worker's final batch for
 * a folder is turned into a record, offered to a short list held in descending order of time, and
 * the lists of all workers are then merged, cut to the same length and logged. Since run_scan
 * gives each worker its own list and merges after joining them, nothing here takes a lock.
 */
#include "fssnap/slow_listing.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "fssnap/scan_batch.hpp"
#include "fsutils/debug_string.hpp"
#include "fsutils/task_log.hpp"

namespace qv {
namespace {

// An optional text as the log shows it: None, or Some("text") in its
// quoted, escaped form.
std::string debug_text(const std::optional<std::string>& text) {
  if (!text) return "None";
  return "Some(" + debug_quoted(*text) + ")";
}

}  // namespace

SlowListing slow_listing_of(const std::string& path, const ScanBatch& final_batch, uint64_t sent_entries,
                            uint64_t sent_entry_errors) {
  // The final batch holds only the last part of a folder, so the totals of batches already sent
  // are added: 2000 sent and 150 here report 2150.
  return SlowListing{
      .path = path,
      .listing_error = final_batch.listing_error,
      .enumeration_ms = final_batch.listing_ms.value_or(0),
      .reported_entries = sent_entries + final_batch.record_count(),
      .entry_errors = sent_entry_errors + final_batch.entry_errors.size(),
  };
}

void offer_slow_listing(std::vector<SlowListing>& held, SlowListing offer) {
  // Position after every record at least as slow (the list is descending).
  auto at = std::partition_point(held.begin(), held.end(),
                                 [&](const SlowListing& s) { return s.enumeration_ms >= offer.enumeration_ms; });
  // On a full list an offer that only ties with the last record is dropped, so the earlier one
  // stays.
  if (static_cast<size_t>(at - held.begin()) >= kSlowListingsKept) return;
  held.insert(at, std::move(offer));
  if (held.size() > kSlowListingsKept) held.pop_back();
}

void report_slow_listings(std::vector<SlowListing> records) {
  // Each list is in order, but several joined end to end are not, so they must be sorted before
  // the cut.
  std::stable_sort(records.begin(), records.end(),
                   [](const SlowListing& a, const SlowListing& b) { return a.enumeration_ms > b.enumeration_ms; });
  if (records.size() > kSlowListingsKept) records.resize(kSlowListingsKept);
  for (const SlowListing& r : records)
    emit_task_log(task_log_level::info, r.path,
                  "slow-folder enumeration={}ms reported_entries={} entry_errors={} listing_error={} "
                  "(up to 5 slowest listings >=100ms per scan)",
                  r.enumeration_ms, r.reported_entries, r.entry_errors, debug_text(r.listing_error));
}

}  // namespace qv
