// Paths of nodes and the resolvers that turn paths back into nodes.
#include <algorithm>
#include <array>

#include "fstree/snapshot.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

enum class Kind { root, current, parent, name };
// For names, text is a view into the string given to split_components, so that string must outlive
// the components. Root, "." and ".." point at literals instead.
struct Component {
  Kind kind;
  std::string_view text;
};

// Unix components: a leading "/" is a root component, a leading "." a
// current-folder component, empty and later "." components are dropped.
std::vector<Component> split_components(std::string_view path) {
  std::vector<Component> out;
  size_t pos = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back({Kind::root, "/"});
    pos = 1;
  }
  bool first = out.empty();
  // The bound is inclusive so that the last component is handled like the others. For "a/b" the
  // search from 2 finds no slash, the component ends at 3, and pos becomes 4, which ends the loop.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view c = path.substr(pos, slash - pos);
    if (c == ".") {
      if (first) out.push_back({Kind::current, "."});
    } else if (c == "..") {
      out.push_back({Kind::parent, ".."});
    } else if (!c.empty()) {
      out.push_back({Kind::name, c});
    }
    if (!c.empty()) first = false;
    pos = slash + 1;
  }
  return out;
}

// Names are compared in NFC: a stored decomposed spelling matches a typed
// composed one. ASCII names compare as they are.
bool nfc_equal(std::string_view stored, std::string_view nfc_text) {
  if (stored == nfc_text) return true;
  // nfc_text must already be in NFC. A stored name that is ASCII or passes the quick check is its
  // own NFC form, so after the byte comparison above failed it cannot match. The rest pay for a
  // conversion.
  if (unicode::is_ascii(stored) || unicode::nfc_quick_check(stored) == unicode::QuickCheck::yes) return false;
  return unicode::to_nfc(stored) == nfc_text;
}

}  // namespace

// Joins as a path lookup would: an absolute piece replaces the buffer, anything else goes below
// it. An empty piece still adds the separator, so "a" becomes "a/".
void append_path(std::string& buffer, std::string_view piece) {
  if (!piece.empty() && piece[0] == '/') {
    buffer.assign(piece);
    return;
  }
  if (!buffer.empty() && buffer.back() != '/') buffer.push_back('/');
  buffer.append(piece);
}

// Unlike append_path, this does not let a name replace the buffer. An empty buffer gets no
// separator, which keeps a path built from nothing relative.
void append_path_component(std::string& buffer, std::string_view name) {
  if (!buffer.empty() && buffer.back() != '/') buffer.push_back('/');
  buffer.append(name);
}

// Appends to what out already holds: with "/data/" in it and a node c below b, the result is
// "/data/b/c". An id beyond the table appends nothing.
void Snapshot::append_relative_path(std::string& out, NodeId id) const {
  // The names are gathered from the node up and the text is sized once:
  // content passes build a path for every file they read.
  constexpr size_t kInline = 64;
  std::array<NodeId, kInline> near{};
  std::vector<NodeId> deep;
  size_t depth = 0;
  size_t bytes = 0;
  NodeId n = id;
  // The step bound ends the walk even if the parent links form a cycle, and the range test stops
  // at a parent id outside the table.
  for (size_t steps = 0; steps <= nodes_.size() && n < nodes_.size(); ++steps) {
    const NodeId parent = nodes_[n].parent;
    if (parent == n) break;  // the root contributes nothing
    if (depth < kInline)
      near[depth] = n;
    else
      deep.push_back(n);
    ++depth;
    bytes += node_name_bytes(n).size() + 1;
    n = parent;
  }
  out.reserve(out.size() + bytes + 1);
  // The chain was gathered from the node upwards, so it is written back to front. Position 64 and
  // above live in deep, shifted by kInline: the 65th id is deep[0].
  for (size_t i = depth; i-- > 0;) append_path_component(out, node_name_bytes(i < kInline ? near[i] : deep[i - kInline]));
}

std::string Snapshot::relative_path(NodeId id) const {
  std::string out;
  append_relative_path(out, id);
  return out;
}

// Names below the root follow the root path and one slash. For the node that is its own parent
// nothing follows, so a root path "/data" comes back as "/data/".
std::string Snapshot::full_path(NodeId id) const {
  if (root_path_.empty()) return relative_path(id);
  std::string out = root_path_;
  if (out.back() != '/') out.push_back('/');
  append_relative_path(out, id);
  return out;
}

// Lower-cased and lossy, so the result is text for comparing or showing and not a path to open.
// The id must be in range. The root has no parent folder and gives an empty string.
std::string Snapshot::parent_path_text(NodeId id) const {
  const NodeRecord& r = nodes_[id];
  if (r.parent == id) return {};
  return unicode::to_lower(unicode::to_lossy(full_path(r.parent)));
}

std::string Snapshot::root_display_name() const {
  auto comps = split_components(root_path_);
  // A root path such as "/" or one ending in ".." has no name at its end, so the whole path is
  // shown instead.
  if (!comps.empty() && comps.back().kind == Kind::name) return unicode::to_lossy(comps.back().text);
  return unicode::to_lossy(root_path_);
}

