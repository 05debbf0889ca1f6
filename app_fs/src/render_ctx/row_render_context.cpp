/*
 * Gathers what one tree row needs to be drawn: sizes, counts, scan state, link target, hash
 * status, colour, texts and highlights. row_render_context reads the node and skips several values
 * whose columns are not shown. Groupings and colour keys are built at the first row of a slot that
 * needs them and kept in the inputs, which is why the inputs are not const. Highlights are byte
 * ranges into the row's own texts, so name and folder text must be set before they are computed.
 */
#include "app_fs/render_ctx/row_render_context.hpp"

#include <algorithm>

#include "fsclassify/classification_evidence.hpp"
#include "fstree/search_query.hpp"
#include "fstree/skipped_folder_status.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/format.hpp"
#include "fsutils/unicode.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

// Bits a folder's scan state shows with (see FolderStatus).
constexpr uint32_t kPendingFlags = 0x5000000;       // pending, or pending content
// These are the bits of kPendingFlags moved up by four: 0x5000000 << 4 is 0x50000000.
constexpr uint32_t kPendingBelowFlags = 0x50000000;  // the same below
// The size flag a view hides a row's size and share by: one for logical
// sizes, one for allocated sizes.
constexpr uint32_t kSizeHiddenLogical = 0x100;
constexpr uint32_t kSizeHiddenAllocated = 0x200;

// The pointer leads into in.sources and is good only as long as that list is left unchanged.
const SourceSnapshot* source_of(const RowRenderInputs& in, uint16_t slot) {
  for (const SourceSnapshot& s : in.sources)
    if (s.source == slot) return &s;
  return nullptr;
}

// Whether `folder` is a proper ancestor of `inner` in the snapshot.
bool lies_inside(const Snapshot& s, NodeId inner, NodeId folder) {
  NodeId n = inner;
  // A sound parent chain ends within node_count steps, so the bound stops the walk even if the
  // links form a loop. The root ends it earlier, by being its own parent or by having a parent
  // outside the snapshot.
  for (size_t steps = 0; steps <= s.node_count(); ++steps) {
    NodeId parent = s.node(n).parent;
    if (parent == n || !s.contains(parent)) return false;
    if (parent == folder) return true;
    n = parent;
  }
  return false;
}

FolderStatus folder_status(const RowRenderInputs& in, const Snapshot& s, NodeId id, uint16_t slot, bool skipped) {
  uint32_t f = s.node(id).flags;
  // A skipped folder has no scan state here; its row carries a SkipInfo instead.
  if (!is_folder(f) || skipped) return FolderStatus::None;
  const std::optional<NodeKey>& target = in.scan_target;
  // A target in another slot, or a node id this snapshot does not hold, is ignored. This also
  // keeps lies_inside from starting at an unknown node.
  bool target_here = target && target->source == slot && s.contains(target->node);
  // The tests run from most to least urgent: scanning, pending, then errors, and in each pair the
  // folder itself before what lies below it. A folder that is both pending and has a listing below
  // it shows as DescendantsScanning.
  if ((target_here && target->node == id) || (f & flag::LISTING)) return FolderStatus::FolderScanning;
  // With the scan target at /a/b/c, both /a and /a/b get this status, while /a/b/c itself was
  // answered by the test above.
  if ((f & flag::LISTING_BELOW) || (target_here && lies_inside(s, target->node, id)))
    return FolderStatus::DescendantsScanning;
  if (f & kPendingFlags) return FolderStatus::FolderPending;
  if (f & kPendingBelowFlags) return FolderStatus::DescendantsPending;
  if (s.has_real_error(id)) return FolderStatus::FolderIncomplete;
  if (f & flag::ERROR_BELOW) return FolderStatus::DescendantsIncomplete;
  return FolderStatus::None;
}

