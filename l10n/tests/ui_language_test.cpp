/*
 * Tests how the interface language is chosen and where its texts come from: the list of offered
 * languages, the lookup of a stored setting, the choice from the locale variables, and the
 * embedded resource files. The system choice takes its environment as a function, so the rows
 * below run without touching the variables of the process.
 */
#include "l10n/ui_language.hpp"

#include <gtest/gtest.h>

#include <map>

#include "l10n/embedded_locales.hpp"

namespace qv::l10n {
namespace {

std::vector<std::string> texts(std::span<const LanguageId> list) {
  std::vector<std::string> out;
  for (const LanguageId& l : list) out.push_back(l.to_string());
  return out;
}

TEST(AvailableLanguages, EnglishFirstThenByTag) {
  EXPECT_EQ(texts(available_languages()), (std::vector<std::string>{"en-US", "da-DK", "de-DE", "zh-CN"}));
}

// The spelling is normalised but the tag must then be one that is offered. "de" and "zh-Hans-CN"
// therefore give English here, although a system language of de_AT does lead to de-DE.
TEST(ResolveUiLanguage, TagsOfAvailableLanguagesElseEnglish) {
  const std::pair<const char*, const char*> cases[] = {
      {"de-DE", "de-DE"}, {"de_DE", "de-DE"}, {"DE-de", "de-DE"}, {"zh-CN", "zh-CN"}, {"da-DK", "da-DK"},
      {"en-US", "en-US"}, {"de", "en-US"},    {"fr-FR", "en-US"}, {"", "en-US"},      {"System", "en-US"},
      {"C", "en-US"},     {"zh-Hans-CN", "en-US"},
  };
  for (auto [setting, expected] : cases) EXPECT_EQ(resolve_ui_language(setting).to_string(), expected) << setting;
}

// The system language over an injected environment: each row sets only the
// variables it names.
TEST(SystemLanguage, FromTheLocaleVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* language;
    std::vector<std::string> requested;
    size_t unparsable;
  };
  // Encoding and modifier are cut off before parsing, so sr_RS@latin asks for sr-RS. C and POSIX
  // stand for en-US at their own place in the order, which is why LC_ALL=C wins over a German
  // LANG. The empty entry in de::fr counts as unparsable, while a variable that is empty as a
  // whole is passed over.
  const Case cases[] = {
      {{{"LANG", "de_AT.UTF-8"}}, "de-DE", {"de-AT"}, 0},
      {{{"LANGUAGE", "da"}}, "da-DK", {"da"}, 0},
      {{{"LC_ALL", "en_GB.UTF-8"}}, "en-US", {"en-GB"}, 0},
      {{{"LANG", "zh_TW.UTF-8"}}, "zh-CN", {"zh-TW"}, 0},
      // The portable locales mean the default language, without a complaint.
      {{{"LANG", "C.UTF-8"}}, "en-US", {"en-US"}, 0},
      {{{"LANG", "POSIX"}}, "en-US", {"en-US"}, 0},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "en-US", {"en-US", "de-DE"}, 0},
      {{{"LANGUAGE", "C:da"}, {"LANG", "POSIX"}}, "en-US", {"en-US", "da"}, 0},
      {{{"LANGUAGE", "fr:de_DE"}, {"LANG", "zh_CN.UTF-8"}}, "de-DE", {"fr", "de-DE", "zh-CN"}, 0},
      {{{"LANGUAGE", "de::fr"}}, "de-DE", {"de", "fr"}, 1},
      {{{"LANG", ""}}, "en-US", {}, 0},
      {{}, "en-US", {}, 0},
      {{{"LANG", "sr_RS@latin"}}, "en-US", {"sr-RS"}, 0},
      // All three are consulted, and a repeated tag counts once.
      {{{"LC_ALL", "da_DK.UTF-8"}, {"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "da_DK.ISO-8859-1"}},
       "da-DK",
       {"da-DK", "de-DE"},
       0},
      // A value that is not UTF-8 counts as unset.
      {{{"LC_ALL", "de_DE\xff"}, {"LANG", "zh_CN.UTF-8"}}, "zh-CN", {"zh-CN"}, 0},
      {{{"LANGUAGE", ""}, {"LC_MESSAGES", "de_CH.UTF-8"}}, "de-DE", {"de-CH"}, 0},
  };
  for (const Case& c : cases) {
    // The return type is spelled out because the two returns differ in type. A variable that is
    // absent gives nullopt and one that is set but empty gives an empty string, so the rows can
    // tell the two apart.
    auto lookup = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    SystemLanguageChoice choice = choose_system_language(lookup);
    // Names the row in a failure by its first variable in map order, so a row with LANG and LC_ALL
    // shows LANG.
    std::string where = c.env.empty() ? "(empty)" : c.env.begin()->first + "=" + c.env.begin()->second;
    EXPECT_EQ(choice.language.to_string(), c.language) << where;
    EXPECT_EQ(texts(choice.requested), c.requested) << where;
    EXPECT_EQ(choice.unparsable.size(), c.unparsable) << where;
  }
}

// The reported value is "1" and not "1.UTF-8", because the encoding has gone before the parser
// sees it.
TEST(SystemLanguage, UnparsableValueIsReportedWithItsError) {
  auto choice = choose_system_language([](std::string_view name) -> std::optional<std::string> {
    if (name == "LANG") return "1.UTF-8";
    return std::nullopt;
  });
  // Stops the test here when the list is empty, since the next line indexes it.
  ASSERT_EQ(choice.unparsable.size(), 1u);
  EXPECT_EQ(choice.unparsable[0], "1: Invalid language subtag");
}

TEST(EmbeddedLocales, FindsResourcesByNameInByteOrder) {
  EXPECT_EQ(EmbeddedLocales::file_names(),
            (std::vector<std::string>{"da-DK/quorvan.ftl", "de-DE/quorvan.ftl", "en-US/quorvan.ftl",
                                      "zh-CN/quorvan.ftl"}));
  auto german = EmbeddedLocales::get("de-DE/quorvan.ftl");
  ASSERT_TRUE(german);
  EXPECT_NE(german->find("tree-col-size = Größe"), std::string_view::npos);
  // A backslash in the name works as a slash. The comparison is of the contents found, not just of
  // both being present.
  EXPECT_EQ(EmbeddedLocales::get("de-DE\\quorvan.ftl"), german);
  // Names match as a whole: an unknown folder, a folder alone, an empty name and a name with one
  // character too many all find nothing.
  EXPECT_FALSE(EmbeddedLocales::get("xx/quorvan.ftl"));
  EXPECT_FALSE(EmbeddedLocales::get("de-DE"));
  EXPECT_FALSE(EmbeddedLocales::get(""));
  EXPECT_FALSE(EmbeddedLocales::get("zh-CN/quorvan.ftl2"));
}

}  // namespace
}  // namespace qv::l10n
