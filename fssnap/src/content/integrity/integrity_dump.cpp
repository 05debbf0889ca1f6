/*
 * Lists the regular files of a store and checks each one according to its kind, giving one line
 * per file. The walk collects relative paths, which are sorted so that the result doesn't depend
 * on the order of the directories; `inspect` then picks the kind from the path alone and runs its
 * check. A file that fails becomes an error line and the dump goes on, whereas a folder that can't
 * be listed ends the whole dump with an error.
 */
#include "fssnap/content/integrity/integrity_dump.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_journal.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "integrity_json.hpp"

namespace qv {

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Relative paths of the regular files below `store`, unsorted.
Result<std::vector<std::string>> regular_files(const std::string& store) {
  std::vector<std::string> files;
  // Folders still to be listed, kept as a stack so that deep nesting uses no recursion. The empty
  // string stands for the store itself.
  std::vector<std::string> folders{""};
  while (!folders.empty()) {
    const std::string relative = std::move(folders.back());
    folders.pop_back();
    const std::string full = relative.empty() ? store : store + "/" + relative;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(full.c_str()));
    if (!dir) return fail(Error::os(errno).context("Cannot list " + full));
    // readdir returns null both at the end and on failure, and only errno tells the two apart, so
    // it must be zero before each call.
    errno = 0;
    while (const dirent* e = ::readdir(dir.get())) {
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
      struct stat st {};
      // lstat reports links as links. They are neither followed nor listed, so a link below the
      // store can't lead the walk outside or into a loop.
      if (::lstat((store + "/" + child).c_str(), &st) != 0) return fail(Error::os(errno).context("Cannot list " + full));
      if (S_ISDIR(st.st_mode))
        folders.push_back(child);
      else if (S_ISREG(st.st_mode))
        files.push_back(child);
      // The calls in the loop's body may leave errno set even when they succeed, which would look
      // like a failed readdir at the end.
      errno = 0;
    }
    if (errno != 0) return fail(Error::os(errno).context("Cannot list " + full));
  }
  return files;
}

// The name inside `folder` with `prefix` and `extension`, or none.
std::optional<std::string_view> stem(std::string_view path, std::string_view folder, std::string_view prefix,
                                     std::string_view extension) {
  // The slash check makes the folder match as a whole component: "baselines2/x.fhb" isn't in
  // "baselines".
  if (!path.starts_with(folder) || path.size() <= folder.size() || path[folder.size()] != '/') return std::nullopt;
  std::string_view name = path.substr(folder.size() + 1);
  // Only direct children count, so a file in a deeper folder gets no stem.
  if (name.find('/') != std::string_view::npos || !name.starts_with(prefix) || !name.ends_with(extension))
    return std::nullopt;
  // With the prefix "create-" and the extension ".fhi", "work/create-ab.fhi" gives "ab".
  // "work/create-.fhi" gives an empty stem, which still counts as a match.
  return name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
}

std::string_view base_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Result<std::string> check_baseline(const std::string& file, std::string_view name_identity) {
  auto baseline = read_baseline_file(file, name_identity);
  if (!baseline) return fail(std::move(baseline.error()));
  return integrity_json::of(*baseline);
}

// Checks a state without loading its baseline. The file's name must be the identity derived from
// the state's baseline and source, so a valid state stored under another name is reported as an
// error.
Result<std::string> check_state(const std::string& file, std::string_view name_identity) {
  auto state = read_integrity_document<VerificationState>(file);
  if (!state) return fail(std::move(state.error()));
  // What needs no baseline: the pending scope against the state's own items, and the times.
  if (auto valid = validate_verification_state(*state, state->baseline, state->items.size()); !valid)
    return fail(std::move(valid.error()));
  auto derived = derive_integrity_identity(state->baseline, state->source);
  if (!derived) return fail(std::move(derived.error()));
  if (*derived != name_identity) return fail("Verification state belongs to another source");
  return integrity_json::of(*state);
}

