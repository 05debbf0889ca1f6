#pragma once
// The KEY asc|desc pair that qvtool order and qvtool search take.

#include <expected>
#include <string>
#include <string_view>

#include "fstree/sort_key.hpp"

namespace qv::tool {

struct SortArguments {
  SortKey key = SortKey::name;
  SortDirection direction = SortDirection::ascending;
};

// KEY: name, path, folder, size, files, folders, modified, scan_time (or
// "scan time"); direction asc or desc. On failure the usage problem that
// names the wrong argument and lists the valid ones.
std::expected<SortArguments, std::string> parse_sort_arguments(std::string_view key, std::string_view direction);

}  // namespace qv::tool
