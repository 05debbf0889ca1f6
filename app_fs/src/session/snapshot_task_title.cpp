/*
 * Builds the texts that name a snapshot or path on screen.
 */
#include "app_fs/session/snapshot_task_title.hpp"

#include <filesystem>

#include "fsutils/unicode.hpp"

namespace qv {

std::string snapshot_task_title(std::optional<std::string_view> name, std::string_view path) {
  std::string path_text = unicode::to_lossy(path);
  if (!name) return path_text;
  // The name " Disk " with path /a gives "Disk (/a)"; a blank name, or one equal to the path,
  // gives /a alone.
  std::string trimmed = unicode::to_lossy(unicode::trim_white_space(*name));
  if (trimmed.empty() || trimmed == path_text) return path_text;
  return trimmed + " (" + path_text + ")";
}

std::string absolute_path_label(std::string_view path) {
  std::error_code ec;
  std::filesystem::path absolute = path.empty() ? std::filesystem::path() : std::filesystem::absolute(path, ec);
  // A path that cannot be made absolute is shown as given.
  return unicode::to_lossy(ec || path.empty() ? path : std::string_view(absolute.native()));
}

}  // namespace qv
