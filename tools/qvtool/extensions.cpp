// qvtool extensions [--hidden] FILE|DIR...: the grouping panel's extension
// breakdown of the given locations (a .fssz file is loaded, a folder
// scanned), sources 0, 1, … in argument order, merged by extension and
// printed largest total first (equal totals by extension bytes):
//   <extension>\t<bytes>
// with an empty first field for files without an extension. Hidden files
// count only with --hidden.
#include <cstdio>
#include <string>

#include "app_fs/grouping/extension_breakdown.hpp"
#include "app_fs/grouping/group_row.hpp"
#include "command.hpp"
#include "fstree/snapshot.hpp"
#include "locations.hpp"

namespace qv::tool {
namespace {

int run_extensions(const Args& args);
const Command command{"extensions", "extensions [--hidden] FILE|DIR...", run_extensions};

int run_extensions(const Args& args) {
  bool hidden = false;
  std::vector<std::string> locations;
  for (const std::string& a : args) {
    if (a == "--hidden")
      hidden = true;
    else if (a.starts_with("--"))
      return usage_error(command, unexpected_argument(a));
    else
      locations.push_back(a);
  }
  if (locations.empty()) return usage_error(command, "missing FILE|DIR");
  std::vector<std::shared_ptr<const ExtensionRows>> sources;
  for (const std::string& path : locations) {
    auto handle = open_location(path);
    if (!handle) {
      std::fprintf(stderr, "qvtool extensions: %s\n", handle.error().display().c_str());
      return 1;
    }
    auto guard = handle->read();
    if (!guard) {
      std::fprintf(stderr, "qvtool extensions: %s\n", guard.error().display().c_str());
      return 1;
    }
    sources.push_back(std::make_shared<const ExtensionRows>(extension_breakdown(**guard, hidden)));
  }
  for (const GroupRow& row : group_rows_of(merge_extension_rows(sources)))
    std::printf("%s\t%llu\n", row.name.c_str(), static_cast<unsigned long long>(row.size));
  return 0;
}

}  // namespace
}  // namespace qv::tool
