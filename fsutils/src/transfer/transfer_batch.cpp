/*
 * Copies or moves a list of sources into a destination folder and reports a result for each source
 * it gets to. transfer_batch first resolves the destination and refuses a folder that would land
 * inside itself, before anything is written. A Batch then groups the sources by selection root,
 * uses each root's name under the destination and handles the members one at a time. A move tries
 * a rename first and falls back to copy, flush and delete. A stop ends the whole batch, and
 * sources not yet reached get no result.
 */
#include "fsutils/transfer_batch.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "fsutils/copy_entry.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/unique_fd.hpp"

namespace qv {

namespace {

Result<std::string> resolve(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return fail(transfer_os_error(errno));
  return std::string(resolved.get());
}

// `inner` equals `outer` or lies below it, component by component.
bool at_or_below(std::string_view inner, std::string_view outer) {
  // Comparing components instead of characters keeps /a/bc from counting as below /a/b.
  auto in = path_components(inner);
  auto out = path_components(outer);
  if (out.size() > in.size()) return false;
  for (size_t i = 0; i < out.size(); ++i)
    if (in[i] != out[i]) return false;
  return true;
}

std::string join(std::string_view folder, std::string_view rel) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += rel;
  return out;
}

// The source's path below its selection root ("" for the root itself).
std::string relative_to_root(std::string_view source, std::string_view root) {
  // For source /a/b/c/d and root /a/b the result is c/d. The source must equal the root or lie
  // below it; anything else goes to fatal().
  auto s = path_components(source);
  auto r = path_components(root);
  if (r.size() > s.size()) fatal("target lies under selected root");
  for (size_t i = 0; i < r.size(); ++i)
    if (s[i] != r[i]) fatal("target lies under selected root");
  std::string rel;
  for (size_t i = r.size(); i < s.size(); ++i) {
    if (!rel.empty()) rel += '/';
    rel += s[i];
  }
  return rel;
}

std::optional<std::string> plain_final_name(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty()) return std::nullopt;
  std::string_view last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/" and "a" gives ".".
std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Flushes the file system that holds `path` (one call per moved source).
Status sync_file_system_of(const std::string& path) {
  auto fd = UniqueFd::open(parent_of(path), O_RDONLY | O_DIRECTORY);
  if (!fd) return fail(transfer_os_error(fd.error().os_error()));
  if (::syncfs(fd->get()) != 0) return fail(transfer_os_error(errno));
  return {};
}

// Errors after which a move is tried as a copy, such as EXDEV for two different file systems.
// Others, such as EEXIST for an existing target, are final.
bool rename_unsupported(int err) { return err == EXDEV || err == ENOSYS || err == EOPNOTSUPP; }

// Holds references to both receivers, so they must outlive it. The context, the copy buffer and
// the outcomes so far are shared by all sources of the batch.
class Batch {
 public:
  Batch(std::string destination, bool move, const std::atomic<bool>* stop, const TransferEventReceiver& events,
        const TransferResultReceiver& results)
      : destination_(std::move(destination)), move_(move), stop_(stop), events_(events), results_(results) {
    context_.receiver = events;
    context_.stop = stop;
  }

  void run(const std::vector<TransferSource>& sources) {
    // Groups run in PathOrder of their roots, members in input order. The pointers refer into
    // `sources`, which must stay unchanged during the run.
    std::map<std::string, std::vector<const TransferSource*>, PathOrder> groups;
    for (const TransferSource& s : sources) groups[s.selection_root].push_back(&s);
    for (const auto& [root, members] : groups)
      if (!run_group(root, members)) return;
  }

 private:
  bool stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

  void report(const std::string& source, std::expected<std::string, std::string> outcome,
              std::optional<std::string> partial = std::nullopt) {
    if (results_) results_(TransferResult{std::move(outcome), source, std::move(partial)});
  }

  // False when the batch ends here.
  bool run_group(const std::string& root, const std::vector<const TransferSource*>& members) {
    std::optional<std::string> name = plain_final_name(root);
    if (!name) {
      for (const TransferSource* s : members) report(s->source, std::unexpected("Cannot transfer a filesystem root"));
      return true;
    }
    if (stopped()) return false;
    const std::string destination_root = join(destination_, *name);
    bool nested = false;
    // A source below the root needs a folder with the root's name to hold it; the root itself is
    // created by its own transfer.
    for (const TransferSource* s : members) nested = nested || !same_path(s->source, root);
    bool created_root = false;
    std::optional<std::string> root_message;
    if (nested) {
      // mkdir fails on an existing entry, so nested sources are not merged into an older folder.
      // The message then becomes the outcome of the members that have none yet.
      if (::mkdir(destination_root.c_str(), 0777) == 0)
        created_root = true;
      else
        root_message = fmt::format("{}: {}", destination_root, transfer_os_error(errno).text());
    }
    // rmdir removes only an empty folder, so this takes back a root that received nothing and
    // leaves one with content.
    auto drop_root = [&] {
      if (created_root) ::rmdir(destination_root.c_str());
    };
    for (const TransferSource* s : members) {
      if (stopped()) {
        drop_root();
        return false;
      }
      const std::string rel = relative_to_root(s->source, root);
      const std::string target = rel.empty() ? destination_root : join(destination_root, rel);
      // A source listed twice, even under two roots, is transferred once and the repeat gets the
      // first outcome. A second move would find the source gone.
      if (auto seen = outcomes_.find(s->source); seen != outcomes_.end()) {
        report(s->source, seen->second);
        continue;
      }
      std::expected<std::string, std::string> outcome;
      if (root_message) {
        outcome = std::unexpected(*root_message);
      } else if (!rel.empty() && !make_parents(target, outcome)) {
        // outcome holds the failure
      } else {
        Status done = transfer_one(s->source, target);
        if (!done && is_transfer_interrupted(done.error())) {
          std::string message = fmt::format("{} → {}: {}", s->source, target, done.error().display());
          // Only a folder still standing at the target is reported as a partial result.
          struct stat st;
          if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            report(s->source, std::unexpected(std::move(message)), target);
          drop_root();
          return false;
        }
        if (done)
          outcome = target;
        else
          outcome = std::unexpected(fmt::format("{} → {}: {}", s->source, target, done.error().display()));
      }
      outcomes_.emplace(s->source, outcome);
      report(s->source, std::move(outcome));
    }
    drop_root();
    return true;
  }

