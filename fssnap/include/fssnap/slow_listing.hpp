#pragma once
// The slowest folder listings a worker saw, for the scan's slow-listing
// report. Each worker keeps its own list; the driver merges them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct ScanBatch;

// Listings shorter than this are never recorded.
inline constexpr uint64_t kSlowListingMs = 100;
// A worker keeps at most this many.
inline constexpr size_t kSlowListingsKept = 5;

struct SlowListing {
  std::string path;
  std::optional<std::string> listing_error;
  uint64_t enumeration_ms = 0;
  uint64_t reported_entries = 0;  // all records of the folder, partial chunks included
  uint64_t entry_errors = 0;      // entry error records of the folder, partial chunks included
};

// The record of a folder whose listing ended with `final_batch`, after
// `sent_entries` records (`sent_entry_errors` of them entry errors) went
// out in partial chunks. The batch must have a listing_ms.
SlowListing slow_listing_of(const std::string& path, const ScanBatch& final_batch, uint64_t sent_entries,
                            uint64_t sent_entry_errors);

// Keeps `held` ordered by enumeration_ms, largest first, and at most
// kSlowListingsKept long: the offer goes after every record of equal time,
// or is discarded when five records are at least as slow.
void offer_slow_listing(std::vector<SlowListing>& held, SlowListing offer);

// Writes the five slowest of all workers' records (slowest first; equal
// times keep the given order) to the calling thread's task log at level 2,
// each with its folder path as the subject:
// "slow-folder enumeration=<ms>ms reported_entries=<n> entry_errors=<n>
// listing_error=<None or Some("text")> (up to 5 slowest listings >=100ms
// per scan)". Call without any snapshot lock.
void report_slow_listings(std::vector<SlowListing> records);

}  // namespace qv
