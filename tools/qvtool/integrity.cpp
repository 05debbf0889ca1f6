// qvtool integrity: the integrity store without the window.
//
// integrity dump STORE: lists every regular file of the integrity store
// STORE and its folders, by relative path bytes, one line each:
//   <path>\t<kind>\tok\t<JSON>   or   <path>\t<kind>\terror\t<error with causes>
// Reads only: nothing is written, locked or cut. Exit 0 when every line is
// ok, 1 otherwise or when STORE cannot be listed, 2 on usage.
//
// integrity create ROOT STORE [--expand REL]... [--include REL]...
// [--exclude REL]... [--app-state DIR]...: scans ROOT (a file is scanned
// as an archive root), expands the archives at REL, gives REL the hashing
// rule Include or Exclude, and creates a baseline from what that snapshot
// shows, as the window's command does; a complete baseline is attached to
// ROOT. The application-state folders are STORE and each DIR. Prints
//   entry\t<stream text>\t<expected digest or ->\t<excluded|included>\t<note>
//   issue\t<path text>\t<message>
//   baseline\t<identity>\t<complete|incomplete>
//   outcome\t<task outcome id>
// and on a failure "error\t<text with causes>" before the outcome. Task-log
// lines go to standard error. Exit 0 for task-completed and task-issues,
// else 1; 2 on usage.
//
// integrity verify ROOT STORE [--app-state DIR]...: loads STORE as the
// window does, re-attaches the baseline of a root whose identity ROOT now
// has when ROOT has none of its own (none: a message on standard error,
// exit 1), and verifies ROOT against it. Store files the load leaves
// unused are named on standard error. Prints
//   <status>\t<stream text>\t<note>      per report record, in order
//   issue\t<path text>\t<message>        per report issue
//   coverage\t<baseline>\t<verified>\t<changed>\t<missing>\t<unavailable>\t<excluded>
//   report\t<identity>\t<complete|incomplete>
//   outcome\t<task outcome id>
// the coverage being the root's after the run; a failure prints
// "error\t<text with causes>" before the outcome. Exit codes as create's.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_fs/integrity_work/baseline_creation_job.hpp"
#include "app_fs/integrity_work/creation_attachment.hpp"
#include "app_fs/integrity_work/creation_records.hpp"
#include "app_fs/integrity_work/integrity_loading.hpp"
#include "app_fs/integrity_work/verification_job.hpp"
#include "command.hpp"
#include "fssnap/archive_scan.hpp"
#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/integrity/baseline_attachments.hpp"
#include "fssnap/content/integrity/integrity_dump.hpp"
#include "fssnap/scanner.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/unicode.hpp"

