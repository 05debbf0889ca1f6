// Writing node stream v4: one pass over the live tree with an explicit
// stack, collecting on the way what the other members need.
#include "fsutils/unicode.hpp"
#include "io/fssz/child_lists.hpp"
#include "io/fssz/little_endian.hpp"
#include "io/fssz/load_bounds.hpp"
#include "io/fssz/node_stream_v4.hpp"

#include <fmt/format.h>

#include <limits>

namespace qv {

namespace {

using namespace node_stream_v4;

constexpr uint32_t kNoStreamGroup = 0xFFFFFFFFu;

struct Frame {
  uint64_t next_child = 0;  // position in the node's children list
  NodeId id = 0;
  bool visited = false;
  const ChildList* children = nullptr;  // found when the node is emitted
};

class StreamWriter {
 public:
  StreamWriter(BufferedWriter& sink, const Snapshot& snapshot, std::span<const uint32_t> names)
      : sink_(sink),
        snapshot_(snapshot),
        nodes_(snapshot.nodes()),
        lists_(snapshot),
        names_(names),
        stream_group_(snapshot.hardlinks().slot_count(), kNoStreamGroup),
        any_observations_(snapshot.content_observation_count() > 0) {}

  Result<NodeStreamSideLists> run() {
    if (auto st = sink_.write(magic, sizeof magic); !st) return fail(std::move(st.error()));
    if (!is_folder(nodes_[kRootId].flags)) return fail("Cannot save a snapshot whose root is not a folder");
    // At most one record per observation or rule: one allocation instead of
    // copies of a list that can hold millions.
    if (any_observations_ || !snapshot_.hash_rules().empty())
      side_.content_records.reserve(std::min<size_t>(
          snapshot_.content_observation_count() + snapshot_.hash_rules().size(), nodes_.size()));
    std::vector<Frame> stack{Frame{0, kRootId, false, nullptr}};
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (!top.visited) {
        top.visited = true;
        top.children = lists_.of(top.id);
        if (auto st = emit(top.id, top.children); !st) return fail(std::move(st.error()));
      }
      NodeId next = kNoNode;
      if (const ChildList* kids = top.children) {
        while (top.next_child < kids->size()) {
          NodeId c = (*kids)[top.next_child++];
          if (!is_removed(nodes_[c].flags)) {
            next = c;
            break;
          }
        }
      }
      if (next == kNoNode)
        stack.pop_back();
      else
        stack.push_back(Frame{0, next, false, nullptr});  // `top` is not used past this point
    }
    return finish();
  }

 private:
  Status emit(NodeId id, const ChildList* kids) {
    const uint32_t file_id = emitted_++;
    const NodeRecord& r = nodes_[id];
    const bool folder = is_folder(r.flags);

    if (auto st = collect_content_record(id, file_id); !st) return st;
    if (snapshot_.archive_member_binding(id) || (folder && (r.flags & flag::EXPANDED_ARCHIVE)))
      side_.archive_nodes.emplace_back(file_id, id);

    uint32_t children = 0;
    if (kids)
      for (NodeId c : *kids) children += is_removed(nodes_[c].flags) ? 0 : 1;
    if (children > 0 && !folder)
      return fail(Error("Cannot save a file node that has entries below it").with_cause(snapshot_.relative_path(id)));
    if (const SkippedDirectory* skipped = snapshot_.skipped_directory(id)) {
      if (auto st = check_skipped(id, *skipped, folder, children); !st) return st;
      side_.skipped_directories.push_back(SkippedDirectoryRecord{file_id, skipped->reason, skipped->target});
    }

    // HARDLINK goes out exactly when a group index follows, so a node whose
    // flag and membership disagree is saved as what it counts for: a file
    // outside any group.
    uint32_t flags = r.flags & stored_flags;
    uint32_t group = kNoStreamGroup;
    if (!folder && (flags & flag::HARDLINK)) {
      if (const HardlinkMember* m = snapshot_.hardlinks().member(id)) group = stream_group_of(m->group);
    }
    if (group == kNoStreamGroup) flags &= ~flag::HARDLINK;

    std::optional<uint64_t> allocation = folder ? std::nullopt : snapshot_.allocation_override(id);
    const std::string* error = snapshot_.error_text(id);
    if (error) {
      if (error->size() > load_bounds::max_error_text) return fail("FSSZ error message too long");
      if (!unicode::is_valid_utf8(*error))
        return fail(Error("Cannot save an error text that is not valid UTF-8").with_cause(snapshot_.relative_path(id)));
    }
    std::optional<uint64_t> scan_time = snapshot_.own_scan_time_ms(id);

    uint8_t options = 0;
    if (group != kNoStreamGroup) options |= option_group;
    if (allocation) options |= option_allocation;
    if (error) options |= option_error;
    if (scan_time) options |= option_scan_time;

    char record[fixed_record_size];
    le::store<uint32_t>(record, names_[r.name]);
    le::store<uint32_t>(record + 4, flags);
    le::store<uint64_t>(record + 8, folder ? 0 : r.size);
    le::store<int64_t>(record + 16, folder ? 0 : r.modified);
    le::store<uint32_t>(record + 24, children);
    record[28] = static_cast<char>(options);
    if (auto st = sink_.write(record, sizeof record); !st) return st;

    char field[8];
    if (group != kNoStreamGroup) {
      le::store<uint32_t>(field, group);
      if (auto st = sink_.write(field, 4); !st) return st;
    }
    if (allocation) {
      le::store<uint64_t>(field, *allocation);
      if (auto st = sink_.write(field, 8); !st) return st;
    }
    if (error) {
      le::store<uint32_t>(field, static_cast<uint32_t>(error->size()));
      if (auto st = sink_.write(field, 4); !st) return st;
      if (auto st = sink_.write(*error); !st) return st;
    }
    if (scan_time) {
      le::store<uint64_t>(field, *scan_time);
      if (auto st = sink_.write(field, 8); !st) return st;
    }
    return {};
  }

