#pragma once
// A checked and compiled glob list of a rule (`name`, an entry's `path`, an
// `at` path) with its case mode, and the test of a name or relative path
// against it.
//
// Accepted lists hold 1 to 128 globs of 1 to 1024 bytes each; a glob must
// be relative (no leading '/', no ':' or '\', no component exactly ".."),
// and a name glob holds no '/'. Syntax: '*' and '?' never match '/', a
// component that is exactly "**" matches any number of components, [...]
// classes ('!' or '^' negates) and {a,b} alternatives; there is no escape
// character. Matching takes the whole text.
//
// In ascii-insensitive mode only A-Z fold to a-z; every other byte must be
// equal. A list without any of '*', '?', '[' and '{' is kept as literal
// texts and compared directly, never through the glob engine.
//
// Immutable once built; is_match is thread-safe and never fails.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsclassify/glob_match.hpp"
#include "fsutils/error.hpp"

namespace qv {

class GlobProgram;

// What the globs of a list are matched against.
enum class GlobTarget : uint8_t {
  name,  // one entry name
  path,  // a relative path, components joined by '/'
};

class CompiledGlob {
 public:
  static constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

  bool is_match(std::string_view text) const;

  // The globs as written, when none holds a wildcard, class or group.
  const std::optional<std::vector<std::string>>& literals() const { return literals_; }
  // The most '/'-separated components of any glob; kUnbounded when some
  // component is exactly "**".
  uint64_t depth() const { return depth_; }
  Case case_mode() const { return case_; }
  // Whether a path below a top-level folder of this name may match: false
  // only when every glob that reaches below the top level (two or more
  // components, or "**") starts with a plain component that is not this
  // name. Walks skip the folders no glob can reach into.
  bool may_match_below(std::string_view top_name) const;

 private:
  friend Result<CompiledGlob> compile_glob_match(const GlobMatch& globs, GlobTarget target);

  // Globs of the form '*' + literal without '/': a suffix test.
  std::vector<std::string> suffixes_;
  // Globs of the form '*' + a short tail of literal characters and '?',
  // without '/': a test of the text's last characters.
  struct StarTail {
    std::string tail;
    uint32_t units;  // characters in the tail
  };
  std::vector<StarTail> star_tails_;
  // Every other glob; shared between copies, never changed.
  std::shared_ptr<const GlobProgram> program_;
  std::optional<std::vector<std::string>> literals_;
  // The first components of the globs that reach below the top level,
  // when all are plain (folded in ascii-insensitive mode); none when some
  // may match any top-level name.
  std::optional<std::vector<std::string>> tops_below_;
  uint64_t depth_ = 0;
  Case case_ = Case::sensitive;
};

// Checks and compiles a glob list. Messages: "expected 1..128 globs",
// "empty or overlong glob", "glob must be relative: <glob>", "name glob
// contains a path separator", or the engine's "error parsing glob '<glob>':
// <reason>" for a syntax error. The first failing check of the first
// failing glob is reported.
Result<CompiledGlob> compile_glob_match(const GlobMatch& globs, GlobTarget target);

// Whether two byte strings of equal length are equal once A-Z fold to a-z
// on both sides; strings of other lengths are not.
bool ascii_eq_ignore_case(std::string_view a, std::string_view b);

}  // namespace qv
