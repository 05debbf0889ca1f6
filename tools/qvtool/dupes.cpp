// qvtool dupes DIR STRATEGY: scans DIR, runs the duplicate finder over it
// and prints its groups. STRATEGY is name-size (same name and size),
// content (same content; the files that can have a partner are hashed
// first, as a duplicate-finding content pass does) or fuzzy-name (which
// finds no groups).
//
// The finder runs with hidden entries and the contents of collapsed
// folders included and the ascending direction. Each group of the finder's
// group list, in list order, is printed as
//   group\t<key text>\t<wasted bytes>
// followed by one line per member, its relative path as qvtool scan prints
// it, in member order. Task-log lines (the scan's, the pass's and the
// finder's) go to standard error. A run whose snapshot changed under it
// fails.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "command.hpp"
#include "fssnap/analysis/duplicate_finder.hpp"
#include "fssnap/content/content_pass.hpp"
#include "fssnap/scanner.hpp"

namespace qv::tool {
namespace {

int run_dupes_command(const Args& args);
const Command command{"dupes", "dupes DIR name-size|content|fuzzy-name", run_dupes_command};

std::optional<DuplicateStrategy> strategy_named(std::string_view name) {
  if (name == "name-size") return DuplicateStrategy::NameAndSize;
  if (name == "content") return DuplicateStrategy::Content;
  if (name == "fuzzy-name") return DuplicateStrategy::FuzzyName;
  return std::nullopt;
}

int run_dupes_command(const Args& args) {
  if (!args.empty() && args[0].starts_with("--")) return usage_error(command, unexpected_argument(args[0]));
  if (args.size() < 2) return usage_error(command, "missing DIR or strategy");
  if (args.size() > 2) return usage_error(command, unexpected_argument(args[2]));
  const std::string& dir = args[0];
  const std::optional<DuplicateStrategy> strategy = strategy_named(args[1]);
  if (!strategy) return usage_error(command, unknown_choice("strategy", args[1], "name-size, content, fuzzy-name"));

  SnapshotHandle handle = SnapshotHandle::make(dir);
  if (Status scanned = scan_path(dir, handle, nullptr, nullptr); !scanned) {
    std::fprintf(stderr, "qvtool dupes: %s\n", scanned.error().display().c_str());
    return 1;
  }
  if (*strategy == DuplicateStrategy::Content) {
    ContentTarget target;
    target.snapshot = handle;
    run_content_pass({std::move(target)}, content_mode::duplicates);
  }

  constexpr uint16_t kSlot = 0;
  DuplicateRequest request;
  request.sources.push_back({kSlot, handle});
  request.key.strategy = static_cast<uint8_t>(*strategy);
  request.key.show_hidden = 1;
  request.key.include_collapsed = 1;
  {
    auto guard = handle.read();
    if (!guard) {
      std::fprintf(stderr, "qvtool dupes: %s\n", guard.error().display().c_str());
      return 1;
    }
    const Snapshot& s = **guard;
    request.key.stamps.push_back({s.epoch(), s.mutation_count(), kSlot,
                                  *strategy == DuplicateStrategy::Content ? s.content_revision() : 0});
  }
  auto [sender, receiver] = make_bounded_channel<DuplicateResult>(1);
  request.result_sender = std::move(sender);
  find_duplicates(std::move(request));
  auto received = receiver.try_recv();
  if (!received || !*received) {
    std::fprintf(stderr, "qvtool dupes: the snapshot changed while duplicates were sought\n");
    return 1;
  }
  const DuplicateAnswer& answer = **received;

  auto guard = handle.read();
  if (!guard) {
    std::fprintf(stderr, "qvtool dupes: %s\n", guard.error().display().c_str());
    return 1;
  }
  const Snapshot& s = **guard;
  // The text is written in pieces of about 64 KiB; the pieces and each
  // member's path are built in buffers reused throughout. (A buffer of
  // 1 MiB came as fresh pages, each faulted in on first write.)
  constexpr size_t kPiece = 64u << 10;
  std::string out;
  out.reserve(kPiece + (64u << 10));
  std::string path;
  for (const DuplicateGroup& group : *answer.groups.groups) {
    out += "group\t";
    out += group.key_text;
    out += '\t';
    out += std::to_string(group.wasted);
    out += '\n';
    for (const NodeKey& member : *group.members) {
      if (member.node == kRootId) {
        out += '.';
      } else {
        path.clear();
        s.append_relative_path(path, member.node);
        out += path;
      }
      out += '\n';
    }
    if (out.size() > kPiece) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  keep_until_exit(std::move(handle));
  keep_until_exit(std::move(received));
  return 0;
}

}  // namespace
}  // namespace qv::tool
