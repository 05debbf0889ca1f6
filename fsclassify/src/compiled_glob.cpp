#include "fsclassify/compiled_glob.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "glob_program.hpp"

namespace qv {
namespace {

constexpr size_t kMaxGlobs = 128;
constexpr size_t kMaxGlobBytes = 1024;

bool has_wildcard(std::string_view glob) { return glob.find_first_of("*?[{") != std::string_view::npos; }

// Calls f(component) for each '/'-separated component, empty ones included.
template <class F>
void for_each_component(std::string_view glob, F f) {
  size_t from = 0;
  for (;;) {
    size_t slash = glob.find('/', from);
    f(glob.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
    if (slash == std::string_view::npos) return;
    from = slash + 1;
  }
}

bool is_relative(std::string_view glob) {
  if (glob.starts_with('/') || glob.find_first_of(":\\") != std::string_view::npos) return false;
  bool parent_step = false;
  for_each_component(glob, [&](std::string_view c) { parent_step |= c == ".."; });
  return !parent_step;
}

void ascii_lower(std::string& s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
}

bool has_ascii_upper(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

uint8_t fold(uint8_t c) { return static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// One 16-byte block, branch-free so that the compiler can vectorise it.
bool block_eq_ignore_case(const char* a, const char* b) {
  uint8_t diff = 0;
  for (int i = 0; i < 16; ++i)
    diff |= static_cast<uint8_t>(fold(static_cast<uint8_t>(a[i])) ^ fold(static_cast<uint8_t>(b[i])));
  return diff == 0;
}

constexpr uint32_t kMaxStarTailUnits = 64;

// Whether `text` is any run of characters other than '/' followed by
// characters matching `tail` one for one ('?' takes any character).
bool star_tail_matches(std::string_view text, std::string_view tail, uint32_t units, bool fold_case) {
  // When the last `units` bytes are ASCII they are the last `units`
  // characters (no UTF-8 sequence takes an ASCII byte), and the text need
  // not be decoded from its start. Most texts differ there: the whole text
  // is searched for a '/' only once its end matches.
  if (text.size() >= units &&
      std::all_of(text.end() - units, text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    size_t pos = text.size() - units;
    for (size_t t = 0; t < tail.size(); ++pos) {
      const uint32_t tail_len = decode_glob_unit(tail, t).len;
      if (tail[t] != '?') {
        if (tail_len != 1) return false;
        uint8_t c = static_cast<uint8_t>(text[pos]);
        if ((fold_case ? fold(c) : c) != static_cast<uint8_t>(tail[t])) return false;
      }
      t += tail_len;
    }
    return text.find('/') == std::string_view::npos;
  }
  if (text.find('/') != std::string_view::npos) return false;
  // Where the last `units` characters of the text start, in a ring.
  std::array<uint32_t, kMaxStarTailUnits> starts;
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); pos += decode_glob_unit(text, pos).len)
    starts[count++ % units] = static_cast<uint32_t>(pos);
  if (count < units) return false;
  size_t t = 0;
  for (size_t i = count - units; i < count; ++i) {
    size_t pos = starts[i % units];
    uint32_t len = decode_glob_unit(text, pos).len;
    uint32_t tail_len = decode_glob_unit(tail, t).len;
    if (tail[t] != '?') {
      if (len != tail_len) return false;
      if (len == 1) {
        uint8_t c = static_cast<uint8_t>(text[pos]);
        if ((fold_case ? fold(c) : c) != static_cast<uint8_t>(tail[t])) return false;
      } else if (text.compare(pos, len, tail, t, tail_len) != 0) {
        return false;
      }
    }
    t += tail_len;
  }
  return true;
}

}  // namespace

bool ascii_eq_ignore_case(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (b.size() != n) return false;
  if (n < 16) {
    for (size_t i = 0; i < n; ++i)
      if (fold(static_cast<uint8_t>(a[i])) != fold(static_cast<uint8_t>(b[i]))) return false;
    return true;
  }
  // Whole blocks, then one last block overlapping the previous one.
  for (size_t i = 0; i + 16 <= n; i += 16)
    if (!block_eq_ignore_case(a.data() + i, b.data() + i)) return false;
  return n % 16 == 0 || block_eq_ignore_case(a.data() + n - 16, b.data() + n - 16);
}

Result<CompiledGlob> compile_glob_match(const GlobMatch& globs, GlobTarget target) {
  if (globs.glob.empty() || globs.glob.size() > kMaxGlobs) return fail("expected 1..128 globs");
  const bool fold_case = globs.case_ == Case::ascii_insensitive;
  CompiledGlob out;
  out.case_ = globs.case_;
  auto program = std::make_shared<GlobProgram>();
  bool any_wildcard = false;
  out.tops_below_.emplace();
  for (const std::string& glob : globs.glob) {
    if (glob.empty() || glob.size() > kMaxGlobBytes) return fail("empty or overlong glob");
    if (!is_relative(glob)) return fail("glob must be relative: " + glob);
    if (target == GlobTarget::name && glob.find('/') != std::string::npos)
      return fail("name glob contains a path separator");
    uint64_t components = 0;
    bool any_depth = false;
    for_each_component(glob, [&](std::string_view c) {
      if (c == "**") any_depth = true;
      ++components;
    });
    if (any_depth) out.depth_ = CompiledGlob::kUnbounded;
    out.depth_ = std::max(out.depth_, components);

    std::string text = glob;
    if (fold_case) ascii_lower(text);
    any_wildcard |= has_wildcard(text);
    if (out.tops_below_ && (components > 1 || any_depth)) {
      const std::string_view top = std::string_view(text).substr(0, text.find('/'));
      if (has_wildcard(top)) out.tops_below_.reset();
      else out.tops_below_->emplace_back(top);
    }
    // "*" followed by a tail of plain characters and '?', without '/', is
    // tested on the text's end; "*.?q?" is the common case.
    std::string_view tail = std::string_view(text).substr(1);
    if (text.starts_with('*') && !tail.empty() && tail.find_first_of("*[{/") == std::string_view::npos) {
      if (tail.find('?') == std::string_view::npos) {
        out.suffixes_.emplace_back(tail);
        continue;
      }
      uint32_t units = 0;
      for (size_t pos = 0; pos < tail.size(); pos += decode_glob_unit(tail, pos).len) ++units;
      if (units <= kMaxStarTailUnits) {
        out.star_tails_.push_back({std::string(tail), units});
        continue;
      }
    }
    if (std::string error = program->add(text); !error.empty()) return fail(std::move(error));
  }
  if (!any_wildcard) {
    out.literals_ = globs.glob;
    out.suffixes_.clear();
    out.star_tails_.clear();
  } else if (!program->empty()) {
    out.program_ = std::move(program);
  }
  return out;
}

bool CompiledGlob::may_match_below(std::string_view top_name) const {
  if (!tops_below_) return true;
  const bool fold_case = case_ == Case::ascii_insensitive;
  for (const std::string& top : *tops_below_)
    if (fold_case ? ascii_eq_ignore_case(top_name, top) : top_name == top) return true;
  return false;
}

bool CompiledGlob::is_match(std::string_view text) const {
  const bool fold_case = case_ == Case::ascii_insensitive;
  if (literals_) {
    for (const std::string& literal : *literals_)
      if (fold_case ? ascii_eq_ignore_case(text, literal) : text == literal) return true;
    return false;
  }
  for (const std::string& suffix : suffixes_) {
    if (text.size() < suffix.size()) continue;
    std::string_view head = text.substr(0, text.size() - suffix.size());
    std::string_view end = text.substr(head.size());
    if (head.find('/') != std::string_view::npos) continue;
    if (fold_case ? ascii_eq_ignore_case(end, suffix) : end == suffix) return true;
  }
  for (const StarTail& t : star_tails_)
    if (star_tail_matches(text, t.tail, t.units, fold_case)) return true;
  // The engine folds capitals as it reads, so a text is never copied.
  return program_ && program_->matches(text, fold_case && has_ascii_upper(text));
}

}  // namespace qv
