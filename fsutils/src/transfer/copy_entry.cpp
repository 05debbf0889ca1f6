/*
 * Copies a file, link or folder tree and can afterwards delete the sources that were copied. The
 * tree is walked with an explicit stack of open folders instead of recursion: start_entry handles
 * one entry and pushes a frame for a folder, and copy_entry lists the top frame until it is
 * exhausted. On failure the folders left on the stack are cleaned up from the innermost out. The
 * optional record, which lists contents before their folder, is what delete_copied_sources later
 * works through.
 */
#include "fsutils/copy_entry.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "checked_source.hpp"
#include "copy_file_contents.hpp"
#include "fsutils/partial_file.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {

namespace {

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  // A folder that already ends in a slash, such as "/", gets no second one.
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// System calls stop at the first NUL, so a path containing one would silently name a different
// entry.
bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// System errors are rebuilt through transfer_os_error, as for the direct calls here; other errors
// pass unchanged.
Error os_error_of(const Error& e) { return e.os_error() != 0 ? transfer_os_error(e.os_error()) : e; }

// Device, inode, size and modification time are what delete_copied_sources compares later to see
// whether the source is still the one copied.
CopiedSourceEntry entry_of(std::string_view path, const struct stat& st, bool folder) {
  return CopiedSourceEntry{std::string(path),
                           folder,
                           static_cast<uint64_t>(st.st_dev),
                           static_cast<uint64_t>(st.st_ino),
                           static_cast<uint64_t>(st.st_size),
                           st.st_mtim.tv_sec,
                           st.st_mtim.tv_nsec};
}

// A destination name that is already taken fails before anything is read.
Status name_free(const std::string& destination) {
  struct stat st;
  if (::lstat(destination.c_str(), &st) == 0) return fail(transfer_os_error(EEXIST));
  if (errno != ENOENT) return fail(transfer_os_error(errno));
  return {};
}

// The file checked as `checked` (name relative to `at`), read through
// its descriptor.
Status copy_regular_file(int at, const char* name, const struct stat& checked, const std::string& source,
                         const std::string& destination, std::vector<uint8_t>& buffer, CopyContext& context) {
  auto in = open_checked_source(at, name, checked);
  if (!in) return fail(std::move(in.error()));
  const struct stat& st = in->st;
  if (auto free = name_free(destination); !free) return free;
  // The contents go to a partial file beside the destination, and the final name is given only
  // after the copy has succeeded.
  auto partial = PartialFile::create_beside(destination, kCopyPartialPrefix, 0600);
  if (!partial) return fail(os_error_of(partial.error()));

  uint64_t file_bytes = 0;
  Status copied = copy_file_contents(buffer, in->fd.get(), partial->fd(), file_bytes, context, st);
  if (copied) {
    if (auto placed = partial->place(destination, false); !placed) copied = fail(os_error_of(placed.error()));
  }
  if (!copied) {
    partial->discard();
    (void)report_transfer_event(context, TransferEvent::removed(destination));
    // Only an interruption also reports the bytes written so far as rolled back; other failures
    // report just the removal.
    if (is_transfer_interrupted(copied.error()))
      (void)report_transfer_event(context, TransferEvent::rolled_back(file_bytes, 0));
    return copied;
  }
  // Recorded from the stat of the opened descriptor, not of the name, so that a file replaced
  // under that name later does not match. The answer to the event is dropped: the finished copy
  // stays.
  if (context.record) context.record->push_back(entry_of(source, st, false));
  (void)report_transfer_event(context, TransferEvent::copied(source, destination));
  return {};
}

Status copy_symlink(int at, const char* name, const std::string& source, const std::string& destination,
                    const struct stat& st, CopyContext& context) {
  // One byte more than the reported length, so that a result filling the buffer reveals a possible
  // cut. A length of 10 gives 11 bytes, and reading 10 is complete. A reported 0 starts at 65
  // bytes and doubles to 130.
  std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 64) + 1, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(at, name, text.data(), text.size());
    // Another kind of entry under the name now: not the link that was checked.
    if (n < 0 && errno == EINVAL) return fail(source_changed_error());
    if (n < 0) return fail(transfer_os_error(errno));
    if (static_cast<size_t>(n) < text.size()) {
      text.resize(static_cast<size_t>(n));
      break;
    }
    text.resize(text.size() * 2);
  }
  // symlink does not replace an existing name, so a taken destination fails here with EEXIST.
  if (::symlink(text.c_str(), destination.c_str()) != 0) return fail(transfer_os_error(errno));
  if (context.record) context.record->push_back(entry_of(source, st, false));
  (void)report_transfer_event(context, TransferEvent::copied(source, destination));
  return {};
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// A folder being filled: its listing stays open until its last entry.
struct FolderFrame {
  std::string source;
  std::string destination;
  std::unique_ptr<DIR, DirCloser> listing;
  // Stat of the source folder, kept for the mode set at the end and for the record.
  struct stat st {};
  bool any_entry = false;
};

// A folder whose copy failed: an interrupted copy keeps what is finished
// (the folder goes only when empty), any other failure takes the whole tree.
void clean_up_folder(const std::string& destination, bool interrupted, CopyContext& context) {
  // rmdir refuses a folder with entries, and that is how finished copies survive an interruption.
  bool gone = interrupted ? ::rmdir(destination.c_str()) == 0 : static_cast<bool>(remove_tree(destination));
  if (gone) (void)report_transfer_event(context, TransferEvent::removed(destination));
}