  // Folders that already exist are no error, so members can share a parent. `outcome` is set only
  // on failure.
  bool make_parents(const std::string& target, std::expected<std::string, std::string>& outcome) {
    std::error_code ec;
    std::filesystem::create_directories(parent_of(target), ec);
    if (!ec) return true;
    outcome = std::unexpected(transfer_os_error(ec.value()).text());
    return false;
  }

  Status transfer_one(const std::string& source, const std::string& target) {
    // The counts start at zero for each source, so a rollback takes back this source's share and
    // no more.
    context_.bytes = 0;
    context_.items = 0;
    // c_str() would end at the nul, and the calls would act on a different, shorter path.
    if (source.find('\0') != std::string::npos || target.find('\0') != std::string::npos)
      return fail(Error("data provided contains a nul byte", ErrorKind::io));
    if (!move_) {
      context_.record = nullptr;
      Status copied = copy_entry(source, target, buffer_, context_);
      if (!copied && !is_transfer_interrupted(copied.error())) roll_back();
      return copied;
    }
    // RENAME_NOREPLACE turns an existing target into an error instead of overwriting it, with no
    // gap between check and rename.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (!rename_unsupported(errno)) return fail(transfer_os_error(errno));
    return move_by_copy(source, target);
  }

  // What the current source had counted did not last.
  void roll_back() {
    // Goes straight to the receiver and leaves the context's counts alone; transfer_one resets
    // them for the next source.
    if (events_) events_(TransferEvent::rolled_back(context_.bytes, context_.items));
  }

  // Succeeds only if the copy is complete and the deletion met neither an error nor a changed
  // source. Otherwise the message tells what remains of source and copy.
  Status move_by_copy(const std::string& source, const std::string& target) {
    std::vector<CopiedSourceEntry> record;
    context_.record = &record;
    Status copied = copy_entry(source, target, buffer_, context_);
    // The record is a local, so the context must not keep pointing to it.
    context_.record = nullptr;
    if (!copied) {
      if (!is_transfer_interrupted(copied.error())) roll_back();
      return copied;
    }
    SourceDeletion deletion;
    // The copy has to reach the disk before the source goes, or a crash could lose both. If the
    // flush fails, nothing is deleted.
    if (Status synced = sync_file_system_of(target); synced)
      deletion = delete_copied_sources(record);
    else
      deletion.error = std::move(synced.error());
    if (!deletion.error && !deletion.changed) return {};
    if (events_)
      for (const std::string& path : deletion.deleted) events_(TransferEvent::removed(path));
    const std::string why =
        deletion.error ? deletion.error->display() : std::string("Source changed during the move");
    if (!deletion.deleted.empty()) {
      // Part of the source is gone: its only copy is the destination's.
      if (!deletion.error) return fail(Error("Source changed during the move; changed entries were kept"));
      return fail(Error(why + "; the copy is complete, and the source entries not yet deleted exist as well"));
    }
    // The source is whole: the copy goes again, as if the move had not run.
    if (remove_tree(target)) {
      if (events_) events_(TransferEvent::removed(target));
      roll_back();
      return fail(Error(why + "; the copy was removed again and the source is unchanged"));
    }
    return fail(Error(why + "; the source and its complete copy both exist"));
  }

  std::string destination_;
  bool move_;
  const std::atomic<bool>* stop_;
  const TransferEventReceiver& events_;
  const TransferResultReceiver& results_;
  CopyContext context_;
  std::vector<uint8_t> buffer_;
  std::map<std::string, std::expected<std::string, std::string>, PathOrder> outcomes_;
};

}  // namespace

void fail_all_sources(const std::vector<TransferSource>& sources, const std::string& message,
                      const TransferResultReceiver& results) {
  if (!results) return;
  for (const TransferSource& s : sources) results(TransferResult{std::unexpected(message), s.source, std::nullopt});
}

void transfer_batch(const std::vector<TransferSource>& sources, std::string_view destination, bool move,
                    const std::atomic<bool>* stop, const TransferEventReceiver& events,
                    const TransferResultReceiver& results) {
  auto resolved = resolve(std::string(destination));
  if (!resolved) return fail_all_sources(sources, resolved.error().display(), results);
  for (const TransferSource& s : sources) {
    struct stat st;
    // An entry that is missing or not a folder cannot contain the destination; lstat leaves out a
    // link to a folder as well.
    if (::lstat(s.source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    auto folder = resolve(s.source);
    if (!folder) return fail_all_sources(sources, folder.error().display(), results);
    // One such folder fails every source while nothing has been changed yet. With destination
    // /a/b/c, the source /a/b is refused.
    if (at_or_below(*resolved, *folder))
      return fail_all_sources(sources, "Cannot transfer into a selected source folder: " + *resolved, results);
  }
  Batch(*resolved, move, stop, events, results).run(sources);
}

}  // namespace qv
