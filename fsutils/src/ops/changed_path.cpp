/*
 * Gives a path in two spellings: under its parent folder as written, and under the parent's
 * resolved form. Parents are resolved once per cache, so many changes in one folder cost one
 * realpath call.
 */
#include "fsutils/changed_path.hpp"

#include <cstdlib>
#include <memory>

namespace qv {
namespace {

std::string canonical_or_same(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace

ChangedPath mark_parent_for_refresh(ParentFolderCache& cache, std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const size_t slash = trimmed.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // With no separate parent or no real final name, as for "/" or "a/..", both spellings are the
  // input.
  if (slash == std::string_view::npos || name.empty() || name == "." || name == "..")
    return {std::string(path), std::string(path)};
  std::string parent(slash == 0 ? std::string_view("/") : trimmed.substr(0, slash));
  auto it = cache.find(parent);
  if (it == cache.end()) {
    std::string canonical = canonical_or_same(parent);
    it = cache.emplace(parent, std::make_pair(parent, std::move(canonical))).first;
  }
  // If /link points to /data, "/link/a/" gives "/link/a" and "/data/a"; the final name is not
  // resolved.
  return {join(it->second.first, name), join(it->second.second, name)};
}

}  // namespace qv