// Walks down from the root, one child per component, and an empty path gives the root itself.
// Components are matched by their text alone, so ".." does not step up. A cancelled search and a
// missing entry both give none, so a caller that must tell them apart has to look at the flag.
std::optional<NodeId> Snapshot::lookup_path(std::string_view path, const std::atomic<bool>* cancel) const {
  NodeId current = kRootId;
  for (const Component& c : split_components(path)) {
    if (!unicode::is_valid_utf8(c.text)) return std::nullopt;
    std::string text = unicode::to_nfc(c.text);
    auto it = children_.find(current);
    if (it == children_.end()) return std::nullopt;
    bool found = false;
    for (NodeId child : it->second) {
      // Polled for each child so that a folder with very many entries can be left early. Relaxed
      // order is enough because no other data is read on the strength of the flag.
      if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
      // Skipping these here, and not after a match, lets a later live sibling of the same name
      // still be found.
      if (nodes_[child].flags & kNotLiveMask) continue;
      if (nfc_equal(node_name_bytes(child), text)) {
        current = child;
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  return current;
}

std::optional<NodeId> Snapshot::node_for_full_path(std::string_view path) const {
  auto root = split_components(root_path_);
  auto comps = split_components(path);
  if (comps.size() < root.size()) return std::nullopt;
  // The root must match component by component and byte for byte, without the NFC step of
  // lookup_path. With the root "/data", "/data/a" leaves "a" to resolve, while "/database/a" fails
  // because "database" is not "data".
  for (size_t i = 0; i < root.size(); ++i)
    if (root[i].kind != comps[i].kind || root[i].text != comps[i].text) return std::nullopt;
  NodeId current = kRootId;
  for (size_t i = root.size(); i < comps.size(); ++i) {
    std::string_view text = comps[i].text;
    if (!unicode::is_valid_utf8(text)) return std::nullopt;
    auto it = children_.find(current);
    if (it == children_.end()) return std::nullopt;
    // A path's text names the entry spelled so on disk: a child literally
    // named like that comes before one whose name was replaced to read so.
    std::optional<NodeId> shown;
    std::optional<NodeId> literal;
    for (NodeId child : it->second) {
      if (is_removed(nodes_[child].flags) || node_name_bytes(child) != text) continue;
      if (!name_replaced(child)) {
        literal = child;
        break;
      }
      // Only the first replaced name is remembered, and the loop goes on because a literal match
      // may still follow.
      if (!shown) shown = child;
    }
    if (!literal && !shown) return std::nullopt;
    current = literal ? *literal : *shown;
  }
  return current;
}

// Works on the text alone and does not ask the file system, so links are not followed. A ".." with
// nothing left to remove is dropped: "/a/../../b" becomes "/b" and "../b" becomes "b".
std::string normalize_lexically(std::string_view path) {
  // The parts are views into this string, so it has to live until they are joined below.
  std::string text = unicode::to_lossy(path);
  std::vector<std::string_view> parts;
  bool absolute = false;
  for (const Component& c : split_components(text)) {
    switch (c.kind) {
      case Kind::root: absolute = true; parts.clear(); break;
      case Kind::current: break;
      case Kind::parent:
        if (!parts.empty()) parts.pop_back();
        break;
      case Kind::name: parts.push_back(c.text); break;
    }
  }
  std::string out = absolute ? "/" : "";
  for (std::string_view p : parts) append_path_component(out, p);
  return out;
}

// Resolves a skipped link's target inside this snapshot; none when it lies outside the root or has
// no node. With the root "/data", a link in "/data/a" to "../b" is joined to "/data/a/../b",
// reduced to "/data/b" and looked up as child "b" of the root. An absolute target replaces the
// link's folder in append_path.
std::optional<std::pair<NodeId, bool>> Snapshot::link_target_node(NodeId id) const {
  const SkippedDirectory* skip = skipped_directory(id);
  if (!skip || !skip->target) return std::nullopt;
  std::string joined = unicode::to_lossy(full_path(nodes_[id].parent));
  append_path(joined, *skip->target);
  std::string target = normalize_lexically(joined);
  std::string root = normalize_lexically(root_path_);
  auto tc = split_components(target);
  auto rc = split_components(root);
  if (tc.size() < rc.size()) return std::nullopt;
  for (size_t i = 0; i < rc.size(); ++i)
    if (rc[i].kind != tc[i].kind || rc[i].text != tc[i].text) return std::nullopt;
  NodeId current = kRootId;
  for (size_t i = rc.size(); i < tc.size(); ++i) {
    auto it = children_.find(current);
    if (it == children_.end()) return std::nullopt;
    auto hit = std::find_if(it->second.begin(), it->second.end(), [&](NodeId child) {
      return !is_removed(nodes_[child].flags) && node_name_bytes(child) == tc[i].text;
    });
    if (hit == it->second.end()) return std::nullopt;
    current = *hit;
  }
  // The loop steps only onto nodes that are not removed, so the second value can be false only
  // when the target is the root itself.
  return std::pair{current, !is_removed(nodes_[current].flags)};
}

// Brings typed text into the form used for searching: trimmed, NFC, "/" for "\" and lower case.
// Text made only of blanks and "*", such as "* *", would restrict nothing and gives none, while
// "a*" is kept whole.
std::optional<std::string> search_query_text(std::string_view typed) {
  std::string text = unicode::to_nfc(unicode::trim_white_space(typed));
  std::replace(text.begin(), text.end(), '\\', '/');
  std::string lower = unicode::to_lower(text);
  size_t pos = 0;
  bool meaningful = false;
  while (pos < lower.size()) {
    // decode_one moves pos past the character it reads, which is what advances the loop.
    char32_t c = unicode::decode_one(lower, pos);
    if (c != '*' && !unicode::is_white_space(c)) {
      meaningful = true;
      break;
    }
  }
  if (!meaningful) return std::nullopt;
  return lower;
}

}  // namespace qv