// The node a skipped link points at, in this snapshot or another open one.
std::optional<NodeKey> link_target(const RowRenderInputs& in, const Snapshot& s, NodeId id, uint16_t slot) {
  // An answer from the own snapshot is final: if its second part is false there is no target, and
  // the other snapshots are not asked.
  if (auto own = s.link_target_node(id)) {
    if (own->second) return NodeKey{own->first, slot};
    return std::nullopt;
  }
  const SkippedDirectory* skip = s.skipped_directory(id);
  if (!skip || !skip->target) return std::nullopt;
  // The target is joined to the folder that holds the link and then normalised as text: a link in
  // /a/b with target ../c becomes /a/b/../c and then /a/c.
  std::string joined = unicode::to_lossy(s.full_path(s.node(id).parent));
  append_path(joined, *skip->target);
  std::string path = normalize_lexically(joined);
  // The first other snapshot in list order that knows the path wins.
  for (const SourceSnapshot& other : in.sources) {
    if (other.source == slot || !other.snapshot) continue;
    if (auto found = other.snapshot->node_for_full_path(path)) return NodeKey{*found, other.source};
  }
  return std::nullopt;
}

// Trailing slashes do not count, so "/data/" equals "/data". A lone "/" is kept, as trimming it
// would leave an empty path.
bool same_path(std::string_view a, std::string_view b) {
  auto trimmed = [](std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
  };
  return trimmed(a) == trimmed(b);
}

// The snapshot's own volume, else a listed volume mounted at its root.
const DriveInfo* drive_of(const RowRenderInputs& in, const Snapshot& s) {
  if (s.disk_info()) return &*s.disk_info();
  for (const DriveInfo& d : in.drives)
    if (same_path(d.path, s.root_path())) return &d;
  return nullptr;
}

// One entry is kept per slot, even when the grouping comes out empty, so it is not computed again
// for each row. A kept entry is not compared with the filter or the snapshot, so the owner of the
// map has to remove it when either changes.
std::optional<NodeGrouping>& grouping_of(RowRenderInputs& in, const Snapshot& s, uint16_t slot) {
  auto [it, added] = in.groupings.try_emplace(slot);
  if (added) it->second = compute_grouping(s, in.group_filter);
  return it->second;
}

// Splits ranges of "folder text / name" between the two parts; the name
// starts at byte `name_at` of the path.
void split_path_ranges(const ByteRanges& ranges, size_t folder_end, size_t name_at, ByteRanges& folder,
                       ByteRanges& name) {
  // For "src/app/main.cpp" the folder text ends at 7 and the name starts at 8. A match over bytes
  // 4 to 12 gives 4 to 7 in the folder and 0 to 4 in the name; the separator between them belongs
  // to neither.
  for (auto [start, end] : ranges) {
    if (start < folder_end) folder.emplace_back(start, std::min(end, folder_end));
    if (end > name_at) name.emplace_back(std::max(start, name_at) - name_at, end - name_at);
  }
}

// Whether the search terms hold a "/": a flat row then matches its path.
bool path_terms(const RowRenderInputs& in) {
  if (!in.search_query) return false;
  std::optional<std::string> terms = search_term_text(*in.search_query);
  return terms && terms->find('/') != std::string::npos;
}

// `in_path`: the name is matched as the end of its path.
void add_highlights(const RowRenderInputs& in, const Snapshot& s, NodeId id, bool in_path, RowRenderContext& row) {
  // A set search query shuts out the type-ahead highlight, even if it matches nothing in this row.
  if (!in.search_query) {
    if (in.type_ahead)
      if (auto range = type_ahead_range(row.name, *in.type_ahead)) row.name_highlights.push_back(*range);
    return;
  }
  const std::string& query = *in.search_query;
  if (in_path) {
    std::string path = node_path_text(s, id, in.absolute_paths);
    // One byte replaces one byte, so offsets found in the changed path still fit the row's texts.
    std::replace(path.begin(), path.end(), '\\', '/');
    // The name is taken to be the last bytes of the path. Without this test a shorter path would
    // make the subtraction below wrap around.
    if (path.size() < row.name.size()) return;
    split_path_ranges(search_highlight_ranges(path, query), row.folder_text.size(), path.size() - row.name.size(),
                      row.folder_highlights, row.name_highlights);
    return;
  }
  row.name_highlights = search_highlight_ranges(row.name, query);
  if (in.search_in_paths && !row.folder_text.empty())
    row.folder_highlights = search_highlight_ranges(row.folder_text, query);
}

}  // namespace

