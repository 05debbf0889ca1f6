/*
 * Decodes and encodes UTF-8, brings text to NFC or lower case, and classifies code points, with
 * ICU supplying the Unicode data. decode_one is the base of the other text functions: it turns
 * ill-formed bytes into U+FFFD and moves the position on, so loops over it come to an end. Text
 * for the normalizer goes through UTF-16 and back. Several functions answer pure ASCII first,
 * without calling ICU. The only state kept between calls is the normalizer pointer.
 */
#include "fsutils/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qv::unicode {
namespace {

// ICU owns the instance, so it must not be closed. A failed lookup is kept as null, and callers
// have to check for that.
const UNormalizer2* nfc() {
  static const UNormalizer2* instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* n = unorm2_getNFCInstance(&status);
    return U_SUCCESS(status) ? n : nullptr;
  }();
  return instance;
}

// Code points from 0x10000 up become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
// bits 0x3D give D83D and whose lower ten bits 0x200 give DE00. The units never outnumber the
// input bytes, so the reserve is enough.
std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = decode_one(text, pos);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

// Undoes to_utf16: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600. The extra ++i
// skips the second half of the pair.
void append_utf16(std::string& out, const char16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
}

}  // namespace

bool is_ascii(std::string_view bytes) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  // Tests the top bit of eight bytes at once. memcpy makes the load valid at an unaligned address,
  // and the loop below takes the last zero to seven bytes.
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (p[i] & 0x80) return false;
  return true;
}

// Needs pos < text.size() and moves pos on by at least one byte. For E2 82 AC the lead byte gives
// 2, then 0x82, then 0x20AC. In E2 82 41 the third byte does not fit, so two bytes are consumed,
// U+FFFD is returned and 41 is decoded by the next call.
char32_t decode_one(std::string_view text, size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  unsigned char b0 = s[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int need;
  // Bounds for the second byte only; later ones take 80 to BF. The narrower bounds shut out
  // overlong forms after E0 and F0, surrogates after ED, and values above U+10FFFF after F4.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // A stray continuation byte, or a lead byte that no well-formed sequence has, such as C0 or
    // FF, is replaced on its own.
    ++pos;
    return 0xFFFD;
  }
  for (int i = 1; i <= need; ++i) {
    unsigned char b = pos + i < n ? s[pos + i] : 0;
    unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (pos + i >= n || b < l || b > h) {
      pos += i;  // the well-formed prefix is one maximal subpart
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  pos += need + 1;
  return c;
}

// Puts the bits in groups of six behind a lead byte that tells the length: 0x20AC gives E2, 82 and
// AC. The value is not checked, so the caller must pass a valid code point.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    size_t start = pos;
    char32_t c = decode_one(bytes, pos);
    // A real U+FFFD in the input is three bytes EF BF BD; a replacement for an
    // ill-formed sequence consumes fewer.
    if (c == 0xFFFD && pos - start != 3) return false;
  }
  return true;
}

std::string to_lossy(std::string_view bytes) {
  if (is_ascii(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, decode_one(bytes, pos));
  return out;
}

std::string to_single_line(std::string_view bytes) {
  std::string lossy = to_lossy(bytes);
  if (lossy.find_first_of("\n\r") == std::string::npos) return lossy;
  std::string out;
  out.reserve(lossy.size() + 8);
  // Going byte by byte is enough, since 0A and 0D never occur inside a multi-byte UTF-8 sequence.
  // Each break is replaced separately, so "\r\n" gives two U+FFFD.
  for (char c : lossy) {
    if (c == '\n' || c == '\r')
      append_utf8(out, 0xFFFD);
    else
      out.push_back(c);
  }
  return out;
}

// Answers "maybe" also when ICU has no normalizer or reports an error, which leaves the decision
// to the full comparison in is_nfc.
QuickCheck nfc_quick_check(std::string_view text) {
  if (is_ascii(text)) return QuickCheck::yes;
  const UNormalizer2* n = nfc();
  if (!n) return QuickCheck::maybe;
  std::u16string u = to_utf16(text);
  UErrorCode status = U_ZERO_ERROR;
  UNormalizationCheckResult r =
      unorm2_quickCheck(n, reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()), &status);
  if (U_FAILURE(status)) return QuickCheck::maybe;
  return r == UNORM_YES ? QuickCheck::yes : r == UNORM_NO ? QuickCheck::no : QuickCheck::maybe;
}

// Composes for example "e" followed by U+0301 into U+00E9. If ICU fails, the text comes back
// unchanged.
std::string to_nfc(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  const UNormalizer2* n = nfc();
  if (!n) return std::string(text);
  std::u16string u = to_utf16(text);
  std::vector<char16_t> out(u.size() * 3 + 16);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len = unorm2_normalize(n, reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()),
                                 reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // On overflow ICU returns the length it needs, so the second call has enough room. The status
    // must be reset first, because ICU functions do nothing when handed a failure.
    out.resize(static_cast<size_t>(len));
    status = U_ZERO_ERROR;
    len = unorm2_normalize(n, reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()),
                           reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &status);
  }
  if (U_FAILURE(status)) return std::string(text);
  std::string result;
  result.reserve(text.size());
  append_utf16(result, out.data(), static_cast<size_t>(len));
  return result;
}

// Normalizes and compares only when the quick check cannot decide.
bool is_nfc(std::string_view text) {
  switch (nfc_quick_check(text)) {
    case QuickCheck::yes: return true;
    case QuickCheck::no: return false;
    case QuickCheck::maybe: break;
  }
  return to_nfc(text) == text;
}

