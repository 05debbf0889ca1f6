// qvtool copy|move [--open ROOT]... [--cancel-after-bytes N] [--check] DEST SOURCE...
// qvtool trash [--open ROOT]... [--check] PATH...
//
// Each ROOT is scanned into an open snapshot (slots 0, 1, … in order); each
// SOURCE or PATH must be a node of one of them (the first that holds it)
// and is its own selection root. A name no snapshot stores (invalid UTF-8,
// a line break) names the node shown under its display name, which the job
// refuses as the window's commands do: it is never reached by a path. The job runs as the window runs it (the
// filesystem gate, the worker body on its own thread, its updates drained
// here); then:
//   issue\t<text>         per task log line, in order
//   outcome\t<completed|issues|failed|cancelled>\t<done>\t<processed>\t<total>\t<copied bytes>
// --check then compares every open snapshot with a fresh scan of its root:
//   snapshot\t<slot>\tsame, or snapshot\t<slot>\tdiffers followed, for each
//   node whose path, kind, size or counts differ, by its listing line after
//   -\t (the updated snapshot) or +\t (the fresh scan).
// --cancel-after-bytes sets the cancel flag once N bytes were copied.
// Exit 0 when the job ran, 1 when a root cannot be scanned, 2 for usage.
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app_fs/file_operations/file_operation_tasks.hpp"
#include "app_fs/filesystem_jobs/filesystem_gate.hpp"
#include "command.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/replaced_name.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/path_key.hpp"
#include "listing.hpp"

namespace qv::tool {
namespace {

int run_copy(const Args& args);
int run_move(const Args& args);
int run_trash(const Args& args);
const Command copy_command{"copy", "copy [--open ROOT]... [--cancel-after-bytes N] [--check] DEST SOURCE...", run_copy};
const Command move_command{"move", "move [--open ROOT]... [--cancel-after-bytes N] [--check] DEST SOURCE...", run_move};
const Command trash_command{"trash", "trash [--open ROOT]... [--check] PATH...", run_trash};

std::string absolute(const std::string& path) {
  if (path.starts_with("/")) return path;
  char* cwd = ::getcwd(nullptr, 0);
  std::string out = std::string(cwd ? cwd : ".") + "/" + path;
  ::free(cwd);
  return out;
}

// The node of `path` as the disk spells it: each name taken literally, a
// name no snapshot stores (invalid UTF-8, a line break) as the node whose
// name was replaced with its display name, never a node literally named so.
std::optional<NodeId> node_for_disk_path(const Snapshot& s, const std::string& path) {
  if (auto id = s.node_for_full_path(path); id && !s.name_replaced(*id)) return id;
  auto root = path_components(s.root_path());
  auto parts = path_components(path);
  if (parts.size() < root.size() || !std::equal(root.begin(), root.end(), parts.begin())) return std::nullopt;
  NodeId current = kRootId;
  for (size_t i = root.size(); i < parts.size(); ++i) {
    const bool replaced = !is_storable_name(parts[i]);
    const std::string name = displayable_name(parts[i]);
    const ChildList* children = s.children_of(current);
    if (!children) return std::nullopt;
    std::optional<NodeId> found;
    for (NodeId child : *children)
      if (!(s.flags(child) & flag::REMOVED) && s.node_name_bytes(child) == name && s.name_replaced(child) == replaced)
        found = child;
    if (!found) return std::nullopt;
    current = *found;
  }
  return current;
}

// The listing lines of a snapshot, and their comparison keys (path, kind,
// size, files, folders).
std::vector<std::string> listing_lines(const SnapshotHandle& handle) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  if (auto guard = handle.read()) print_listing(out, **guard);
  std::fclose(out);
  std::vector<std::string> lines;
  std::string text(buffer ? buffer : "", size);
  ::free(buffer);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

std::string compared_fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (true) {
    size_t tab = line.find('\t', pos);
    fields.push_back(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
    if (tab == std::string::npos) break;
    pos = tab + 1;
  }
  std::string key;
  for (size_t i : {0u, 1u, 2u, 4u, 5u})
    if (i < fields.size()) key += fields[i] + "\t";
  return key;
}

void print_check(uint16_t slot, const SnapshotHandle& updated) {
  std::string root;
  if (auto guard = updated.read()) root = (*guard)->root_path();
  SnapshotHandle fresh = SnapshotHandle::make(root);
  (void)scan_path(root, fresh, nullptr, nullptr);
  std::vector<std::string> mine = listing_lines(updated), theirs = listing_lines(fresh);
  std::set<std::string> mine_keys, their_keys;
  for (const auto& l : mine) mine_keys.insert(compared_fields(l));
  for (const auto& l : theirs) their_keys.insert(compared_fields(l));
  std::vector<std::string> lines;
  for (const auto& l : mine)
    if (!their_keys.contains(compared_fields(l))) lines.push_back("-\t" + l);
  for (const auto& l : theirs)
    if (!mine_keys.contains(compared_fields(l))) lines.push_back("+\t" + l);
  std::printf("snapshot\t%u\t%s\n", slot, lines.empty() ? "same" : "differs");
  for (const auto& l : lines) std::printf("%s\n", l.c_str());
}

const char* outcome_text(TaskOutcome o) {
  switch (o) {
    case TaskOutcome::completed: return "completed";
    case TaskOutcome::issues: return "issues";
    case TaskOutcome::failed: return "failed";
    case TaskOutcome::cancelled: return "cancelled";
    default: return "running";
  }
}

int run_operation(const Command& command, FileOperationKind kind, const Args& args) {
  std::vector<std::string> roots, positional;
  std::optional<uint64_t> cancel_after;
  bool check = false;
  const bool transfer = kind != FileOperationKind::Trash;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--open") {
      if (i + 1 >= args.size()) return usage_error(command, "--open takes a folder");
      roots.push_back(absolute(args[++i]));
    } else if (args[i] == "--check") {
      check = true;
    } else if (transfer && args[i] == "--cancel-after-bytes") {
      if (i + 1 >= args.size()) return usage_error(command, "--cancel-after-bytes takes a number");
      char* end = nullptr;
      cancel_after = std::strtoull(args[i + 1].c_str(), &end, 10);
      if (!end || *end) return usage_error(command, "--cancel-after-bytes takes a number");
      ++i;
    } else if (args[i].starts_with("--")) {
      return usage_error(command, unexpected_argument(args[i]));
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() < (transfer ? 2u : 1u)) return usage_error(command, "missing paths");

