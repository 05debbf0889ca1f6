#include "fstree/sort_text_builder.hpp"

#include <string>
#include <vector>

#include "fstree/node_order.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// Appends the bytes decoded (ill-formed sequences as U+FFFD) and lowercased.
void append_lowered(std::string& out, std::string_view bytes) {
  // Names are nearly always ASCII: lowercase while checking, in one pass.
  const size_t start = out.size();
  out.append(bytes);
  unsigned char seen = 0;
  for (size_t i = start; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    seen |= c;
    out[i] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c);
  }
  if (!(seen & 0x80)) return;
  out.resize(start);
  if (unicode::is_valid_utf8(bytes)) {
    unicode::append_lower(out, bytes);
  } else {
    unicode::append_lower(out, unicode::to_lossy(bytes));
  }
}

// The joining rule of full paths: a "/" unless the text is empty or ends with one.
void append_separator(std::string& text) {
  if (!text.empty() && text.back() != '/') text.push_back('/');
}

// Per-thread scratch of append_sort_key_text.
struct TextScratch {
  std::vector<NodeId> chain;
  std::string raw;
};

}  // namespace

void append_sort_key_text(std::string& out, SortKey key, const Snapshot& snapshot, NodeId id) {
  NodeTableView nodes(snapshot.nodes());
  NodeId target = id;
  if (key == SortKey::folder) {
    NodeId parent = nodes[id].parent;
    if (parent == id) return;  // the root has no folder text
    target = parent;
  }
  // The whole path joined as full paths are, then decoded and lowercased.
  thread_local TextScratch scratch;
  std::vector<NodeId>& chain = scratch.chain;
  chain.clear();
  for (NodeId n = target; nodes[n].parent != n; n = nodes[n].parent) {
    if (chain.size() > nodes.size()) fatal("parent chain does not reach the root");
    chain.push_back(n);
  }
  std::string& raw = scratch.raw;
  raw.assign(snapshot.root_path());
  append_separator(raw);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) append_path_component(raw, snapshot.node_name_bytes(*it));
  append_lowered(out, raw);
}

std::pair<std::string, NodeId> sort_key_string(SortKey key, const Snapshot& snapshot, NodeId id) {
  std::string text;
  append_sort_key_text(text, key, snapshot, id);
  return {std::move(text), id};
}

void SortTextBuilder::append_name(std::string& out, NodeId id) const {
  append_lowered(out, snapshot_.node_name_bytes(id));
}

const std::string& SortTextBuilder::folder_text(NodeId folder) {
  NodeTableView nodes(snapshot_.nodes());
  if (!has_root_text_) {
    append_lowered(root_text_, snapshot_.root_path());
    append_separator(root_text_);
    has_root_text_ = true;
  }
  if (nodes[folder].parent == folder) return root_text_;
  if (auto it = folder_texts_.find(folder); it != folder_texts_.end()) return it->second;

  // Up to the nearest remembered folder or the root, then down again,
  // remembering every folder on the way.
  chain_.clear();
  std::string text;
  for (NodeId n = folder;;) {
    if (chain_.size() > nodes.size()) fatal("parent chain does not reach the root");
    if (auto it = folder_texts_.find(n); it != folder_texts_.end()) {
      text = it->second;
      break;
    }
    NodeId parent = nodes[n].parent;
    if (parent == n) {
      text = root_text_;
      break;
    }
    chain_.push_back(n);
    n = parent;
  }
  if (folder_texts_.size() + chain_.size() > kMaxRemembered) folder_texts_.clear();
  for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
    append_separator(text);
    append_name(text, *it);
    folder_texts_.insert_or_assign(*it, text);
  }
  return folder_texts_.find(folder)->second;
}

void SortTextBuilder::append(std::string& out, SortKey key, NodeId id) {
  NodeId parent = NodeTableView(snapshot_.nodes())[id].parent;
  if (key == SortKey::folder) {
    if (parent != id) out += folder_text(parent);
    return;
  }
  const std::string& base = folder_text(parent);  // the root's own text when id is the root
  out += base;
  if (parent == id) return;
  append_separator(out);
  append_name(out, id);
}

}  // namespace qv
