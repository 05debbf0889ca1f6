#include "fsutils/desktop_trash.hpp"

#include <gio/gio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "fsutils/path_key.hpp"
#include "fsutils/transfer_event.hpp"

namespace qv {

namespace {

class GioTrash final : public TrashFacility {
 public:
  Status move_to_trash(const std::vector<std::string>& canonical_paths) override {
    for (const std::string& path : canonical_paths) {
      GFile* file = g_file_new_for_path(path.c_str());
      GError* error = nullptr;
      const bool trashed = g_file_trash(file, nullptr, &error);
      g_object_unref(file);
      if (!trashed) {
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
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
    if (parts.size() < 2 || parts.back() == "." || parts.back() == "..") {
      std::unique_ptr<char, decltype(&::free)> whole(::realpath(path.c_str(), nullptr), &::free);
      if (!whole) return fail(transfer_os_error(errno));
      out.emplace_back(whole.get());
      continue;
    }
    std::string parent;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      if (i > 1 || (i == 1 && parts[0] != "/")) parent += '/';
      parent += parts[i];
    }
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(parent.c_str(), nullptr), &::free);
    if (!resolved) return fail(transfer_os_error(errno));
    std::string canonical = resolved.get();
    if (canonical.back() != '/') canonical += '/';
    canonical += parts.back();
    out.push_back(std::move(canonical));
  }
  return out;
}

}  // namespace qv
