#pragma once
// read_prefix_sample and read_full_contents for a caller that owns the path
// it reads and names the evidence itself: the evidence comes back with an
// empty path, so that the reader lanes move their ticket's path into it
// instead of copying it for every file. Otherwise the same reads.

#include "fssnap/content/content_reader.hpp"

namespace qv {

ContentResult<AcquiredEvidence> sample_without_path(ContentReader& reader, const std::string& path,
                                                    uint64_t expected_size, const std::atomic<bool>& attention,
                                                    std::atomic<uint64_t>& bytes);

ContentResult<SourceEvidence> read_full_without_path(ContentReader& reader, const std::string& path,
                                                     const std::optional<NativeSource>& expected,
                                                     const std::atomic<bool>& attention, std::atomic<uint64_t>& bytes);

}  // namespace qv
