/*
 * Turns a snapshot into tab-separated text ordered by paths and values, so two snapshots of one
 * tree can be compared line by line. The listing, problem and most side-data lines are gathered in
 * memory, sorted and then written; the total, context and location lines go straight out. Removed
 * nodes keep their ids and slots in the snapshot, so the printers filter them out by flag. The
 * snapshot itself is only read.
 */
#include "listing.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "fstree/skipped_folder_status.hpp"

namespace qv::tool {
namespace {

char kind_letter(uint32_t flags) {
  // The folder test comes first, so a node carrying both FOLDER and SYMLINK prints as 'd'.
  if (flags & flag::FOLDER) return 'd';
  if (flags & flag::SYMLINK) return 'l';
  return 'f';
}

}  // namespace

void print_listing(std::FILE* out, const Snapshot& s) {
  std::vector<std::pair<std::string, NodeId>> rows;
  rows.reserve(s.node_count());
  for (NodeId id = 0; id < s.node_count(); ++id) {
    if (is_removed(s.flags(id))) continue;
    std::string path = id == kRootId ? std::string(".") : s.relative_path(id);
    rows.emplace_back(std::move(path), id);
  }
  // The root's "." is sorted like any other path: a top-level name starting with "-" (0x2d) comes
  // before it, one starting with "a" after it.
  std::sort(rows.begin(), rows.end());
  // One buffer serves all rows, since clear() keeps its capacity. It has no terminating zero,
  // hence the fwrite by size.
  fmt::memory_buffer line;
  for (const auto& [path, id] : rows) {
    const NodeRecord& r = s.node(id);
    line.clear();
    fmt::format_to(std::back_inserter(line), "{}\t{}\t{}\t{}\t{}\t{}\t{}\t{:#x}\n", path, kind_letter(r.flags), r.size,
                   s.allocated_size(id), r.count, s.folder_count(id), r.modified, r.flags);
    std::fwrite(line.data(), 1, line.size(), out);
  }
}

void print_problems(std::FILE* out, const Snapshot& s) {
  std::vector<std::pair<std::string, std::string>> rows;
  auto add = [&](NodeId id, std::string text) {
    // The range test must come first, because an id at or past node_count has no flags to read.
    if (id >= s.node_count() || is_removed(s.flags(id))) return;
    rows.emplace_back(id == kRootId ? std::string(".") : s.relative_path(id), std::move(text));
  };
  for (const auto& [id, text] : s.errors()) add(id, text);
  for (const auto& [id, record] : s.skipped_directories()) add(id, skipped_directory_status_texts(record).label);
  // A node with both an error and a skipped-folder notice gives two rows, which the text then puts
  // in order.
  std::sort(rows.begin(), rows.end());
  for (const auto& [path, text] : rows) fmt::print(out, "problem\t{}\t{}\n", path, text);
}

void print_total(std::FILE* out, const Snapshot& s, uint64_t milliseconds) {
  uint64_t live = 0;
  // Counts by the same test print_listing filters with, so the number equals its lines, root
  // included.
  for (const NodeRecord& r : s.nodes()) live += is_removed(r.flags) ? 0 : 1;
  fmt::print(out, "total\t{}\t{}\t{}\n", s.node(kRootId).size, live, milliseconds);
}

}  // namespace qv::tool

