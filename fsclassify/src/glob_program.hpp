#pragma once
// The glob engine behind CompiledGlob: one or several glob texts compiled
// into a small instruction program that is matched against a whole text by
// simulating all alternatives at once, so matching costs at most
// (text length x program size) steps and never backtracks.
//
// Syntax, no escape character:
//   *        any run of characters other than '/'
//   ?        one character other than '/'
//   [abc] [a-z] [!a] [^a]   one character other than '/' in (or not in) the
//            class; a ']' first in the class and a '-' first or last are
//            literal
//   {a,b}    one of the comma-separated alternatives (not nested)
//   **       as a whole '/'-separated component: any number of components
//            ("**/x" also matches "x"; "a/**" matches everything below a/);
//            anywhere else the same as '*'
// Everything else, ']', '}' and ',' outside their constructs included,
// matches itself. A character is one well-formed UTF-8 sequence, or a
// single byte where the text is not well-formed UTF-8.
//
// Immutable after building; matching is thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// One character of a glob or a text: a well-formed UTF-8 sequence, or a
// single byte that starts none.
struct GlobUnit {
  uint32_t value;  // the code point, or 0x110000 + the byte
  uint32_t len;    // bytes taken
};
GlobUnit decode_glob_unit(std::string_view s, size_t pos);

class GlobProgram {
 public:
  // Adds `glob` as one more alternative of the program. Returns an empty
  // text, or the syntax error ("error parsing glob '<glob>': <reason>"); a
  // failed add leaves the program unusable.
  std::string add(std::string_view glob);

  bool empty() const { return starts_.empty(); }
  // Whether some glob matches the whole text. With `fold_text`, ASCII
  // capitals of the text compare as small letters (the globs are expected
  // lowercased already).
  bool matches(std::string_view text, bool fold_text) const;

 private:
  enum class Op : uint8_t {
    unit,     // one character equal to bytes_[a, a + b)
    any,      // one character other than '/'
    any_all,  // one character, '/' included
    cls,      // one character other than '/' that classes_[a] accepts
    split,    // continue at a and at b
    jmp,      // continue at a
    match,
  };
  struct Inst {
    Op op;
    uint32_t a = 0;
    uint32_t b = 0;
  };
  struct CharRange {
    uint32_t lo;
    uint32_t hi;
  };
  struct CharClass {
    bool negated = false;
    std::vector<CharRange> ranges;
  };

  uint32_t emit(Op op, uint32_t a = 0, uint32_t b = 0);
  bool class_accepts(const CharClass& c, uint32_t ch) const;
  // Fills the closures of the instructions from `start` on.
  void close_over(uint32_t start);

  std::vector<Inst> code_;
  std::string bytes_;
  std::vector<CharClass> classes_;
  std::vector<uint32_t> starts_;  // first instruction of each glob
  // The closure of an instruction: the instructions that take a character
  // (and `match`) reachable from it through splits and jumps, precomputed so
  // that matching need not follow them. closure_at_[pc] indexes
  // closure_ids_, closure_at_[pc + 1] ends it; kNoClosure marks a glob
  // whose closures would be too large to keep (matching then follows the
  // splits and jumps itself).
  static constexpr uint32_t kNoClosure = 0xFFFFFFFF;
  std::vector<uint32_t> closure_at_;
  std::vector<uint32_t> closure_ids_;
};

}  // namespace qv