std::string node_path_text(const Snapshot& snapshot, NodeId id, bool absolute) {
  return unicode::to_lossy(absolute ? snapshot.full_path(id) : snapshot.relative_path(id));
}

std::optional<std::pair<size_t, size_t>> type_ahead_range(std::string_view name, std::string_view typed) {
  std::string want = unicode::to_lower(typed);
  if (want.empty()) return std::nullopt;
  std::string seen;
  size_t pos = 0;
  while (pos < name.size()) {
    size_t start = pos;
    // Two lengths are tracked, as lower-casing can change the number of bytes: pos counts bytes of
    // the original name, seen holds the lowered text used for comparing.
    unicode::decode_one(name, pos);
    unicode::append_lower(seen, name.substr(start, pos - start));
    // Only the part both texts have is compared, character by character. For "Readme" and typed
    // "rea", seen grows to "rea" and the range is 0 to 3; typed "rex" fails at the third
    // character.
    size_t common = std::min(seen.size(), want.size());
    if (seen.compare(0, common, want, 0, common) != 0) return std::nullopt;
    if (seen.size() >= want.size()) return std::pair<size_t, size_t>{0, pos};
  }
  return std::nullopt;
}

std::optional<RowRenderContext> row_render_context(RowRenderInputs& in, const Snapshot& s, NodeId id,
                                                   uint16_t slot) {
  if (!s.contains(id)) return std::nullopt;
  auto shown = [&](std::initializer_list<TreeColumnKind> kinds) {
    for (TreeColumnKind k : kinds)
      if (in.columns & column_bit(k)) return true;
    return false;
  };
  using K = TreeColumnKind;
  // Percent stands in both the size and the file group because the row carries a share total for
  // bytes and one for files.
  const bool sizes = shown({K::Size, K::Percent, K::CompressionRatio});
  const bool folder_counts = shown({K::Folders, K::Duplicates});
  const bool file_counts = shown({K::Files, K::Duplicates, K::Percent});
  const NodeRecord& node = s.node(id);
  const uint32_t f = node.flags;
  const bool folder = is_folder(f);
  RowRenderContext row;
  row.hidden = f & kHiddenMask;
  row.italic = f & flag::NEWLY_ADDED;
  row.removed = f & flag::REMOVED;
  row.is_archive = f & flag::EXPANDED_ARCHIVE;
  row.is_file = !folder;
  // A row with only the logical bit set hides its size while logical sizes are shown and shows it
  // again for allocated sizes.
  row.size_hidden = f & (in.show_allocated_size ? kSizeHiddenAllocated : kSizeHiddenLogical);

  if (sizes) row.size = in.show_allocated_size ? s.allocated_size(id) : node.size;
  if (folder_counts) row.folders = folder ? s.folder_count(id) : 0;
  if (file_counts) row.files = node.count;
  // Under a group filter the node's own numbers are replaced by those of the group. If no grouping
  // could be made the row shows zeros, not the unfiltered numbers.
  if (in.group_filter.present() && (sizes || folder_counts || file_counts)) {
    const std::optional<NodeGrouping>& grouping = grouping_of(in, s, slot);
    NodeStats stats = grouping ? grouping->node_stats(s, id) : NodeStats{};
    if (sizes) row.size = in.show_allocated_size ? stats.allocated : stats.logical;
    if (file_counts) row.files = stats.files;
    if (folder_counts) row.folders = stats.folders;
  }
  row.formatted_sizes = in.formatted_sizes;
  row.size_base_1000 = in.size_base_1000;
  row.size_format = in.size_format;
  row.count_mode = in.column_mode == ColumnMode::Files;
  row.share_total_bytes = in.share_total_bytes;
  row.share_total_files = in.share_total_files;
  if (shown({K::Modified})) row.modified_text = format_age(node.modified, in.now);

  const SkippedDirectory* skipped = s.skipped_directory(id);
  if (skipped) {
    SkippedFolderStatus texts = skipped_directory_status_texts(*skipped);
    SkipInfo skip{texts.label, texts.tooltip, std::nullopt, false, {}};
    if (skipped->reason == SkipReason::Link) {
      skip.text = l10n::tr("tree-folder-link");  // the status label names the target; the row says what it is
      skip.link_button = true;
      skip.link_target = link_target(in, s, id, slot);
      // The path is kept only when no open snapshot has the target, so the row can still say where
      // the link leads.
      if (!skip.link_target && skipped->target) {
        skip.link_path = s.full_path(s.node(id).parent);
        append_path(skip.link_path, *skipped->target);
      }
    }
    row.skip = std::move(skip);
  }
  row.folder_status = folder_status(in, s, id, slot, skipped != nullptr);
  if (const std::string* error = s.error_text(id)) row.error_text = *error;
  row.hash_status =
      hash_status_view(content_coverage_tooltip({in.content_jobs, in.integrity_views, in.now}, id, slot, s));

  // The location label belongs to the root row of tree views. Without a known drive it is made
  // from the root path alone, and free_space is left unset.
  if (id == kRootId && is_plain_folder(f) && in.view_mode != ViewMode::List &&
      in.view_mode != ViewMode::DuplicateFinder && in.column_mode != ColumnMode::Search) {
    const DriveInfo* drive = drive_of(in, s);
    row.location_label = location_label(s.root_path(), drive ? std::optional<DriveInfo>(*drive) : std::nullopt);
    if (drive) row.free_space = drive->available_space;
  }

  // Colours are given only to slots listed in the sources. The cache is built with the colour mode
  // of that moment and then reused, so its owner has to drop it when the mode changes.
  if (source_of(in, slot)) {
    auto it = in.color_caches.find(slot);
    if (it == in.color_caches.end())
      it = in.color_caches.emplace(slot, ColorKeyCache::for_snapshot(in.color_mode, s)).first;
    if (auto key = it->second.node_color_key(s, id)) row.color_key = *key;
  }
  if (in.show_classification) {
    EvidenceText evidence = classification_evidence_lines(s, id);
    row.classification = ClassificationCell{std::move(evidence.labels), std::move(evidence.evidence)};
  }

  row.name = unicode::to_lossy(s.node_name_bytes(id));
  // The root is left out because a flat row shows the path of its parent, and the root has no
  // folder above it in the snapshot.
  bool flat = id != kRootId && (in.view_mode == ViewMode::DuplicateFinder || in.view_mode == ViewMode::List ||
                                in.column_mode == ColumnMode::Search);
  // A search over paths highlights the name by its place in the path,
  // which needs the folder text whether or not it is shown.
  const bool in_path = flat && path_terms(in);
  if (flat && (in_path || shown({K::Folder}))) row.folder_text = node_path_text(s, node.parent, in.absolute_paths);
  add_highlights(in, s, id, in_path, row);
  // The ranges go together with the text, as they would otherwise point into an empty string.
  if (!shown({K::Folder})) {
    row.folder_text.clear();
    row.folder_highlights.clear();
  }

  if (shown({K::ScanTime})) row.scan_time_ms = s.folder_scan_time_ms(id);
  if (shown({K::CompressedSize, K::CompressionRatio})) row.compressed_size = s.compressed_size(id);
  return row;
}

}  // namespace qv
