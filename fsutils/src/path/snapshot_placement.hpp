#pragma once
// place_snapshot_file with the stamp given by the caller instead of read
// from the clock, so that tests can place several files under one stamp.

#include "fsutils/snapshot_storage.hpp"

namespace qv::detail {

Result<std::filesystem::path> place_snapshot_file_stamped(const std::optional<std::filesystem::path>& folder,
                                                          std::string_view stem, const SnapshotFileWriter& write,
                                                          uint64_t stamp);

}  // namespace qv::detail
