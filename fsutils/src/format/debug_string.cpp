/*
 * Builds a quoted, readable form of arbitrary bytes for messages. ASCII bytes go through a switch,
 * while anything from 0x80 up is handed to unicode::decode_one, which moves pos past what it
 * consumed; the bytes between the old and new pos are then copied or escaped.
 */
#include "fsutils/debug_string.hpp"

#include <fmt/format.h>

#include "fsutils/unicode.hpp"

namespace qv {

std::string debug_quoted(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  size_t pos = 0;
  while (pos < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[pos]);
    if (c < 0x80) {
      ++pos;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7f)
            out += fmt::format("\\u{{{:x}}}", c);
          else
            out += static_cast<char>(c);
      }
      continue;
    }
    const size_t start = pos;
    const char32_t decoded = unicode::decode_one(bytes, pos);
    const std::string_view taken = bytes.substr(start, pos - start);
    // decode_one answers U+FFFD for an ill-formed sequence; a real U+FFFD
    // in the text is its own three bytes.
    if (decoded == U'\uFFFD' && taken != "\xEF\xBF\xBD") {
      // Ill-formed bytes stay visible one by one, so a lone 0xff gives \x{ff}.
      for (unsigned char b : taken) out += fmt::format("\\x{{{:x}}}", b);
    } else {
      out += taken;
    }
  }
  out += '"';
  return out;
}

}  // namespace qv
