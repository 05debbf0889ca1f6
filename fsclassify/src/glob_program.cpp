/*
 * Compiles globs into instructions in one left-to-right pass and runs them over a text as a set of
 * simultaneous states. add appends a glob's code, ends it with match and has close_over compute
 * its closures; matches then moves the states from one list to the next, one character at a time.
 * Both sides split characters with decode_glob_unit, so glob and text agree on where a character
 * ends.
 */
#include "glob_program.hpp"

#include <fmt/format.h>

#include <array>
#include <span>

namespace qv {
namespace {

// The base lies just above the last code point, 0x10FFFF, so a stray byte never equals a real
// character: 0xFF becomes 0x1100FF.
constexpr uint32_t kNotUtf8 = 0x110000;  // + byte: a byte that starts no well-formed sequence

using Unit = GlobUnit;

bool in(uint8_t b, uint8_t lo, uint8_t hi) { return b >= lo && b <= hi; }

// The unsigned subtraction wraps for values below 'A', so one comparison checks both ends: 'C'
// gives 2 and becomes 'c', while '@' wraps to a huge number and stays.
uint32_t fold(uint32_t v) { return v - 'A' < 26u ? v + 32 : v; }

}  // namespace

// The well-formed UTF-8 sequence at `pos` (the ranges of Unicode's table
// 3-7), else the single byte.
GlobUnit decode_glob_unit(std::string_view s, size_t pos) {
  // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the end
  // of the text falls back to a single byte.
  auto b = [&](size_t k) -> uint8_t { return pos + k < s.size() ? static_cast<uint8_t>(s[pos + k]) : 0; };
  uint8_t c = b(0);
  if (c < 0x80) return {c, 1};
  // For example C3 A9 gives 3 << 6 | 0x29 = 0xE9.
  if (in(c, 0xC2, 0xDF) && in(b(1), 0x80, 0xBF)) return {(c & 0x1Fu) << 6 | (b(1) & 0x3Fu), 2};
  if (in(c, 0xE0, 0xEF)) {
    // After E0 the higher lower bound rejects overlong forms; after ED the lower upper bound
    // rejects the surrogates.
    uint8_t lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (in(b(1), lo, hi) && in(b(2), 0x80, 0xBF))
      return {(c & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu), 3};
  }
  if (in(c, 0xF0, 0xF4)) {
    // After F0 the bound rejects overlong forms; after F4 it keeps the value at or below 0x10FFFF.
    uint8_t lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (in(b(1), lo, hi) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF))
      return {(c & 0x07u) << 18 | (b(1) & 0x3Fu) << 12 | (b(2) & 0x3Fu) << 6 | (b(3) & 0x3Fu), 4};
  }
  return {kNotUtf8 + c, 1};
}

// The returned index lets add jump back to the instruction or fill in its targets later.
uint32_t GlobProgram::emit(Op op, uint32_t a, uint32_t b) {
  code_.push_back({op, a, b});
  return static_cast<uint32_t>(code_.size() - 1);
}

