#pragma once
// What the archive reader's parts share about libarchive: archives read
// through a window of a descriptor with pread (so several readers of one
// descriptor never disturb each other's offsets), the thread's UTF-8
// character type while names are decoded, and the kinds of its errors.
// libarchive's headers stay in the .cpp files of src/archive_scan.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fsutils/error.hpp"

struct archive;

namespace qv::libarchive {

// Sets a UTF-8 character type for the calling thread while it lives, so
// libarchive converts names to UTF-8 whatever the process's locale is.
class Utf8Locale {
 public:
  Utf8Locale();
  ~Utf8Locale();
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  void* previous_ = nullptr;
};

struct ArchiveFree {
  void operator()(struct archive* a) const;
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveFree>;

// The archive's last error as an Error: password failures ("Passphrase
// required…", "Incorrect passphrase…": libarchive's only texts for them)
// of kind archive_password; texts saying that something is unsupported or
// not supported (a compression method, an encryption, a format feature)
// of kind archive_unsupported; everything else generic.
Error reader_error(struct archive* a);
std::string error_text_of(struct archive* a);

// Bytes [start, end) of a descriptor as libarchive's input: read, skip and
// seek callbacks over pread. Must outlive the archive opened over it.
class WindowSource {
 public:
  WindowSource(int fd, uint64_t start, uint64_t end);
  // Sets the callbacks and opens `a` (formats and filters already chosen);
  // libarchive's status code.
  int open(struct archive* a);

 private:
  static long read_callback(struct archive*, void* self, const void** out);
  static int64_t skip_callback(struct archive*, void* self, int64_t request);
  static int64_t seek_callback(struct archive*, void* self, int64_t offset, int whence);

  int fd_;
  uint64_t start_, end_, pos_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace qv::libarchive
