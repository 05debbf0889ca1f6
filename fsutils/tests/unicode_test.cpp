#include "fsutils/unicode.hpp"

#include <gtest/gtest.h>

namespace qv::unicode {
namespace {

TEST(Unicode, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain.txt", true},
      {"caf\xC3\xA9", true},
      {"\xEF\xBF\xBD", true},          // a real U+FFFD
      {"\xF0\x9F\x98\x80", true},      // emoji
      {"\xff\xfe", false},             // never valid bytes
      {"\xC3", false},                 // truncated
      {"\xED\xA0\x80", false},         // surrogate
      {"\xC0\xAF", false},             // overlong
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Unicode, LossyReplacesEachMaximalSubpart) {
  EXPECT_EQ(to_lossy("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  // E1 80 is a truncated three-byte sequence: one replacement, then 'x'.
  EXPECT_EQ(to_lossy("\xE1\x80x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(to_lossy("ok"), "ok");
  // One line: line breaks are replaced as well.
  EXPECT_EQ(to_single_line("/d/a\nb\r\xff"), "/d/a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_single_line("plain"), "plain");
}

TEST(Unicode, NfcComposesDecomposedText) {
  EXPECT_EQ(to_nfc("e\xCC\x81"), "\xC3\xA9");
  EXPECT_EQ(to_nfc("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(to_nfc("ascii"), "ascii");
  EXPECT_FALSE(is_nfc("Cafe\xCC\x81"));
  EXPECT_TRUE(is_nfc("Caf\xC3\xA9"));
  EXPECT_EQ(nfc_quick_check("abc"), QuickCheck::yes);
}

TEST(Unicode, LowercaseIsPerCharacterWithFullMappings) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"ABC.Txt", "abc.txt"},
      {"\xC3\x84", "\xC3\xA4"},                 // Ä -> ä
      {"\xC4\xB0", "i\xCC\x87"},                // İ -> i + combining dot above (full mapping)
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83"}, // ΣΣ -> σσ: no final-sigma rule
      {"Stra\xC3\x9F" "E", "stra\xC3\x9F" "e"},
      {"a\xff" "B", "a\xff" "b"},               // ill-formed bytes kept
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Unicode, LowerPrefixAgreesWithLoweringTheWhole) {
  const std::string names[] = {"Report.txt", "\xC4\xB0stanbul", "\xCE\xA3ta", "a\xff" "B", "Stra\xC3\x9F" "e", "", "R"};
  const std::string prefixes[] = {"", "rep", "REPORT.TXT!", "i", "i\xCC\x87s", "i\xCC", "\xCF\x83t", "a\xff" "b",
                                  "stra\xC3\x9F", "r", "x"};
  for (const std::string& name : names)
    for (const std::string& p : prefixes) {
      const std::string lower = to_lower(p);
      EXPECT_EQ(lower_starts_with(name, lower), to_lower(name).starts_with(lower)) << name << " / " << p;
    }
}

TEST(Unicode, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("  a b\t"), "a b");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80x\xC2\xA0"), "x");  // ideographic space, no-break space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_TRUE(is_white_space(0x2028));
  EXPECT_FALSE(is_white_space('x'));
}

TEST(Unicode, CharactersQuotedTextsEscape) {
  const std::pair<char32_t, bool> cases[] = {
      {'a', false},    {' ', false},    {'~', false},    {0xE9, false},   {0x4E2D, false},  // é, 中
      {0x1F600, false},                                                                   // emoji
      {0x00, true},    {'\t', true},   {0x7F, true},    {0x85, true},    {0xA0, true},     // NEL, no-break space
      {0x3000, true},  {0x2028, true},  {0x2029, true},                                   // separators
      {0x200B, true},  {0x200D, true},  {0xFEFF, true},  {0x2068, true},                  // format characters
      {0x301, true},   {0x20DD, true},                                                    // combining marks
      {0xE000, true},  {0xF0000, true},                                                   // private use
      {0x378, true},   {0x10FFFF, true},                                                  // unassigned
  };
  for (auto [c, escaped] : cases) EXPECT_EQ(is_escaped_in_quoted_text(c), escaped) << std::hex << uint32_t(c);
}

TEST(Unicode, CjkCharactersByBlock) {
  const std::pair<char32_t, bool> cases[] = {
      {0x65E5, true},  {0x4E00, true},   {0x9FFF, true},  {0x3400, true},   // 日, the unified blocks' edges
      {0x3042, true},  {0x30D5, true},   {0x30FC, true},                    // あ, フ, the long vowel mark
      {0xD55C, true},  {0xAC00, true},   {0xD7A3, true},  {0x1100, true},   // 한, Hangul syllables, jamo
      {0x3001, true},  {0x300C, true},   {0xFF08, true},  {0xFF61, true},   // 、「（ and the halfwidth full stop
      {0xF900, true},  {0x20000, true},                                     // compatibility and extension B ideographs
      {'a', false},    {0xE9, false},    {0x0416, false}, {0x2026, false},  // a, é, Ж, …
      {0x2068, false}, {0xFFFD, false},  {0xE000, false}, {0x4DC0, false},  // isolate, replacement, private use, hexagrams
      {0x1F600, false}, {0xA000, false},                                    // emoji, Yi
  };
  for (auto [c, cjk] : cases) EXPECT_EQ(is_cjk_code_point(c), cjk) << std::hex << uint32_t(c);
}

}  // namespace
}  // namespace qv::unicode
