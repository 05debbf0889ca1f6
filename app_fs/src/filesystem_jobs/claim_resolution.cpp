#include "app_fs/filesystem_jobs/claim_resolution.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "fsutils/path_key.hpp"

namespace qv {
namespace {

// The process's current directory.
Result<std::string> current_directory() {
  std::string buf(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE) return fail(Error::os(errno));
    buf.resize(buf.size() * 2);
  }
}

// `path` joined to `base` when relative, with "." components and repeated
// separators dropped; ".." stays.
std::string lexical_absolute(std::string_view path, std::string_view base) {
  std::string out = "/";
  auto append = [&](std::string_view p) {
    size_t pos = 0;
    while (pos <= p.size()) {
      size_t slash = p.find('/', pos);
      if (slash == std::string_view::npos) slash = p.size();
      std::string_view c = p.substr(pos, slash - pos);
      if (!c.empty() && c != ".") {
        if (out.back() != '/') out.push_back('/');
        out.append(c);
      }
      pos = slash + 1;
    }
  };
  if (path.front() != '/') append(base);
  append(path);
  return out;
}

// Lexical parent of a normalised absolute path; false for "/".
bool parent_of(std::string_view& path) {
  if (path == "/") return false;
  size_t slash = path.rfind('/');
  path = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
  return true;
}

// The canonical form of a path, as realpath gives it; none when it does not
// resolve (missing, not searchable, or not representable as a C string).
std::optional<std::string> canonical(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string p(path);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Walks from `start` up to "/" and returns the first resolvable ancestor's
// canonical form with the rest of `absolute` appended.
std::optional<std::string> resolve_from(std::string_view absolute, std::string_view start) {
  std::string_view candidate = start;
  do {
    if (auto resolved = canonical(candidate)) {
      std::string_view rest = absolute.substr(candidate.size());
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      if (!rest.empty()) {
        if (resolved->back() != '/') resolved->push_back('/');
        resolved->append(rest);
      }
      return resolved;
    }
  } while (parent_of(candidate));
  return std::nullopt;
}

}  // namespace

ClaimFolderCache::Folder ClaimFolderCache::folder(std::string_view path, uint64_t epoch) {
  const std::string key(path);
  {
    std::lock_guard lock(mutex_);
    if (epoch != epoch_) {
      folders_.clear();
      epoch_ = epoch;
    }
    auto it = folders_.find(key);
    if (it != folders_.end()) return it->second;
  }
  Folder made;
  made.resolved = canonical(path);
  made.itself = made.resolved.has_value();
  if (!made.itself) made.resolved = resolve_from(path, path);
  std::lock_guard lock(mutex_);
  if (epoch == epoch_) {
    if (folders_.size() >= kMaxFolders) folders_.clear();
    folders_.emplace(key, made);
  }
  return made;
}

namespace {

// The second and third variants of `absolute` through the cached form of
// its folder; none when the entry must be resolved in full (a link, "..",
// or an entry that exists below a folder that does not itself resolve).
std::optional<std::vector<std::string>> cached_variants(const std::string& absolute, ClaimFolderCache& folders,
                                                        uint64_t epoch) {
  std::string_view parent = absolute;
  if (!parent_of(parent)) return std::nullopt;
  std::string_view name = std::string_view(absolute).substr(parent.size());
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (name.empty() || name == "..") return std::nullopt;
  ClaimFolderCache::Folder folder = folders.folder(parent, epoch);
  if (!folder.resolved) return std::vector<std::string>{};
  struct stat st;
  if (::lstat(absolute.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return std::nullopt;
    // An existing entry resolves to its folder's canonical form plus its
    // name, which the cached form is when the folder itself resolved.
    if (!folder.itself) return std::nullopt;
  }
  std::string entry = std::move(*folder.resolved);
  if (entry.back() != '/') entry.push_back('/');
  entry.append(name);
  return std::vector<std::string>{entry, entry};
}

}  // namespace

Result<std::vector<std::string>> resolve_claim_variants(std::string_view path, ClaimFolderCache* folders,
                                                        uint64_t epoch) {
  if (path.empty()) return fail("cannot make an empty path absolute");
  std::string base;
  if (path.front() != '/') {
    auto cwd = current_directory();
    if (!cwd) return fail(std::move(cwd.error()));
    base = std::move(*cwd);
  }
  const std::string absolute = lexical_absolute(path, base);
  std::vector<std::string> variants{absolute};
  if (folders && absolute.find('\0') == std::string::npos) {
    if (auto cached = cached_variants(absolute, *folders, epoch)) {
      for (std::string& v : *cached) variants.push_back(std::move(v));
      return variants;
    }
  }
  if (auto v = resolve_from(absolute, absolute)) variants.push_back(std::move(*v));
  std::string_view parent = absolute;
  if (parent_of(parent))
    if (auto v = resolve_from(absolute, parent)) variants.push_back(std::move(*v));
  return variants;
}

Result<ResolvedJobPaths> resolve_job_paths(const FilesystemJobRequest& request, ClaimFolderCache* folders,
                                           uint64_t epoch) {
  ResolvedJobPaths resolved;
  for (const FilesystemPathClaim& claim : request.claims) {
    auto variants = resolve_claim_variants(claim.path, folders, epoch);
    if (!variants) return fail(std::move(variants.error()));
    for (std::string& v : *variants) {
      resolved.all_keys.insert(path_key(v));
      if (claim.access != FilesystemAccess::Read) resolved.write_paths.push_back(std::move(v));
    }
  }
  return resolved;
}

}  // namespace qv
