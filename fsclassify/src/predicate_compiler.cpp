/*
 * Turns a tree of Matches into a tree of Predicates, or fails with the first rule or limit broken.
 * compile_match keeps an explicit stack of frames and calls advance on the top one, which answers
 * with a nested Match to compile, a finished Predicate or an error. A finished Predicate goes back
 * to the frame below through the single `child` slot, and that frame resumes at the stage where it
 * stopped. One probe counter, held by the caller, runs through the whole tree and numbers the
 * content and byte predicates.
 */
#include "fsclassify/predicate_compiler.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <limits>

namespace qv {
namespace {

// Depth 32 itself still passes, so a compile started at depth 0 accepts 33 Matches inside one
// another.
constexpr uint32_t kMaxDepth = 32;
constexpr size_t kMaxExtensions = 256;
constexpr size_t kMaxExtensionBytes = 64;
constexpr uint64_t kMaxWindow = 65536;
constexpr size_t kMaxRegexBytes = 65536;
constexpr size_t kMaxHexDigits = 131072;
// RE2 lets the compiled program (8-byte instructions) take two thirds of
// max_mem, so 1.5 MiB bounds it to 1 MiB, 131,072 instructions.
constexpr int64_t kRegexMaxMem = 3 << 19;

// Changes A to Z alone, whatever the locale; other bytes, such as those of UTF-8 sequences, stay
// as they are.
std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// `kind` is the effective kind, and an unset one fails like a wrong one. Suffixes are written
// without their leading dot, which is added here: "JPG" becomes ".jpg". Inner dots are allowed, so
// "tar.gz" becomes ".tar.gz".
Result<ExtensionsPredicate> compile_extensions(const std::vector<std::string>& list, std::optional<Kind> kind) {
  if (kind != Kind::file || list.empty() || list.size() > kMaxExtensions)
    return fail("extensions require file kind and 1..256 suffixes");
  ExtensionsPredicate out;
  for (const std::string& e : list) {
    if (e.empty() || e.size() > kMaxExtensionBytes || e.front() == '.' || e.find_first_of("*/:?\\") != std::string::npos)
      return fail("invalid extension");
    out.suffixes.push_back("." + ascii_lowered(e));
  }
  return out;
}

Result<ContentPredicate> compile_content(const ContentMatch& m, std::optional<Kind> kind, uint64_t& probe_counter) {
  if (kind != Kind::file) return fail("content predicate requires file kind");
  if (m.bytes < 1 || m.bytes > kMaxWindow) return fail("text window must be 1..65536 bytes");
  if (!m.starts_with && !m.regex) return fail("empty content predicate");
  // A prefix longer than the window could never be found in it.
  if (m.starts_with && (m.starts_with->empty() || m.starts_with->size() > m.bytes))
    return fail("prefix does not fit window");
  ContentPredicate out;
  if (m.regex) {
    if (m.regex->empty() || m.regex->size() > kMaxRegexBytes) return fail("empty or overlong regex");
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(kRegexMaxMem);
    auto regex = std::make_shared<const RE2>(*m.regex, options);
    // RE2 reports a bad pattern, or one over its memory limit, through ok(), so the error must be
    // picked up here.
    if (!regex->ok()) return fail(regex->error());
    out.regex = std::move(regex);
    out.regex_source = m.regex;
  }
  out.prefix = m.starts_with;
  out.window = m.bytes;
  // A negative start counts back from the end: a window of 4096 bytes that is not at the head
  // starts at -4096. The cast is in range because the window was limited above.
  out.start = m.region == Region::head ? 0 : -static_cast<int64_t>(m.bytes);
  // The number is taken after the last check, so a rejected predicate uses none up.
  out.probe_index = probe_counter++;
  return out;
}

Result<BytesPredicate> compile_bytes(const BytesMatch& m, std::optional<Kind> kind, uint64_t& probe_counter) {
  if (kind != Kind::file) return fail("binary predicate requires file kind");
  auto pattern = parse_hex_bytes(m.hex);
  if (!pattern) return fail(std::move(pattern.error()));
  // Without a written mask every bit of the pattern counts.
  std::vector<uint8_t> mask(pattern->size(), 0xFF);
  if (m.mask) {
    auto parsed = parse_hex_bytes(*m.mask);
    if (!parsed) return fail(std::move(parsed.error()));
    mask = std::move(*parsed);
  }
  // The mask pairs with the pattern byte by byte, so the lengths must agree; a mask of zeros would
  // compare nothing.
  if (mask.size() != pattern->size() || std::all_of(mask.begin(), mask.end(), [](uint8_t b) { return b == 0; }))
    return fail("invalid byte mask");
  // Tested before the addition, since an unsigned sum would wrap to a small window and pass the
  // limit below.
  if (m.search > std::numeric_limits<uint64_t>::max() - pattern->size()) return fail("binary window overflow");
  // A pattern of 4 bytes with a search of 12 needs 16 bytes, room for 13 starting positions.
  uint64_t window = pattern->size() + m.search;
  if (window > kMaxWindow) return fail("binary window exceeds 65536 bytes");
  // This one value has no positive counterpart in int64_t, so negating it would overflow.
  if (m.offset == std::numeric_limits<int64_t>::min()) return fail("invalid end-relative offset");
  BytesPredicate out;
  out.pattern = std::move(*pattern);
  out.mask = std::move(mask);
  out.offset = m.offset;
  out.window = window;
  out.probe_index = probe_counter++;
  return out;
}

// The keys of a Match that need nested Matches compiled, in key order; the
// keys before `parent` are compiled when a frame starts, those after `not`
// when it ends.
enum class Stage : uint8_t { start, parent, ancestor, entries, facts, all, any, not_, finish };

// One Match being compiled. A frame that needs a nested Match pushes a
// frame for it and resumes, at the same stage and item, once that frame
// has handed back its predicate.
struct Frame {
  // Borrowed: the caller's Match tree must outlive the compile.
  const Match* match;
  std::optional<Kind> inherited;
  uint32_t depth;
  std::optional<Kind> kind;  // effective
  Stage stage = Stage::start;
  size_t item = 0;            // position in the list of the current stage
  bool awaiting = false;      // a nested Match of the current stage/item is being compiled
  std::vector<Predicate> conjunction;
  std::vector<Predicate> any_items;
  // Path of the entry whose Match is being compiled, kept until both can be joined.
  std::optional<CompiledGlob> entry_path;
};

// What a frame asks of the driver: compile a nested Match, or take its result.
struct Nested {
  const Match* match;
  std::optional<Kind> inherited;
};
using Step = std::variant<Nested, Predicate, Error>;

// `p` must hold a value. The reset matters because an optional that was moved from still counts as
// full.
std::unique_ptr<Predicate> boxed(std::optional<Predicate>& p) {
  auto out = std::make_unique<Predicate>(std::move(*p));
  p.reset();
  return out;
}

// The keys that need no nested Match and come before `parent`.
Status compile_leading_keys(Frame& f) {
  const Match& m = *f.match;
  if (f.depth > kMaxDepth) return fail("predicate nesting exceeds 32 levels");
  // The Match's own kind wins. An inherited one serves the checks on extensions, content and bytes
  // but adds no predicate.
  f.kind = m.kind ? m.kind : f.inherited;
  if (m.kind) f.conjunction.push_back({KindPredicate{*m.kind}});
  if (m.name) {
    auto glob = compile_glob_match(*m.name, GlobTarget::name);
    if (!glob) return fail(std::move(glob.error()));
    f.conjunction.push_back({NamePredicate{std::move(*glob)}});
  }
  if (m.extensions) {
    auto extensions = compile_extensions(*m.extensions, f.kind);
    if (!extensions) return fail(std::move(extensions.error()));
    f.conjunction.push_back({std::move(*extensions)});
  }
  if (m.platform) f.conjunction.push_back({PlatformPredicate{*m.platform}});
  if (m.at) {
    if (!is_dotted_identifier(m.at->root)) return fail("invalid location name");
    auto glob = compile_glob_match(m.at->path, GlobTarget::path);
    if (!glob) return fail(std::move(glob.error()));
    f.conjunction.push_back({AtPredicate{m.at->root, std::move(*glob)}});
  }
  if (m.attributes) {
    if (m.attributes->empty()) return fail("empty attribute list");
    for (const std::string& name : *m.attributes) {
      if (!is_dotted_identifier(name)) return fail("invalid attribute name");
      // One predicate per name, so all the attributes listed have to hold.
      f.conjunction.push_back({AttributePredicate{name}});
    }
  }
  return {};
}

// Advances `f` until it needs a nested Match, fails, or is complete.
// `child` holds the predicate of the nested Match it asked for last.
Step advance(Frame& f, std::optional<Predicate>& child, uint64_t& probe_counter) {
  const Match& m = *f.match;
  for (;;) {
    switch (f.stage) {
      case Stage::start:
        if (auto st = compile_leading_keys(f); !st) return std::move(st.error());
        f.stage = Stage::parent;
        break;
      case Stage::parent:
      case Stage::ancestor: {
        const Match* sub = f.stage == Stage::parent ? m.parent.get() : m.ancestor.get();
        if (sub && !f.awaiting) {
          f.awaiting = true;
          // The parent or ancestor is another object, so this Match's kind is not passed on.
          return Nested{sub, std::nullopt};
        }
        if (sub) {
          f.awaiting = false;
          if (f.stage == Stage::parent)
            f.conjunction.push_back({ParentPredicate{boxed(child)}});
          else
            f.conjunction.push_back({AncestorPredicate{boxed(child)}});
        }
        f.stage = f.stage == Stage::parent ? Stage::ancestor : Stage::entries;
        break;
      }
      case Stage::entries:
        if (m.entries) {
          if (m.entries->empty()) return Error("empty entries list");
          if (f.awaiting) {
            f.awaiting = false;
            // Runs on resumption: the path saved before the nested compile is joined with its
            // result, then the next entry is taken.
            f.conjunction.push_back({EntriesPredicate{std::move(*f.entry_path), boxed(child)}});
            f.entry_path.reset();
            ++f.item;
          }
          if (f.item < m.entries->size()) {
            const Entry& entry = (*m.entries)[f.item];
            if (std::find(entry.path.glob.begin(), entry.path.glob.end(), ".") != entry.path.glob.end())
              return Error("entry path cannot match the current directory");
            auto glob = compile_glob_match(entry.path, GlobTarget::path);
            if (!glob) return std::move(glob.error());
            f.entry_path = std::move(*glob);
            f.awaiting = true;
            return Nested{&entry.match, std::nullopt};
          }
          // `all` and `any` count with the same index, so it must be back at zero.
          f.item = 0;
        }
        f.stage = Stage::facts;
        break;
      case Stage::facts:
        if (m.facts) {
          if (m.facts->empty()) return Error("empty facts list");
          for (const Fact& fact : *m.facts) {
            if (!is_dotted_identifier(fact.key)) return Error("invalid fact key");
            f.conjunction.push_back({FactPredicate{fact.key, fact.equals}});
          }
        }
        f.stage = Stage::all;
        break;
      case Stage::all:
      case Stage::any: {
        const bool is_all = f.stage == Stage::all;
        const auto& list = is_all ? m.all : m.any;
        if (list) {
          if (list->empty()) return Error(is_all ? "empty all list" : "empty any list");
          if (f.awaiting) {
            f.awaiting = false;
            // A member of `all` is itself an `all`, joined to this Match's conjunction.
            (is_all ? f.conjunction : f.any_items).push_back(std::move(*child));
            child.reset();
            ++f.item;
          }
          if (f.item < list->size()) {
            f.awaiting = true;
            // List members describe the same object and get the effective kind: under `kind:
            // file`, a member may use extensions without repeating the kind.
            return Nested{&(*list)[f.item], f.kind};
          }
          f.item = 0;
          // The alternatives were gathered apart and join the conjunction as one predicate; added
          // singly, all of them would have to hold.
          if (!is_all) f.conjunction.push_back({AnyPredicate{std::move(f.any_items)}});
        }
        f.stage = is_all ? Stage::any : Stage::not_;
        break;
      }
      case Stage::not_:
        if (m.not_ && !f.awaiting) {
          f.awaiting = true;
          return Nested{m.not_.get(), f.kind};
        }
        if (m.not_) {
          f.awaiting = false;
          f.conjunction.push_back({NotPredicate{boxed(child)}});
        }
        f.stage = Stage::finish;
        break;
      case Stage::finish: {
        // Content and bytes come after the nested Matches, which therefore get lower probe
        // numbers. With the counter at 0, a Match with content and two `any` members with content
        // each gives the members 0 and 1 and itself 2.
        if (m.content) {
          auto content = compile_content(*m.content, f.kind, probe_counter);
          if (!content) return std::move(content.error());
          f.conjunction.push_back({std::move(*content)});
        }
        if (m.bytes) {
          auto bytes = compile_bytes(*m.bytes, f.kind, probe_counter);
          if (!bytes) return std::move(bytes.error());
          f.conjunction.push_back({std::move(*bytes)});
        }
        // An inherited kind does not count here, so a Match without keys fails even under `kind:
        // file`.
        if (f.conjunction.empty()) return Error("empty match");
        return Predicate{AllPredicate{std::move(f.conjunction)}};
      }
    }
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<Predicate> compile_match(const Match& match, std::optional<Kind> inherited, uint32_t depth,
                                uint64_t& probe_counter) {
  std::vector<Frame> stack;
  stack.push_back(Frame{&match, inherited, depth});
  std::optional<Predicate> child;
  for (;;) {
    // advance is done with its reference to the top frame before the pushes below, which may move
    // the frames.
    Step step = advance(stack.back(), child, probe_counter);
    if (auto* error = std::get_if<Error>(&step)) return fail(std::move(*error));
    if (auto* nested = std::get_if<Nested>(&step)) {
      // Read before the push, after which the top is the new frame.
      uint32_t nested_depth = stack.back().depth + 1;
      stack.push_back(Frame{nested->match, nested->inherited, nested_depth});
      continue;
    }
    stack.pop_back();
    if (stack.empty()) return std::move(std::get<Predicate>(step));
    // The frame now on top asked for this result and takes it in the next round.
    child = std::move(std::get<Predicate>(step));
  }
}

// Whitespace is dropped before pairing, so it may even split a byte: "4 d5A" gives 0x4d, 0x5a. An
// odd count of digits fails, as does text without digits.
Result<std::vector<uint8_t>> parse_hex_bytes(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') digits.push_back(c);
  if (digits.empty() || digits.size() % 2 != 0 || digits.size() > kMaxHexDigits) return fail("invalid hex bytes");
  std::vector<uint8_t> out;
  out.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = hex_digit(digits[i]), lo = hex_digit(digits[i + 1]);
    if (hi < 0 || lo < 0) return fail("invalid hex bytes");
    // For "4d" this is 4 << 4 | 13, or 77.
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

// Accepts 1 to 128 characters in segments of lowercase letters, digits and hyphens, joined by
// single dots: "a-1.b" passes, "a..b" fails at its second dot, and "A" or "a_b" fails on the
// character.
bool is_dotted_identifier(std::string_view text) {
  if (text.empty() || text.size() > 128 || text.front() == '.' || text.back() == '.') return false;
  char previous = '.';
  for (char c : text) {
    bool segment_char = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!segment_char && !(c == '.' && previous != '.')) return false;
    previous = c;
  }
  return true;
}

}  // namespace qv
