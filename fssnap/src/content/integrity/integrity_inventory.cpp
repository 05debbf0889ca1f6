// The fresh scan of an integrity root and the walk that turns its nodes
// into streams, issues and expanded archives.
#include "fssnap/content/integrity/integrity_inventory.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "fssnap/archive_scan.hpp"
#include "fssnap/content/integrity/integrity_entry_read.hpp"
#include "fssnap/folder_listing.hpp"
#include "fssnap/ignored_paths.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/node.hpp"
#include "fstree/replaced_name.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/task_log.hpp"

namespace qv {
namespace {

// The path of `location` below `root`, when it lies inside (or is) the root.
std::optional<std::string> relative_inside(std::string_view root, std::string_view location) {
  // Compared by whole components, so under root "/a/b" the location "/a/b/c/d" gives "c/d",
  // "/a/bc" gives nothing, and the root itself gives an empty string, which is not the same as
  // nothing.
  const std::vector<std::string_view> r = path_components(root);
  const std::vector<std::string_view> l = path_components(location);
  if (l.size() < r.size() || !std::equal(r.begin(), r.end(), l.begin())) return std::nullopt;
  std::string out;
  for (size_t i = r.size(); i < l.size(); ++i) {
    if (!out.empty()) out += '/';
    out += l[i];
  }
  return out;
}

// Whether `path` starts, component by component, with `prefix` (equality counts).
bool starts_with_components(const std::vector<std::string_view>& path, const std::vector<std::string_view>& prefix) {
  // The size test has to come first: std::equal walks the whole prefix and would read past the end
  // of a shorter path.
  return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

bool node_live(uint32_t flags) { return (flags & kNotLiveMask) == 0; }

bool same_texts(const std::vector<std::string>& a, const std::vector<std::string>& b) { return a == b; }

// Restores the recorded rules on the fresh nodes; write lock held.
void restore_hash_rules(Snapshot& s, std::span<const HashRuleRecord> rules) {
  // One name list can belong to several nodes, such as archive members stored twice under one
  // name, so each key holds a list of nodes and the checks below pick among them.
  absl::flat_hash_map<std::vector<std::string>, std::vector<NodeId>> by_names;
  for (NodeId id = 0; id < s.node_count(); ++id) {
    if (!node_live(s.flags(id))) continue;
    // The root is keyed by the empty list, which is also how a rule for the root must spell its
    // names.
    by_names[id == kRootId ? std::vector<std::string>{} : path_component_texts(s.relative_path(id))].push_back(id);
  }
  for (const HashRuleRecord& rule : rules) {
    auto found = by_names.find(rule.names);
    // A rule whose names are gone from the fresh scan is dropped without an issue.
    if (found == by_names.end()) continue;
    for (NodeId id : found->second) {
      const ArchiveMemberBinding* binding = s.archive_member_binding(id);
      // A rule with a member location fits only nodes bound to an archive member, and one without
      // fits only unbound nodes, even when the names are equal.
      if (rule.member.has_value() != (binding != nullptr)) continue;
      if (binding) {
        const RuleMemberLocation& m = *rule.member;
        const std::vector<std::string> archive =
            binding->container == kRootId ? std::vector<std::string>{} : path_component_texts(s.relative_path(binding->container));
        // Container, entry index and stored name must all agree. The index tells apart two members
        // with the same name, and the name catches an archive whose entries have moved to other
        // positions.
        if (!same_texts(archive, m.archive_names) || binding->entry_index != m.index || binding->member_path != m.name)
          continue;
      }
      // A rule made for a folder is not carried over to a file that now has its name, nor the
      // other way round.
      if (((s.flags(id) & flag::FOLDER) != 0) != rule.folder) continue;
      if (rule.collapsed) s.set_flags(id, s.flags(id) | flag::COLLAPSE);
      s.set_content_state(id, rule.rule);
    }
  }
}

// Where each node stands towards the disk, for the walk: a name shown with
// replacement characters (fstree/replaced_name.hpp) names nothing on disk,
// so neither it nor anything below it can be reached by path, except
// inside an expanded archive, where members are read by their stored
// names. One pass, each node resolved from its parent.
class PathReach {
 public:
  // A state of 0 means not resolved yet. The table is sized once and the snapshot is held by
  // reference, so the snapshot must outlive this object and must not gain nodes while it is in
  // use.
  explicit PathReach(const Snapshot& s) : s_(s), state_(s.node_count(), 0) {}
  // The node's own name is replaced while everything above it is reachable:
  // the one node that stands for its unreachable subtree.
  bool replaced_here(NodeId id) { return (resolve(id) & kReplacedHere) != 0; }
  // Something above the node has a replaced name.
  bool below_replaced(NodeId id) { return (resolve(id) & kBelowReplaced) != 0; }

 private:
  // kKnown is set on each resolved node, so that even a node with nothing special about it has a
  // state other than 0. kInside marks nodes below an expanded archive.
  static constexpr uint8_t kKnown = 1, kInside = 2, kReplacedHere = 4, kBelowReplaced = 8;

  // Walks up to the nearest resolved ancestor, then fills in states on the way down, so later
  // calls for the same nodes or their children find the answer stored.
  uint8_t resolve(NodeId id) {
    if (state_[id]) return state_[id];
    // The unresolved ancestors, nearest first; resolved from the top down.
    std::vector<NodeId>& chain = chain_;
    chain.clear();
    // The size limit ends the walk even if parent links form a loop. The break below ends it at a
    // node that is its own parent or whose parent lies outside the table.
    for (NodeId n = id; !state_[n] && chain.size() <= state_.size(); n = s_.node(n).parent) {
      chain.push_back(n);
      if (s_.node(n).parent == n || s_.node(n).parent >= state_.size()) break;
    }
    // The chain runs from the node upwards, so going through it backwards has the parent's state
    // ready before the child needs it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const NodeId n = *it;
      const NodeId parent = s_.node(n).parent;
      uint8_t st = kKnown;
      if (parent != n && parent < state_.size() && state_[parent]) {
        const uint8_t above = state_[parent];
        const uint32_t pf = s_.flags(parent);
        // Taken from the parent, so the archive node itself is not inside: its own name is still a
        // name on disk, and only its members are free of that rule.
        if ((above & kInside) || ((pf & flag::FOLDER) && (pf & flag::EXPANDED_ARCHIVE))) st |= kInside;
        // With a replaced folder name at the top, the folder gets 1 + 4 = 5, its child 1 + 8 = 9,
        // and the grandchild 9 again through the child's kBelowReplaced.
        if (above & (kReplacedHere | kBelowReplaced)) st |= kBelowReplaced;
      }
      // A name is looked at only where the path above is reachable and outside an archive, so one
      // branch has at most one node marked as replaced here.
      if (!(st & (kInside | kBelowReplaced)) && s_.name_replaced(n)) st |= kReplacedHere;
      state_[n] = st;
    }
    return state_[id];
  }

  const Snapshot& s_;
  std::vector<uint8_t> state_;
  std::vector<NodeId> chain_;
};

// The node's error text as an issue: the replaced-name mark is no issue
// (such a node is an excluded stream, or a member read by its stored name);
// another error after it is. Nor is the notice a folder keeps for such a
// name among its entries: the folder was listed whole.
std::optional<std::string> issue_text(const std::string& error) {
  if (error == invalid_name_notice) return std::nullopt;
  // The mark alone gives no issue, the mark followed by "; denied" gives "denied", and a text that
  // does not begin with the mark comes back whole.
  if (!error.starts_with(kReplacedNameText)) return error;
  std::string_view rest = std::string_view(error).substr(kReplacedNameText.size());
  if (rest.starts_with("; ")) rest.remove_prefix(2);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// Stable sort by a text key, bytewise; each key is built once.
template <class T, class Key>
void sort_by_text(std::vector<T>& items, Key key) {
  if (items.size() < 2) return;
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(items.size());
  // Each key carries the index of its item, because the items stay in place until the order is
  // known.
  for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(key(items[i]), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  // Each index occurs once, so each item is moved from exactly once.
  for (const auto& k : keys) sorted.push_back(std::move(items[k.second]));
  items = std::move(sorted);
}

}  // namespace

// The result owns its texts, while path_components hands out views into the path. That is why
// callers can pass the temporary string that relative_path returns.
std::vector<std::string> path_component_texts(std::string_view path) {
  std::vector<std::string> out;
  for (std::string_view c : path_components(path)) out.push_back(component_text(c));
  return out;
}

std::string join_relative(std::string_view root, std::string_view relative) {
  std::string out(root);
  if (relative.empty()) return out;
  // An absolute second path replaces the root. Otherwise "/a" with "b/c" gives "/a/b/c", and "/"
  // with "b" gives "/b" without a doubled slash.
  if (relative.front() == '/') return std::string(relative);
  if (out.empty() || out.back() != '/') out += '/';
  out += relative;
  return out;
}

// A stream is left out when it is named itself or lies at or below a prefix. For an archive member
// the path compared is that of its archive, so a prefix covering the archive covers its members
// too. A prefix without components leaves out everything.
bool VerificationFilter::includes(const StreamPath& stream) const {
  if (streams.contains(stream)) return false;
  const std::vector<StoredPathComponent>& path = stream.path.components;
  for (const StoredPath& prefix : prefixes) {
    if (prefix.components.size() > path.size()) continue;
    if (std::equal(prefix.components.begin(), prefix.components.end(), path.begin())) return false;
  }
  return true;
}

Status scan_integrity_root(const InventoryRequest& request, const SnapshotHandle& snapshot,
                           const std::shared_ptr<std::atomic<bool>>& stop) {
  std::shared_ptr<ArchiveSecrets> secrets = request.secrets ? request.secrets : std::make_shared<ArchiveSecrets>();
  // A root that is no folder is read as an archive, with its members placed under the root node;
  // the ignored paths and the list of archives to expand play no part then.
  if (!request.folder_root)
    return run_archive_scan(request.root_path, snapshot, stop, *secrets, kRootId, /*take_disk_info=*/true);

  // Locations outside the root cannot turn up in the scan and are dropped. The others are passed
  // on relative to the root.
  std::vector<std::string> inside;
  for (const std::string& location : request.application_state)
    if (std::optional<std::string> rel = relative_inside(request.root_path, location)) inside.push_back(std::move(*rel));
  if (Status s = scan_path(request.root_path, snapshot, stop, std::make_shared<const IgnoredPaths>(inside)); !s)
    return s;

  // Gathered in full before the first expansion. The read guard ends with the block below, so it
  // is not held while archives are scanned into the same snapshot or when the write guard is
  // taken.
  std::vector<std::pair<NodeId, std::string>> archives;
  if (!request.expanded_archives.empty()) {
    auto guard = snapshot.read();
    if (!guard) return fail(std::move(guard.error()));
    const Snapshot& s = **guard;
    for (NodeId id = 0; id < s.node_count(); ++id) {
      // Never through a link or a display name: either may lead to another file.
      if (s.flags(id) & flag::SYMLINK) continue;
      const std::vector<std::string> names =
          id == kRootId ? std::vector<std::string>{} : path_component_texts(s.relative_path(id));
      // Matched by the complete list of names from the root. A matching node for which no disk
      // path can be given is passed over.
      if (std::find(request.expanded_archives.begin(), request.expanded_archives.end(), names) !=
          request.expanded_archives.end())
        if (Result<std::string> path = s.disk_path(id)) archives.emplace_back(id, std::move(*path));
    }
  }
  for (const auto& [node, path] : archives) {
    // Stopping here still returns success; build_integrity_inventory learns of the interruption
    // from the stop flag and adds the issue itself.
    if (stop && stop->load(std::memory_order_acquire)) break;
    Status expanded = run_archive_scan(path, snapshot, stop, *secrets, node, /*take_disk_info=*/false);
    // A failed expansion does not end the scan. Its error is put on the archive's node, where the
    // walk in build_integrity_inventory picks it up as an issue, and the next archive is tried.
    if (expanded) continue;
    auto guard = snapshot.write();
    if (!guard) return fail(std::move(guard.error()));
    (*guard)->set_error(node, expanded.error().display());
  }
  return {};
}

void IntegrityInventory::plan_reads(std::span<const NodeId> nodes) {
  ContentTarget target;
  {
    auto guard = snapshot.write();
    if (!guard) fatal("integrity inventory snapshot poisoned");
    for (NodeId id : nodes) (*guard)->set_content_state(id, HashingRule::Include);
    // Epoch and revision are read after the marks are set and under the same lock, so the target
    // describes the snapshot with these nodes already included.
    target.scope_epoch = (*guard)->epoch();
    target.scope_revision = (*guard)->mutation_count();
  }
  target.scope = std::vector<NodeId>(nodes.begin(), nodes.end());
  target.snapshot = snapshot;
  target.primary = true;
  std::vector<ContentTarget> targets;
  targets.push_back(std::move(target));
  // The old plan is destroyed before the new one is made, so the two never exist side by side.
  read_plan.reset();
  read_plan.emplace(ContentPipeline::plan(std::move(targets), content_mode::integrity));
}

// Takes a stream out of the plan without reading it. plan_reads must have run; a stream the scan
// did not find, or whose item cannot be taken from the queue, is left alone.
void IntegrityInventory::skip_stream(const StreamPath& stream) {
  if (!read_plan) fatal("integrity inventory skips a stream before its reads are planned");
  auto found = stream_nodes.find(stream);
  if (found == stream_nodes.end()) return;
  if (read_plan->take_queued_item(found->second)) read_plan->drop_held_item();
}

// Reads one stream in the caller's order, not the plan's: its item is taken from the queue and
// held, next_item must then hand out that same item, and the ticket is read and completed before
// returning. plan_reads must have run first. Trouble with the stream comes back as a
// ContentReadError, while a broken rule of the plan is fatal.
ContentResult<SourceEvidence> IntegrityInventory::read_stream(const StreamPath& stream, ContentReader& reader,
                                                             const std::atomic<bool>& attention) {
  if (!read_plan) fatal("integrity inventory reads a stream before its reads are planned");
  auto found = stream_nodes.find(stream);
  // A stream the scan did not find is reported like a missing file.
  if (found == stream_nodes.end()) return std::unexpected(ContentReadError::io(ENOENT));
  const NodeId node = found->second;
  {
    // Held for this check only, so the snapshot is not locked during the read.
    auto guard = snapshot.read();
    if (!guard) fatal("integrity inventory snapshot poisoned");
    if (!(*guard)->is_content_source(node)) return std::unexpected(ContentReadError::unsupported());
  }
  if (!read_plan->take_queued_item(node)) return std::unexpected(ContentReadError::unsupported());
  if (attention.load(std::memory_order_acquire)) return std::unexpected(ContentReadError::interrupted());
  ContentNext next = read_plan->next_item(true);
  // Each ticket is completed in the call that got it, so there is no other job the plan could be
  // waiting for.
  if (std::holds_alternative<ContentNext::Wait>(next.value)) fatal("sequential acquisition has no concurrent jobs");
  if (auto* stale = std::get_if<ContentNext::Stale>(&next.value)) return std::unexpected(stale->error);
  auto* ticket = std::get_if<ContentReadTicket>(&next.value);
  if (!ticket || ticket->node != node) fatal("integrity read plan handed out another item than the one held");
  ContentReadOutcome outcome = read_integrity_ticket(reader, *ticket, attention);
  // Added before the outcome is judged, so the total includes bytes from reads that failed or were
  // put back.
  read_bytes += outcome.bytes_read;
  ContentCompletion done = read_plan->complete_item(std::move(*ticket), std::move(outcome));
  if (auto* stored = std::get_if<ContentCompletion::Stored>(&done.value)) {
    if (stored->node != node) return std::unexpected(ContentReadError::unstable());
    return std::move(stored->evidence);
  }
  if (auto* failed = std::get_if<ContentCompletion::Failed>(&done.value)) return std::unexpected(failed->error);
  // An item put back in the queue has given no evidence, which the caller sees as an interruption
  // and not as a fault of the stream.
  if (std::holds_alternative<ContentCompletion::Requeued>(done.value))
    return std::unexpected(ContentReadError::interrupted());
  return std::unexpected(ContentReadError::unstable());
}

// Being missing from the scan is not enough: an issue at the stream's path or above it means the
// scan may have overlooked it. The issues for a failed or interrupted scan have an empty path,
// which is a prefix of everything, so after one of those no stream is confirmed absent.
bool inventory_confirms_absent(const IntegrityInventory& inventory, const StreamPath& stream) {
  if (inventory.stream_nodes.contains(stream)) return false;
  const auto& path = stream.path.components;
  for (const BaselineIssue& issue : inventory.issues) {
    const auto& prefix = issue.path.components;
    if (prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin())) return false;
  }
  return true;
}

IntegrityInventory build_integrity_inventory(const InventoryRequest& request) {
  IntegrityInventory inv;
  inv.snapshot = SnapshotHandle::make(request.root_path);
  // Starts out set if the request is already cancelled. The scan watches this flag, not the
  // request's own, which may be null.
  auto stop = std::make_shared<std::atomic<bool>>(request.cancelled && request.cancelled->load());

  // The scan runs on a thread of its own so that this thread can pass a
  // cancellation on within 10 ms while the scan is busy.
  std::promise<Status> promise;
  std::future<Status> result = promise.get_future();
  // The thread refers to request and promise on this stack, so it must be joined before this
  // function returns. The log sink is fetched here, on the calling thread, and installed in the
  // new one.
  std::thread scanner([&request, &promise, snapshot = inv.snapshot, stop, sink = current_task_log_sink()] {
    TaskLogSinkScope scope(sink);
    promise.set_value(scan_integrity_root(request, snapshot, stop));
  });
  while (true) {
    if (request.cancelled && request.cancelled->load(std::memory_order_acquire)) stop->store(true);
    if (result.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
  }
  scanner.join();
  // A failed scan still yields an inventory of whatever was found. The empty path makes the issue
  // cover the whole tree.
  if (Status scanned = result.get(); !scanned) inv.issues.push_back({StoredPath{}, scanned.error().text()});
  if (stop->load()) inv.issues.push_back({StoredPath{}, std::string(issue_interrupted)});

  auto guard = inv.snapshot.write();
  if (!guard) fatal("integrity inventory snapshot poisoned");
  Snapshot& s = **guard;
  // Done before the walk, so that what the walk asks the snapshot, such as is_content_source, is
  // answered with the rules in place.
  if (!request.hash_rules.empty()) restore_hash_rules(s, request.hash_rules);

  std::vector<std::vector<std::string_view>> state_folders;
  // These are views into the request's strings, not copies.
  for (const std::string& location : request.application_state) state_folders.push_back(path_components(location));
  const IdMap<SkippedDirectory>& skipped = s.skipped_directories();
  PathReach reach(s);
  // Streams of names shown with replacement characters, kept apart: their
  // display paths may equal another stream's, which wins.
  std::vector<InventoryEntry> replaced;

  for (NodeId id = 0; id < s.node_count(); ++id) {
    const uint32_t flags = s.flags(id);
    if (!node_live(flags)) continue;
    if (reach.below_replaced(id)) continue;  // its replaced ancestor stands for it
    const std::string rel = id == kRootId ? std::string() : s.relative_path(id);
    Result<StoredPath> stored = stored_path_from_local(rel);
    if (!stored) {
      // Scans never produce such a name; should one appear, it is reported
      // rather than guessed at.
      inv.issues.push_back({StoredPath{}, stored.error().text() + ": " + rel});
      continue;
    }
    const std::string full = join_relative(request.root_path, rel);
    const std::vector<std::string_view> full_components = path_components(full);
    // Full paths are compared because the state locations are not given relative to the root. The
    // state folder itself counts as well as what lies in it.
    const bool app_state = std::any_of(state_folders.begin(), state_folders.end(), [&](const auto& folder) {
      return starts_with_components(full_components, folder);
    });
    if (reach.replaced_here(id)) {
      // Excluded with its reason, folder or not: nothing in it is reachable.
      InventoryEntry entry{StreamPath::file(std::move(*stored)), std::string(kReplacedNameText), true};
      if (app_state) entry.reason = std::string(reason_application_state);
      // No stream_nodes entry is made, so the stream is listed with its reason but read_stream
      // cannot find it.
      replaced.push_back(std::move(entry));
      continue;
    }
    const bool is_skipped = skipped.contains(id);
    // Errors inside the application's own state are not reported, since its streams are excluded
    // anyway.
    if (!app_state) {
      const std::string* error = s.error_text(id);
      std::optional<std::string> issue = error ? issue_text(*error) : std::nullopt;
      // The node's own error text is preferred; a skipped, pending or incompletely covered node
      // without one gets the general message. The path is copied, as it is still needed for the
      // stream below.
      if (issue || is_skipped || (flags & (flag::PENDING | flag::COVERAGE_INCOMPLETE)))
        inv.issues.push_back({*stored, issue ? std::move(*issue) : std::string(issue_unavailable)});
    }
    // An expanded archive is not a stream itself; its members are, and they come up as nodes of
    // their own.
    if ((flags & flag::FOLDER) && (flags & flag::EXPANDED_ARCHIVE)) {
      inv.expanded_archives.push_back(std::move(*stored));
      continue;
    }
    // A plain folder gives no stream. A skipped folder or a link to one does, because nothing else
    // in the walk would stand for it.
    if ((flags & flag::FOLDER) && !is_skipped && !(flags & flag::SYMLINK)) continue;

    StreamPath stream;
    if (const ArchiveMemberBinding* binding = s.archive_member_binding(id)) {
      StoredPath archive;
      // When the root itself is the archive, its path stays empty.
      if (binding->container != kRootId) {
        Result<StoredPath> a = stored_path_from_local(s.relative_path(binding->container));
        if (!a) fatal("integrity inventory met an archive whose path cannot be stored");
        archive = std::move(*a);
      }
      stream = StreamPath::member(std::move(archive), binding->entry_index, binding->member_path);
    } else {
      stream = StreamPath::file(std::move(*stored));
    }
    // The key is a copy, so this has to come before the next line, which moves the stream away.
    inv.stream_nodes[stream] = id;
    InventoryEntry entry{std::move(stream), std::nullopt, false};
    if (app_state) {
      entry.reason = std::string(reason_application_state);
    } else if (!s.is_content_source(id)) {
      entry.reason = std::string(reason_not_hashed);
    }
    // An entry is excluded exactly when it has a reason, and the reason for application state goes
    // before the one for content that is not hashed.
    entry.excluded = entry.reason.has_value();
    inv.entries.push_back(std::move(entry));
  }
  if (!replaced.empty()) {
    // Inserting as the list is gone through also drops the second of two replaced names that are
    // displayed alike.
    absl::flat_hash_set<StreamPath> listed;
    for (const InventoryEntry& e : inv.entries) listed.insert(e.stream);
    for (InventoryEntry& e : replaced)
      if (listed.insert(e.stream).second) inv.entries.push_back(std::move(e));
  }
  // Sorting by text makes the order independent of how the scan numbered its nodes.
  sort_by_text(inv.entries, [](const InventoryEntry& e) { return stream_text(e.stream); });
  sort_by_text(inv.expanded_archives, [](const StoredPath& p) { return stored_path_text(p); });
  return inv;
}

}  // namespace qv
