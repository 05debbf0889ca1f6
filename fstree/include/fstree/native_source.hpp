#pragma once
// NativeSource: the identity of one file independent of its path (device,
// inode, birth time) together with the stamp of its content version (size,
// modification and change time), and the identity digest that names the
// file without its version.
//
// Plain values and functions on them, callable from any thread. Reading a
// NativeSource from disk belongs to content hashing (fssnap/native_source.hpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qv {

// BLAKE3-256 output: a content digest or a source identity digest.
using ContentDigest = std::array<uint8_t, 32>;

// A point in time relative to the Unix epoch; nanos stays within
// 0..999'999'999 also before 1970 (-1.5 s is seconds -2, nanos 500'000'000,
// as the kernel's timespec carries it).
struct ContentTime {
  int64_t seconds = 0;
  uint32_t nanos = 0;
  bool operator==(const ContentTime&) const = default;

  // The wall-clock time (CLOCK_REALTIME): when an observation was made.
  static ContentTime now();
};

// The version of a file's content as the file system reports it.
struct SourceStamp {
  uint64_t logical_size = 0;
  std::optional<ContentTime> mtime;        // absent when the kernel's nanoseconds are out of range
  std::optional<ContentTime> change_time;  // taken as reported
  bool operator==(const SourceStamp&) const = default;
};

struct NativeSource {
  uint64_t volume = 0;                 // device holding the file
  std::array<uint8_t, 16> file_id{};   // inode number, 8 bytes little-endian, then 8 zero bytes
  std::optional<ContentTime> created;  // birth time when the file system reports one
  SourceStamp stamp;
  // Every field; two hard links to one unchanged file are equal.
  bool operator==(const NativeSource&) const = default;

  // The inode number kept in the first 8 bytes of file_id.
  uint64_t inode() const;
  static std::array<uint8_t, 16> file_id_of_inode(uint64_t inode);
};

// BLAKE3-256 of "quorvan2 content source identity v1\0", "linux", the volume
// (8 bytes LE), the file id (16 bytes), a presence byte for the birth time
// and, when present, its seconds (8 bytes LE) and nanos (4 bytes LE): 66 or
// 78 bytes of input (a stored format: never change it). Names the file, not
// a version of it: the stamp is left out.
ContentDigest content_source_identity(const NativeSource& source);

// The input of content_source_identity, written to `out`; its length.
// For hashing many identities side by side.
using SourceIdentityMessage = std::array<uint8_t, 78>;
size_t content_source_identity_message(const NativeSource& source, SourceIdentityMessage& out);

}  // namespace qv
