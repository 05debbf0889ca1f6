#pragma once
// TOML strings written by hand, for the TOML members whose key order is
// part of their layout (toml++ does not keep insertion order).

#include <string>
#include <string_view>

namespace qv {

// Appends `text` (valid UTF-8) as a TOML string that every reader gives
// back as exactly `text`: a basic string in double quotes when nothing
// needs care, a literal string when only quotes or backslashes do, else a
// basic string with escapes.
void append_toml_string(std::string& out, std::string_view text);

}  // namespace qv
