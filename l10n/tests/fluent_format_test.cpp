// The Fluent subset: what parses, what is refused, and how messages format.
#include <gtest/gtest.h>

#include "l10n/fluent_resource.hpp"
#include "l10n/language_loader.hpp"

namespace qv::l10n {
namespace {

// The same two characters that the formatter writes around arguments.
const std::string kFsi = "\u2068", kPdi = "\u2069";

// Reads one resource with each accepted form: three levels of comments, an empty comment, a blank
// line, loose spacing, both kinds of placeable, a Windows line end and a last line without an end.
TEST(FluentResource, ReadsTheSubsetTheCatalogueUses) {
  auto r = FluentResource::parse(
      "### Resource comment\n"
      "## Section\n"
      "# Comment for translators\n"
      "#\n"
      "\n"
      "plain = Just text…\n"
      "spaced   =    Leading blanks go, trailing too   \n"
      "args = { $count } of {$total} · done\n"
      "ref = { plain }: { $size }\n"
      "crlf = Windows line\r\n"
      "last = No final line feed");
  // The text after << is evaluated only on failure, so errors()[0] is not read from an empty list.
  EXPECT_TRUE(r.errors().empty()) << r.errors()[0].text;
  // Comments and blank lines yield no message. The assertion stops the test before the lookups
  // below dereference a null pointer.
  ASSERT_EQ(r.messages().size(), 6u);
  EXPECT_EQ(r.find("plain")->pattern[0].value, "Just text…");
  EXPECT_EQ(r.find("spaced")->pattern[0].value, "Leading blanks go, trailing too");
  const auto& args = r.find("args")->pattern;
  // Blanks inside the braces are dropped and those outside are kept, so the line splits into
  // count, " of ", total and " · done".
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0].kind, PatternElement::Kind::variable);
  EXPECT_EQ(args[0].value, "count");
  EXPECT_EQ(args[1].value, " of ");
  EXPECT_EQ(args[2].value, "total");
  EXPECT_EQ(args[3].value, " · done");
  // Without a "$" the name in braces refers to another message.
  EXPECT_EQ(r.find("ref")->pattern[0].kind, PatternElement::Kind::message_ref);
  EXPECT_EQ(r.find("crlf")->pattern[0].value, "Windows line");
  EXPECT_EQ(r.find("last")->pattern[0].value, "No final line feed");
  EXPECT_EQ(r.find("missing"), nullptr);
}

TEST(FluentResource, RefusesWhatTheSubsetLeavesOut) {
  // Pairs of a source and the text of its first error; a source may cause further errors, which
  // are not compared.
  const std::pair<const char*, const char*> cases[] = {
      {"multi = First\n    second line\n", "Messages spanning several lines and attributes are not supported"},
      {"attr =\n    .title = Title\n", "Message has no value"},
      {"-brand = Quorvan\n", "Terms are not supported"},
      {"t = { -brand }\n", "Terms are not supported"},
      {"sel = { $n ->\n", "Selectors are not supported"},
      {"lit = { \"{\" }\n", "String literals are not supported"},
      {"num = { 5 }\n", "Expected an argument or a message reference"},
      {"attr-ref = { other.title }\n", "Attributes are not supported"},
      {"fn = { NUMBER($n) }\n", "Functions are not supported"},
      {"open = { $n\n", "Unclosed placeable"},
      {"close = a } b\n", "Unbalanced closing brace"},
      {"nested = { { $n } }\n", "Nested placeables are not supported"},
      {"dollar = { $ }\n", "Expected an argument name after '$'"},
      {"noeq value\n", "Expected '=' after the message id"},
      {"1bad = x\n", "Expected a message id"},
      {"#bad comment\n", "Invalid comment"},
      {"#### four\n", "Invalid comment"},
      {"dup = one\ndup = two\n", "Duplicate message id dup"},
  };
  for (auto [source, error] : cases) {
    auto r = FluentResource::parse(source);
    // An assertion and not an expectation, as front() must not be called on an empty list.
    ASSERT_FALSE(r.errors().empty()) << source;
    EXPECT_EQ(r.errors().front().text, error) << source;
  }
  // An error costs only its own line; the first of two duplicates stays.
  auto r = FluentResource::parse("a = A\n  stray\nb = B\nb = again\n");
  ASSERT_EQ(r.errors().size(), 2u);
  EXPECT_EQ(r.errors()[0].line, 2u);
  EXPECT_EQ(r.errors()[1].line, 4u);
  EXPECT_EQ(r.find("b")->pattern[0].value, "B");
  EXPECT_NE(r.find("a"), nullptr);
}

// Builds a loader from pairs of tag and source. The tags must be parsable, as the result is
// dereferenced unchecked, and their order is the lookup order until select_languages is used.
LanguageLoader loader(std::vector<std::pair<const char*, const char*>> languages) {
  std::vector<LanguageLoader::Language> list;
  for (auto [tag, source] : languages) {
    LanguageLoader::Language l{*LanguageId::parse(tag), {}};
    l.bundles.push_back({std::string(tag) + "/quorvan.ftl", FluentResource::parse(source)});
    list.push_back(std::move(l));
  }
  return LanguageLoader(std::move(list));
}

