// Error texts, error-below marks and skipped folders.
#include "fstree/snapshot.hpp"

namespace qv {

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

void Snapshot::set_error(NodeId id, std::string text) {
  if (!(nodes_[id].flags & flag::HAS_ERROR)) classification_.mark(id, ChangeLevel::children);
  skipped_.erase(id);
  bool ignored = text == kUserIgnored;
  if (ignored && has_real_error(id)) errors_changed_ = true;
  errors_[id] = std::move(text);
  nodes_[id].flags |= flag::HAS_ERROR;
  if (ignored) return;
  NodeId n = id;
  for (size_t steps = 0; steps <= nodes_.size(); ++steps) {
    NodeId parent = nodes_[n].parent;
    if (parent == n || parent >= nodes_.size()) break;
    n = parent;
    if (nodes_[n].flags & flag::ERROR_BELOW) break;
    nodes_[n].flags |= flag::ERROR_BELOW;
  }
}

void Snapshot::clear_error(NodeId id) {
  if (nodes_[id].flags & flag::HAS_ERROR) classification_.mark(id, ChangeLevel::children);
  if (has_real_error(id)) errors_changed_ = true;
  errors_.erase(id);
  nodes_[id].flags &= ~flag::HAS_ERROR;
}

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
      if (f & flag::ERROR_BELOW)
        stack.push_back({child, 0, false});
      else if (!is_removed(f))
        top.below = top.below || has_real_error(child);
      continue;
    }
    NodeRecord& r = nodes_[top.node];
    bool report;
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
  skipped_[id] = std::move(record);
}

const SkippedDirectory* Snapshot::skipped_directory(NodeId id) const {
  if (skipped_.empty()) return nullptr;
  auto it = skipped_.find(id);
  return it == skipped_.end() ? nullptr : &it->second;
}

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
