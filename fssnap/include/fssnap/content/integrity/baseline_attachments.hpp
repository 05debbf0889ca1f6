#pragma once
// The store's list of accepted baselines: "roots.fhi", a document holding
// RootAttachment values in the order they were made, at most one per root
// path (paths compared component by component). Rewriting it requires the
// exclusive lock on "roots.lock", taken without waiting; readers take no
// lock and see the old or the new list. Any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fssnap/content/integrity/root_attachment.hpp"
#include "fsutils/error.hpp"

namespace qv {

// The list, or: "Invalid attached baseline identity" when an entry's
// baseline is not an identity text (the whole list is refused); the
// document errors. A store without the file (or without its folder) has an
// empty list.
Result<std::vector<RootAttachment>> read_root_attachments(std::string_view store);

// Makes `attachment` the accepted baseline of its root: reads the baseline
// it names (read_baseline; its error is returned and nothing is locked or
// written), creates the store folder when missing, takes the lock ("Baseline
// attachments are being updated by another process" when it is held
// elsewhere), removes the entries whose root path equals the new one's or
// `other_root`, appends the new entry and rewrites the list. Any failure
// leaves the old list in place. Each error is named by its file,
// "{path}: {error}" (the baseline document, the store folder, "roots.lock"
// or "roots.fhi"), except "Invalid integrity document identity" for a
// baseline identity that names no file.
Status attach_baseline(std::string_view store, RootAttachment attachment,
                       const std::optional<std::string>& other_root = std::nullopt);

}  // namespace qv
