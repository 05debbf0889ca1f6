/*
 * Moves paths to the desktop's trash through GIO, whose functions are looked up at run time, and
 * prepares the paths for that call. canonicalize_trash_paths makes each path absolute with its
 * parent folder resolved. The facility from desktop_trash hands paths to GIO as given and resolves
 * nothing itself, so canonicalizing has to come first.
 */
#include "fsutils/desktop_trash.hpp"

#include <dlfcn.h>
#include <gio/gio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "fsutils/path_key.hpp"
#include "fsutils/transfer_event.hpp"

namespace qv {

namespace {

// GIO (and the dozen libraries it brings) is opened at the first trashing,
// not linked: nothing else needs it, and every start would pay for loading
// it.
struct GioCalls {
  decltype(&g_file_new_for_path) file_new_for_path;
  decltype(&g_file_trash) file_trash;
  decltype(&g_object_unref) object_unref;
  decltype(&g_error_free) error_free;
};

// Succeeds only when all four symbols are found, so the holder of a result can call its pointers
// without a null check.
Result<GioCalls> open_gio() {
  void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return fail(Error(std::string("cannot load GIO: ") + ::dlerror(), ErrorKind::io));
  GioCalls calls;
  bool complete = true;
  auto find = [&]<typename Fn>(Fn& fn, const char* name) {
    fn = reinterpret_cast<Fn>(::dlsym(library, name));
    complete = complete && fn != nullptr;
  };
  find(calls.file_new_for_path, "g_file_new_for_path");
  find(calls.file_trash, "g_file_trash");
  find(calls.object_unref, "g_object_unref");
  find(calls.error_free, "g_error_free");
  // Kept open for the rest of the process: GIO does not support unloading.
  if (!complete) return fail(Error("cannot load GIO: a trash function is missing", ErrorKind::io));
  return calls;
}

class GioTrash final : public TrashFacility {
 public:
  // Stops at the first path that fails; the paths before it stay in the trash.
  Status move_to_trash(const std::vector<std::string>& canonical_paths) override {
    // Runs once for the process. A failed load is remembered too, and later calls return the same
    // error.
    static const Result<GioCalls> gio = open_gio();
    if (!gio) return fail(gio.error());
    for (const std::string& path : canonical_paths) {
      GFile* file = gio->file_new_for_path(path.c_str());
      GError* error = nullptr;
      const bool trashed = gio->file_trash(file, nullptr, &error);
      gio->object_unref(file);
      if (!trashed) {
        std::string text = error ? error->message : "unknown error";
        if (error) gio->error_free(error);
        return fail(Error(std::move(text), ErrorKind::io));
      }
    }
    return {};
  }
};

Result<std::string> current_folder() {
  std::unique_ptr<char, decltype(&::free)> cwd(::getcwd(nullptr, 0), &::free);
  if (!cwd) return fail(transfer_os_error(errno));
  return std::string(cwd.get());
}

}  // namespace

std::shared_ptr<TrashFacility> desktop_trash() { return std::make_shared<GioTrash>(); }

// Keeps the order of the input, and returns no paths at all if one of them cannot be resolved.
Result<std::vector<std::string>> canonicalize_trash_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::string& given : paths) {
    std::string path = given;
    if (path.empty() || path.front() != '/') {
      auto cwd = current_folder();
      if (!cwd) return fail(std::move(cwd.error()));
      path = *cwd + "/" + path;
    }
    auto parts = path_components(path);
    // The root, "." and ".." have no final name to keep, so the whole path is resolved.
    if (parts.size() < 2 || parts.back() == "." || parts.back() == "..") {
      std::unique_ptr<char, decltype(&::free)> whole(::realpath(path.c_str(), nullptr), &::free);
      if (!whole) return fail(transfer_os_error(errno));
      out.emplace_back(whole.get());
      continue;
    }
    // Only the parent is resolved, so that a symbolic link is trashed itself and not its target.
    // For "/a/b/c" the loop joins "/", "a" and "b" into "/a/b" without doubling the first slash.
    std::string parent;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      if (i > 1 || (i == 1 && parts[0] != "/")) parent += '/';
      parent += parts[i];
    }
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(parent.c_str(), nullptr), &::free);
    if (!resolved) return fail(transfer_os_error(errno));
    std::string canonical = resolved.get();
    // A parent of "/" already ends in a slash.
    if (canonical.back() != '/') canonical += '/';
    canonical += parts.back();
    out.push_back(std::move(canonical));
  }
  return out;
}

}  // namespace qv