std::string GlobProgram::add(std::string_view g) {
  auto error = [&](std::string_view reason) { return fmt::format("error parsing glob '{}': {}", g, reason); };
  auto pc = [&] { return static_cast<uint32_t>(code_.size()); };
  const uint32_t start = pc();
  bool in_group = false;
  uint32_t group_split = 0;            // the split that opens the group's last alternative
  std::vector<uint32_t> group_jumps;   // the jumps from each earlier alternative to the group's end
  bool after_star = false;             // consecutive stars need one loop only
  size_t i = 0;
  while (i < g.size()) {
    const char c = g[i];
    if (c == '*') {
      size_t run = 1;
      while (i + run < g.size() && g[i + run] == '*') ++run;
      // Only exactly two stars that fill a component outside a group cross separators; "a**" and
      // "***" act as a single star.
      bool component = run == 2 && !in_group && (i == 0 || g[i - 1] == '/') && (i + 2 == g.size() || g[i + 2] == '/');
      if (component && i + 2 == g.size()) {
        // Last component: anything, separators included.
        uint32_t loop = emit(Op::split, pc() + 1, pc() + 3);
        // pc() was read before the split was emitted, so its targets are this instruction (+1) and
        // the one behind the jmp (+3).
        emit(Op::any_all);
        emit(Op::jmp, loop);
        i += 2;
        continue;
      }
      if (component) {
        // "**/": zero or more whole components, each ended by '/'.
        uint32_t skip = emit(Op::split, pc() + 1, 0);
        uint32_t loop = emit(Op::split, pc() + 1, pc() + 3);
        emit(Op::any_all);
        emit(Op::jmp, loop);
        emit(Op::unit, static_cast<uint32_t>(bytes_.size()), 1);
        bytes_.push_back('/');
        code_[skip].b = pc();
        i += 3;
        after_star = false;
        continue;
      }
      if (!after_star) {
        uint32_t loop = emit(Op::split, pc() + 1, pc() + 3);
        emit(Op::any);
        emit(Op::jmp, loop);
      }
      after_star = true;
      i += run;
      continue;
    }
    after_star = false;
    if (c == '?') {
      emit(Op::any);
      ++i;
    } else if (c == '[') {
      CharClass cls;
      size_t j = i + 1;
      if (j < g.size() && (g[j] == '!' || g[j] == '^')) {
        cls.negated = true;
        ++j;
      }
      // `first` keeps a ']' right after the opening or the negation literal: "[]a]" accepts ']'
      // and 'a'.
      bool first = true, closed = false;
      while (j < g.size()) {
        if (g[j] == ']' && !first) {
          closed = true;
          ++j;
          break;
        }
        first = false;
        size_t lo_at = j;
        Unit lo = decode_glob_unit(g, j);
        j += lo.len;
        // A '-' forms a range only when something other than ']' follows it: "[a-]" accepts 'a'
        // and '-'.
        if (j + 1 < g.size() && g[j] == '-' && g[j + 1] != ']') {
          size_t hi_at = j + 1;
          Unit hi = decode_glob_unit(g, hi_at);
          j = hi_at + hi.len;
          if (lo.value > hi.value)
            return error(fmt::format("invalid range; '{}' > '{}'", g.substr(lo_at, lo.len), g.substr(hi_at, hi.len)));
          cls.ranges.push_back({lo.value, hi.value});
        } else {
          cls.ranges.push_back({lo.value, lo.value});
        }
      }
      if (!closed) return error("unclosed character class; missing ']'");
      classes_.push_back(std::move(cls));
      emit(Op::cls, static_cast<uint32_t>(classes_.size() - 1));
      i = j;
    } else if (c == '{') {
      if (in_group) return error("nested alternate groups are not allowed");
      in_group = true;
      group_jumps.clear();
      // The 0 is a placeholder that the next ',' or the closing '}' replaces.
      group_split = emit(Op::split, pc() + 1, 0);
      ++i;
    } else if (c == ',' && in_group) {
      // "{a,b}" at 0 becomes 0 split 1/3, 1 'a', 2 jmp 5, 3 jmp 4, 4 'b'; instruction 3 is a split
      // until '}' rewrites it, and the jmp at 2 gets its target only then.
      group_jumps.push_back(emit(Op::jmp));
      uint32_t next = emit(Op::split, pc() + 1, 0);
      code_[group_split].b = next;
      group_split = next;
      ++i;
    } else if (c == '}' && in_group) {
      // The last alternative is entered unconditionally.
      code_[group_split] = {Op::jmp, code_[group_split].a, 0};
      for (uint32_t j : group_jumps) code_[j].a = pc();
      in_group = false;
      ++i;
    } else {
      Unit u = decode_glob_unit(g, i);
      emit(Op::unit, static_cast<uint32_t>(bytes_.size()), u.len);
      bytes_.append(g.substr(i, u.len));
      i += u.len;
    }
  }
  if (in_group) return error("unclosed alternate group; missing '}'");
  emit(Op::match);
  starts_.push_back(start);
  // This has to follow the emit of match, because close_over takes the current end of code_ as the
  // end of the glob.
  close_over(start);
  return {};
}

void GlobProgram::close_over(uint32_t start) {
  // Closures stay within one glob, so the new glob's are computed alone.
  // Chains of empty alternatives could make them quadratic; past this many
  // entries the glob keeps none.
  const uint32_t end = static_cast<uint32_t>(code_.size());
  // A glob of 10 instructions may keep 16 * 10 + 256 = 416 entries.
  const size_t budget = 16 * static_cast<size_t>(end - start) + 256;
  const size_t ids_before = closure_ids_.size();
  closure_at_.resize(end + 1, 0);
  // `seen` holds the last pc whose walk reached an instruction, so it needs no clearing between
  // walks; the initial value equals no pc.
  std::vector<uint32_t> seen(end - start, kNoClosure), stack;
  for (uint32_t pc = start; pc < end; ++pc) {
    closure_at_[pc] = static_cast<uint32_t>(closure_ids_.size());
    stack.assign(1, pc);
    seen[pc - start] = pc;
    while (!stack.empty()) {
      uint32_t at = stack.back();
      stack.pop_back();
      const Inst& inst = code_[at];
      auto push = [&](uint32_t target) {
        if (seen[target - start] != pc) {
          seen[target - start] = pc;
          stack.push_back(target);
        }
      };
      if (inst.op == Op::jmp) {
        push(inst.a);
      } else if (inst.op == Op::split) {
        push(inst.b);
        push(inst.a);
      } else {
        closure_ids_.push_back(at);
      }
    }
    if (closure_ids_.size() - ids_before > budget) {
      closure_ids_.resize(ids_before);
      std::fill(closure_at_.begin() + start, closure_at_.end(), kNoClosure);
      return;
    }
  }
  closure_at_[end] = static_cast<uint32_t>(closure_ids_.size());
}

