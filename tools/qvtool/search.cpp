// qvtool search DIR QUERY [--path] [--anywhere] [--files|--folders]
//   [--hidden] [--errors] [--sort KEY asc|desc]: scans the folder DIR and
// runs one search over it, as the search column does. Prints the matches'
// relative paths in result order (the root as "."), one per line, then
//   totals\t<files>\t<folders>\t<size>
// Without --anywhere the query is a wildcard pattern (report* starts with
// report). KEY: name, path, folder, size, files, folders, modified,
// scan_time. Exit status 1 when the scan fails.
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

#include "command.hpp"
#include "sort_arguments.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/search_query.hpp"
#include "fstree/snapshot_collection.hpp"

namespace qv::tool {
namespace {

int run_search_command(const Args& args);
const Command command{"search",
                      "search DIR QUERY [--path] [--anywhere] [--files|--folders] [--hidden] [--errors] "
                      "[--sort KEY asc|desc]",
                      run_search_command};

int run_search_command(const Args& args) {
  if (args.size() < 2) return usage_error(command, "missing DIR or QUERY");
  const std::string& dir = args[0];
  SearchRequest request;
  request.query = search_query_text(args[1]);
  request.search_anywhere = false;
  bool files_only = false, folders_only = false;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--path") {
      request.path_mode = true;
    } else if (a == "--anywhere") {
      request.search_anywhere = true;
    } else if (a == "--files") {
      files_only = true;
    } else if (a == "--folders") {
      folders_only = true;
    } else if (a == "--hidden") {
      request.show_hidden = true;
    } else if (a == "--errors") {
      request.errors_only = true;
    } else if (a == "--sort") {
      if (i + 2 >= args.size()) return usage_error(command, "--sort takes KEY and asc|desc");
      auto sort = parse_sort_arguments(args[i + 1], args[i + 2]);
      if (!sort) return usage_error(command, sort.error());
      request.sort_key = sort->key;
      request.sort_direction = sort->direction;
      i += 2;
    } else {
      return usage_error(command, unexpected_argument(a));
    }
  }
  if (files_only && folders_only) return usage_error(command, "--files and --folders exclude each other");
  request.include_files = !folders_only;
  request.include_folders = !files_only;

  SnapshotCollection collection;
  collection.entries.push_back({0, SnapshotHandle::make(dir)});
  if (Status scanned = scan_path(dir, collection.entries[0].handle, nullptr, nullptr); !scanned) {
    std::fprintf(stderr, "qvtool search: %s\n", scanned.error().display().c_str());
    return 1;
  }
  std::atomic<bool> cancel{false};
  std::optional<SearchResult> result = run_search(request, collection.entries, cancel);
  if (!result) {
    std::fprintf(stderr, "qvtool search: the search returned no result\n");
    return 1;
  }
  auto guard = collection.entries[0].handle.read();
  if (!guard) {
    std::fprintf(stderr, "qvtool search: %s\n", guard.error().display().c_str());
    return 1;
  }
  std::string line;
  for (const NodeKey& key : *result->matches) {
    line = key.node == kRootId ? std::string(".") : (*guard)->relative_path(key.node);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  std::printf("totals\t%llu\t%llu\t%llu\n", static_cast<unsigned long long>(result->files),
              static_cast<unsigned long long>(result->folders), static_cast<unsigned long long>(result->size));
  return 0;
}

}  // namespace
}  // namespace qv::tool
