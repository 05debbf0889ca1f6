/*
 * Turns the two words of a sort argument into a key and direction, or into the message for the
 * first word that is wrong.
 */
#include "sort_arguments.hpp"

#include <utility>

#include "command.hpp"

namespace qv::tool {

std::expected<SortArguments, std::string> parse_sort_arguments(std::string_view key, std::string_view direction) {
  // Two spellings, "scan_time" and "scan time", lead to the same key; matching is exact, so "Size"
  // is refused.
  static constexpr std::pair<std::string_view, SortKey> kKeys[] = {
      {"name", SortKey::name},         {"path", SortKey::path},           {"folder", SortKey::folder},
      {"size", SortKey::size},         {"files", SortKey::files},         {"folders", SortKey::folders},
      {"modified", SortKey::modified}, {"scan_time", SortKey::scan_time}, {"scan time", SortKey::scan_time}};
  SortArguments out;
  bool known = false;
  for (auto [name, k] : kKeys)
    if (name == key) {
      out.key = k;
      known = true;
    }
  if (!known)
    return std::unexpected(
        unknown_choice("sort key", key, "name, path, folder, size, files, folders, modified, scan_time"));
  // Reached only with a known key, so when both words are wrong the error names the key.
  if (direction == "asc")
    out.direction = SortDirection::ascending;
  else if (direction == "desc")
    out.direction = SortDirection::descending;
  else
    return std::unexpected(unknown_choice("direction", direction, "asc, desc"));
  return out;
}

}  // namespace qv::tool
