#pragma once
// Unicode helpers over UTF-8 byte strings: validation, lossy conversion,
// normalisation form C and the per-character lowercase used for every name
// comparison. ASCII-only input takes fast paths that never touch the
// Unicode tables. All functions are pure and thread-safe.

#include <string>
#include <string_view>

namespace qv::unicode {

bool is_ascii(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The bytes as text: every ill-formed sequence becomes U+FFFD.
std::string to_lossy(std::string_view bytes);
// As to_lossy, and every line feed and carriage return becomes U+FFFD too:
// a text that holds names (paths in a log line) stays one line.
std::string to_single_line(std::string_view bytes);

enum class QuickCheck { yes, no, maybe };
// The NFC quick check of UAX #15 (ASCII answers yes). Input must be valid UTF-8.
QuickCheck nfc_quick_check(std::string_view text);
// Normalisation form C. ASCII text is returned unchanged; input must be valid UTF-8.
std::string to_nfc(std::string_view text);
// True when to_nfc(text) == text, computed without allocating in the common cases.
bool is_nfc(std::string_view text);

// Lowercase: ASCII A-Z to a-z for ASCII text; otherwise each character by its
// full Unicode lowercase mapping (one character may become several), without
// context rules such as the final sigma. Ill-formed bytes are kept as they are.
std::string to_lower(std::string_view text);
void append_lower(std::string& out, std::string_view text);
// Whether to_lower(text) starts with `lower_prefix` (bytes), lowering only
// as much of `text` as the comparison needs; ASCII without allocating.
bool lower_starts_with(std::string_view text, std::string_view lower_prefix);

// Unicode White_Space property of a code point.
bool is_white_space(char32_t c);
// Removes leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// True for a character that quoted texts of the settings notation write as a
// code point escape rather than as itself: controls, format characters,
// private-use, surrogate and unassigned code points, separators and white
// space other than the plain space, and characters that extend a grapheme
// (combining marks). Follows the Unicode tables of the linked ICU.
bool is_escaped_in_quoted_text(char32_t c);

// True for a character of the East Asian scripts that the fallback faces
// supply: Han (unified and compatibility ideographs, radicals, strokes),
// Hiragana, Katakana, Bopomofo, Hangul (syllables and jamo), CJK symbols
// and punctuation, enclosed and compatibility CJK, and the halfwidth and
// fullwidth forms.
bool is_cjk_code_point(char32_t c);

// Decodes one UTF-8 character at `pos`; returns U+FFFD and advances one byte
// on an ill-formed sequence.
char32_t decode_one(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t c);

}  // namespace qv::unicode
