#pragma once
// JSON string literals for documents written by hand (stored files and
// fingerprints: the bytes must not change).

#include <string>
#include <string_view>

namespace qv {

// Appends `text` as a JSON string: quotes, backslashes and control
// characters escaped (the short escapes where JSON has them, else \u00xx
// in lowercase hex); every other byte, UTF-8 or not, copied as it is.
void append_json_string(std::string& out, std::string_view text);

}  // namespace qv
