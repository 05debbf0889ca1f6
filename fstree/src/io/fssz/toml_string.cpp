#include "io/fssz/toml_string.hpp"

#include <fmt/format.h>

namespace qv {

namespace {

bool needs_escaping(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

void append_toml_string(std::string& out, std::string_view text) {
  bool has_control = false, has_quote = false, has_backslash = false, has_apostrophe = false;
  for (unsigned char c : text) {
    has_control |= needs_escaping(c);
    has_quote |= c == '"';
    has_backslash |= c == '\\';
    has_apostrophe |= c == '\'';
  }
  if (!has_control && !has_quote && !has_backslash) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  if (!has_control && !has_apostrophe) {
    out += '\'';
    out += text;
    out += '\'';
    return;
  }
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
        if (needs_escaping(c))
          out += fmt::format("\\u{:04X}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace qv