namespace qv::tool {
namespace {

std::string shown_path(const Snapshot& s, NodeId id) { return id == kRootId ? std::string(".") : s.relative_path(id); }

std::string hex(std::span<const uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::string time_text(const std::optional<ContentTime>& t) {
  // The padding keeps the fraction readable as a decimal: 5 seconds and 7 nanoseconds give
  // "5.000000007", not "5.7".
  return t ? fmt::format("{}.{:09}", t->seconds, t->nanos) : std::string("-");
}

std::string fact_text(const FactValue& v) {
  if (const bool* b = std::get_if<bool>(&v.value)) return *b ? "true" : "false";
  if (const int64_t* i = std::get_if<int64_t>(&v.value)) return std::to_string(*i);
  // The {:?} format quotes and escapes the string, so a tab or newline inside it cannot split the
  // output line. Anything but a string here would make std::get throw.
  return fmt::format("{:?}", std::get<std::string>(v.value));
}

// The known probe results by key, in key order: what an observation says,
// whatever list and positions hold it.
std::string probe_text(const ClassificationObservation& o) {
  std::vector<std::string> known;
  if (o.probe_keys) {
    // Results and keys are matched by position, so only the length both lists share is read.
    const size_t n = std::min(o.probes.size(), o.probe_keys->size());
    // Only 0 (False) and 2 (True) count as known. Keys a, b, c with results 2, 1, 0 give
    // "a=True,c=False".
    for (size_t i = 0; i < n; ++i)
      if (o.probes[i] == 0 || o.probes[i] == 2)
        known.push_back(fmt::format("{}={}", (*o.probe_keys)[i], o.probes[i] == 2 ? "True" : "False"));
  }
  std::sort(known.begin(), known.end());
  return fmt::format("{}", fmt::join(known, ","));
}

}  // namespace

void print_side_data(std::FILE* out, const Snapshot& s) {
  // Indexed by the numeric value of the skip reason, so the names must follow the enum's order.
  static constexpr const char* kReasons[] = {"Link", "ReparsePoint", "CrossFilesystemMount"};
  std::vector<std::string> lines;
  // Has to run after each kind of line; otherwise two kinds would be sorted into each other.
  auto flush = [&] {
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) fmt::print(out, "{}\n", line);
    lines.clear();
  };
  auto live = [&](NodeId id) { return id < s.node_count() && !is_removed(s.flags(id)); };

  for (const auto& [id, skipped] : s.skipped_directories())
    if (live(id))
      lines.push_back(fmt::format("skipped\t{}\t{}\t{}", shown_path(s, id), kReasons[static_cast<size_t>(skipped.reason)],
                                  skipped.target.value_or("-")));
  flush();
  for (const auto& [id, b] : s.archive_member_bindings())
    if (live(id))
      lines.push_back(fmt::format("archive-member\t{}\t{}\t{}\t{}\t{}", shown_path(s, id), shown_path(s, b.container),
                                  b.entry_index, b.occurrence, b.member_path));
  flush();
  const ClassificationContext& context = s.classification_context();
  // Written directly, which keeps its place only because the flush above has already emptied the
  // gathered lines.
  fmt::print(out, "context\t{}\n", context.platform);
  for (const auto& [name, paths] : context.locations)
    for (const std::string& path : paths) fmt::print(out, "location\t{}\t{}\n", name, path);
  for (const auto& [id, o] : s.classification_observations()) {
    if (!live(id)) continue;
    std::vector<std::string> facts;
    for (const auto& [key, value] : o.facts) facts.push_back(fmt::format("{}={}", key, fact_text(value)));
    lines.push_back(fmt::format("observation\t{}\t{}\t{}\t{}\t{}", shown_path(s, id), o.size, o.modified, probe_text(o),
                                fmt::join(facts, ",")));
  }
  flush();
  // Rule 0 gets no line; 1 prints as include and any other value as exclude.
  for (const auto& [id, rule] : s.hash_rules())
    if (live(id) && rule != 0)
      lines.push_back(fmt::format("hashing-rule\t{}\t{}", shown_path(s, id), rule == 1 ? "include" : "exclude"));
  flush();
  // Stale observations are listed too and differ only in the last column.
  s.for_each_content_observation([&](NodeId id, const ContentObservation& o) {
    if (!live(id)) return;
    lines.push_back(fmt::format("content\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}", shown_path(s, id), hex(o.digest),
                                o.stamp.logical_size, time_text(o.stamp.mtime), time_text(o.stamp.change_time),
                                time_text(o.observed_at), o.source_identity ? hex(*o.source_identity) : "-",
                                o.stale ? "stale" : "current"));
  });
  flush();
}

}  // namespace qv::tool
