#pragma once
// Content probes: the file-side half of the `content` and `bytes` keys of
// the rules. For one file, known by its name and size, they say which byte
// ranges the reachable probes need, turn those ranges into a short reading
// plan, and evaluate every probe on the bytes that were read. The results,
// one PredicateResult byte per probe index, line up with the rule set's
// probe_keys(), under which content identification stores them.
//
// Reachability: a probe counts for a file only when the rule could still
// hold for it judged by its name: one below an `entries` whose single name
// pattern does not match the file, or inside an `all` whose name-level
// parts rule the file out, is neither read nor evaluated (its byte stays
// unknown). Below `parent` and `ancestor` a probe always counts.
//
// Pure functions over values the caller owns and the shared, read-only
// rule set; callable from any number of threads at once (a compiled
// regular expression is safe to search concurrently).

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "fsclassify/classification_rules.hpp"
#include "fsclassify/predicate.hpp"
#include "fsclassify/predicate_result.hpp"

namespace qv {

// The bytes one probe needs, before the file's size is known.
struct ProbeRange {
  int64_t offset = 0;   // 0 or more: from the start; negative: that many bytes before the end
  uint64_t length = 0;
  auto operator<=>(const ProbeRange&) const = default;
};
using ProbeRangeSet = std::set<ProbeRange>;

// Bytes actually read from a file.
struct ReadChunk {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
};

// What the probes of one file are evaluated on.
struct FileProbeInput {
  std::vector<ReadChunk> chunks;  // in file order, not overlapping
  std::string name;               // the last path component; empty when it is not valid UTF-8
  uint64_t size = 0;              // the logical size when the file was opened
};

// A resolved range of a reading plan: bytes [start, end) of the file.
struct FileReadRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const FileReadRange&) const = default;
};

// A reading plan never asks for more than this many bytes of one file.
inline constexpr uint64_t kProbeReadLimit = uint64_t{1} << 20;

// The file name as FileProbeInput keeps it: the bytes when they are valid
// UTF-8, else empty.
std::string probe_file_name(std::string_view name_bytes);

// Adds to `ranges` the range of every probe of the predicate tree that is
// reachable for the file while `active` holds (only its name is used).
void collect_probe_ranges(const Predicate& predicate, const FileProbeInput& file, bool active, ProbeRangeSet& ranges);

// Adds the range of one content or bytes predicate: (offset, window).
void insert_probe_range(const Predicate& probe, ProbeRangeSet& ranges);

// The probe results for the file: as many bytes as the rule set has probe
// keys, each unknown unless a reachable probe was evaluated on the file.
std::vector<uint8_t> evaluate_content_probes(const ClassificationRules& rules, const FileProbeInput& file);

// Stores at each reachable probe's index its result on the file.
// `results` must hold a byte for every probe index of the tree.
void evaluate_probes_of_predicate(const Predicate& predicate, const FileProbeInput& file, bool active,
                                  std::vector<uint8_t>& results);

// Three-valued evaluation for a file from its name, size and read bytes
// alone: kind, name and extensions from the name; entries no; platform,
// at, attributes, facts, parent and ancestor unknown; content and bytes on
// the chunks (bytes not read make them unknown, never no).
PredicateResult evaluate_on_file_bytes(const Predicate& predicate, const FileProbeInput& file);

// Whether the predicate can still hold for the file judged by its kind,
// name and extensions parts (through all and any).
bool may_hold_for_file(const Predicate& predicate, const FileProbeInput& file);

// Whether some run of pattern-length bytes of the slice, starting at any
// position, equals the pattern on the bits the mask keeps.
bool masked_window_search(std::span<const uint8_t> slice, std::span<const uint8_t> pattern,
                          std::span<const uint8_t> mask);

// The bytes [start, start + length) from the first chunk that holds all of
// them; none when no chunk does. A length of 0 gives an empty slice.
std::optional<std::span<const uint8_t>> find_read_chunk(std::span<const ReadChunk> chunks, uint64_t start,
                                                        uint64_t length);

// The reading plan for a file of `size` bytes: the ranges resolved against
// the size (a negative offset reaching before the start begins at 0; past
// the end is cut), empty ones dropped, sorted, overlapping and touching
// ones merged. None when the merged ranges total more than kProbeReadLimit:
// such a file is not read at all.
std::optional<std::vector<FileReadRange>> plan_probe_reads(const ProbeRangeSet& ranges, uint64_t size);

}  // namespace qv