namespace qv::tool {
namespace {

int run_integrity_command(const Args& args);
const Command command{"integrity",
                      "integrity dump STORE | integrity create ROOT STORE [--expand REL]... [--include REL]... "
                      "[--exclude REL]... [--app-state DIR]... | integrity verify ROOT STORE [--app-state DIR]...",
                      run_integrity_command};

void print_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// Task-log lines to standard error, as a task card would show them.
struct StderrSink : IntegrityJobSink {
  void log(uint8_t, std::string text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

std::string absolute_root(const std::string& given) {
  std::string p = std::filesystem::absolute(given).lexically_normal().string();
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The snapshot the window would show: ROOT scanned, the archives expanded,
// the rules set. Its failure is a task failure of the command.
Result<SnapshotHandle> source_snapshot(const std::string& root, bool folder, const std::vector<std::string>& expand,
                                       const std::vector<std::pair<std::string, HashingRule>>& rules,
                                       ArchiveSecrets& secrets) {
  SnapshotHandle handle = SnapshotHandle::make(root);
  Status scanned = folder ? scan_path(root, handle, nullptr, nullptr)
                          : run_archive_scan(root, handle, nullptr, secrets, kRootId, true);
  if (!scanned) return fail(std::move(scanned.error()).context(unicode::to_lossy(root)));
  auto find = [&](const std::string& rel) -> Result<std::pair<NodeId, std::string>> {
    auto guard = handle.read();
    if (!guard) return fail(std::move(guard.error()));
    std::optional<NodeId> node = (*guard)->lookup_path(rel);
    if (!node) return fail("No such path in the scanned root: " + rel);
    return std::pair{*node, (*guard)->full_path(*node)};
  };
  for (const std::string& rel : expand) {
    auto node = find(rel);
    if (!node) return fail(std::move(node.error()));
    if (Status s = run_archive_scan(node->second, handle, nullptr, secrets, node->first, false); !s)
      return fail(std::move(s.error()));
  }
  for (const auto& [rel, rule] : rules) {
    auto node = find(rel);
    if (!node) return fail(std::move(node.error()));
    auto guard = handle.write();
    if (!guard) return fail(std::move(guard.error()));
    (*guard)->set_content_state(node->first, rule);
  }
  return handle;
}

int run_create(const std::string& given_root, const std::string& store, const std::vector<std::string>& expand,
               const std::vector<std::pair<std::string, HashingRule>>& rules,
               const std::vector<std::string>& app_state) {
  const std::string root = absolute_root(given_root);
  struct stat st {};
  const bool folder = ::stat(root.c_str(), &st) != 0 || S_ISDIR(st.st_mode);
  auto secrets = std::make_shared<ArchiveSecrets>();
  StderrSink sink;

  BaselineCreationRequest request;
  request.root_path = root;
  request.root_is_folder = folder;
  request.store = absolute_root(store);
  request.storage_locations.push_back(request.store);
  for (const std::string& dir : app_state) request.storage_locations.push_back(absolute_root(dir));
  request.secrets = secrets;

  std::optional<Error> failure;
  std::string outcome = "task-failed";
  std::optional<CreatedBaseline> created;
  if (Result<SnapshotHandle> snapshot = source_snapshot(root, folder, expand, rules, *secrets); !snapshot) {
    failure = std::move(snapshot.error());
  } else {
    CreationRecords records;
    if (auto guard = snapshot->read()) records = creation_records(**guard);
    for (const std::string& rel : records.unstorable)
      sink.log(task_log_level::warning, unstorable_rule_warning(rel));
    request.policy_entries = std::move(records.hash_rules);
    request.expanded_archive_paths = std::move(records.expanded_archives);
    BaselineCreationEnd end = create_baseline_job(request, sink);
    outcome = end.outcome;
    if (!end.result) {
      failure = std::move(end.result.error());
    } else {
      created = std::move(*end.result);
      if (created->complete)
        if (auto attached = attach_created_baseline(request.store, created->identity, created->baseline, root);
            !attached)
          failure = std::move(attached.error());
    }
  }
  if (created) {
    for (const BaselineEntry& e : created->baseline.entries)
      print_line("entry\t" + stream_text(e.stream) + "\t" + (e.expected ? digest_hex(e.expected->digest) : "-") +
                 "\t" + (e.excluded ? "excluded" : "included") + "\t" + e.note.value_or(""));
    for (const BaselineIssue& i : created->baseline.issues)
      print_line("issue\t" + stored_path_text(i.path) + "\t" + i.message);
    print_line("baseline\t" + created->identity + "\t" + (created->complete ? "complete" : "incomplete"));
  }
  if (failure) print_line("error\t" + failure->display());
  print_line("outcome\t" + outcome);
  return !failure && (outcome == "task-completed" || outcome == "task-issues") ? 0 : 1;
}

int parse_create(const Args& args) {
  std::vector<std::string> positional, expand, app_state;
  std::vector<std::pair<std::string, HashingRule>> rules;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--expand" || a == "--include" || a == "--exclude" || a == "--app-state") {
      if (i + 1 >= args.size()) return usage_error(command, a + " takes a path");
      const std::string& value = args[++i];
      if (a == "--expand") expand.push_back(value);
      if (a == "--include") rules.emplace_back(value, HashingRule::Include);
      if (a == "--exclude") rules.emplace_back(value, HashingRule::Exclude);
      if (a == "--app-state") app_state.push_back(value);
    } else if (a.starts_with("--") || positional.size() == 2) {
      return usage_error(command, unexpected_argument(a));
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) return usage_error(command, positional.empty() ? "missing ROOT" : "missing STORE");
  return run_create(positional[0], positional[1], expand, rules, app_state);
}

// The root's loaded attachment, re-attached from a moved root when it has
// none; none when no attached root has its identity.
Result<std::optional<LoadedRoot>> attached_root(const std::string& store, const std::string& root) {
  Result<std::vector<LoadedRoot>> loaded = load_integrity_roots(store);
  if (!loaded) return fail(std::move(loaded.error()));
  for (LoadedRoot& r : *loaded)
    if (same_path(r.attachment.root_path, root)) return std::optional(std::move(r));
  Result<std::optional<Reattached>> moved = reattach_moved_root(store, reattach_candidates(*loaded), root);
  if (!moved) return fail(std::move(moved.error()));
  if (!*moved) return std::optional<LoadedRoot>{};
  std::fprintf(stderr, "Re-attached the baseline of %s to %s\n", (*moved)->old_root.c_str(), root.c_str());
  Result<std::vector<RootAttachment>> now = read_root_attachments(store);
  if (!now) return fail(std::move(now.error()));
  for (RootAttachment& a : *now)
    if (same_path(a.root_path, root)) {
      Result<LoadedRoot> one = load_integrity_root(store, std::move(a));
      if (!one) return fail(std::move(one.error()));
      return std::optional(std::move(*one));
    }
  return std::optional<LoadedRoot>{};
}

int run_verify(const std::string& given_root, const std::string& given_store, const std::vector<std::string>& app_state) {
  const std::string root = absolute_root(given_root);
  const std::string store = absolute_root(given_store);
  Result<std::optional<LoadedRoot>> attached = attached_root(store, root);
  if (attached && !*attached) {
    std::fprintf(stderr, "qvtool integrity verify: no baseline is attached to %s\n", root.c_str());
    return 1;
  }
  std::optional<Error> failure;
  std::string outcome = "task-failed";
  std::optional<VerifiedRoot> verified;
  if (!attached) {
    failure = std::move(attached.error());
  } else {
    const LoadedRoot& loaded = **attached;
    for (const std::string& line : loaded.unused) std::fprintf(stderr, "%s\n", line.c_str());
    VerifyRequest request;
    request.store = store;
    request.root_path = root;
    request.recorded_root = loaded.attachment.current_source;
    request.baseline = loaded.view->baseline;
    request.storage_locations.push_back(store);
    for (const std::string& dir : app_state) request.storage_locations.push_back(absolute_root(dir));
    request.secrets = std::make_shared<ArchiveSecrets>();
    StderrSink sink;
    VerificationEnd end = verify_baseline_job(request, sink);
    outcome = end.outcome;
    if (end.result)
      verified = std::move(*end.result);
    else
      failure = std::move(end.result.error());
  }
  if (verified) {
    const Report& r = verified->report;
    for (const VerificationRecord& x : r.records)
      print_line(std::string(verification_status_name(x.status)) + "\t" + stream_text(x.stream) + "\t" +
                 x.note.value_or(""));
    for (const BaselineIssue& i : r.issues) print_line("issue\t" + stored_path_text(i.path) + "\t" + i.message);
    auto report = std::make_shared<const Report>(r);
    const IntegrityView view = build_integrity_view(verified->baseline, verified->state, report);
    const FolderIntegrity c = view.folder("") ? *view.folder("") : FolderIntegrity{};
    print_line("coverage\t" + std::to_string(c.expected) + "\t" + std::to_string(c.verified) + "\t" +
               std::to_string(c.changed) + "\t" + std::to_string(c.missing) + "\t" +
               std::to_string(c.unavailable) + "\t" + std::to_string(c.excluded));
    print_line("report\t" + verified->report_identity + "\t" + (r.incomplete ? "incomplete" : "complete"));
  }
  if (failure) print_line("error\t" + failure->display());
  print_line("outcome\t" + outcome);
  return !failure && (outcome == "task-completed" || outcome == "task-issues") ? 0 : 1;
}

int parse_verify(const Args& args) {
  std::vector<std::string> positional, app_state;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--app-state") {
      if (i + 1 >= args.size()) return usage_error(command, a + " takes a path");
      app_state.push_back(args[++i]);
    } else if (a.starts_with("--") || positional.size() == 2) {
      return usage_error(command, unexpected_argument(a));
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 2) return usage_error(command, positional.empty() ? "missing ROOT" : "missing STORE");
  return run_verify(positional[0], positional[1], app_state);
}

int run_dump(const std::string& store) {
  auto lines = dump_integrity_store(store);
  if (!lines) {
    std::fprintf(stderr, "qvtool integrity dump: %s\n", lines.error().display().c_str());
    return 1;
  }
  bool all_ok = true;
  for (const IntegrityDumpLine& line : *lines) {
    const std::string text = line.line();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    all_ok = all_ok && line.ok;
  }
  return all_ok ? 0 : 1;
}

int run_integrity_command(const Args& args) {
  if (args.size() == 2 && args[0] == "dump" && !args[1].starts_with("--")) return run_dump(args[1]);
  if (!args.empty() && args[0] == "create") return parse_create(args);
  if (!args.empty() && args[0] == "verify") return parse_verify(args);
  return usage_error(command);
}

}  // namespace
}  // namespace qv::tool