  OpenSnapshots open;
  for (const std::string& root : roots) {
    SnapshotHandle handle = SnapshotHandle::make(root);
    if (Status scanned = scan_path(root, handle, nullptr, nullptr); !scanned) {
      std::fprintf(stderr, "qvtool %s: %s\n", std::string(command.name).c_str(), scanned.error().display().c_str());
      return 1;
    }
    open.emplace(static_cast<uint16_t>(open.size()), std::move(handle));
  }
  const std::string destination = transfer ? absolute(positional.front()) : std::string();
  std::vector<NodeKey> keys;
  std::vector<std::string> paths;
  std::map<size_t, std::string> refusals;
  for (size_t i = transfer ? 1 : 0; i < positional.size(); ++i) {
    std::string path = absolute(positional[i]);
    std::optional<NodeKey> key;
    for (const auto& [slot, handle] : open) {
      auto guard = handle.read();
      if (!guard) continue;
      if (auto id = node_for_disk_path(**guard, path)) {
        key = NodeKey{*id, slot};
        // As the window asks: by the node's path, refused where that is a
        // display path.
        path = (*guard)->full_path(*id);
        if (auto on_disk = (*guard)->disk_path(*id); !on_disk) refusals[keys.size()] = on_disk.error().display();
        break;
      }
    }
    if (!key) return usage_error(command, "not a node of an open snapshot: " + path);
    keys.push_back(*key);
    paths.push_back(std::move(path));
  }

  FileOperationInput input;
  auto refused = [&](size_t i) {
    auto it = refusals.find(i);
    return it == refusals.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  if (transfer) {
    TransferInput t{{}, destination, kind == FileOperationKind::Move};
    for (size_t i = 0; i < paths.size(); ++i) t.sources.push_back({paths[i], paths[i], keys[i], refused(i)});
    input = std::move(t);
  } else {
    TrashInput t;
    for (size_t i = 0; i < paths.size(); ++i) t.items.push_back({keys[i], paths[i], refused(i)});
    input = std::move(t);
  }

  auto progress = std::make_shared<FileOperationProgress>(kind, paths.size());
  progress->open_at_start = open;
  std::mutex mutex;
  std::vector<std::string> lines;
  ProgressSink sink = [&](ProgressUpdate u) {
    std::lock_guard lock(mutex);
    for (std::string& m : u.messages) lines.push_back(std::move(m));
  };
  auto gate = std::make_shared<FilesystemGate>();
  FilesystemJobGuard guard = FilesystemGate::register_job(gate, file_operation_request(input));
  std::atomic<bool> ended = false;
  std::thread worker([&] {
    Result<bool> granted = FilesystemGate::wait(guard, &progress->cancel);
    if (!granted) {
      progress->processed = progress->total;
      sink(ProgressUpdate{{}, {granted.error().display()}});
    } else if (*granted) {
      if (const auto* t = std::get_if<TrashInput>(&input)) {
        auto trash = desktop_trash();
        run_trash_job(t->items, *progress, open, sink, *trash);
      } else {
        const auto& transfer = std::get<TransferInput>(input);
        run_transfer_job(transfer.sources, transfer.destination, transfer.move, *progress, open, sink);
      }
    }
    ended = true;
  });
  auto drain = [&] {
    std::lock_guard lock(mutex);
    for (const std::string& l : lines) std::printf("issue\t%s\n", l.c_str());
    lines.clear();
  };
  while (!ended.load()) {
    if (cancel_after && progress->copied_bytes.load() >= *cancel_after) progress->cancel = true;
    drain();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  worker.join();
  drain();
  const TaskOutcome outcome = file_operation_outcome(*progress, FileOperationResult{});
  std::printf("outcome\t%s\t%llu\t%llu\t%llu\t%llu\n", outcome_text(outcome),
              static_cast<unsigned long long>(progress->done.load()),
              static_cast<unsigned long long>(progress->processed.load()),
              static_cast<unsigned long long>(progress->total),
              static_cast<unsigned long long>(progress->copied_bytes.load()));
  if (check)
    for (const auto& [slot, handle] : open) print_check(slot, handle);
  std::fflush(stdout);
  return 0;
}

int run_copy(const Args& args) { return run_operation(copy_command, FileOperationKind::Copy, args); }
int run_move(const Args& args) { return run_operation(move_command, FileOperationKind::Move, args); }
int run_trash(const Args& args) { return run_operation(trash_command, FileOperationKind::Trash, args); }

}  // namespace
}  // namespace qv::tool
