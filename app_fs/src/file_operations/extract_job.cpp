#include "app_fs/file_operations/extract_job.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <span>

#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "app_fs/jobs/archive_passwords.hpp"
#include "app_fs/jobs/completion_worker.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fssnap/archive_member_path.hpp"
#include "fssnap/archive_reader.hpp"
#include "fstree/node.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/random_source.hpp"
#include "fsutils/unicode.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {
namespace {

using Parts = std::vector<std::string>;

constexpr std::string_view kTemporaryPrefix = ".qv-extract-";
constexpr size_t kChunk = 1 << 20;

// The components of `destination` below `folder`, compared lexically; none
// when it does not lie strictly below it or a component is "." or "..".
std::optional<Parts> below_folder(std::string_view folder, std::string_view destination) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (!destination.starts_with(folder)) return std::nullopt;
  std::string_view rest = destination.substr(folder.size());
  if (folder != "/") {
    // A plain prefix is not enough: "/output/a" starts with "/out", but the rest "put/a" has no
    // slash in front and is refused.
    if (rest.empty() || rest.front() != '/') return std::nullopt;
  }
  Parts parts;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Doubled and trailing slashes give empty parts: below "/out", "/out//a/b/" yields a and b.
    if (part.empty()) continue;
    // ".." would climb out of the folder even when each component is opened without following
    // links.
    if (part == "." || part == "..") return std::nullopt;
    parts.emplace_back(part);
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

// The chosen folder and everything this job creates below it: every
// component opened from its parent without following a link.
class ContainedFolder {
 public:
  static Result<ContainedFolder> open(const std::string& folder) {
    // Opened without O_NOFOLLOW, so the chosen folder itself may be a link, unlike the components
    // below it.
    auto fd = UniqueFd::open(folder, O_RDONLY | O_DIRECTORY);
    if (!fd && fd.error().os_error() == ENOENT) {
      // The chosen folder itself is the user's path: made as given.
      std::error_code ec;
      // The error code is not read, because the second open fails and reports if the folder could
      // not be made.
      std::filesystem::create_directories(folder, ec);
      fd = UniqueFd::open(folder, O_RDONLY | O_DIRECTORY);
    }
    if (!fd) return fail(Error("Failed to create extraction directory " + folder).with_cause(std::move(fd.error())));
    ContainedFolder out;
    out.base_ = std::move(*fd);
    return out;
  }

