/*
 * Appends text to a caller's string as a quoted literal with backslash escapes, in one pass over
 * the bytes; what out already holds is kept.
 */
#include "fsutils/escaped_string.hpp"

#include <fmt/format.h>

namespace qv {

void append_escaped_string(std::string& out, std::string_view text, StringEscapes escapes) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c >= 0x20 && !(c == 0x7F && escapes.escape_delete))
          out += static_cast<char>(c);
        else if (escapes.upper_case_hex)
          out += fmt::format("\\u{:04X}", c);
        else
          out += fmt::format("\\u{:04x}", c);
    }
  }
  out += '"';
}

}  // namespace qv