// Applies the same identity rule as `read_root_attachments`, but a missing file is an error here
// and not an empty list.
Result<std::string> check_attachments(const std::string& file) {
  auto list = read_integrity_document<std::vector<RootAttachment>>(file);
  if (!list) return fail(std::move(list.error()));
  for (const RootAttachment& a : *list)
    if (!is_identity_text(a.baseline)) return fail("Invalid attached baseline identity");
  return integrity_json::of(*list);
}

Result<std::string> check_report(const std::string& file) {
  auto report = read_integrity_document<Report>(file);
  if (!report) return fail(std::move(report.error()));
  if (auto valid = validate_report(*report); !valid) return fail(std::move(valid.error()));
  return integrity_json::of(*report);
}

Result<std::string> check_text(const std::string& file) {
  auto text = read_integrity_document<std::string>(file);
  if (!text) return fail(std::move(text.error()));
  return integrity_json::of_text(*text);
}

// A torn tail is passed on as part of the detail and doesn't by itself turn the line into an
// error.
Result<std::string> check_journal(const std::string& file, std::string_view name_identity) {
  auto journal = inspect_integrity_journal(file, name_identity);
  if (!journal) return fail(std::move(journal.error()));
  return integrity_json::of_journal(journal->identity, journal->records, journal->torn_tail);
}

IntegrityDumpLine inspect(const std::string& store, const std::string& relative) {
  IntegrityDumpLine line;
  line.path = relative;
  const std::string file = store + "/" + relative;
  // Kinds without a check of their own keep this null and count as ok: temporary, lock and unknown
  // files.
  Result<std::string> detail = std::string("null");
  // Tested before the other kinds, so a leftover temporary file is never decoded, whichever folder
  // it lies in and however its name ends.
  if (base_name(relative).starts_with(".tmp")) {
    line.kind = "temporary";
  } else if (relative == "roots.fhi") {
    line.kind = "attachments";
    detail = check_attachments(file);
  } else if (auto b = stem(relative, "baselines", "", ".fhb")) {
    line.kind = "baseline";
    detail = check_baseline(file, *b);
  } else if (auto c = stem(relative, "work", "create-", ".fhi")) {
    line.kind = "intent";
    detail = check_text(file);
  } else if (auto j = stem(relative, "work", "", ".fhj")) {
    line.kind = "journal";
    detail = check_journal(file, *j);
  } else if (auto s = stem(relative, "states", "", ".fhs")) {
    line.kind = "state";
    detail = check_state(file, *s);
  } else if (stem(relative, "reports", "", ".fhr")) {
    // The stem isn't used for reports and latest documents: their names decide the kind but aren't
    // compared with the contents.
    line.kind = "report";
    detail = check_report(file);
  } else if (stem(relative, "latest", "", ".fhi")) {
    line.kind = "latest";
    detail = check_text(file);
  } else if (relative.ends_with(".lock")) {
    line.kind = "lock";
  } else {
    line.kind = "unknown";
  }
  line.ok = detail.has_value();
  line.detail = detail ? std::move(*detail) : detail.error().display();
  return line;
}

}  // namespace

// Four fields separated by tabs. The detail is JSON when the check passed and the error's text
// when it failed; a lock file gives its path, then lock, ok and null.
std::string IntegrityDumpLine::line() const {
  return path + "\t" + kind + "\t" + (ok ? "ok" : "error") + "\t" + detail;
}

Result<std::vector<IntegrityDumpLine>> dump_integrity_store(const std::string& store) {
  auto files = regular_files(store);
  if (!files) return fail(std::move(files.error()));
  // Sorted by bytes, so capitals come before small letters and the order is the same in any
  // locale.
  std::sort(files->begin(), files->end());
  std::vector<IntegrityDumpLine> lines;
  lines.reserve(files->size());
  for (const std::string& relative : *files) lines.push_back(inspect(store, relative));
  return lines;
}

}  // namespace qv