TEST(LanguageLoader, FormatsWithIsolationMarksAroundArgumentsOfLongerPatterns) {
  auto l = loader({{"en-US",
                    "plain = Ready\n"
                    "only = { $size }\n"
                    "two = { $a } and { $b }\n"
                    "name = Working set\n"
                    "ref = { name }: { $size }\n"
                    "ref-only = { name }\n"
                    "unknown-ref = { nowhere } here\n"
                    "self = again { self }\n"
                    "loop-a = { loop-b }\n"
                    "loop-b = { loop-a }\n"}});
  // The errors are compared as a whole list, so an unexpected extra one fails the case too.
  struct Case {
    const char* id;
    MessageArgs args;
    std::string text;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"plain", {}, "Ready", {}},
      {"only", {{"size", "5 MB"}}, "5 MB", {}},
      {"two", {{"a", "x"}, {"b", "y"}}, kFsi + "x" + kPdi + " and " + kFsi + "y" + kPdi, {}},
      {"two", {{"b", "y"}, {"a", "x"}, {"a", "ignored"}}, kFsi + "x" + kPdi + " and " + kFsi + "y" + kPdi, {}},
      {"two", {{"a", "x"}}, kFsi + "x" + kPdi + " and " + kFsi + "{$b}" + kPdi, {"Unknown variable: $b"}},
      {"only", {}, "{$size}", {"Unknown variable: $size"}},
      {"ref", {{"size", "5 MB"}}, "Working set: " + kFsi + "5 MB" + kPdi, {}},
      {"ref-only", {}, "Working set", {}},
      {"unknown-ref", {}, "{nowhere} here", {"Unknown message: nowhere"}},
      {"self", {}, "again {???}", {"Cyclic reference"}},
      {"loop-a", {}, "{???}", {"Cyclic reference"}},
  };
  for (const Case& c : cases) {
    FormattedMessage m = l.format(c.id, &c.args);
    // Found even when there are errors: the flag only says that the id exists in some language.
    EXPECT_TRUE(m.found) << c.id;
    EXPECT_EQ(m.text, c.text) << c.id;
    EXPECT_EQ(m.errors, c.errors) << c.id;
  }
}

TEST(LanguageLoader, NumbersArePlainDecimals) {
  auto l = loader({{"en-US", "n = { $n }\n"}});
  // Numbers are formatted as doubles. 18446744073709551615 has no exact double and rounds up to
  // the next power of two, hence the final 6; 1e21 is written out in full because the fixed format
  // has no exponent. Text passes through unchanged, blanks included.
  const std::pair<MessageValue, const char*> cases[] = {
      {MessageValue(3), "3"},         {MessageValue(1234567), "1234567"}, {MessageValue(1234.5), "1234.5"},
      {MessageValue(0.1), "0.1"},     {MessageValue(-2.25), "-2.25"},     {MessageValue(1e21), "1000000000000000000000"},
      {MessageValue(size_t{18446744073709551615u}), "18446744073709551616"},
      {MessageValue("12 345"), "12 345"},
  };
  for (const auto& [value, text] : cases) {
    MessageArgs args{{"n", value}};
    EXPECT_EQ(l.format("n", &args).text, text);
  }
}

TEST(LanguageLoader, LookupOrderEndsInEnglish) {
  auto l = loader({{"en-US", "both = Both\nenglish-only = English\n"}, {"de-DE", "both = Beide\n"}});
  // No language was selected yet, so the order of the list applies and en-US comes first.
  EXPECT_EQ(l.lookup("both"), "Both");
  // The order is now de-DE, then en-US, so "both" is German while "english-only" is still found.
  auto german = l.select_languages(std::vector{*LanguageId::parse("de-DE")});
  EXPECT_EQ(german.lookup("both"), "Beide");
  EXPECT_EQ(german.lookup("english-only"), "English");
  EXPECT_EQ(german.current_language().to_string(), "de-DE");
  // A language that was not loaded is left out of the lookup order, yet reported as current.
  auto french = l.select_languages(std::vector{*LanguageId::parse("fr-FR")});
  EXPECT_EQ(french.lookup("both"), "Both");
  EXPECT_EQ(french.current_language().to_string(), "fr-FR");
  // An empty selection leaves no current language, and the fallback is reported in its place.
  EXPECT_EQ(l.select_languages({}).current_language().to_string(), "en-US");

  // A null argument list is allowed and means no arguments.
  FormattedMessage missing = german.format("no-such-id", nullptr);
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.text, "No localization for id: \"no-such-id\"");
  // The lookup logs the failure but returns the same text as format.
  EXPECT_EQ(german.lookup("no-such-id"), "No localization for id: \"no-such-id\"");
}

}  // namespace
}  // namespace qv::l10n
