/*
 * Describes one scan: explicit scopes, even an empty list, take precedence over the single node,
 * both for what is covered and for the mode word.
 */
#include "fssnap/scan_request.hpp"

#include <utility>

namespace qv {

ScanRequest::ScanRequest(std::string root, NodeId n, bool rescan, std::shared_ptr<const IgnoredPaths> ignored)
    : root_path(std::move(root)), ignored_paths(std::move(ignored)), node(n), is_rescan(rescan) {}

std::vector<ScanScope> ScanRequest::effective_scopes() const {
  if (scopes) return *scopes;
  return {ScanScope{node, true}};
}

std::string_view ScanRequest::mode_word() const {
  if (scopes) return "live-refresh";
  return node == kRootId ? "full-directory" : "subtree";
}

}  // namespace qv
