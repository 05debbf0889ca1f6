#pragma once
// Baseline: which content every file (or archive member) below one root is
// expected to have, taken by fresh full reads when the baseline was made,
// together with the entries left out, the paths whose contents were
// unavailable, the hashing rules in force and the archives shown expanded.
// A stored baseline never changes: its identity is the BLAKE3-256 digest
// of exactly its payload (integrity_identity.hpp). The same record, with no
// expected evidence and the intent method text, is the creation intent
// that lets an interrupted creation be recognised.
//
// Plain values; validation and helpers are pure and may run on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/stored_evidence.hpp"
#include "fssnap/content/integrity/stored_path.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"

namespace qv {

// The `method` texts. Stored.
inline constexpr std::string_view baseline_method_finished = "quorvan2 fresh logical-data full reads; BLAKE3-256";
inline constexpr std::string_view baseline_method_intent =
    "quorvan2 baseline creation intent; no accepted expected hashes";

struct BaselineEntry {
  StreamPath stream;
  // The accepted content; absent in an intent, for excluded entries and in
  // a partial baseline. Holds no source identity (stored_observation).
  std::optional<ContentObservation> expected;
  std::optional<NativeSource> native_source;  // identity and stamp when listed
  bool excluded = false;                      // recorded, content not part of the baseline
  std::optional<std::string> note;            // why excluded or without evidence
  bool operator==(const BaselineEntry&) const = default;
};

struct BaselineIssue {
  StoredPath path;  // empty for the root itself
  std::string message;
  bool operator==(const BaselineIssue&) const = default;
};

// Where a hashing rule sits when its node is an archive member.
struct RuleMemberLocation {
  std::vector<std::string> archive_names;  // the archive's path below the root
  uint64_t index = 0;                      // entry index in the archive
  std::string name;                        // the member's name
  bool operator==(const RuleMemberLocation&) const = default;
};

// A hashing rule in force below the root; the stored rule uses HashingRule's
// values (0 Inherit, 1 Include, 2 Exclude).
struct HashRuleRecord {
  std::vector<std::string> names;  // the node's path below the root, one name each
  HashingRule rule = HashingRule::Inherit;
  bool collapsed = false;
  bool folder = false;
  std::optional<RuleMemberLocation> member;
  bool operator==(const HashRuleRecord&) const = default;
};

struct Baseline {
  uint32_t version = 1;
  ContentTime created_at;
  std::string method;
  BaselineSource source;
  bool directory = true;  // the root is a folder (else an archive file)
  std::vector<BaselineEntry> entries;
  std::vector<BaselineIssue> issues;
  std::vector<HashRuleRecord> hash_rules;
  std::vector<StoredPath> expanded_archives;
  bool operator==(const Baseline&) const = default;
};

// Nothing, or the first failure in this order: "Unsupported integrity
// baseline version" (version not 1); "Invalid integrity timestamp"
// (created_at); "Baseline has no source identity"; "Invalid baseline path
// component" (the source's root); per entry: "Invalid baseline path
// component", "Duplicate baseline stream", "Directory baseline contains an
// empty stream path", "Excluded entry has accepted contents", "Invalid
// integrity timestamp" (expected evidence); then "Invalid baseline path
// component" for expanded archives, issue paths and hash rule names.
// Costs one hash set of entry indexes (about 10 bytes per entry).
Status validate_baseline(const Baseline& baseline);

// The creation intent of a listing: version 1, the intent method text and
// the given parts (entries carry no expected evidence).
Baseline creation_intent(ContentTime created_at, BaselineSource source, bool directory,
                         std::vector<BaselineEntry> entries, std::vector<BaselineIssue> issues,
                         std::vector<HashRuleRecord> hash_rules, std::vector<StoredPath> expanded_archives);

// The streams of `entries`.
absl::flat_hash_set<StreamPath> stream_set(std::span<const BaselineEntry> entries);

// Each entry's stream to its position, counted from `first`; a repeated
// stream maps to its later position.
absl::flat_hash_map<StreamPath, size_t> entry_index_by_stream(std::span<const BaselineEntry> entries,
                                                              size_t first = 0);

// For deciding whether a stored intent still matches a fresh listing (the
// source, issues, hash rules and expanded archives compare with ==): the
// first position where two entry lists differ in stream, excluded or note
// (expected evidence and native source are not compared; lists of
// different lengths differ where the shorter one ends), or none.
std::optional<size_t> first_listing_difference(std::span<const BaselineEntry> a, std::span<const BaselineEntry> b);

}  // namespace qv
