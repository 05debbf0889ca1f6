/*
 * Tests language tags from their text to a negotiated list: parsing to a canonical form, matching
 * with either side as a range, filling in likely subtags, and filtering the available languages by
 * a request. The tests are mostly tables of literals. id() and ids() turn the literals into tags
 * and texts() turns results back into strings, so the expectations read as plain tags.
 */
#include "l10n/language_id.hpp"

#include <gtest/gtest.h>

#include "l10n/negotiation.hpp"

namespace qv::l10n {
namespace {

// Underscores become hyphens and the case is fixed by the kind of subtag: zh-hans-cn becomes
// zh-Hans-CN. Variants are put in order, so de-fonipa-1996 gives de-1996-fonipa, and a repeated
// variant fails the whole tag.
TEST(LanguageId, ParsesToCanonicalTags) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: does not parse
  };
  const Case cases[] = {
      {"de-DE", "de-DE"},
      {"de_DE", "de-DE"},
      {"DE-de", "de-DE"},
      {"zh-hans-cn", "zh-Hans-CN"},
      {"sr_Latn_RS", "sr-Latn-RS"},
      {"es-419", "es-419"},
      {"POSIX", "posix"},
      {"und", "und"},
      {"und-US", "und-US"},
      {"de-1996-fonipa", "de-1996-fonipa"},
      {"de-fonipa-1996", "de-1996-fonipa"},
      {"ca-ES-valencia", "ca-ES-valencia"},
      {"C", nullptr},
      {"", nullptr},
      {"de-", nullptr},
      {"-de", nullptr},
      {"abcd", nullptr},
      {"abcdefghi", nullptr},
      {"d3", nullptr},
      {"de-DE-x-private", nullptr},
      {"de-u-co-phonebk", nullptr},
      {"de-fonipa-fonipa", nullptr},
      {"de.UTF-8", nullptr},
  };
  for (const Case& c : cases) {
    auto id = LanguageId::parse(c.text);
    if (!c.canonical) {
      EXPECT_FALSE(id) << c.text;
      continue;
    }
    // Asserted rather than expected, because the next check dereferences the result.
    ASSERT_TRUE(id) << c.text << ": " << id.error().text();
    EXPECT_EQ(id->to_string(), c.canonical) << c.text;
  }
}

TEST(LanguageId, ParseErrorsNameTheSubtag) {
  EXPECT_EQ(LanguageId::parse("C").error().text(), "Invalid language subtag");
  EXPECT_EQ(LanguageId::parse("de-x").error().text(), "Invalid subtag");
}

// Dereferences without a check, so it is for literals that are known to parse.
LanguageId id(const char* text) { return *LanguageId::parse(text); }

// A side taken as a range lets its absent subtags match anything, while those it has must still
// agree. As a range "de" matches de-DE, but de-DE matches "de" only once "de" is a range too. The
// range en-GB fails against en-Latn-US because the regions differ.
TEST(LanguageId, MatchingWithRanges) {
  struct Case {
    const char *a, *b;
    bool a_range, b_range, expected;
  };
  const Case cases[] = {
      {"de-DE", "de-DE", false, false, true},  {"de", "de-DE", false, false, false},
      {"de", "de-DE", true, false, true},      {"de-DE", "de", true, false, false},
      {"de-DE", "de", true, true, true},       {"de-AT", "de", true, true, true},
      {"de-AT", "de-DE", true, true, false},   {"en-US", "en-Latn-US", true, false, true},
      {"en-GB", "en-Latn-US", true, false, false}, {"und", "fr", true, false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(id(c.a).matches(id(c.b), c.a_range, c.b_range), c.expected) << c.a << " vs " << c.b;
}

// The result is not a test for a different tag: de-DE comes out as it went in and still gives
// true. An existing region can be replaced, as de-AT becomes de-DE, while en-GB is left alone and
// gives false.
TEST(LikelySubtags, TableThenRegionFromLanguage) {
  struct Case {
    const char* in;
    const char* out;
    bool changed;
  };
  const Case cases[] = {
      {"en", "en-Latn-US", true},     {"fr", "fr-Latn-FR", true},    {"sr", "sr-Cyrl-SR", true},
      {"sr-RU", "sr-Latn-SR", true},  {"az-IR", "az-Arab-IR", true}, {"zh-GB", "zh-Hant-GB", true},
      {"zh-US", "zh-Hant-US", true},  {"de", "de-DE", true},          {"de-DE", "de-DE", true},
      {"de-AT", "de-DE", true},       {"fr-CA", "fr-FR", true},       {"en-GB", "en-GB", false},
      {"zh", "zh", false},            {"da", "da", false},            {"zh-TW", "zh-TW", false},
  };
  for (const Case& c : cases) {
    LanguageId l = id(c.in);
    EXPECT_EQ(add_likely_subtags(l), c.changed) << c.in;
    EXPECT_EQ(l.to_string(), c.out) << c.in;
  }
}

std::vector<LanguageId> ids(std::initializer_list<const char*> texts) {
  std::vector<LanguageId> out;
  for (const char* t : texts) out.push_back(id(t));
  return out;
}

std::vector<std::string> texts(const std::vector<LanguageId>& list) {
  std::vector<std::string> out;
  for (const LanguageId& l : list) out.push_back(l.to_string());
  return out;
}

// In the row fr, de-DE, zh-CN the first finds nothing, the other two are taken in that order, and
// en-US is added at the end. A language already taken is not repeated: zh after zh-CN adds
// nothing, and en-GB gives a single en-US.
TEST(Negotiation, FiltersInRequestOrderAndEndsWithTheDefault) {
  auto available = ids({"en-US", "da-DK", "de-DE", "zh-CN"});
  struct Case {
    std::vector<LanguageId> requested;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {ids({"de-DE"}), {"de-DE", "en-US"}},
      {ids({"de-AT"}), {"de-DE", "en-US"}},  // likely subtags set the region DE
      {ids({"da"}), {"da-DK", "en-US"}},     // both as ranges
      {ids({"en-GB"}), {"en-US"}},           // region removed, "en" extended
      {ids({"zh-TW"}), {"zh-CN", "en-US"}},  // region removed, both as ranges
      {ids({"fr", "de-DE", "zh-CN"}), {"de-DE", "zh-CN", "en-US"}},
      {ids({"zh-CN", "zh"}), {"zh-CN", "en-US"}},
      {ids({"posix"}), {"en-US"}},
      {ids({"und"}), {"en-US"}},  // an empty language stops after the first two steps
      {{}, {"en-US"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(texts(negotiate_languages(c.requested, available, id("en-US"))), c.expected);
}

}  // namespace
}  // namespace qv::l10n
