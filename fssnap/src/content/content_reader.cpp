#include "fssnap/content/content_reader.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "fssnap/content/archive_cursor.hpp"
#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/native_source.hpp"
#include "fsutils/long_path.hpp"
#include "reads_without_path.hpp"
#include "blake3_tree.h"
#include "split_file_hash.hpp"

namespace qv {
namespace {

bool attention_set(const std::atomic<bool>& attention) { return attention.load(std::memory_order_acquire); }

// Evidence without its path: the caller names it (read_ticket moves the
// ticket's own path in rather than copying it).
SourceEvidence evidence_of(const ContentDigest& digest, const NativeSource& source, const ContentDigest& identity) {
  ContentObservation o;
  o.stamp = source.stamp;
  o.observed_at = ContentTime::now();
  o.digest = digest;
  o.source_identity = identity;
  return SourceEvidence{std::move(o), source, false, 0, {}};
}

SourceEvidence evidence_of(const ContentDigest& digest, const NativeSource& source) {
  return evidence_of(digest, source, content_source_identity(source));
}

// Opens the file at `path` through the reader's kept folder (see
// ContentReader::locate) and sets `at` to how it was named, for the checks
// after the read. Both reads confirm the version by path after their last
// byte, so the descriptor's own metadata is not asked (open_regular_file;
// a whole path, whose folders could be swapped out and back without
// changing the file, still has it checked). When the kept folder no longer
// holds the name (the folder was removed, or the name left it), the folder
// is looked up anew once, so that a folder replaced under the reader
// answers as the whole path would.
ContentResult<NativeSourceFile> open_located(ContentReader& reader, const std::string& path, PathAt& at) {
  at = reader.locate(path);
  if (at.folder < 0) return open_regular_file(at);
  if (auto opened = open_regular_file(at); opened || opened.error().kind() != ContentReadError::Kind::Io)
    return opened;
  reader.close_folder();
  at = reader.locate(path);
  return open_regular_file(at);
}

// Gives a read's file back to its reader to close when the read ends,
// however it ends.
struct ClosedByReader {
  ContentReader& reader;
  NativeSourceFile& file;
  ~ClosedByReader() { reader.close_file(file); }
};

// Mapped with all of its pages at once: a reader lane fills most of them
// (a batch of samples side by side), and on a virtual machine one fault per
// page costs many times what mapping them in the same system call does.
uint8_t* map_buffer() {
  void* p = ::mmap(nullptr, ContentReader::kBufferSize, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) fatal("a content reader could not map its read buffer");
  return static_cast<uint8_t*>(p);
}

}  // namespace

void ContentReader::Unmap::operator()(uint8_t* p) const { ::munmap(p, kBufferSize); }

ContentReader::ContentReader(std::function<void(uint64_t)> on_bytes)
    : ContentReader(std::make_shared<ArchiveSecrets>(), std::move(on_bytes)) {}

ContentReader::ContentReader(std::shared_ptr<ArchiveSecrets> secrets, std::function<void(uint64_t)> on_bytes)
    : buffer_(map_buffer()), on_bytes_(std::move(on_bytes)), secrets_(std::move(secrets)) {
  if (!secrets_) fatal("a content reader needs an archive secrets store");
}

ContentReader::ContentReader(ContentReader&&) noexcept = default;
ContentReader& ContentReader::operator=(ContentReader&&) noexcept = default;
ContentReader::~ContentReader() = default;

void ContentReader::close_cursor() { cursor_.reset(); }

ContentReader::Folder::Folder(Folder&& other) noexcept
    : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {}

ContentReader::Folder& ContentReader::Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd >= 0) ::close(fd);
    fd = std::exchange(other.fd, -1);
    path = std::move(other.path);
  }
  return *this;
}

ContentReader::Folder::~Folder() {
  if (fd >= 0) ::close(fd);
}

PathAt ContentReader::locate(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (!keep_folders_ || slash == std::string::npos || slash + 1 == path.size()) return PathAt::whole(path);
  const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
  if (folder_.fd < 0 || folder_.path != folder) {
    close_folder();
    folder_.path.assign(folder);
    const int fd = open_path(folder_.path, O_PATH | O_DIRECTORY);
    if (fd < 0) {
      folder_.path.clear();
      return PathAt::whole(path);
    }
    folder_.fd = fd;
  }
  return PathAt{folder_.fd, path.c_str() + slash + 1, &path};
}