// One entry: `name` relative to `at` (AT_FDCWD and the source path for the
// first one, then the open folder above and the listed name), so that the
// source side is never reached again through a path that could lead
// elsewhere. A file or link is copied at once; a folder is created and
// pushed so that the walk fills it.
Status start_entry(int at, const char* name, const std::string& source, const std::string& destination,
                   std::vector<uint8_t>& buffer, CopyContext& context, std::vector<FolderFrame>& stack) {
  // A refusal by the receiver stops the walk here, before anything of this entry has been created.
  if (auto go = report_transfer_event(context, TransferEvent::tick()); !go) return go;
  if (has_nul(source) || has_nul(destination)) return fail(Error("data provided contains a nul byte", ErrorKind::io));
  struct stat st;
  if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(transfer_os_error(errno));
  switch (st.st_mode & S_IFMT) {
    case S_IFDIR: {
      auto opened = open_checked_source(at, name, st);
      if (!opened) return fail(std::move(opened.error()));
      // The source is opened first, so a failure there leaves no empty destination behind. An
      // existing folder is an error, not merged into. The source's mode waits until the folder is
      // full: with 0555 set now, an ordinary user could not create the entries inside.
      if (::mkdir(destination.c_str(), 0777) != 0) return fail(transfer_os_error(errno));
      FolderFrame frame{source, destination, nullptr, opened->st, false};
      frame.listing.reset(::fdopendir(opened->fd.get()));
      if (!frame.listing) {
        // Saved because the cleanup makes system calls that may overwrite errno.
        int err = errno;
        clean_up_folder(destination, false, context);
        return fail(transfer_os_error(err));
      }
      (void)opened->fd.release();  // the listing owns it now
      stack.push_back(std::move(frame));
      return {};
    }
    case S_IFREG:
      return copy_regular_file(at, name, st, source, destination, buffer, context);
    case S_IFLNK:
      return copy_symlink(at, name, source, destination, st, context);
    default:
      return fail(Error("Only regular files, folders, and symbolic links can be copied", ErrorKind::generic));
  }
}

}  // namespace

Status copy_entry(std::string_view source, std::string_view destination, std::vector<uint8_t>& buffer,
                  CopyContext& context) {
  std::vector<FolderFrame> stack;
  const std::string first(source);
  // If this fails the stack is empty and the cleanup below has nothing to do, as start_entry
  // removes what it created itself.
  Status status = start_entry(AT_FDCWD, first.c_str(), first, std::string(destination), buffer, context, stack);
  while (status && !stack.empty()) {
    // Fetched anew on each pass, because a push in start_entry may move the frames and leave this
    // reference dangling.
    FolderFrame& top = stack.back();
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(top.listing.get());
    if (!entry) {
      if (errno != 0) {
        status = fail(transfer_os_error(errno));
        break;
      }
      FolderFrame done = std::move(stack.back());
      stack.pop_back();
      done.listing.reset();
      // The mask keeps the permission bits together with setuid, setgid and sticky, and drops the
      // file type.
      while (::chmod(done.destination.c_str(), done.st.st_mode & 07777) != 0) {
        if (errno != EINTR) {
          status = fail(transfer_os_error(errno));
          break;
        }
      }
      if (!status) {
        stack.push_back(std::move(done));  // cleaned up below with the others
        break;
      }
      // Added after everything inside it: for a/b/f the record reads f, b, a.
      if (context.record) context.record->push_back(entry_of(done.source, done.st, true));
      if (context.receiver) context.receiver(TransferEvent::folder_copied(!done.any_entry, done.source, done.destination));
      continue;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    top.any_entry = true;
    std::string child_source = join(top.source, name);
    std::string child_destination = join(top.destination, name);
    // The child is reached through the open listing's descriptor; the joined source path serves
    // for the NUL check, the record and events.
    status = start_entry(::dirfd(top.listing.get()), entry->d_name, child_source, child_destination, buffer, context,
                         stack);
  }
  if (!status) {
    const bool interrupted = is_transfer_interrupted(status.error());
    // Innermost first, so that after an interruption an emptied inner folder is gone before its
    // parent is tried.
    while (!stack.empty()) {
      std::string destination_folder = std::move(stack.back().destination);
      stack.pop_back();
      clean_up_folder(destination_folder, interrupted, context);
    }
  }
  return status;
}

// Deletes only what still matches the record. A missing or altered source sets changed and the
// loop goes on; another system error stops it, and the result still lists what was deleted up to
// then.
SourceDeletion delete_copied_sources(const std::vector<CopiedSourceEntry>& record) {
  SourceDeletion out;
  auto stop = [&out](int err) {
    out.error = transfer_os_error(err);
    return out;
  };
  for (const CopiedSourceEntry& e : record) {
    if (e.folder) {
      // Contents come earlier in the record, so the folder should be empty by now. Entries added
      // since the copy, or files kept because they changed, make rmdir fail, and the folder stays.
      if (::rmdir(e.path.c_str()) == 0) {
        out.deleted.push_back(e.path);
      } else if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT) {
        out.changed = true;
      } else {
        return stop(errno);
      }
      continue;
    }
    struct stat st;
    if (::lstat(e.path.c_str(), &st) != 0) {
      if (errno != ENOENT) return stop(errno);
      out.changed = true;
      continue;
    }
    const CopiedSourceEntry now = entry_of(e.path, st, false);
    // One differing field is enough to keep the file, for example when it was written to after the
    // copy.
    const bool same = now.device == e.device && now.inode == e.inode && now.size == e.size &&
                      now.mtime_sec == e.mtime_sec && now.mtime_nsec == e.mtime_nsec;
    if (!same) {
      out.changed = true;
      continue;
    }
    if (::unlink(e.path.c_str()) != 0) return stop(errno);
    out.deleted.push_back(e.path);
  }
  return out;
}

// A symbolic link inside the tree is removed itself, not followed, and a path that does not exist
// counts as success.
Status remove_tree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return fail(transfer_os_error(ec.value()));
  return {};
}

}  // namespace qv