  // The folder named by `parts`, missing ones created (mode 0777 less the
  // umask) when `create`. ENOENT without `create`; ELOOP or ENOTDIR where a
  // component is a link or no folder.
  Result<UniqueFd> folder(std::span<const std::string> parts, bool create) {
    // Works on a duplicate, since the assignment in the loop closes the descriptor held before,
    // and base_ must stay open for later calls. With no parts the duplicate itself is returned.
    UniqueFd at(::dup(base_.get()));
    if (!at) return fail(Error::os(errno));
    for (size_t i = 0; i < parts.size(); ++i) {
      int fd = ::openat(at.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT && create) {
        // Only a folder made by this call is recorded, with its path from the base: for a/b/c at i
        // = 1 that is a/b. EEXIST means another writer was faster, so the folder is used but never
        // removed by this job.
        if (::mkdirat(at.get(), parts[i].c_str(), 0777) == 0)
          created_.push_back({Parts(parts.begin(), parts.begin() + static_cast<long>(i) + 1), true});
        else if (errno != EEXIST)
          return fail(Error::os(errno));
        // Opened again with O_NOFOLLOW, since what now stands there may come from another writer
        // and be a link.
        fd = ::openat(at.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) return fail(Error::os(errno));
      at = UniqueFd(fd);
    }
    return at;
  }

  // Whether anything stands at `parts` (a final link counts; a way that
  // is blocked by a link or a file does not).
  bool exists(const Parts& parts) {
    // `parts` must not be empty, here and in remove_created; below_folder never returns an empty
    // list.
    auto parent = folder(std::span(parts).first(parts.size() - 1), false);
    if (!parent) return false;
    struct stat st{};
    return ::fstatat(parent->get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

  void created_file(const Parts& parts) { created_.push_back({parts, false}); }

  // Removes what was created, newest first; failures are passed over.
  void remove_created() {
    // A folder is recorded before what is put into it, and it can be removed only when empty, so
    // the order has to be reversed.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      const Parts& parts = it->parts;
      // The way is walked again without following links, so a component replaced by a link in the
      // meantime is left alone.
      auto parent = folder(std::span(parts).first(parts.size() - 1), false);
      if (!parent) continue;
      if (it->is_folder) {
        // Whatever is still inside (a file of another writer) keeps the folder.
        ::unlinkat(parent->get(), parts.back().c_str(), AT_REMOVEDIR);
      } else {
        ::unlinkat(parent->get(), parts.back().c_str(), 0);
      }
    }
    created_.clear();
  }

 private:
  struct Created {
    // Relative to base_, one name for each component.
    Parts parts;
    bool is_folder = false;
  };
  UniqueFd base_;
  std::vector<Created> created_;
};

// write may take fewer bytes than asked for, so the loop moves on by what was taken and retries
// after a signal.
Status write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error::os(errno));
    // Without this a write that takes nothing would keep the loop running forever.
    if (n == 0) return fail(Error("failed to write whole buffer", ErrorKind::io));
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// Renames without replacing; where the file system cannot, a hard link
// and the removal of the old name do the same.
int rename_new(int dirfd, const char* from, const char* to) {
  if (::renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) return 0;
  // Just these two errors lead to the fallback. Others, such as EEXIST, go back in errno, which
  // the caller puts into its message.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // linkat also fails with EEXIST when the name is taken, so the fallback does not replace
  // anything either.
  if (::linkat(dirfd, from, dirfd, to, 0) != 0) return -1;
  ::unlinkat(dirfd, from, 0);
  return 0;
}

// Writes the reader's current member to `name` in `dirfd`: under a
// temporary name first, renamed onto the name after its last byte. The
// data errors come back as they are (the caller adds the member's name);
// a creation error is "Failed to create {output}".
Status write_member(int dirfd, const std::string& name, const std::string& output, ArchiveReader& reader,
                    std::vector<uint8_t>& buffer, bool& data_failed) {
  data_failed = false;
  struct stat st{};
  // Spares reading the data when the name is already taken. rename_new tests again at the end,
  // because the name can appear while the data is being written.
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return fail(Error("Failed to create " + output).with_cause(Error::os(EEXIST)));
  std::string temporary;
  int fd = -1;
  // O_EXCL makes sure the temporary file is a new one. A name clash draws another suffix, up to
  // 100 times; any other error ends the attempt.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    auto suffix = random_alphanumeric(6);
    if (!suffix) return fail(Error("Failed to create " + output).with_cause(std::move(suffix.error())));
    temporary = std::string(kTemporaryPrefix) + *suffix;
    fd = ::openat(dirfd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(Error("Failed to create " + output).with_cause(Error::os(errno)));
  }
  if (fd < 0) return fail(Error("Failed to create " + output).with_cause(Error::os(EEXIST)));
  UniqueFd file(fd);
  // Every failure after the file was made returns from this lambda, so that one unlink below it
  // can clear the temporary name.
  Status written = [&]() -> Status {
    while (true) {
      auto n = reader.read_data(buffer.data(), buffer.size());
      if (!n) {
        // Tells the caller to add the member's name; creation errors already name the output.
        data_failed = true;
        return fail(std::move(n.error()));
      }
      if (*n == 0) break;
      if (auto w = write_all(file.get(), buffer.data(), *n); !w) {
        data_failed = true;
        return w;
      }
    }
    // Closing can still report a failed write, so it comes before the rename and keeps an
    // incomplete file from getting its final name.
    if (auto closed = file.close(); !closed) {
      data_failed = true;
      return closed;
    }
    if (rename_new(dirfd, temporary.c_str(), name.c_str()) != 0)
      return fail(Error("Failed to create " + output).with_cause(Error::os(errno)));
    return {};
  }();
  // After a success the temporary name is already gone, so only failures need this.
  if (!written) ::unlinkat(dirfd, temporary.c_str(), 0);
  return written;
}

std::string lossy_components(std::string_view relative) { return unicode::to_lossy(relative); }

// The positions of the names between `node` and its ancestor `top` (not
// included) that are display names, counted from the one below `top`.
std::vector<uint32_t> replaced_below(const Snapshot& snapshot, NodeId top, NodeId node) {
  std::vector<NodeId> way;
  for (NodeId at = node; at != top && at < snapshot.node_count(); at = snapshot.node(at).parent) {
    way.push_back(at);
    // Ends the walk at the root even if `top` was not met on the way.
    if (at == kRootId) break;
  }
  std::vector<uint32_t> out;
  // `way` runs from the node upwards, so the positions are turned round. For a/b/c below `top` it
  // holds c, b, a; if b was replaced, its index 1 gives 3 - 1 - 1 = 1.
  for (size_t i = way.size(); i-- > 0;)
    if (snapshot.name_replaced(way[i])) out.push_back(static_cast<uint32_t>(way.size() - 1 - i));
  return out;
}

// Why an archive entry that covers no output is passed over.
std::string_view refusal_reason(std::string_view raw_name) {
  if (raw_name.find('\0') != std::string_view::npos) return "its name holds a NUL byte";
  if (!raw_name.empty() && (raw_name.front() == '/' || raw_name.front() == '\\')) return "its path is absolute";
  size_t pos = 0;
  while (pos <= raw_name.size()) {
    // Both slashes separate components, so a ".." between backslashes is found too, while a name
    // such as "a..b" is compared whole and does not match.
    size_t end = raw_name.find_first_of("/\\", pos);
    if (end == std::string_view::npos) end = raw_name.size();
    if (raw_name.substr(pos, end - pos) == "..") return "its path leaves the destination folder";
    pos = end + 1;
  }
  return "its path names nothing";
}

// One group's run: the members written, and an issue line for every member
// that was not.
class GroupExtraction {
 public:
  GroupExtraction(const std::string& folder, const ExtractionGroup& group, ExtractionProgress& progress)
      : folder_(folder), group_(group), progress_(progress) {}