void ContentReader::close_folder() {
  // With the files read in it: on a table of its own the folder's number
  // comes just before theirs, and the run takes one system call.
  if (folder_.fd >= 0) closing_.close(std::exchange(folder_.fd, -1));
  closing_.flush();
  // The path's room stays for the next folder: a lane lets its folder go
  // after every batch and moves to another one every few files.
  folder_.path.clear();
}

void ContentReader::close_file(NativeSourceFile& file) {
  if (private_descriptors_)
    closing_.close(file.release());
  else if (const int fd = file.release(); fd >= 0)
    ::close(fd);
}

void ContentReader::report(std::atomic<uint64_t>& counter, uint64_t n) const {
  counter.fetch_add(n, std::memory_order_relaxed);
  if (on_bytes_) on_bytes_(n);
}

ContentResult<AcquiredEvidence> read_prefix_sample(ContentReader& reader, const std::string& path,
                                                   uint64_t expected_size, const std::atomic<bool>& attention,
                                                   std::atomic<uint64_t>& bytes) {
  auto sample = sample_without_path(reader, path, expected_size, attention, bytes);
  if (sample && sample->full) sample->full->path = path;
  return sample;
}

ContentResult<SourceEvidence> read_full_contents(ContentReader& reader, const std::string& path,
                                                 const std::optional<NativeSource>& expected,
                                                 const std::atomic<bool>& attention, std::atomic<uint64_t>& bytes) {
  auto evidence = read_full_without_path(reader, path, expected, attention, bytes);
  if (evidence) evidence->path = path;
  return evidence;
}

ContentResult<UnhashedSample> sample_unhashed(ContentReader& reader, const std::string& path, uint64_t expected_size,
                                              const std::atomic<bool>& attention, std::atomic<uint64_t>& bytes,
                                              size_t offset) {
  PathAt at;
  auto opened = open_located(reader, path, at);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const ClosedByReader closing{reader, *opened};
  const NativeSource& source = opened->source();
  const uint64_t size = source.stamp.logical_size;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, ContentReader::kSampleSize));
  uint8_t* buffer = reader.buffer() + offset;
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(opened->fd(), buffer + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ContentReadError::io(errno));
    }
    if (r == 0) return std::unexpected(ContentReadError::io_text("failed to fill whole buffer"));
    got += static_cast<size_t>(r);
  }
  reader.report(bytes, n);

  // The path must still name the file read, in the same version (asked by
  // path, through the same folder as the open, without opening the file a
  // second time). That one question also covers the descriptor: the version
  // the path showed before the open is the one it shows now (see
  // open_located).
  auto by_path = read_path_metadata(at);
  if (!by_path) return std::unexpected(std::move(by_path.error()));
  if (!by_path->regular) return std::unexpected(ContentReadError::unsupported());
  if (!metadata_matches_source(*by_path, source)) return std::unexpected(ContentReadError::unstable());
  if (attention_set(attention)) return std::unexpected(ContentReadError::interrupted());
  if (size != expected_size) return std::unexpected(ContentReadError::unstable());
  return UnhashedSample{source, offset, n};
}

