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

FileIdentity FileIdentity::of_path(std::string_view path, std::optional<uint64_t> archive_entry) {
  return FileIdentity(Path{path_components(path), archive_entry});
}

FileIdentity FileIdentity::of_native(const NativeSource& source) {
  return FileIdentity(Native{source.volume, source.file_id, source.created});
}

}  // namespace qv