  // Returns the number of files written by this group. Problems with single members become issue
  // lines; an error means that the group ended early or never began.
  Result<uint64_t> run(const ArchiveSecrets* secrets) {
    // Every destination below the chosen folder; none taken yet.
    for (const ExtractionItem& item : group_.items) {
      if (!below_folder(folder_, item.destination))
        return fail("Destination outside the chosen folder: " + item.destination);
      // A later item of the same entry wins.
      selected_[SelectedMember{item.entry_path, item.replaced}] = item.destination;
    }
    auto contained = ContainedFolder::open(folder_);
    if (!contained) return fail(std::move(contained.error()));
    // All destinations are checked before the first member is written, so a clash leaves no partly
    // extracted group behind.
    for (const ExtractionItem& item : group_.items)
      if (contained->exists(*below_folder(folder_, item.destination)))
        return fail("Destination already exists: " + item.destination);
    // Points to a local of run(), so the helpers that use it may be called only from within run().
    contained_ = &*contained;

    ArchiveReadOptions options;
    if (secrets) options.password = secrets->password_for(group_.archive_path);
    options.exact_sizes = false;
    Status done = write_members(options);
    if (!done) {
      // After a password error the group is run again from its start, and files left behind would
      // then fail the check for existing destinations. Other errors keep what was written.
      if (is_archive_password_error(done.error())) contained->remove_created();
      return fail(std::move(done.error()));
    }
    // An item that no entry matched is reported once, after the whole archive has been read.
    for (const auto& [member, destination] : selected_)
      if (!matched_.contains(member)) issue("Member not found: " + display(member.path));
    return written_;
  }

 private:
  static std::string display(std::string_view name) { return unicode::to_single_line(name); }

  void issue(std::string text) {
    ++progress_.not_written;
    if (progress_.issue) progress_.issue(group_.archive_path + ": " + text);
  }

  // An item with an empty entry path and no replaced names stands for everything in the archive.
  bool whole_archive() const { return selected_.contains(SelectedMember{}); }

  Status write_members(const ArchiveReadOptions& options) {
    // First the files to write, for the card's total.
    {
      // This reader is used up by counting; the second one starts again at the first entry.
      auto lister = ArchiveReader::open(group_.archive_path, options);
      if (!lister) return fail(std::move(lister.error()));
      uint64_t files = 0;
      while (true) {
        auto entry = lister->next();
        if (!entry) return fail(Error("Failed to list archive entries").with_cause(std::move(entry.error())));
        if (!*entry) break;
        auto mapped = map_member_destination((*entry)->name, selected_);
        // Folders and links are left out, since only written files advance the done count.
        if (mapped && !mapped->folder && (*entry)->kind == ArchiveEntryKind::file) ++files;
      }
      // The total is shared by the groups and grows as each is reached: 5 files and then 3 give 5,
      // later 8.
      progress_.total += files;
      if (progress_.files) progress_.files(progress_.written, progress_.total);
    }
    auto reader = ArchiveReader::open(group_.archive_path, options);
    if (!reader) return fail(std::move(reader.error()));
    std::vector<uint8_t> buffer(std::min(kChunk, ArchiveReader::kMaxChunk));
    while (true) {
      auto entry = reader->next();
      if (!entry) return fail(Error("Failed to list archive entries").with_cause(std::move(entry.error())));
      if (!*entry) break;
      // Only an error that concerns the whole group comes back here; a member that merely failed
      // returns success after its issue line.
      if (Status member = write_member_entry(**entry, *reader, buffer); !member) return member;
    }
    return {};
  }

