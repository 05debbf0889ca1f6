/*
 * Decides content and byte-pattern predicates from file bytes that were read beforehand. The
 * probes reachable for a file first give their windows as ranges, plan_probe_reads turns these
 * into sorted, merged reads for a known file size, and the chunks read are then handed back for
 * evaluation. Answers are three-valued: a window that no single chunk covers is unknown, while a
 * byte pattern that cannot fit in its window is a plain no. Results are stored by probe index,
 * which must lie within the results vector.
 */
#include "fsclassify/content_probes.hpp"

#include <re2/re2.h>

#include <algorithm>

#include "evaluation/predicate_walks.hpp"
#include "fsclassify/predicate_evaluation.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

constexpr PredicateResult kNo = PredicateResult::no;
constexpr PredicateResult kUnknown = PredicateResult::unknown;
constexpr PredicateResult kYes = PredicateResult::yes;

uint64_t saturating_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The magnitude of a negative offset; the compiler refuses the smallest
// value, but the conversion does not rely on that.
uint64_t magnitude(int64_t negative) { return uint64_t{0} - static_cast<uint64_t>(negative); }

PredicateResult eval_content(const ContentPredicate& c, const FileProbeInput& file) {
  const uint64_t size = file.size;
  // A tail window starts `window` bytes before the end, at 0 at the latest.
  const uint64_t start = c.start >= 0 ? 0 : (size < c.window ? 0 : size - c.window);
  // With a window of 16, a tail probe covers bytes 84 to 99 of a 100-byte file, and all of a
  // 10-byte file.
  const uint64_t length = std::min(c.window, size - start);
  std::span<const uint8_t> window;
  // An empty window needs no chunk, so an empty file still gets a definite answer instead of
  // unknown.
  if (length != 0) {
    std::optional<std::span<const uint8_t>> found = find_read_chunk(file.chunks, start, length);
    if (!found) return kUnknown;
    window = *found;
  }
  if (c.prefix) {
    const std::string& prefix = *c.prefix;
    // The size test keeps std::equal inside the window. The cast matters where char is signed: a
    // prefix byte 0xFF would otherwise compare as -1 against 255.
    if (window.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), window.begin(),
                                                     [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
      return kNo;
  }
  if (!c.regex) return kYes;
  const re2::StringPiece text(reinterpret_cast<const char*>(window.data()), window.size());
  return RE2::PartialMatch(text, *c.regex) ? kYes : kNo;
}

PredicateResult eval_bytes(const BytesPredicate& b, const FileProbeInput& file) {
  const uint64_t size = file.size;
  uint64_t start = 0;
  if (b.offset >= 0) {
    start = static_cast<uint64_t>(b.offset);
  } else {
    const uint64_t back = magnitude(b.offset);
    if (size < back) return kNo;  // reaches before the start of the file
    start = size - back;
  }
  const uint64_t length = start >= size ? 0 : std::min(b.window, size - start);
  // Tested before the chunk lookup, so a pattern that cannot fit is no even when nothing was read.
  // An offset at or past the end gives length 0 and stops here for a non-empty pattern.
  if (length < b.pattern.size()) return kNo;
  std::optional<std::span<const uint8_t>> slice = find_read_chunk(file.chunks, start, length);
  if (!slice) return kUnknown;
  return masked_window_search(*slice, b.pattern, b.mask) ? kYes : kNo;
}

PredicateResult eval_file_leaf(const Predicate& p, const FileProbeInput& file) {
  switch (p.type()) {
    case PredicateType::content:
      return eval_content(std::get<ContentPredicate>(p.node), file);
    case PredicateType::bytes:
      return eval_bytes(std::get<BytesPredicate>(p.node), file);
    default:
      return evaluate_file_name_part(p, file.name);
  }
}

bool is_probe(const Predicate& p) { return p.type() == PredicateType::content || p.type() == PredicateType::bytes; }

// Every probe reachable for the file while `active` holds.
template <class Visit>
void for_each_reachable_probe(const Predicate& predicate, const FileProbeInput& file, bool active, Visit&& visit) {
  walks::walk_reachable(
      predicate, active, [&](const CompiledGlob& path) { return path.is_match(file.name); },
      [&](const Predicate& p) { return may_hold_for_file(p, file); },
      [&](const Predicate& p, bool reached) {
        if (reached && is_probe(p)) visit(p);
      });
}

}  // namespace

// A name that is not valid UTF-8 becomes empty instead of being converted with replacements.
std::string probe_file_name(std::string_view name_bytes) {
  return unicode::is_valid_utf8(name_bytes) ? std::string(name_bytes) : std::string();
}

void insert_probe_range(const Predicate& probe, ProbeRangeSet& ranges) {
  if (const auto* c = std::get_if<ContentPredicate>(&probe.node)) {
    ranges.insert({c->start, c->window});
  } else if (const auto* b = std::get_if<BytesPredicate>(&probe.node)) {
    ranges.insert({b->offset, b->window});
  } else {
    fatal("insert_probe_range: not a content or bytes predicate");
  }
}

void collect_probe_ranges(const Predicate& predicate, const FileProbeInput& file, bool active, ProbeRangeSet& ranges) {
  for_each_reachable_probe(predicate, file, active, [&](const Predicate& p) { insert_probe_range(p, ranges); });
}

