// The textual forms of YAML scalars that the typed reads recognise.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "yaml_document.hpp"

namespace qv {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only the first argument, so the second must already be in lower case.
bool iequals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != lower[i]) return false;
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for a character that is no digit of this base, such as 8 in base 8 or a in base 10.
int digit_value(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v >= 0 && v < base ? v : -1;
}

}  // namespace

// A tag decides alone: the null tag makes any text null, and any other tag makes even an empty
// text non-null. Without a tag, only plain style can be null.
bool is_null_scalar(std::string_view text, std::string_view tag, YamlStyle style) {
  if (!tag.empty()) return tag == kTagNull;
  return style == YamlStyle::plain && (text.empty() || text == "~" || iequals(text, "null"));
}

bool YamlScalar::is_null() const { return is_null_scalar(text, tag, style); }

// Ignores case but not surrounding blanks, which read_bool trims beforehand.
std::optional<bool> parse_bool_word(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kTrue = {"y", "yes", "on", "true"};
  static constexpr std::array<std::string_view, 4> kFalse = {"n", "no", "off", "false"};
  for (std::string_view w : kTrue)
    if (iequals(text, w)) return true;
  for (std::string_view w : kFalse)
    if (iequals(text, w)) return false;
  return std::nullopt;
}

// Splits the text into sign, magnitude and an overflow flag and leaves the range to to_i64 and
// to_u64. Nullopt means the text is no integer at all.
std::optional<YamlInteger> parse_integer_form(std::string_view text) {
  YamlInteger out;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
  if (i >= text.size()) return std::nullopt;
  int base = 10;
  // A lone 0 skips this and is read as a decimal digit.
  if (text[i] == '0' && i + 1 < text.size()) {
    char p = ascii_lower(text[i + 1]);
    if (p == 'x') base = 16;
    else if (p == 'o') base = 8;
    else if (p == 'b') base = 2;
    else return std::nullopt;  // a decimal with a leading zero is no integer
    i += 2;
  }
  // Refuses a prefix without digits, such as 0x.
  if (i >= text.size()) return std::nullopt;
  bool after_digit = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      // Only between two digits: not first, not last, never doubled.
      if (!after_digit || i + 1 >= text.size() || text[i + 1] == '_') return std::nullopt;
      // Makes a following underscore or end fail, while 1_000 reads as 1000. An underscore right
      // after a prefix, as in 0x_1, fails too, as no digit came before it.
      after_digit = false;
      continue;
    }
    int d = digit_value(c, base);
    if (d < 0) return std::nullopt;
    // Tested before multiplying, as the product would wrap. For 18446744073709551616 the last step
    // has magnitude 1844674407370955161 and digit 6; the limit is 1844674407370955160, so the flag
    // is set. With a final 5 the limit is one higher and the number fits. The loop goes on, so
    // that bad characters later in the text are still refused.
    if (out.magnitude > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) out.overflow = true;
    out.magnitude = out.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    after_digit = true;
  }
  return out;
}

std::optional<int64_t> to_i64(const YamlInteger& v) {
  if (v.overflow) return std::nullopt;
  if (!v.negative) {
    if (v.magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(v.magnitude);
  }
  // The negative side reaches one further than the positive: 9223372036854775808 is allowed here
  // but not above.
  if (v.magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
  // -(2^63) has no positive counterpart; negate in unsigned arithmetic.
  return static_cast<int64_t>(~v.magnitude + 1);
}

std::optional<uint64_t> to_u64(const YamlInteger& v) {
  // Minus zero is accepted as 0.
  if (v.overflow || (v.negative && v.magnitude != 0)) return std::nullopt;
  return v.magnitude;
}

// Digits on one side of the point are enough: 1. and .5 pass, a lone point does not. Plain
// integers such as 12 pass too.
bool is_float_form(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++int_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it, so 1e and 1e+ are refused.
    if (exp_digits == 0) return false;
  }
  return i == text.size();
}

bool is_non_finite(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return iequals(text, ".inf") || iequals(text, ".nan");
}

// Collects six bits per character and emits a byte whenever eight are there. For QQ== both letters
// are 16, so acc is 1040 with 12 bits; 1040 >> 4 gives 65, the letter A, and the four bits left
// are zero. QR== leaves a 1 there and is refused. Blanks and line breaks are skipped.
std::optional<std::string> decode_base64(std::string_view text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  size_t padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding) return std::nullopt;  // data after padding
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Left-over bits must be the zero fill of a short final group.
  if (bits >= 6 || padding > 2 || (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// Shortens core tags for messages: tag:yaml.org,2002:int becomes !!int. Other tags stay as
// written.
std::string display_tag(std::string_view tag) {
  constexpr std::string_view core = "tag:yaml.org,2002:";
  if (tag.starts_with(core)) return "!!" + std::string(tag.substr(core.size()));
  return std::string(tag);
}

}  // namespace qv
