#pragma once
// The escaping that JSON strings and TOML basic strings share, for
// documents written by hand (stored files and fingerprints: the bytes must
// not change).

#include <string>
#include <string_view>

namespace qv {

// Where the two notations write a string differently.
struct StringEscapes {
  bool escape_delete = false;   // DEL (0x7F) as \u007F too, not as itself
  bool upper_case_hex = false;  // \u001F rather than \u001f
};

// Appends `text` between double quotes: a quote and a backslash escaped,
// \n \r \t \b \f as such, other control characters as \u00xx; every other
// byte, UTF-8 or not, copied as it is.
void append_escaped_string(std::string& out, std::string_view text, StringEscapes escapes);

}  // namespace qv