void evaluate_probes_of_predicate(const Predicate& predicate, const FileProbeInput& file, bool active,
                                  std::vector<uint8_t>& results) {
  for_each_reachable_probe(predicate, file, active, [&](const Predicate& p) {
    const uint64_t index = p.type() == PredicateType::content ? std::get<ContentPredicate>(p.node).probe_index
                                                              : std::get<BytesPredicate>(p.node).probe_index;
    // The index comes from the predicate but the vector from the caller, so a mismatch must stop
    // here before the write below.
    if (index >= results.size()) fatal("evaluate_probes_of_predicate: probe index beyond the results");
    results[index] = static_cast<uint8_t>(eval_file_leaf(p, file));
  });
}

std::vector<uint8_t> evaluate_content_probes(const ClassificationRules& rules, const FileProbeInput& file) {
  const size_t keys = rules.probe_keys() ? rules.probe_keys()->size() : 0;
  // Probes that are never reached keep this unknown, so a caller cannot mistake them for a tested
  // no.
  std::vector<uint8_t> results(keys, static_cast<uint8_t>(kUnknown));
  for (const Predicate& predicate : rules.predicates()) evaluate_probes_of_predicate(predicate, file, true, results);
  return results;
}

PredicateResult evaluate_on_file_bytes(const Predicate& predicate, const FileProbeInput& file) {
  return walks::combine_results(predicate, [&](const Predicate& p) { return eval_file_leaf(p, file); });
}

// Only a definite no from the name part rules a leaf out; content and bytes leaves are unknown
// there and so count as possible.
bool may_hold_for_file(const Predicate& predicate, const FileProbeInput& file) {
  return walks::may_hold_walk(predicate,
                              [&](const Predicate& p) { return evaluate_file_name_part(p, file.name) != kNo; });
}

// Only bits set in the mask are compared: pattern 0x50 with mask 0xF0 matches the byte 0x5A. An
// empty pattern matches at once, even in an empty slice.
bool masked_window_search(std::span<const uint8_t> slice, std::span<const uint8_t> pattern,
                          std::span<const uint8_t> mask) {
  const size_t n = pattern.size();
  if (mask.size() != n) fatal("masked_window_search: mask and pattern differ in length");
  if (slice.size() < n) return false;
  for (size_t at = 0; at + n <= slice.size(); ++at) {
    bool match = true;
    for (size_t i = 0; i < n && match; ++i) match = ((slice[at + i] ^ pattern[i]) & mask[i]) == 0;
    if (match) return true;
  }
  return false;
}

// The whole range must lie in one chunk; neighbouring chunks are not joined. The returned span
// points into the chunk's bytes, so those must outlive it.
std::optional<std::span<const uint8_t>> find_read_chunk(std::span<const ReadChunk> chunks, uint64_t start,
                                                        uint64_t length) {
  if (length == 0) return std::span<const uint8_t>();
  if (length > UINT64_MAX - start) return std::nullopt;
  const uint64_t end = start + length;
  for (const ReadChunk& chunk : chunks) {
    const uint64_t size = chunk.bytes.size();
    // The overflow test comes before the sum that it protects.
    if (chunk.offset > start || size > UINT64_MAX - chunk.offset || end > chunk.offset + size) continue;
    return std::span<const uint8_t>(chunk.bytes).subspan(start - chunk.offset, length);
  }
  return std::nullopt;
}

// An empty plan means there is nothing to read, whereas nullopt means the merged reads exceed the
// limit.
std::optional<std::vector<FileReadRange>> plan_probe_reads(const ProbeRangeSet& ranges, uint64_t size) {
  std::vector<FileReadRange> resolved;
  resolved.reserve(ranges.size());
  for (const ProbeRange& r : ranges) {
    uint64_t start = 0;
    if (r.offset >= 0) {
      start = static_cast<uint64_t>(r.offset);
    } else {
      const uint64_t back = magnitude(r.offset);
      start = back > size ? 0 : size - back;
    }
    // Saturating keeps a huge offset plus length from wrapping to a small end; the minimum then
    // cuts it to the file size.
    const uint64_t end = std::min(size, saturating_add(start, r.length));
    if (start < end) resolved.push_back({start, end});
  }
  // Merging below looks only at the last planned range, which is enough only when starts ascend.
  std::sort(resolved.begin(), resolved.end(), [](const FileReadRange& a, const FileReadRange& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<FileReadRange> plan;
  for (const FileReadRange& r : resolved) {
    // Touching ranges merge too: [0,16) and [16,32) become [0,32). The maximum keeps the end when
    // a later range lies inside, as [10,20) does in [0,100).
    if (!plan.empty() && r.start <= plan.back().end) plan.back().end = std::max(plan.back().end, r.end);
    else plan.push_back(r);
  }
  uint64_t total = 0;
  for (const FileReadRange& r : plan) {
    // Merged ranges do not overlap, so shared bytes count once and the sum cannot exceed the file
    // size.
    total += r.end - r.start;
    if (total > kProbeReadLimit) return std::nullopt;
  }
  return plan;
}

}  // namespace qv