  // One entry. Errors only for what ends the group (a password is needed);
  // everything else becomes an issue line and the next entry follows.
  Status write_member_entry(const ArchiveEntry& e, ArchiveReader& reader, std::vector<uint8_t>& buffer) {
    auto mapped = map_member_destination(e.name, selected_);
    if (!mapped) {
      if (is_archive_root_entry(e.name)) return {};
      // A refused path is shown in the archive's snapshot as one failed
      // node under the archive: passed over when that or everything was asked for.
      const SelectedMember shown{refused_member_display_name(e.name), {}};
      const bool asked = whole_archive() || selected_.contains(shown);
      std::vector<uint32_t> replaced;
      // A path that can be normalized is valid and simply was not asked for, so it is passed over
      // without an issue line.
      if (!asked || normalize_member_path(e.name, replaced)) return {};
      if (selected_.contains(shown)) matched_.insert(shown);
      issue("Member not extracted, " + std::string(refusal_reason(e.name)) + ": " + display(e.name));
      return {};
    }
    // Marked before anything is written, so that a member that fails or is a link is not also
    // reported as not found.
    matched_.insert(mapped->selected);
    std::optional<Parts> parts = below_folder(folder_, mapped->path);
    if (!parts) {  // never: member components are checked, but nothing leaves the folder
      issue("Member not extracted, its path leaves the destination folder: " + display(e.name));
      return {};
    }
    const std::string output = display(mapped->path);
    if (e.kind == ArchiveEntryKind::link) {
      issue("Link member not extracted: " + display(e.name));
      return {};
    }
    if (mapped->folder || e.kind == ArchiveEntryKind::folder) {
      // A folder that already exists is accepted, since folder() creates only what is missing.
      if (auto made = contained_->folder(*parts, true); !made)
        issue(Error("Failed to create extraction directory " + output).with_cause(std::move(made.error())).display());
      return {};
    }
    // Parent folders are made on demand, because an archive may hold a file without an entry for
    // its folder.
    auto parent = contained_->folder(std::span(*parts).first(parts->size() - 1), true);
    if (!parent) {
      issue(Error("Failed to create extraction directory " + display(parent_of(mapped->path)))
                .with_cause(std::move(parent.error()))
                .display());
      return {};
    }
    bool data_failed = false;
    Status member = write_member(parent->get(), parts->back(), output, reader, buffer, data_failed);
    if (!member) {
      Error failure = data_failed ? Error("Failed to extract " + display(e.name)).with_cause(std::move(member.error()))
                                  : std::move(member.error());
      // A password decides about the whole group.
      if (is_archive_password_error(failure)) return fail(std::move(failure));
      issue(failure.display());
      return {};
    }
    // Recorded only after the rename succeeded, so remove_created does not delete a file that
    // another writer put at this name.
    contained_->created_file(*parts);
    ++written_;
    ++progress_.written;
    if (progress_.files) progress_.files(progress_.written, progress_.total);
    return {};
  }

  // Used for messages only: "/out/a/b" gives "/out/a".
  static std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(0, slash);
  }

  // The three references must outlive the object, which extract_archive_members ensures by using
  // it within a single call.
  const std::string& folder_;
  const ExtractionGroup& group_;
  ExtractionProgress& progress_;
  // Maps each wanted member, told apart by its path and the positions of replaced names, to its
  // destination.
  std::map<SelectedMember, std::string> selected_;
  std::set<SelectedMember> matched_;
  ContainedFolder* contained_ = nullptr;
  uint64_t written_ = 0;
};

}  // namespace

// For the root node entry_path stays empty, which selects the whole archive, and the name is taken
// from the archive file.
ArchiveEntryNames archive_entry_names(const Snapshot& snapshot, uint32_t node) {
  ArchiveEntryNames out;
  out.archive_path = snapshot.root_path();
  if (node == kRootId) {
    std::string_view path = snapshot.root_path();
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "/" || name == "." || name == "..") fatal("archive files and entries are named");
    const size_t dot = name.rfind('.');
    // Only the last extension goes: "photos.tar.gz" becomes "photos.tar". A name whose only dot
    // comes first, such as ".zip", stays whole.
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    out.entry_name = unicode::to_lossy(name);
    return out;
  }
  out.entry_path = lossy_components(snapshot.relative_path(node));
  out.replaced = replaced_below(snapshot, kRootId, node);
  out.entry_name = unicode::to_lossy(snapshot.node_name_bytes(node));
  return out;
}