// Adds to `out` and keeps what it already holds. Characters are lowered one by one, so a capital
// sigma becomes the ordinary small sigma even at the end of a word. lower_starts_with relies on
// this independence from neighbours.
void append_lower(std::string& out, std::string_view text) {
  if (is_ascii(text)) {
    size_t start = out.size();
    out.append(text);
    for (size_t i = start; i < out.size(); ++i)
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
    return;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++pos;
      continue;
    }
    size_t start = pos;
    char32_t c = decode_one(text, pos);
    if (c == 0xFFFD && pos - start != 3) {
      out.append(text.substr(start, pos - start));
      continue;
    }
    // Full mapping of a lone character: no neighbours, so no context rule applies.
    UChar src[2];
    int32_t src_len = 0;
    if (c < 0x10000) {
      src[src_len++] = static_cast<UChar>(c);
    } else {
      src[src_len++] = static_cast<UChar>(0xD800 + ((c - 0x10000) >> 10));
      src[src_len++] = static_cast<UChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    UChar dst[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strToLower(dst, 8, src, src_len, "", &status);
    // If the mapping fails or does not fit, the character keeps its original bytes.
    if (U_FAILURE(status) || len > 8) {
      out.append(text.substr(start, pos - start));
      continue;
    }
    append_utf16(out, reinterpret_cast<const char16_t*>(dst), static_cast<size_t>(len));
  }
}

// `lower_prefix` must already be lowered as append_lower does it, since only `text` is converted
// here. ASCII is compared in place; from the first other byte on, each character is lowered into a
// small string, so a mismatch ends the work early. An empty prefix matches.
bool lower_starts_with(std::string_view text, std::string_view lower_prefix) {
  size_t matched = 0, pos = 0;
  for (; matched < lower_prefix.size() && pos < text.size(); ++matched, ++pos) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x80) break;
    if (static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b) != lower_prefix[matched]) return false;
  }
  // The rest a character at a time: lowering is per character.
  std::string lowered;
  while (matched < lower_prefix.size() && pos < text.size()) {
    const size_t start = pos;
    decode_one(text, pos);
    lowered.clear();
    append_lower(lowered, text.substr(start, pos - start));
    // Lowering can change a character's byte length, so `matched` and `pos` advance separately.
    // The prefix may also end within the lowered bytes, and then only its remainder is compared.
    const size_t n = std::min(lowered.size(), lower_prefix.size() - matched);
    if (lowered.compare(0, n, lower_prefix, matched, n) != 0) return false;
    matched += n;
  }
  return matched == lower_prefix.size();
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_lower(out, text);
  return out;
}

bool is_escaped_in_quoted_text(char32_t c) {
  if (c >= 0x21 && c < 0x7F) return false;  // printable ASCII
  // The plain space must be let through before the category test, where it would count as a space
  // separator.
  if (c == ' ') return false;
  UChar32 u = static_cast<UChar32>(c);
  // Such characters, combining marks for example, would attach to whatever stands before them in
  // the quoted text.
  if (u_hasBinaryProperty(u, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(u)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_PRIVATE_USE_CHAR:
    case U_SURROGATE:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

bool is_cjk_code_point(char32_t c) {
  struct Block {
    char32_t first, last;
  };
  // In code point order.
  static constexpr Block blocks[] = {
      {0x1100, 0x11FF},   // Hangul Jamo
      {0x2E80, 0x2FDF},   // CJK and Kangxi radicals
      {0x2FF0, 0x303F},   // ideographic description, CJK symbols and punctuation
      {0x3040, 0x30FF},   // Hiragana, Katakana
      {0x3100, 0x31FF},   // Bopomofo, Hangul compatibility jamo, Kanbun, strokes, Katakana extensions
      {0x3200, 0x33FF},   // enclosed CJK letters and months, CJK compatibility
      {0x3400, 0x4DBF},   // CJK unified ideographs extension A
      {0x4E00, 0x9FFF},   // CJK unified ideographs
      {0xA960, 0xA97F},   // Hangul Jamo extended A
      {0xAC00, 0xD7FF},   // Hangul syllables, Hangul Jamo extended B
      {0xF900, 0xFAFF},   // CJK compatibility ideographs
      {0xFE30, 0xFE4F},   // CJK compatibility forms
      {0xFF00, 0xFFEF},   // halfwidth and fullwidth forms
      {0x20000, 0x3134F}  // ideographs of the supplementary planes
  };
  // Relies on the order of the table: a code point below the current block lies in a gap, and no
  // later block can hold it. 0x2000 passes the first block and stops at the second, since it is
  // below 0x2E80.
  for (const Block& b : blocks) {
    if (c < b.first) return false;
    if (c <= b.last) return true;
  }
  return false;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

// The result is a view into `text` and is valid only as long as the underlying bytes.
std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t pos = begin;
    char32_t c = decode_one(text, pos);
    if (!is_white_space(c)) break;
    begin = pos;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    size_t pos = start;
    char32_t c = decode_one(text, pos);
    // Decoding from `start` must end exactly at `end`, otherwise the tail is not one whole
    // character and stays. For "a" followed by C2 A0, `start` steps back to C2, the two bytes
    // decode to the white space U+00A0, and `end` moves from 3 to 1.
    if (pos != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace qv::unicode
