#pragma once
// What the archive worker sends the archive update thread: batches of
// member records (at most kArchiveBatchMembers each) with the refused
// entries found meanwhile. Plain values, moved across the channel.

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

inline constexpr size_t kArchiveBatchMembers = 200;
// Batches the channel holds before the worker waits.
inline constexpr size_t kArchiveChannelBatches = 8;

// One entry whose path was accepted.
struct ArchiveMemberRecord {
  std::vector<std::string> components;  // the normalised member path, at least one
  std::string raw_name;                 // the name exactly as the reader gave it
  uint64_t entry_index = 0;             // position among all entries, refused ones included
  uint64_t occurrence = 0;              // earlier accepted entries with the same raw name
  uint64_t size = 0;
  uint64_t compressed_size = 0;
  int64_t modified = 0;  // seconds since 1970 UTC; 0 when the archive stores none
  bool is_folder = false;
  bool single_file_archive = false;  // the archive is one compressed file (gzip, bzip2, compress)
  // Indexes of components shown under a replaced name (the archive's name
  // for them cannot be stored); their nodes get the replaced-name mark.
  std::vector<uint32_t> replaced_components;
  // A file entry whose path other entries use as a folder: it is kept as
  // a failed file node under its own name beside the folder.
  bool file_beside_folder = false;
};

// One entry whose path was refused; it becomes a failed node.
struct InvalidArchiveEntry {
  std::string raw_name;
  std::string error_text;  // "Invalid archive entry path: " and the stored name
  bool is_file = true;     // the name does not end with a separator
};

struct ArchiveBatch {
  std::vector<ArchiveMemberRecord> members;
  std::vector<InvalidArchiveEntry> invalid;
};

}  // namespace qv
