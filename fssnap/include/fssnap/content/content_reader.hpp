#pragma once
// Reading one plain file for content evidence. A prefix sample reads at
// most the first 4096 bytes (to split files of equal size into candidate
// groups cheaply; a file of at most 4096 bytes gets its full evidence from
// the same read); a full read streams the whole file into one BLAKE3-256
// digest. Both are bracketed by identity checks (fssnap/native_source.hpp):
// evidence comes only from a file that stayed one version from its opening
// to its last hashed byte. Anything else is a ContentReadError, and a read
// that fails after hashing some bytes yields nothing.
//
// A ContentReader belongs to one reader thread: its 256 KiB buffer is
// allocated once and reused for every read, nothing is allocated per chunk.
// The buffer is a fresh mapping with all of its pages mapped at once: the
// reader lanes keep a batch's samples side by side in it until they hash
// them together, so they fill most of it anyway.
// For archive members it also holds the application's ArchiveSecrets and
// a slot for one archive kept open between member reads (archive_cursor.hpp).
// Files of at least split_threshold() bytes are hashed in 256 KiB pieces on
// the shared thread pool (each pool thread with a buffer of its own), so a
// single large file keeps every core busy; the digest is the same.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fssnap/content/archive_secrets.hpp"
#include "fssnap/content/content_read_error.hpp"
#include "fssnap/content/source_evidence.hpp"
#include "fssnap/native_source.hpp"
#include "fsutils/descriptor_table.hpp"

namespace qv {

struct ArchiveCursor;

// What a sample (or an archive member read) obtained.
struct AcquiredEvidence {
  NativeSource source;                 // taken when the file was opened
  std::optional<SourceEvidence> full;  // when the sample covered the whole file
  ContentDigest prefix_digest{};       // of the first min(size, 4096) bytes
};

class ContentReader {
 public:
  static constexpr size_t kBufferSize = 262144;
  static constexpr size_t kSampleSize = 4096;
  static constexpr uint64_t kDefaultSplitThreshold = 8u << 20;

  // `on_bytes` receives every hashed chunk's byte count at once (the task's
  // processed-bytes figure). With split reads it is called from pool
  // threads too, so it must be thread-safe. This reader has an ArchiveSecrets
  // of its own, empty: it finds no stored password.
  explicit ContentReader(std::function<void(uint64_t)> on_bytes = {});
  // A reader that shares `secrets` (the application's store; must be set).
  ContentReader(std::shared_ptr<ArchiveSecrets> secrets, std::function<void(uint64_t)> on_bytes = {});
  ContentReader(ContentReader&&) noexcept;
  ContentReader& operator=(ContentReader&&) noexcept;
  // Closes a parked archive.
  ~ContentReader();

  const std::shared_ptr<ArchiveSecrets>& archive_secrets() const { return secrets_; }
  // The archive kept open between member reads, if any; owned here.
  std::unique_ptr<ArchiveCursor>& cursor_slot() { return cursor_; }
  // Closes the parked archive, if any.
  void close_cursor();
  // How many archives this reader has opened for member reads.
  uint64_t archive_opens() const { return archive_opens_; }
  void count_archive_open() { ++archive_opens_; }

  uint64_t split_threshold() const { return split_threshold_; }
  // 0 reads every file on the calling thread alone.
  void set_split_threshold(uint64_t bytes) { split_threshold_ = bytes; }
  // For a reader whose thread has a descriptor table of its own: its
  // descriptors mean nothing on the shared thread pool, so every file is
  // read on the calling thread alone, whatever the split threshold. The
  // files it reads are then closed together (DeferredCloses), with the
  // next close_folder at the latest; the reader must stay on that thread.
  void set_private_descriptors() { private_descriptors_ = true; }
  bool splits(uint64_t size) const {
    return !private_descriptors_ && split_threshold_ != 0 && size >= split_threshold_;
  }

  uint8_t* buffer() { return buffer_.get(); }
  void report(std::atomic<uint64_t>& counter, uint64_t n) const;

  // `path` as the reads name it. While folders are kept (keep_folders), the
  // folder of the last file located stays open (O_PATH) until a file of
  // another folder is located or close_folder is called, and the file is
  // named by that folder and its own name: reading many files of one folder
  // walks the folders on the way once. Every check of a read still goes
  // through the same PathAt, so the file read is always the file checked.
  // Otherwise, or when the folder cannot be opened, the whole path (the
  // file's own checks then meet the error). The result borrows `path` and
  // the folder kept here.
  PathAt locate(const std::string& path);
  // Off by default. A loop that turns it on bounds how long a folder stays
  // open by calling close_folder (after each batch of reads, before a wait),
  // so that a folder renamed or replaced meanwhile is looked up anew.
  void keep_folders(bool keep) {
    keep_folders_ = keep;
    if (!keep) close_folder();
  }
  // Also closes the files read since the last call (see
  // set_private_descriptors).
  void close_folder();
  // Closes a file this reader is done with, now or with the next
  // close_folder.
  void close_file(NativeSourceFile& file);

 private:
  // An open folder, closed when destroyed or replaced.
  struct Folder {
    int fd = -1;
    std::string path;
    Folder() = default;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    ~Folder();
  };

  struct Unmap {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, Unmap> buffer_;
  std::function<void(uint64_t)> on_bytes_;
  uint64_t split_threshold_ = kDefaultSplitThreshold;
  bool private_descriptors_ = false;
  std::shared_ptr<ArchiveSecrets> secrets_;
  std::unique_ptr<ArchiveCursor> cursor_;
  uint64_t archive_opens_ = 0;
  Folder folder_;
  bool keep_folders_ = false;
  DeferredCloses closing_;
};

// Samples the file at `path`: its NativeSource, the digest of its first
// min(size, 4096) bytes and, for a file of at most 4096 bytes, its full
// evidence. Unstable when the file changed during the sample or its size
// differs from `expected_size` (its size in the snapshot); Io "failed to
// fill whole buffer" when it shrank below the sample; Interrupted when
// `attention` was set by the end. Adds the bytes read to `bytes`.
ContentResult<AcquiredEvidence> read_prefix_sample(ContentReader& reader, const std::string& path,
                                                   uint64_t expected_size, const std::atomic<bool>& attention,
                                                   std::atomic<uint64_t>& bytes);

// Reads and hashes the whole file. Unstable when it grew, shrank, was
// replaced, moved away or changed in times or identity during the read, or
// differs from `expected` (the source recorded when it was sampled);
// Interrupted as soon as `attention` is seen between chunks. Adds every
// hashed chunk to `bytes`.
ContentResult<SourceEvidence> read_full_contents(ContentReader& reader, const std::string& path,
                                                 const std::optional<NativeSource>& expected,
                                                 const std::atomic<bool>& attention, std::atomic<uint64_t>& bytes);

}  // namespace qv
