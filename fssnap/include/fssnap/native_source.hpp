#pragma once
// The identity of a file independent of its path (device, inode, birth
// time) together with the stamp of its content version (size, modification
// and change time), read from an open descriptor so that it describes the
// file actually opened.
//
// Plain functions on values, callable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "fsutils/error.hpp"

namespace qv {

// A point in time relative to the Unix epoch; nanos stays within
// 0..999'999'999 also before 1970 (-1.5 s is seconds -2, nanos 500'000'000).
struct ContentTime {
  int64_t seconds = 0;
  uint32_t nanos = 0;
  bool operator==(const ContentTime&) const = default;
};

// The version of a file's content as the file system reports it.
struct SourceStamp {
  uint64_t logical_size = 0;
  std::optional<ContentTime> mtime;
  std::optional<ContentTime> change_time;
  bool operator==(const SourceStamp&) const = default;
};

struct NativeSource {
  uint64_t volume = 0;                // device holding the file
  std::array<uint8_t, 16> file_id{};  // inode number, 8 bytes little-endian, then 8 zero bytes
  std::optional<ContentTime> created;  // birth time when the file system reports one
  SourceStamp stamp;
  bool operator==(const NativeSource&) const = default;
};

// A regular file opened read-only for its identity. Owns the descriptor and
// closes it when destroyed.
class NativeSourceFile {
 public:
  NativeSourceFile(int fd, NativeSource source) : fd_(fd), source_(std::move(source)) {}
  NativeSourceFile(NativeSourceFile&& other) noexcept : fd_(other.fd_), source_(other.source_) { other.fd_ = -1; }
  NativeSourceFile& operator=(NativeSourceFile&&) = delete;
  NativeSourceFile(const NativeSourceFile&) = delete;
  ~NativeSourceFile();

  int fd() const { return fd_; }
  const NativeSource& source() const { return source_; }

 private:
  int fd_;
  NativeSource source_;
};

// Opens the regular file at `path` without following a final symbolic link
// and without blocking, and reads its NativeSource from the descriptor.
// Fails with the system's error when the path cannot be inspected or
// opened, with "unsupported file type or nonresident content" when it is not
// a regular file (links, folders, devices, FIFOs, sockets), and with "file
// changed during the read" when the file opened is not the one inspected.
Result<NativeSourceFile> open_native_source(const std::string& path);

// open_native_source, keeping only the NativeSource.
Result<NativeSource> stat_native_source(const std::string& path);

}  // namespace qv
