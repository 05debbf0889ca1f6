#include "fssnap/analysis/file_identity.hpp"

namespace qv {

std::string path_components(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  size_t pos = 0;
  if (path.starts_with('/')) out.push_back('/');
  bool first = true;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    // A leading "." of a relative path is a component of its own; any
    // later one names the folder it stands in and is dropped.
    if (part == "." && !(first && out.empty())) continue;
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(part);
    first = false;
  }
  return out;
}

namespace {

// Whether path_components would give the path back unchanged: no empty
// component (but the root's), no "." other than a leading one of a
// relative path.
bool in_component_form(std::string_view path) {
  if (path.empty() || path == "/") return true;
  if (path.back() == '/') return false;
  size_t pos = path.front() == '/' ? 1 : 0;
  const bool relative = pos == 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    if (part.empty() || (part == "." && !(relative && pos == 0))) return false;
    pos = end + 1;
  }
  return true;
}

}  // namespace

FileIdentity FileIdentity::of_path(std::string_view path, std::optional<uint64_t> archive_entry) {
  return FileIdentity(Path{path_components(path), archive_entry});
}

FileIdentity FileIdentity::of_owned_path(std::string&& path, std::optional<uint64_t> archive_entry) {
  if (!in_component_form(path)) return of_path(std::string_view(path), archive_entry);
  return FileIdentity(Path{std::move(path), archive_entry});
}

FileIdentity FileIdentity::of_native(const NativeSource& source) {
  return FileIdentity(Native{source.volume, source.file_id, source.created});
}

}  // namespace qv
