#pragma once
// RootAttachment: one entry of the store's "roots.fhi", naming the accepted
// baseline of one root folder or archive root (baseline_attachments.hpp
// reads and rewrites the list).

#include <optional>
#include <string>

#include "fssnap/content/integrity/baseline_source.hpp"

namespace qv {

struct RootAttachment {
  std::string root_path;  // the root's local absolute path, as bytes
  std::string baseline;   // the accepted baseline's identity text
  // At attach time the root's identity was not the baseline's source.
  bool identity_changed = false;
  std::optional<BaselineSource> current_source;  // the root's identity at attach time
  bool operator==(const RootAttachment&) const = default;
};

}  // namespace qv