void hash_samples(ContentReader& reader, std::span<const UnhashedSample> samples, std::span<AcquiredEvidence> out) {
  // One call for the prefixes and the source identities of the samples
  // that covered their file: a batch of small files is mostly blocks that
  // the many-input kernels hash together.
  constexpr size_t kSlice = 64;
  const uint8_t* inputs[2 * kSlice];
  size_t lengths[2 * kSlice];
  SourceIdentityMessage messages[kSlice];
  ContentDigest digests[2 * kSlice];
  for (size_t base = 0; base < samples.size(); base += kSlice) {
    const size_t n = std::min(kSlice, samples.size() - base);
    size_t count = n;
    for (size_t i = 0; i < n; ++i) {
      const UnhashedSample& sample = samples[base + i];
      inputs[i] = reader.buffer() + sample.offset;
      lengths[i] = sample.length;
      if (sample.source.stamp.logical_size <= ContentReader::kSampleSize) {
        lengths[count] = content_source_identity_message(sample.source, messages[i]);
        inputs[count++] = messages[i].data();
      }
    }
    qv_blake3_digest_short_many(inputs, lengths, count, digests[0].data());
    size_t identity = n;
    for (size_t i = 0; i < n; ++i) {
      const UnhashedSample& sample = samples[base + i];
      AcquiredEvidence& acquired = out[base + i];
      acquired = AcquiredEvidence{sample.source, std::nullopt, digests[i]};
      if (sample.source.stamp.logical_size <= ContentReader::kSampleSize)
        acquired.full = evidence_of(digests[i], sample.source, digests[identity++]);
    }
  }
}

ContentResult<AcquiredEvidence> sample_without_path(ContentReader& reader, const std::string& path,
                                                    uint64_t expected_size, const std::atomic<bool>& attention,
                                                    std::atomic<uint64_t>& bytes) {
  auto sample = sample_unhashed(reader, path, expected_size, attention, bytes, 0);
  if (!sample) return std::unexpected(std::move(sample.error()));
  AcquiredEvidence acquired;
  hash_samples(reader, std::span(&*sample, 1), std::span(&acquired, 1));
  return acquired;
}

ContentResult<SourceEvidence> read_full_without_path(ContentReader& reader, const std::string& path,
                                                     const std::optional<NativeSource>& expected,
                                                     const std::atomic<bool>& attention, std::atomic<uint64_t>& bytes) {
  PathAt at;
  auto opened = open_located(reader, path, at);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const ClosedByReader closing{reader, *opened};
  const NativeSource opened_as = opened->source();
  const uint64_t size = opened_as.stamp.logical_size;
  const int fd = opened->fd();

  ContentDigest digest;
  if (reader.splits(size) && size >= 2 * kSplitPieceSize) {
    auto split = hash_file_split(
        fd, size, attention, [&](uint64_t n) { reader.report(bytes, n); }, reader.buffer());
    if (!split) return std::unexpected(std::move(split.error()));
    digest = *split;
  } else {
    Blake3Hasher hasher;
    uint64_t total = 0;
    uint8_t* buffer = reader.buffer();
    // Reading stops at the size seen at open rather than asking once more
    // for the end of the file: a file that grew since shows a new size in
    // the identity check after the read, just as a longer read would show it
    // here, and small files are read with one system call fewer.
    while (total < size) {
      if (attention_set(attention)) return std::unexpected(ContentReadError::interrupted());
      ssize_t r = ::read(fd, buffer, ContentReader::kBufferSize);
      if (r < 0) {
        if (errno != EINTR) return std::unexpected(ContentReadError::io(errno));
        if (attention_set(attention)) return std::unexpected(ContentReadError::interrupted());
        continue;
      }
      if (r == 0) {
        if (total != size) return std::unexpected(ContentReadError::unstable());
        break;
      }
      total += static_cast<uint64_t>(r);
      if (total > size) return std::unexpected(ContentReadError::unstable());
      hasher.update(buffer, static_cast<size_t>(r));
      reader.report(bytes, static_cast<uint64_t>(r));
    }
    digest = hasher.finalize();
  }

  // As after a sample, the path's metadata answers for the descriptor too:
  // when it shows the version seen at the open, that open file is the one
  // read and it is unchanged.
  auto by_path = read_path_metadata(at);
  if (!by_path) {
    const int e = by_path.error().os_error();
    if (e == ENOENT || e == ENOTDIR) return std::unexpected(ContentReadError::unstable());
    return std::unexpected(std::move(by_path.error()));
  }
  if (!metadata_matches_source(*by_path, opened_as)) return std::unexpected(ContentReadError::unstable());
  if (attention_set(attention)) return std::unexpected(ContentReadError::interrupted());
  SourceEvidence evidence = evidence_of(digest, opened_as);
  if (expected && !(*expected == opened_as)) return std::unexpected(ContentReadError::unstable());
  return evidence;
}

}  // namespace qv