  // The node's hashing rule and content evidence, when it has either.
  // Evidence on a plain folder or a symbolic link describes no file the
  // node stands for (a scan can turn a file's node into such a node and
  // keeps its old evidence, stale), so it stays out of the file, which
  // could not be read back with it.
  Status collect_content_record(NodeId id, uint32_t file_id) {
    HashingRule rule = snapshot_.hash_rules().empty() ? HashingRule::Inherit : snapshot_.hashing_rule(id);
    std::optional<ContentObservation> observation;
    const NodeRecord& r = nodes_[id];
    // Content passes store observations under read access while this runs:
    // each one is copied under the observations' own lock.
    if (any_observations_ && !is_plain_folder(r.flags) && !(r.flags & flag::SYMLINK))
      observation = snapshot_.content_observation(id);
    if (observation) {
      const bool sized_by_content = !(r.flags & (flag::FOLDER | flag::SINGLE_FILE_MEMBER));
      if (!observation->stale && sized_by_content && observation->stamp.logical_size != r.size)
        return fail(Error("Cannot save content evidence that does not match its file")
                        .with_cause(fmt::format("{}: {} bytes hashed, {} bytes listed", snapshot_.relative_path(id),
                                                observation->stamp.logical_size, r.size)));
    }
    if (rule != HashingRule::Inherit || observation)
      side_.content_records.push_back(ContentRecord{file_id, rule, std::move(observation)});
    return {};
  }

  // The reader accepts a skipped folder only as a folder without children
  // and without an error text, its target as text.
  Status check_skipped(NodeId id, const SkippedDirectory& skipped, bool folder, uint32_t children) const {
    const char* why = !folder                 ? "it is not a folder"
                      : children > 0           ? "it has entries below it"
                      : snapshot_.error_text(id) ? "it has an error text"
                      : skipped.target && !unicode::is_valid_utf8(*skipped.target)
                          ? "its target is not valid UTF-8"
                          : nullptr;
    if (!why) return {};
    return fail(Error("Cannot save a skipped folder record").with_cause(snapshot_.relative_path(id) + ": " + why));
  }

  // The stream index of a snapshot group, given out on first use.
  uint32_t stream_group_of(uint32_t slot) {
    uint32_t& index = stream_group_[slot];
    if (index == kNoStreamGroup) {
      index = static_cast<uint32_t>(link_counts_.size());
      link_counts_.push_back(snapshot_.hardlinks().group(slot).link_count);
      written_members_.push_back(0);
    }
    ++written_members_[index];
    return index;
  }

  Result<NodeStreamSideLists> finish() {
    char field[8];
    le::store<uint32_t>(field, static_cast<uint32_t>(link_counts_.size()));
    if (auto st = sink_.write(field, 4); !st) return fail(std::move(st.error()));
    for (size_t g = 0; g < link_counts_.size(); ++g) {
      // The reader refuses a group with fewer links than written names.
      if (link_counts_[g] < 2 || link_counts_[g] < written_members_[g])
        return fail(Error("Cannot save an inconsistent hardlink group")
                        .with_cause(fmt::format("{} members share {} links", written_members_[g], link_counts_[g])));
      le::store<uint64_t>(field, link_counts_[g]);
      if (auto st = sink_.write(field, 8); !st) return fail(std::move(st.error()));
    }
    return std::move(side_);
  }

  BufferedWriter& sink_;
  const Snapshot& snapshot_;
  std::span<const NodeRecord> nodes_;
  ChildLists lists_;
  std::span<const uint32_t> names_;
  std::vector<uint32_t> stream_group_;  // snapshot group slot -> stream index
  std::vector<uint64_t> link_counts_;   // per stream index
  std::vector<uint64_t> written_members_;
  NodeStreamSideLists side_;
  const bool any_observations_;
  uint32_t emitted_ = 0;
};

}  // namespace

Result<NodeStreamSideLists> write_nodes_v4(BufferedWriter& sink, const Snapshot& snapshot,
                                           std::span<const uint32_t> name_translation) {
  return StreamWriter(sink, snapshot, name_translation).run();
}

}  // namespace qv
