#pragma once
// IntegrityInventory: what a root holds right now, as baseline creation and
// verification count it. It never trusts a snapshot the user has open: the
// root is scanned afresh into a snapshot of its own (scan_integrity_root),
// the recorded hashing rules are restored on it, and every live node becomes
// at most one stream, one issue and one expanded archive. Streams whose
// content must not be read stay listed, excluded, with the reason.
//
// The inventory never fails on user data: a failed scan, a cancellation and
// every node whose listing is incomplete become issues, and the job decides
// what an incomplete inventory means.
//
// A name the snapshot shows with replacement characters (not valid UTF-8, a
// line feed; fstree/replaced_name.hpp) names nothing on disk. Such a node
// is no issue, nor is the notice its folder keeps (invalid_name_notice): it
// is one excluded stream with the reason kReplacedNameText, folder or file,
// has no node in stream_nodes, and nothing below it is listed; when its
// display path equals another stream's, that stream alone is listed. Inside
// an expanded archive, where members are read by their stored names, the
// mark changes nothing. An archive to expand is never opened through a
// symbolic link or a display name.
//
// Threads: build_integrity_inventory runs on the job's thread and starts one
// scan thread, which has ended when it returns. The result belongs to the
// job; its fresh snapshot is shared with no one else.

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "fssnap/content/archive_secrets.hpp"
#include "fssnap/content/content_pipeline.hpp"
#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/stored_path.hpp"
#include "fstree/snapshot_handle.hpp"
#include "fsutils/error.hpp"

namespace qv {

// Texts the inventory gives (stored in baselines and journals).
inline constexpr std::string_view reason_application_state = "Application-generated state";
inline constexpr std::string_view reason_not_hashed = "Hashing policy or unsupported source";
inline constexpr std::string_view issue_unavailable = "Source contents are unavailable";
inline constexpr std::string_view issue_interrupted = "Enumeration interrupted";

struct InventoryEntry {
  StreamPath stream;
  std::optional<std::string> reason;  // why it is excluded
  bool excluded = false;              // its content is not read; reason is then present
  bool operator==(const InventoryEntry&) const = default;
};

struct InventoryRequest {
  std::string root_path;  // absolute
  bool folder_root = true;
  // Archives to expand again: their paths below the root as component texts.
  std::vector<std::vector<std::string>> expanded_archives;
  std::vector<HashRuleRecord> hash_rules;  // restored on the fresh nodes
  // Folders the application writes itself (absolute); what lies inside is
  // excluded as application state, and the scan does not enter them.
  std::vector<std::string> application_state;
  std::shared_ptr<ArchiveSecrets> secrets;  // for encrypted archives; none: a private empty one
  // Read without waiting every 10 ms while the scan runs; once set, the
  // scan stops. Must outlive the call. Null: the scan cannot be stopped.
  const std::atomic<bool>* cancelled = nullptr;
};

struct IntegrityInventory {
  std::optional<ContentPipeline> read_plan;  // empty when built; see plan_reads
  std::vector<InventoryEntry> entries;       // by stream_text, bytewise
  std::vector<BaselineIssue> issues;         // scan error, interruption, then nodes in id order
  std::vector<StoredPath> expanded_archives;  // by stored_path_text, bytewise
  SnapshotHandle snapshot;                    // the fresh snapshot
  absl::flat_hash_map<StreamPath, NodeId> stream_nodes;  // a later node wins for equal streams
  uint64_t read_bytes = 0;  // bytes freshly read by read_stream so far

  // Gives each node the rule Include and plans a full integrity pass
  // (mode 3) over exactly these nodes, in this order, replacing read_plan.
  // Takes the snapshot's write lock briefly; fatal when it is poisoned
  // (nothing else holds the fresh snapshot).
  void plan_reads(std::span<const NodeId> nodes);
  // Drops the planned read of the stream's node unread (counted as failed
  // in the plan's statistics); nothing when the stream has no node or no
  // planned read. Needs read_plan (fatal otherwise).
  void skip_stream(const StreamPath& stream);
  // Reads the stream's planned node now (the job's only acquisition, so
  // the plan never answers Wait): Io ENOENT without a node;
  // Unsupported when the fresh snapshot names no content source for it or
  // no read of it is planned; Interrupted when `attention` is set (the
  // read goes back into the plan and is handed out again later);
  // otherwise the outcome of read_integrity_ticket as the plan settles it
  // (a file whose size differs from the scan's is Unstable). Needs
  // read_plan (fatal otherwise).
  ContentResult<SourceEvidence> read_stream(const StreamPath& stream, ContentReader& reader,
                                            const std::atomic<bool>& attention);
};

// Whether the inventory shows `stream` absent: no node for it, and no
// issue whose path is a component prefix of its path (a member's archive
// path), so that an issue on the root refuses every confirmation.
bool inventory_confirms_absent(const IntegrityInventory& inventory, const StreamPath& stream);

// Scans, restores the rules and walks the nodes (see the header comment).
// Returns when its scan thread has ended. Never fails.
IntegrityInventory build_integrity_inventory(const InventoryRequest& request);

// The scan of the inventory, on the calling thread: a folder root is
// scanned in full without entering the application-state folders inside
// it, then each archive whose path is listed is expanded (a failed
// expansion becomes the archive node's error text, with its causes, and the
// scan goes on); an archive root is scanned as an archive. The error is
// that of a scan that failed as a whole.
Status scan_integrity_root(const InventoryRequest& request, const SnapshotHandle& snapshot,
                           const std::shared_ptr<std::atomic<bool>>& stop);

// component_text of each component of `path` (path_components: "/" for an
// absolute path's root, "." and ".." as they are); none for "".
std::vector<std::string> path_component_texts(std::string_view path);

// `relative` joined onto `root` with one '/' between; `root` itself,
// unchanged, when `relative` is empty.
std::string join_relative(std::string_view root, std::string_view relative);

// Which streams a verification leaves out.
struct VerificationFilter {
  absl::flat_hash_set<StreamPath> streams;  // left out as they are
  std::vector<StoredPath> prefixes;  // left out with everything below (members by their archive's path)
  bool includes(const StreamPath& stream) const;
};

}  // namespace qv
