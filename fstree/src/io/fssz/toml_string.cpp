/*
 * Picks the plainest TOML quoting that keeps a text intact: one pass notes which special
 * characters occur, and the first form able to hold them is used.
 */
#include "io/fssz/toml_string.hpp"

#include "fsutils/escaped_string.hpp"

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
  // A literal string has no escapes, so an apostrophe would end it early.
  if (!has_control && !has_apostrophe) {
    out += '\'';
    out += text;
    out += '\'';
    return;
  }
  append_escaped_string(out, text, StringEscapes{.escape_delete = true, .upper_case_hex = true});
}

}  // namespace qv
