/*
 * Builds the tables behind the integrity display: totals for each folder and a detail text for
 * each stream, keyed by relative path. build_integrity_view joins each baseline entry with its
 * state item by index and with its report record by stream, then adds its counts to its own path
 * and its parents. Lookups pass through the same integrity_path_key as the build, so that
 * different spellings of a path meet.
 */
#include "app_fs/integrity_work/integrity_view.hpp"

#include <algorithm>

#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/integrity/integrity_inventory.hpp"
#include "fsutils/path_key.hpp"

namespace qv {
namespace {

// The oldest success is the earliest one present: 500 joined with 300 gives 300, and an entry
// without a success leaves it unchanged.
void add_to(FolderIntegrity& total, const FolderIntegrity& one) {
  total.expected += one.expected;
  total.verified += one.verified;
  total.changed += one.changed;
  total.missing += one.missing;
  total.unavailable += one.unavailable;
  total.excluded += one.excluded;
  if (one.oldest_success)
    total.oldest_success =
        total.oldest_success ? std::min(*total.oldest_success, *one.oldest_success) : *one.oldest_success;
}

// The observed digest is left out when it repeats the changed evidence, so a changed file shows
// two digests, not three.
std::string detail_text(const BaselineEntry& entry, const EntryVerification& item, const VerificationRecord* record) {
  std::string out;
  if (entry.expected) out += digest_hex(entry.expected->digest) + "\n";
  if (item.changed_evidence) out += digest_hex(item.changed_evidence->digest) + "\n";
  if (record && record->observed && (!item.changed_evidence || !(*item.changed_evidence == *record->observed)))
    out += digest_hex(record->observed->digest) + "\n";
  if (record && record->note) out += *record->note;
  return out;
}

}  // namespace

// "/a/./b" becomes "a/b", and the root becomes the empty key.
std::string integrity_path_key(std::string_view relative) {
  std::string key;
  for (std::string_view c : path_components(relative)) {
    if (c == "/" || c == ".") continue;
    if (!key.empty()) key += '/';
    key += c;
  }
  return key;
}

// An archive acts as a folder of its members: member "m/n.txt" of "d/x.zip" gets the key
// "d/x.zip/m/n.txt", so the archive's totals include it. A path with no local form falls back to
// its display text.
std::string integrity_stream_key(const StreamPath& stream) {
  Result<std::string> local = stored_path_to_local(stream.path);
  if (!local) return stream_text(stream);
  std::string joined;
  for (const std::string& c : path_component_texts(*local)) joined += c + "/";
  if (stream.kind == StreamPath::Kind::ArchiveMember)
    for (std::string_view c : path_components(stream.name))
      if (c != "/") joined += component_text(c) + "/";
  return integrity_path_key(joined);
}

// Null when no baseline entry lies at or below the path. The pointer leads into this view and must
// not outlive it.
const FolderIntegrity* IntegrityView::folder(std::string_view relative) const {
  auto found = folders.find(integrity_path_key(relative));
  return found == folders.end() ? nullptr : &found->second;
}

const std::string* IntegrityView::detail(std::string_view relative) const {
  auto found = details.find(integrity_path_key(relative));
  return found == details.end() ? nullptr : &found->second;
}

IntegrityView build_integrity_view(std::shared_ptr<const Baseline> baseline, VerificationState state,
                                   std::shared_ptr<const Report> report) {
  IntegrityView view;
  // Points into the report, which `report` keeps alive. For a repeated stream the last record
  // wins.
  absl::flat_hash_map<StreamPath, const VerificationRecord*> records;
  if (report)
    for (const VerificationRecord& r : report->records) records.insert_or_assign(r.stream, &r);
  // Stands in for entries beyond the end of the state's items.
  const EntryVerification never;
  for (size_t j = 0; j < baseline->entries.size(); ++j) {
    const BaselineEntry& entry = baseline->entries[j];
    const EntryVerification& item = j < state.items.size() ? state.items[j] : never;
    const std::string key = integrity_stream_key(entry.stream);
    FolderIntegrity one;
    // The counts can overlap: an entry with changed evidence whose last status is Missing counts
    // as both changed and missing.
    one.expected = entry.expected ? 1 : 0;
    one.verified = item.last_status == VerificationStatus::Match;
    // A file replaced by a link or a FIFO is Changed without an observation.
    one.changed = item.changed_evidence.has_value() || item.last_status == VerificationStatus::Changed;
    one.missing = item.last_status == VerificationStatus::Missing;
    one.unavailable =
        item.last_status == VerificationStatus::Unavailable || item.last_status == VerificationStatus::Unstable;
    one.excluded = entry.excluded;
    if (item.last_success) one.oldest_success = item.last_success->seconds;
    auto record = records.find(entry.stream);
    view.details.try_emplace(key, detail_text(entry, item, record == records.end() ? nullptr : record->second));
    // The stream's own path, then each parent up to the root ("").
    std::string_view path = key;
    // Key "a/b" adds to "a/b", "a" and "". The test follows the addition, so an empty key is
    // counted once.
    while (true) {
      add_to(view.folders[std::string(path)], one);
      if (path.empty()) break;
      const size_t slash = path.rfind('/');
      path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
  }
  // Moved only now, because `item` refers into the state's items during the loop.
  view.state = std::move(state);
  view.baseline = std::move(baseline);
  view.report = std::move(report);
  return view;
}

}  // namespace qv
