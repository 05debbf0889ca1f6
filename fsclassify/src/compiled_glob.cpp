#include "fsclassify/compiled_glob.hpp"

#include <algorithm>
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
  for (const std::string& glob : globs.glob) {
    if (glob.empty() || glob.size() > kMaxGlobBytes) return fail("empty or overlong glob");
    if (!is_relative(glob)) return fail("glob must be relative: " + glob);
    if (target == GlobTarget::name && glob.find('/') != std::string::npos)
      return fail("name glob contains a path separator");
    uint64_t components = 0;
    for_each_component(glob, [&](std::string_view c) {
      if (c == "**") out.depth_ = CompiledGlob::kUnbounded;
      ++components;
    });
    out.depth_ = std::max(out.depth_, components);

    std::string text = glob;
    if (fold_case) ascii_lower(text);
    any_wildcard |= has_wildcard(text);
    // "*" followed by a plain tail without '/' is a suffix test.
    std::string_view tail = std::string_view(text).substr(1);
    if (text.starts_with('*') && !tail.empty() && !has_wildcard(tail) && tail.find('/') == std::string_view::npos) {
      out.suffixes_.emplace_back(tail);
      continue;
    }
    if (std::string error = program->add(text); !error.empty()) return fail(std::move(error));
  }
  if (!any_wildcard) {
    out.literals_ = globs.glob;
    out.suffixes_.clear();
  } else if (!program->empty()) {
    out.program_ = std::move(program);
  }
  return out;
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
  // The engine folds capitals as it reads, so a text is never copied.
  return program_ && program_->matches(text, fold_case && has_ascii_upper(text));
}

}  // namespace qv
