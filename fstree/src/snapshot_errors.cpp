// Error texts, error-below marks and skipped folders.
#include "fstree/snapshot.hpp"

#include <algorithm>

namespace qv {

// The ignored text is stored as an error too, but it is a user's choice and does not count as a
// real one.
bool Snapshot::has_real_error(NodeId id) const {
  if (!(nodes_[id].flags & flag::HAS_ERROR) || errors_.empty()) return false;
  auto it = errors_.find(id);
  return it != errors_.end() && it->second != kUserIgnored;
}

const std::string* Snapshot::error_text(NodeId id) const {
  if (errors_.empty()) return nullptr;
  auto it = errors_.find(id);
  return it == errors_.end() ? nullptr : &it->second;
}

namespace {

// The mark stands alone or is followed by "; " and the actual error. Text that merely begins with
// the same words does not qualify.
bool is_replaced_mark(std::string_view text) {
  return text.starts_with(kReplacedNameText) &&
         (text.size() == kReplacedNameText.size() || text.substr(kReplacedNameText.size()).starts_with("; "));
}

std::string with_mark(std::string_view text) {
  std::string out(kReplacedNameText);
  if (!text.empty()) {
    out += "; ";
    out += text;
  }
  return out;
}

}  // namespace

// Replaces the node's error, drops its skipped record and marks the ancestors as having an error
// below. The ignored text goes without that last step.
void Snapshot::set_error(NodeId id, std::string text) {
  if (!(nodes_[id].flags & flag::HAS_ERROR)) classification_.mark(id, ChangeLevel::children);
  skipped_.erase(id);
  bool ignored = text == kUserIgnored;
  // A node with a replaced name keeps the mark when another error arrives. This has to be asked
  // before the old text is overwritten, because the mark lives in that text.
  if (!ignored && !is_replaced_mark(text) && name_replaced(id)) text = with_mark(text);
  // An ignored text that hides a real error may leave ancestors marked for no reason;
  // refresh_error_marks puts that right later.
  if (ignored && has_real_error(id)) errors_changed_ = true;
  errors_[id] = std::move(text);
  nodes_[id].flags |= flag::HAS_ERROR;
  if (ignored) return;
  NodeId n = id;
  for (size_t steps = 0; steps <= nodes_.size(); ++steps) {
    NodeId parent = nodes_[n].parent;
    if (parent == n || parent >= nodes_.size()) break;
    n = parent;
    // A marked ancestor is taken to have marked ancestors itself, so the climb can stop here.
    if (nodes_[n].flags & flag::ERROR_BELOW) break;
    nodes_[n].flags |= flag::ERROR_BELOW;
  }
}

// For a live node with a replaced name this falls back to the bare mark and the error flag stays.
// Other nodes lose text and flag. Ancestor marks are not cleared here, just noted as needing a
// refresh.
void Snapshot::clear_error(NodeId id) {
  if (!is_removed(nodes_[id].flags) && name_replaced(id)) {
    if (errors_[id].size() != kReplacedNameText.size()) set_error(id, std::string(kReplacedNameText));
    return;
  }
  if (nodes_[id].flags & flag::HAS_ERROR) classification_.mark(id, ChangeLevel::children);
  if (has_real_error(id)) errors_changed_ = true;
  errors_.erase(id);
  nodes_[id].flags &= ~flag::HAS_ERROR;
}

void Snapshot::set_name_replaced(NodeId id, bool replaced) {
  if (replaced == name_replaced(id)) return;
  const std::string* text = error_text(id);
  if (replaced) {
    set_error(id, with_mark(text && *text != kUserIgnored ? std::string_view(*text) : std::string_view()));
    return;
  }
  // Copied out, since text points into the map entry erased below. A bare mark gives an empty rest
  // through the min; a mark followed by "; denied" gives "denied".
  std::string rest = text->substr(std::min(text->size(), kReplacedNameText.size() + 2));
  // The mark goes first so that the text is set or cleared as a plain one.
  errors_.erase(id);
  nodes_[id].flags &= ~flag::HAS_ERROR;
  errors_changed_ = true;
  if (rest.empty())
    classification_.mark(id, ChangeLevel::children);
  else
    set_error(id, std::move(rest));
}

bool Snapshot::name_replaced(NodeId id) const {
  if (errors_.empty() || !(nodes_[id].flags & flag::HAS_ERROR)) return false;
  auto it = errors_.find(id);
  return it != errors_.end() && is_replaced_mark(it->second);
}

// One replaced name on the node or above it is enough to make the shown path useless for opening
// it on disk.
bool Snapshot::reachable_by_path(NodeId id) const {
  if (errors_.empty()) return true;
  NodeId n = id;
  for (size_t steps = 0; steps <= nodes_.size() && n < nodes_.size(); ++steps) {
    if (name_replaced(n)) return false;
    const NodeId parent = nodes_[n].parent;
    if (parent == n) break;
    n = parent;
  }
  return true;
}

Result<std::string> Snapshot::disk_path(NodeId id) const {
  std::string path = full_path(id);
  if (!reachable_by_path(id))
    return fail(Error("Not reachable by path: " + path)
                    .with_cause("a name on the way is shown with replacement characters"));
  return path;
}

// Recomputes the error-below marks in one pass, children before their folder. It uses its own
// stack, so a deep tree cannot exhaust the call stack, and enters just the branches marked so far:
// set_error adds marks at once, so the work left is to remove them.
void Snapshot::refresh_error_marks() {
  if (!errors_changed_) return;
  errors_changed_ = false;
  if (nodes_.empty() || !(nodes_[kRootId].flags & flag::ERROR_BELOW)) return;
  struct Frame {
    NodeId node;
    size_t next;
    bool below;
  };
  std::vector<Frame> stack{{kRootId, 0, false}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    std::span<const NodeId> kids = children(top.node);
    if (top.next < kids.size()) {
      NodeId child = kids[top.next++];
      uint32_t f = nodes_[child].flags;
      // push_back may move the frames and leave top dangling, so the loop starts over without
      // using it again.
      if (f & flag::ERROR_BELOW)
        stack.push_back({child, 0, false});
      else if (!is_removed(f))
        top.below = top.below || has_real_error(child);
      continue;
    }
    NodeRecord& r = nodes_[top.node];
    bool report;
    // A removed folder loses its mark and reports nothing upwards, whatever lies below it.
    if (is_removed(r.flags)) {
      r.flags &= ~flag::ERROR_BELOW;
      report = false;
    } else {
      if (top.below)
        r.flags |= flag::ERROR_BELOW;
      else
        r.flags &= ~flag::ERROR_BELOW;
      report = top.below || has_real_error(top.node);
    }
    stack.pop_back();
    if (!stack.empty() && report) stack.back().below = true;
  }
}

void Snapshot::mark_skipped(NodeId id, SkippedDirectory record) {
  classification_.mark(id, ChangeLevel::children);
  if (auto it = folder_scan_time_ms_.find(id); it != folder_scan_time_ms_.end()) adjust_scan_time(id, it->second, 0);
  folder_scan_time_ms_.erase(id);
  clear_error(id);
  nodes_[id].flags &= ~(flag::PENDING | flag::COVERAGE_INCOMPLETE);
  // Stored last, because clear_error may go through set_error, which erases the skipped record.
  skipped_[id] = std::move(record);
}

const SkippedDirectory* Snapshot::skipped_directory(NodeId id) const {
  if (skipped_.empty()) return nullptr;
  auto it = skipped_.find(id);
  return it == skipped_.end() ? nullptr : &it->second;
}

// While the stored marks are stale, INSIDE_COLLAPSED is worked out by looking for a collapsed
// ancestor, and the tree is not changed. Nodes that are collapsed, removed or excluded themselves
// are shown without it.
uint32_t Snapshot::display_flags(NodeId id) const {
  uint32_t f = nodes_[id].flags;
  if (f & (flag::COLLAPSE | flag::REMOVED | flag::INHERITED_EXCLUDED)) return f & ~flag::INSIDE_COLLAPSED;
  if (!collapse_marks_stale_) return f;
  NodeId n = id;
  for (size_t steps = 0; steps <= nodes_.size(); ++steps) {
    NodeId parent = nodes_[n].parent;
    if (parent == n || parent >= nodes_.size()) break;
    n = parent;
    if (nodes_[n].flags & flag::COLLAPSE) return f | flag::INSIDE_COLLAPSED;
  }
  return f & ~flag::INSIDE_COLLAPSED;
}

}  // namespace qv
