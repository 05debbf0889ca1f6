#pragma once
// A subtree copied out of a snapshot as a self-contained list of node
// descriptions, to be inserted again below a folder of the same or another
// snapshot (Snapshot::export_subtree, Snapshot::paste_nodes). Everything the
// snapshot knows about a node travels with it; node ids become positions in
// the list. The list is in depth-first pre-order from the subtree root (the
// first element): a node before its descendants, children in children-list
// order. An exported subtree is a plain value, independent of its source.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fstree/classification_state.hpp"
#include "fstree/content_observation.hpp"
#include "fstree/node.hpp"
#include "fstree/skipped_directory.hpp"

namespace qv {

struct ExportedMemberBinding {
  std::string member_path;
  uint64_t entry_index = 0;
  uint64_t occurrence = 0;
  uint32_t container = 0;  // position of the archive node in the list; always before this node
};

struct ExportedNode {
  // Link count of the node's hardlink group when it is a member.
  std::optional<uint64_t> hardlink;
  // The node's allocated size; absent for plain folders.
  std::optional<uint64_t> allocated;
  // The node's content evidence, stale or not.
  std::optional<ContentObservation> content;

  // The name as bytes; in the same-pool form, `name_id` instead. For the
  // snapshot's root exported by name: the root path's last component.
  std::string name;
  NameId name_id = 0;
  std::optional<std::string> error;
  // Carried only for files and plain nodes (none of FOLDER, SYMLINK,
  // INHERITED_EXCLUDED, REMOVED) whose observation was taken for their
  // current size and time.
  std::optional<ClassificationObservation> classification;
  // Carried only when the member's archive node is part of the list.
  std::optional<ExportedMemberBinding> member_binding;
  std::optional<SkippedDirectory> skip;
  uint64_t parent = 0;  // position of the parent (0 for the first element)
  uint64_t size = 0;
  int64_t modified = 0;
  uint32_t flags = 0;  // record flags masked with kExportedFlags
  bool is_folder = false;
  uint8_t hashing_rule = 0;  // the stored HashingRule byte
};

// Persisted bits, COLLAPSE and EXPANDED_ARCHIVE.
inline constexpr uint32_t kExportedFlags = kPersistedFlags | flag::COLLAPSE | flag::EXPANDED_ARCHIVE;
// What a paste keeps of them: collapse is derived again afterwards.
inline constexpr uint32_t kPastedFlags = kPersistedFlags | flag::EXPANDED_ARCHIVE;

struct TransferableSubtree {
  // Names carried as bytes: pastes into any snapshot.
  struct WithNames {
    std::vector<ExportedNode> nodes;
  };
  // Names carried as name ids of the source's pool: pastes only into a
  // snapshot with the same epoch (the same pool).
  struct SamePool {
    uint64_t epoch = 0;
    std::vector<ExportedNode> nodes;
  };
  // The requested root was removed.
  struct Nothing {};

  std::variant<Nothing, WithNames, SamePool> form;

  bool is_nothing() const { return std::holds_alternative<Nothing>(form); }
  // The node list of either form (empty for Nothing).
  const std::vector<ExportedNode>& nodes() const;
};

}  // namespace qv
