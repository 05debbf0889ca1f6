// Match and Entry nest in each other as deep as a document writes them, so
// both are read by one loop over an explicit stack of frames: a frame per
// open Match, Entry, or list of either. Each frame writes straight into the
// value it reads; that value cannot move while the frame is open, because
// only the top frame ever grows a list.
#include "fsclassify/match.hpp"

#include <utility>
#include <variant>

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 4> kKindNames = {"file", "directory", "symlink", "other"};
constexpr std::array<std::string_view, 3> kPlatformNames = {"windows", "macos", "linux"};

constexpr std::array<std::string_view, 15> kMatchKeys = {
    "kind",     "name",  "extensions", "platform", "at",  "attributes", "entries", "parent",
    "ancestor", "facts", "content",    "bytes",    "all", "any",        "not"};
enum MatchField : size_t {
  kKind, kName, kExtensions, kPlatform, kAt, kAttributes, kEntries, kParent,
  kAncestor, kFacts, kContent, kBytes, kAll, kAny, kNot
};

constexpr std::array<std::string_view, 2> kEntryKeys = {"path", "match"};
enum EntryField : size_t { kPath, kEntryMatch };

struct MatchFrame {
  Match* target;
  SeenFields seen;
};
struct EntryFrame {
  Entry* target;
  SeenFields seen;
};
struct MatchListFrame {
  std::vector<Match>* target;
};
struct EntryListFrame {
  std::vector<Entry>* target;
};
using Frame = std::variant<MatchFrame, EntryFrame, MatchListFrame, EntryListFrame>;
using Stack = std::vector<Frame>;

// Each step reads one key with its value, or one list item, or the end of
// the top frame, which it then pops. A nested Match or list is not read in
// place: the step opens it and pushes its frame.

YamlStatus step(YamlReader& r, MatchFrame f, Stack& stack) {
  auto k = next_field(r, kMatchKeys);
  if (!k) return std::unexpected(std::move(k.error()));
  if (!*k) {
    stack.pop_back();
    return {};
  }
  if (auto st = f.seen.add(**k, kMatchKeys); !st) return st;
  std::get<MatchFrame>(stack.back()).seen = f.seen;
  // A null value leaves the field absent, as if the key were not written.
  if (r.peek_null()) {
    r.take_null();
    return {};
  }
  auto field = static_cast<MatchField>((*k)->field);
  Match& m = *f.target;
  switch (field) {
    case kKind: return store(m.kind, Kind::deserialize(r));
    case kName: return store(m.name, GlobMatch::deserialize(r));
    case kExtensions: return store(m.extensions, read_text_list(r));
    case kPlatform: return store(m.platform, Platform::deserialize(r));
    case kAt: return store(m.at, LocationMatch::deserialize(r));
    case kAttributes: return store(m.attributes, read_text_list(r));
    case kFacts: return store(m.facts, read_record_list<Fact>(r, "struct Fact"));
    case kContent: return store(m.content, ContentMatch::deserialize(r));
    case kBytes: return store(m.bytes, BytesMatch::deserialize(r));
    case kParent:
    case kAncestor:
    case kNot: {
      if (auto st = r.take_mapping_start(); !st) return st;
      std::unique_ptr<Match>& slot = field == kParent ? m.parent : field == kAncestor ? m.ancestor : m.not_;
      slot = std::make_unique<Match>();
      stack.emplace_back(MatchFrame{slot.get(), {}});
      return {};
    }
    case kEntries:
    case kAll:
    case kAny: {
      auto opened = r.begin_sequence(field == kEntries ? "struct Entry" : "struct Match");
      if (!opened) return std::unexpected(std::move(opened.error()));
      // Not opened: a binary scalar of no bytes, an empty list.
      if (field == kEntries) {
        m.entries.emplace();
        if (*opened) stack.emplace_back(EntryListFrame{&*m.entries});
      } else {
        std::optional<std::vector<Match>>& list = field == kAll ? m.all : m.any;
        list.emplace();
        if (*opened) stack.emplace_back(MatchListFrame{&*list});
      }
      return {};
    }
  }
  return {};
}

YamlStatus step(YamlReader& r, EntryFrame f, Stack& stack) {
  auto k = next_field(r, kEntryKeys);
  if (!k) return std::unexpected(std::move(k.error()));
  if (!*k) {
    if (!f.seen.has(kPath)) return std::unexpected(missing_field("path", r.mark()));
    if (!f.seen.has(kEntryMatch)) return std::unexpected(missing_field("match", r.mark()));
    stack.pop_back();
    return {};
  }
  if (auto st = f.seen.add(**k, kEntryKeys); !st) return st;
  std::get<EntryFrame>(stack.back()).seen = f.seen;
  if ((*k)->field == kPath) {
    auto path = GlobMatch::deserialize(r);
    if (!path) return std::unexpected(std::move(path.error()));
    f.target->path = std::move(*path);
    return {};
  }
  // The Entry's Match: a null reads as a Match without keys.
  if (auto st = r.begin_mapping(); !st) return st;
  stack.emplace_back(MatchFrame{&f.target->match, {}});
  return {};
}

