#include "fssnap/ignored_paths.hpp"

#include <optional>

namespace qv {
namespace {

// Splits a path into the components same_path compares: a leading root,
// "." only as the first component, "..", names; empty components dropped.
template <class F>
void for_each_component(std::string_view path, F&& f) {
  size_t pos = 0;
  bool first = true;
  if (!path.empty() && path.front() == '/') {
    f(std::string_view("/"));
    pos = 1;
    first = false;
  }
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view c = path.substr(pos, slash - pos);
    if (!c.empty() && (c != "." || first)) f(c);
    if (!c.empty()) first = false;
    pos = slash + 1;
  }
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  for_each_component(path, [&](std::string_view c) { out.push_back(c); });
  return out;
}

// One spelling per same_path class: the components joined by "/".
std::string canonical_spelling(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for_each_component(path, [&](std::string_view c) {
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(c);
  });
  return out;
}

// The path of `full` relative to `root`, compared component by component;
// none when `full` does not lie under (or at) `root`.
std::optional<std::string> relative_to(std::string_view full, std::string_view root) {
  auto f = components(full);
  auto r = components(root);
  if (r.size() > f.size()) return std::nullopt;
  for (size_t i = 0; i < r.size(); ++i)
    if (f[i] != r[i]) return std::nullopt;
  std::string rel;
  for (size_t i = r.size(); i < f.size(); ++i) {
    if (!rel.empty()) rel.push_back('/');
    rel.append(f[i]);
  }
  return rel;
}

}  // namespace

IgnoredPaths::IgnoredPaths(const std::vector<std::string>& relative_paths) {
  for (const std::string& p : relative_paths) members_.insert(canonical_spelling(p));
}

bool IgnoredPaths::contains(std::string_view relative_path) const {
  if (members_.empty()) return false;
  return members_.contains(canonical_spelling(relative_path));
}

bool IgnoredPaths::contains_folder(std::string_view full_path, std::string_view root) const {
  if (members_.empty()) return false;
  auto rel = relative_to(full_path, root);
  return rel && contains(*rel);
}

}  // namespace qv