bool GlobProgram::class_accepts(const CharClass& c, uint32_t ch) const {
  bool found = false;
  for (const CharRange& r : c.ranges)
    if (ch >= r.lo && ch <= r.hi) {
      found = true;
      break;
    }
  // For "[!a]" and 'b' nothing is found and negated is true, so the character is accepted.
  return found != c.negated;
}

bool GlobProgram::matches(std::string_view text, bool fold_text) const {
  // Scratch: the current and next state lists, a mark per instruction and
  // the stack that follows splits and jumps for globs without closures.
  // Small programs (all the usual ones) keep it on the stack.
  const size_t n = code_.size();
  std::array<uint32_t, 1024> local;
  std::vector<uint32_t> heap;
  uint32_t* base = local.data();
  // Four areas of n entries are needed, so programs of up to 256 instructions avoid the heap.
  if (4 * n > local.size()) {
    heap.resize(4 * n);
    base = heap.data();
  }
  std::span<uint32_t> scratch(base, 4 * n);
  std::span<uint32_t> marks = scratch.subspan(0, n), stack = scratch.subspan(n, n);
  std::span<uint32_t> current = scratch.subspan(2 * n, n), next = scratch.subspan(3 * n, n);
  std::fill(marks.begin(), marks.end(), 0);
  size_t current_size = 0, next_size = 0;
  // Marks start at 0, so nothing counts as listed yet. Raising the generation for each character
  // voids all marks without refilling them.
  uint32_t generation = 1;

  // Adds `pc` and everything reachable from it without taking a character.
  auto add = [&](std::span<uint32_t> list, size_t& size, uint32_t pc) {
    if (closure_at_[pc] != kNoClosure) {
      for (uint32_t k = closure_at_[pc]; k < closure_at_[pc + 1]; ++k) {
        uint32_t target = closure_ids_[k];
        if (marks[target] != generation) {
          marks[target] = generation;
          list[size++] = target;
        }
      }
      return;
    }
    if (marks[pc] == generation) return;
    marks[pc] = generation;
    // An instruction is marked before it is pushed, hence pushed at most once per generation, and
    // n entries of stack suffice.
    size_t top = 0;
    stack[top++] = pc;
    while (top > 0) {
      const Inst& inst = code_[stack[--top]];
      uint32_t at = stack[top];
      auto push = [&](uint32_t target) {
        if (marks[target] != generation) {
          marks[target] = generation;
          stack[top++] = target;
        }
      };
      if (inst.op == Op::jmp) {
        push(inst.a);
      } else if (inst.op == Op::split) {
        push(inst.b);
        push(inst.a);
      } else {
        list[size++] = at;
      }
    }
  };

  // All globs start in one list, so a single pass over the text answers for all of them.
  for (uint32_t s : starts_) add(current, current_size, s);
  size_t pos = 0;
  while (pos < text.size()) {
    // With no state left, no glob can match whatever follows.
    if (current_size == 0) return false;
    Unit u = decode_glob_unit(text, pos);
    uint32_t value = fold_text ? fold(u.value) : u.value;
    ++generation;
    next_size = 0;
    for (size_t k = 0; k < current_size; ++k) {
      const Inst& inst = code_[current[k]];
      bool takes = false;
      switch (inst.op) {
        // Only the text is folded: with fold_text, 'A' matches a glob's 'a' but not its 'A'.
        // Longer sequences are compared byte for byte, so capitals outside ASCII stay distinct.
        case Op::unit:
          if (inst.b == u.len) {
            uint8_t first = static_cast<uint8_t>(text[pos]);
            takes = u.len == 1 ? (fold_text ? fold(first) : first) == static_cast<uint8_t>(bytes_[inst.a])
                               : text.compare(pos, u.len, bytes_, inst.a, inst.b) == 0;
          }
          break;
        case Op::any: takes = value != '/'; break;
        case Op::any_all: takes = true; break;
        // The separator is ruled out before the class is asked, since "[!a]" would otherwise
        // accept it.
        case Op::cls: takes = value != '/' && class_accepts(classes_[inst.a], value); break;
        default: break;
      }
      // The next instruction exists, because each glob's code ends with match, which takes no
      // character.
      if (takes) add(next, next_size, current[k] + 1);
    }
    std::swap(current, next);
    std::swap(current_size, next_size);
    pos += u.len;
  }
  // A match state reached earlier is dropped when another character is read, so only a glob that
  // ends with the text counts: "a" does not match "ab".
  for (size_t k = 0; k < current_size; ++k)
    if (code_[current[k]].op == Op::match) return true;
  return false;
}

}  // namespace qv