YamlStatus step(YamlReader& r, MatchListFrame f, Stack& stack) {
  if (r.take_sequence_end()) {
    stack.pop_back();
    return {};
  }
  // A null item reads as a Match without keys.
  if (auto st = r.begin_mapping(); !st) return st;
  f.target->emplace_back();
  stack.emplace_back(MatchFrame{&f.target->back(), {}});
  return {};
}

YamlStatus step(YamlReader& r, EntryListFrame f, Stack& stack) {
  if (r.take_sequence_end()) {
    stack.pop_back();
    return {};
  }
  // A null item reads as an empty mapping, an Entry without path.
  if (auto st = r.begin_mapping(); !st) return st;
  f.target->emplace_back();
  stack.emplace_back(EntryFrame{&f.target->back(), {}});
  return {};
}

// Reads the keys of the opened mapping that `first` writes, with everything
// nested in it, up to the mapping's end.
YamlStatus read_nested(YamlReader& r, Frame first) {
  Stack stack{first};
  while (!stack.empty()) {
    // Frames are copied out: a step may push onto the stack.
    Frame top = stack.back();
    auto st = std::visit([&](auto f) { return step(r, f, stack); }, top);
    if (!st) return st;
  }
  return {};
}

}  // namespace

YamlResult<Kind> Kind::from_name(std::string_view name, YamlMark mark) {
  return enum_from_name<Kind>(name, mark, kKindNames);
}

YamlResult<Kind> Kind::deserialize(YamlReader& reader) { return read_enum(reader, "Kind", kKindNames, from_name); }

YamlResult<Platform> Platform::from_name(std::string_view name, YamlMark mark) {
  return enum_from_name<Platform>(name, mark, kPlatformNames);
}

YamlResult<Platform> Platform::deserialize(YamlReader& reader) {
  return read_enum(reader, "Platform", kPlatformNames, from_name);
}

YamlResult<Match> Match::deserialize(YamlReader& reader) { return read_record<Match>(reader); }

YamlResult<Match> Match::read_keys(YamlReader& reader) {
  Match out;
  if (auto st = read_nested(reader, MatchFrame{&out, {}}); !st) return std::unexpected(std::move(st.error()));
  return out;
}

YamlResult<Entry> Entry::deserialize(YamlReader& reader) { return read_record<Entry>(reader); }

YamlResult<Entry> Entry::read_keys(YamlReader& reader) {
  Entry out;
  if (auto st = read_nested(reader, EntryFrame{&out, {}}); !st) return std::unexpected(std::move(st.error()));
  return out;
}

bool operator==(const Match& a, const Match& b) {
  std::vector<std::pair<const Match*, const Match*>> pending{{&a, &b}};
  // Two owning pointers agree when both are empty, or both hold Matches
  // that will be compared in turn.
  auto same_box = [&](const std::unique_ptr<Match>& x, const std::unique_ptr<Match>& y) {
    if (!x || !y) return !x && !y;
    pending.emplace_back(x.get(), y.get());
    return true;
  };
  auto same_list = [&](const std::optional<std::vector<Match>>& x, const std::optional<std::vector<Match>>& y) {
    if (!x || !y) return !x && !y;
    if (x->size() != y->size()) return false;
    for (size_t i = 0; i < x->size(); ++i) pending.emplace_back(&(*x)[i], &(*y)[i]);
    return true;
  };
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind != y->kind || x->name != y->name || x->extensions != y->extensions || x->platform != y->platform ||
        x->at != y->at || x->attributes != y->attributes || x->facts != y->facts || x->content != y->content ||
        x->bytes != y->bytes)
      return false;
    if (x->entries.has_value() != y->entries.has_value()) return false;
    if (x->entries) {
      if (x->entries->size() != y->entries->size()) return false;
      for (size_t i = 0; i < x->entries->size(); ++i) {
        if ((*x->entries)[i].path != (*y->entries)[i].path) return false;
        pending.emplace_back(&(*x->entries)[i].match, &(*y->entries)[i].match);
      }
    }
    if (!same_box(x->parent, y->parent) || !same_box(x->ancestor, y->ancestor) || !same_box(x->not_, y->not_) ||
        !same_list(x->all, y->all) || !same_list(x->any, y->any))
      return false;
  }
  return true;
}

}  // namespace qv
