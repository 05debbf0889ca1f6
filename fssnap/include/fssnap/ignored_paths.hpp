#pragma once
// The folders a scan leaves out, as paths relative to the scanned root. A
// listed folder whose path, relative to the root, is the same path as a
// member (same_path: equal component by component) is recorded as "User
// Ignored" instead of being listed.
//
// Immutable after construction; shared read-only by every thread of a scan.

#include <absl/container/flat_hash_set.h>

#include <string>
#include <string_view>
#include <vector>

namespace qv {

class IgnoredPaths {
 public:
  IgnoredPaths() = default;
  explicit IgnoredPaths(const std::vector<std::string>& relative_paths);

  bool empty() const { return members_.empty(); }
  // Whether `relative_path` is the same path as a member.
  bool contains(std::string_view relative_path) const;
  // Whether `full_path` lies under `root` (component by component) and its
  // path relative to the root is a member. Paths outside the root never are.
  bool contains_folder(std::string_view full_path, std::string_view root) const;

 private:
  // Members in a spelling where same_path equality is byte equality.
  absl::flat_hash_set<std::string> members_;
};

}  // namespace qv