// Finds the nearest expanded archive above the node and the entry's path inside it. Gives nothing
// for the root, an id out of range, or a node that lies in no archive.
std::optional<ArchiveEntryPath> archive_entry_path(const Snapshot& snapshot, uint32_t node) {
  if (node == kRootId || node >= snapshot.node_count()) return std::nullopt;
  NodeId at = snapshot.node(node).parent;
  while (true) {
    // Tested before the root check, so that a snapshot whose root is itself the archive is
    // recognized.
    if (snapshot.flags(at) & flag::EXPANDED_ARCHIVE) break;
    if (at == kRootId) return std::nullopt;
    at = snapshot.node(at).parent;
  }
  const std::string whole = snapshot.relative_path(node);
  std::string_view rest = whole;
  if (at != kRootId) {
    const std::string archive = snapshot.relative_path(at);
    // The match must end at a slash with more text behind it: "a.zip/dir/x" under "a.zip" leaves
    // "dir/x".
    if (!rest.starts_with(archive) || rest.size() <= archive.size() || rest[archive.size()] != '/')
      fatal("entry lies under its archive");
    rest.remove_prefix(archive.size() + 1);
  }
  ArchiveEntryPath out;
  if (at == kRootId) {
    out.archive_path = snapshot.root_path();
  } else if (auto path = snapshot.disk_path(at)) {
    out.archive_path = std::move(*path);
  } else {
    // Without a path on disk the full path is given instead, and `unreachable` carries the reason.
    out.archive_path = snapshot.full_path(at);
    out.unreachable = path.error().display();
  }
  out.entry_path = lossy_components(rest);
  out.replaced = replaced_below(snapshot, at, node);
  return out;
}

Result<uint64_t> extract_archive_members(const std::string& folder, const ExtractionGroup& group,
                                         const ArchiveSecrets* secrets, ExtractionProgress& progress) {
  return GroupExtraction(folder, group, progress).run(secrets);
}

// Takes the groups in order and stops at the first error. The counters in `progress` may start
// above zero, so the outcome reports the differences.
ExtractionOutcome run_extraction(const ExtractionRequest& request, ExtractionProgress& progress) {
  ExtractionOutcome out;
  const uint64_t start = progress.written;
  const uint64_t passed_over = progress.not_written;
  for (const std::string& refused : request.refused) {
    ++progress.not_written;
    if (progress.issue) progress.issue(refused);
  }
  for (size_t g = 0; g < request.groups.size(); ++g) {
    const ExtractionGroup& group = request.groups[g];
    const uint64_t before = progress.written;
    auto files = extract_archive_members(request.folder, group, request.secrets.get(), progress);
    if (files) continue;
    out.error = group.archive_path + ": " + unicode::to_single_line(files.error().display());
    if (is_archive_password_error(files.error())) {
      progress.written = before;  // what the group wrote is gone again
      // The password tried is forgotten before a new one is asked for, so that it is not used
      // again.
      if (request.secrets) {
        request.secrets->remove(group.archive_path);
        request.secrets->request_password(group.archive_path);
      }
      ExtractionRequest parked = request;
      // Refused lines were already reported above and would otherwise appear again when the parked
      // request runs.
      parked.refused.clear();
      // The failed group is kept along with those after it: with four groups and a failure at g =
      // 2, groups 2 and 3 are parked.
      parked.groups.assign(request.groups.begin() + static_cast<long>(g), request.groups.end());
      out.parked = std::move(parked);
    }
    break;
  }
  out.written = progress.written - start;
  out.not_written = progress.not_written - passed_over;
  return out;
}

TaskOutcome extraction_task_outcome(const ExtractionOutcome& outcome, uint64_t done) {
  // Any error or unwritten member rules out `completed`; the outcome is then `issues` if at least
  // one file was done, and `failed` if none was.
  if (!outcome.error && outcome.not_written == 0) return TaskOutcome::completed;
  return done > 0 ? TaskOutcome::issues : TaskOutcome::failed;
}

