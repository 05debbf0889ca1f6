#pragma once
// Checks a rule's Match against the predicate limits and compiles it into a
// Predicate tree. Keys are compiled in the fixed order kind, name,
// extensions, platform, at, attributes, parent, ancestor, entries, facts,
// all, any, not, content, bytes; the first failing check ends the compile
// with its one fixed message, passed up unchanged through every enclosing
// level, and nothing of the partial tree survives.
//
// The effective kind of a Match is its own `kind`, else the one it
// inherits: members of `all`, `any` and `not` inherit it (they describe the
// same entry), `parent`, `ancestor` and an entry's `match` inherit none.
// Content and bytes predicates take the probe counter's value as their
// probe index and advance it, in the order they are compiled: depth first,
// a Match's nested keys before its own `content` and `bytes`.
//
// Nested Matches are compiled on an explicit stack; the depth check stops
// a chain of more than 32 nested Match levels below the rule's own.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "fsclassify/match.hpp"
#include "fsclassify/predicate.hpp"
#include "fsutils/error.hpp"

namespace qv {

// `depth` is the nesting level of `match` (0 for a rule's own Match);
// `probe_counter` belongs to the caller and is advanced in place, also by a
// compile that fails after some probes were built.
Result<Predicate> compile_match(const Match& match, std::optional<Kind> inherited, uint32_t depth,
                                uint64_t& probe_counter);

// Hexadecimal byte text: ASCII blanks (tab, line feed, form feed, carriage
// return, space) are dropped wherever they stand; the rest must be 2 to
// 131072 ASCII hexadecimal digits, read two at a time. Anything else fails
// with "invalid hex bytes".
Result<std::vector<uint8_t>> parse_hex_bytes(std::string_view text);

// 1 to 128 bytes of non-empty segments joined by single dots, each segment
// made of a-z, 0-9 and '-' only. Rule, class and location ids, attribute
// names and fact keys take this form.
bool is_dotted_identifier(std::string_view text);

}  // namespace qv
