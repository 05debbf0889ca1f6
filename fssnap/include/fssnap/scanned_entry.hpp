#pragma once
// What the folder listing made of one directory entry, before it goes into
// a batch (ScanBatch::push_entry decides the record and its flags).

#include <sys/stat.h>

#include <string>
#include <variant>

namespace qv {

namespace scanned {
// A regular file or a symbolic link, with its no-follow stat.
struct File {
  std::string name;
  struct stat st;
};
// A subfolder on the folder's own device.
struct Folder {
  std::string name;
  std::string full_path;
};
// A subfolder on another device: recorded, not descended into.
struct SkippedFolder {
  std::string name;
};
// An entry whose file type is none the scanner knows.
struct Unsupported {
  std::string name;
};
// FIFOs, sockets and device nodes: dropped without a trace.
struct Special {};
// An entry that could not be inspected; `text` is the error.
struct Failed {
  std::string name;
  std::string text;
  bool is_file = false;
};
}  // namespace scanned

using ScannedEntry = std::variant<scanned::File, scanned::Folder, scanned::SkippedFolder, scanned::Unsupported,
                                  scanned::Special, scanned::Failed>;

}  // namespace qv