uint64_t start_extract_job(RenderContext& context, ExtractionRequest request) {
  context.status_error.reset();
  TaskManager& tasks = context.state.get_or_create<TaskManager>();
  TaskHandle task = tasks.start_task(request.label, request.detail);
  task.update_running([&](TaskRecord& r) { r.context_count = request.omitted; });
  FilesystemJobRequest claims;
  // Archives are claimed for reading and destinations for writing, before the worker exists; the
  // worker then waits until the claims are granted.
  for (const ExtractionGroup& group : request.groups) {
    claims.claims.push_back({FilesystemAccess::Read, group.archive_path});
    for (const ExtractionItem& item : group.items) claims.claims.push_back({FilesystemAccess::Write, item.destination});
  }
  FilesystemJobGuard guard = FilesystemGate::register_job(filesystem_gate(context.state), std::move(claims));
  const uint64_t key = task.id();
  context.state.get_or_create<ExtractionState>().running.insert(key);
  // Taken only when no other operation holds the marker, and finish_extract_job clears it only if
  // it is still this kind.
  if (context.file_operation_marker == no_file_operation) context.file_operation_marker = extract_file_operation;
  if (!request.secrets) request.secrets = archive_secrets(context.state);
  // The worker shares ownership of the queue and so does not need the render context, which it
  // must leave alone.
  std::shared_ptr<ExtractQueue> queue = extract_queue(context);
  JobQueue& jobs = context.state.get_or_create<JobQueue>();
  const uint64_t generation = jobs.begin_job("extract");
  spawn_completion_worker<ExtractionOutcome>(
      jobs, "extract", generation, context.repaint,
      [guard = std::move(guard), request = std::move(request), task, queue]() mutable {
        TaskHandle card = task;
        card.set_status("task-waiting-filesystem");
        Result<bool> granted = FilesystemGate::wait(guard, nullptr);
        // When waiting fails nothing has been extracted, so the outcome is zero files and the
        // error text.
        if (!granted) return ExtractionOutcome{0, granted.error().display(), std::nullopt};
        card.clear_status();
        ExtractionProgress progress;
        progress.files = [&card](uint64_t done, uint64_t total) {
          card.update_running([&](TaskRecord& r) {
            r.done = done;
            r.total = total;
          });
        };
        progress.issue = [&card](std::string line) { card.log(std::move(line), true); };
        ExtractionOutcome outcome = run_extraction(request, progress);
        if (outcome.parked) {
          // The last count shown still includes the files that were removed: after 5 files and 3
          // undone ones the card says 8 and is set back to 5.
          card.update_running([&](TaskRecord& r) { r.done = outcome.written; });
          const std::string archive = outcome.parked->groups.front().archive_path;
          // The worker adds to this list from its own thread, so the mutex is needed. The action
          // is filed under the archive's path and starts a fresh job with its own task and claims.
          std::lock_guard lock(queue->mutex);
          queue->actions[archive].push_back([parked = *outcome.parked](RenderContext& ctx) mutable {
            start_extract_job(ctx, std::move(parked));
          });
        }
        return outcome;
      },
      [task, key](RenderContext& ctx, bool, WorkerResult<ExtractionOutcome> result) {
        ExtractionOutcome outcome;
        // The second alternative holds the text of a failure in the worker itself and is treated
        // like an extraction error.
        if (result.index() == 0)
          outcome = std::move(std::get<0>(result));
        else
          outcome.error = std::get<1>(result);
        finish_extract_job(ctx, outcome, task, key);
      });
  context.repaint->request_repaint();
  return key;
}

void finish_extract_job(RenderContext& context, const ExtractionOutcome& outcome, TaskHandle task, uint64_t key) {
  ExtractionState& state = context.state.get_or_create<ExtractionState>();
  state.running.erase(key);
  // On an error the card keeps the count it last showed, and that count decides below between
  // `issues` and `failed`.
  if (outcome.error) {
    task.log(*outcome.error, true);
  } else {
    task.update_running([&](TaskRecord& r) { r.done = outcome.written; });
  }
  uint64_t done = 0;
  // update_running serves here to read the record, so this has to come before finish().
  task.update_running([&](TaskRecord& r) { done = r.done.value_or(0); });
  task.finish(extraction_task_outcome(outcome, done));
  // Several extractions can run at once; the marker is released only when the last of them ends.
  if (state.running.empty() && context.file_operation_marker == extract_file_operation)
    context.file_operation_marker = no_file_operation;
  context.repaint->request_repaint();
}

}  // namespace qv
