#pragma once
// Copying one file-system entry to a new path: a regular file with its data,
// permission bits and times, a folder with everything below it, a symbolic
// link as a link with the same text. Nothing is ever overwritten, and no
// half-written file ever stands under a final name: a file's data goes to a
// temporary name in the destination folder and is renamed onto its name,
// without replacing, after its last byte. A taken name fails with EEXIST
// before any data is read, and again at the rename when the name was taken
// meanwhile. Owner, extended attributes, ACLs and holes are not copied; each
// hard link becomes a separate file; folder times are not copied.
//
// Events (transfer_event.hpp), for one entry tree: Tick before every entry,
// BytesCopied per chunk of at most 1 MiB, Copied per file or link once it
// stands under its name, FolderCopied per folder after everything below it,
// Removed and RolledBack only on the way out of a failure.
//
// The stop flag is read after each Tick and each BytesCopied; a set flag
// ends the copy with transfer_interrupted(). Then the partial file is
// removed (Removed, then RolledBack of its bytes), finished files and links
// stay, and folders are removed only when empty: a cancelled copy leaves
// the finished part of the tree. Any other failure removes the whole
// destination tree this call created (Removed per folder level, innermost
// first) and the partial file (Removed). Folder trees are walked with an
// explicit stack: depth costs memory, not call stack.
//
// Runs synchronously on the calling thread; the receiver is called on it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsutils/error.hpp"
#include "fsutils/transfer_event.hpp"

namespace qv {

// Data moves through this buffer in chunks of this size.
inline constexpr size_t kCopyChunkBytes = 1u << 20;

// Name prefix of files being copied in their destination folder. Stored on
// disk while a copy runs: a crash can leave such a file behind.
inline constexpr std::string_view kCopyPartialPrefix = ".qv-copy-";

// Copies `source` (not following a final symbolic link) to `destination`,
// which must not exist and whose parent folder must. `buffer` is resized to
// kCopyChunkBytes on first use and reused: keep one per batch. Errors: the
// system's error of the failed step (transfer_os_error), EEXIST for a taken
// name; "Only regular files, folders, and symbolic links can be copied" for
// other entry types (nothing is created); transfer_interrupted() at the stop
// flag. When the context has a record, every entry put in place is
// appended to it, as the source was when it was read.
Status copy_entry(std::string_view source, std::string_view destination, std::vector<uint8_t>& buffer,
                  CopyContext& context);

// Deletes the source entries a completed copy recorded (a move across file
// systems), in record order, and only while each is still the entry that was
// copied: a file or link with the same device, inode, size and modification
// time is unlinked, a folder is removed with rmdir. An entry
// that changed, vanished or (a folder) gained entries is kept and makes the
// answer `changed`. `deleted` receives the paths actually deleted, in order,
// also when deletion stopped at an error: the system's error of a failed
// lstat, unlink or rmdir other than those that mean "changed".
struct SourceDeletion {
  bool changed = false;
  std::vector<std::string> deleted;
  std::optional<Error> error;
};
SourceDeletion delete_copied_sources(const std::vector<CopiedSourceEntry>& record);

// Removes `path` and everything below it without following links (an
// explicit stack, no recursion). Errors: the first failure, after which the
// rest stays.
Status remove_tree(const std::string& path);

}  // namespace qv
