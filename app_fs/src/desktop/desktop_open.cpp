/*
 * Opens a path, or the folder that holds it, with the desktop's default application through
 * xdg-open.
 */
#include "app_fs/desktop/desktop_open.hpp"

#include "fsutils/launch.hpp"

namespace qv {

std::string default_app_target(std::string_view path, bool parent) {
  if (!parent) return std::string(path);
  // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b". For "/a" nothing is left
  // before the slash, and the answer is "/".
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  size_t slash = p.find_last_of('/');
  if (p.empty() || p == "/") return std::string(path);
  if (slash == std::string_view::npos) return ".";
  std::string_view up = p.substr(0, slash);
  while (up.size() > 1 && up.back() == '/') up.remove_suffix(1);
  return up.empty() ? std::string("/") : std::string(up);
}

Status open_with_default_app(std::string_view path, bool parent) {
  std::string target = default_app_target(path, parent);
  // Relative and empty targets are refused before anything is launched.
  if (target.empty() || target[0] != '/') return fail(Error("Failed to reveal path: not an absolute path"));
  const std::string args[] = {std::move(target)};
  if (Status started = launch_detached("xdg-open", args); !started)
    return fail(Error("Failed to reveal path: " + started.error().display()));
  return {};
}

}  // namespace qv
