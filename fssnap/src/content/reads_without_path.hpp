#pragma once
// read_prefix_sample and read_full_contents for a caller that owns the path
// it reads and names the evidence itself: the evidence comes back with an
// empty path, so that the reader lanes move their ticket's path into it
// instead of copying it for every file. Otherwise the same reads.

#include <span>

#include "fssnap/content/content_reader.hpp"

namespace qv {

ContentResult<AcquiredEvidence> sample_without_path(ContentReader& reader, const std::string& path,
                                                    uint64_t expected_size, const std::atomic<bool>& attention,
                                                    std::atomic<uint64_t>& bytes);

// A prefix sample read into the reader's buffer at `offset` (at most
// kBufferSize - kSampleSize) and checked as sample_without_path checks it,
// but not hashed yet: hash_samples takes its digests, several at once.
struct UnhashedSample {
  NativeSource source;
  size_t offset = 0;
  size_t length = 0;  // bytes read: min(size, kSampleSize)
};
ContentResult<UnhashedSample> sample_unhashed(ContentReader& reader, const std::string& path, uint64_t expected_size,
                                              const std::atomic<bool>& attention, std::atomic<uint64_t>& bytes,
                                              size_t offset);

// What sample_without_path would have returned for each sample (out[i] for
// samples[i]), with every digest taken side by side. The samples' bytes
// must still be in the reader's buffer.
void hash_samples(ContentReader& reader, std::span<const UnhashedSample> samples, std::span<AcquiredEvidence> out);

ContentResult<SourceEvidence> read_full_without_path(ContentReader& reader, const std::string& path,
                                                     const std::optional<NativeSource>& expected,
                                                     const std::atomic<bool>& attention, std::atomic<uint64_t>& bytes);

}  // namespace qv
