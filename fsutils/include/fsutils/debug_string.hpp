#pragma once
// The quoted, escaped form of a text for error messages and diagnostic
// listings, where an odd byte in a path must stay visible and must not
// break the line it is shown on.

#include <string>
#include <string_view>

namespace qv {

// `bytes` in double quotes: '"' and '\' escaped with a backslash, "\n",
// "\r", "\t" and "\0" as such, other control characters (and DEL) as
// "\u{1b}", bytes that are not part of well-formed UTF-8 as "\x{ff}";
// every other character as it is. Never fails.
std::string debug_quoted(std::string_view bytes);

}  // namespace qv
