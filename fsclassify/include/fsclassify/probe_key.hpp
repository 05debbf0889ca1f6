#pragma once
// Content probe keys: a name for one content or bytes predicate made from
// what it reads and tests, so that probe outcomes stored with a snapshot
// can be matched to the predicates of whatever rule set is active later.
//
// The key is the BLAKE3-256 digest, as 64 lowercase hexadecimal digits, of
// a compact JSON array of five elements:
//   content: ["text-v1" (no regex) or "text-v2", start offset, window,
//             prefix byte values or null, regex source or null]
//   bytes:   ["bytes-v1", offset, window, pattern byte values, mask byte values]
// Strings escape '"' and '\', write \b \t \n \f \r for those controls and
// \u00xx for the other characters below U+0020, and keep every other
// character (the slash and non-ASCII included) as it is. The text is part
// of stored snapshot data: never change it.

#include <string>
#include <vector>

#include "fsclassify/predicate.hpp"

namespace qv {

std::string probe_key_json(const ContentPredicate& p);
std::string probe_key_json(const BytesPredicate& p);

// The key of a content or bytes predicate; any other kind is a programming error.
std::string probe_key(const Predicate& p);

// Appends the keys of every content and bytes predicate of the tree, depth
// first in stored order, which is the order their probe indexes were given.
void collect_probe_keys(const Predicate& root, std::vector<std::string>& out);

}  // namespace qv
