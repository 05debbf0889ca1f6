// The four embedded resources against each other and against the sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "l10n/embedded_locales.hpp"
#include "l10n/fluent_resource.hpp"
#include "l10n/language_loader.hpp"
#include "l10n/ui_language.hpp"

namespace qv::l10n {
namespace {

// Only en-US holds these; the translations show their English text.
const std::set<std::string> kEnglishOnly = {
    "cmd-save-snapshot-label", "cmd-save-snapshot-desc", "cmd-save-all-snapshots-label",
    "cmd-save-all-snapshots-desc", "side-unsaved-changes", "content-keep-updated", "integrity-title",
    "integrity-create", "integrity-verify", "integrity-show", "integrity-version", "integrity-no-baseline",
    "integrity-incomplete-baseline", "integrity-coverage", "integrity-read-bytes", "integrity-match",
    "integrity-changed", "integrity-new", "integrity-missing", "integrity-unavailable", "integrity-unstable",
    "integrity-last-success", "integrity-unknown-success", "integrity-expected", "integrity-observed",
    "task-integrity-create", "task-integrity-verify", "integrity-unavailable-action", "integrity-audit-source",
    "autosave-title", "autosave-after-scanning", "autosave-after-hashing", "autosave-after-updates",
    "autosave-on-close", "autosave-never", "autosave-removable", "autosave-all-drives", "autosave-always",
    "autosave-one-minute", "autosave-ten-minutes", "autosave-ask", "autosave-quit-title", "autosave-quit-message",
    "autosave-saving", "autosave-save-and-quit", "autosave-dont-save"};

// Parses a language's resource at first use and keeps it. References into a std::map survive later
// insertions, so a test can hold the English resource while it asks for others. A missing file is
// read as empty text, and the checks on ids and counts then fail.
const FluentResource& resource(const std::string& tag) {
  static std::map<std::string, FluentResource> parsed;
  auto it = parsed.find(tag);
  if (it == parsed.end()) {
    auto contents = EmbeddedLocales::get(tag + "/quorvan.ftl");
    it = parsed.emplace(tag, FluentResource::parse(contents.value_or(""))).first;
  }
  return it->second;
}

// The comparison with English covers just these tags, so a new translation has to be added here to
// be checked.
const std::vector<std::string> kTranslations = {"da-DK", "de-DE", "zh-CN"};

// A message's placeables: argument names and references, sorted.
std::vector<std::string> placeables(const FluentMessage& m) {
  // Sorted because a translation may need another word order, with repeats kept, so that each
  // placeable must occur equally often. "{ $count } of { $total }" gives "$count", "$total". The
  // "$" keeps an argument apart from a message of the same name.
  std::vector<std::string> out;
  for (const PatternElement& e : m.pattern) {
    if (e.kind == PatternElement::Kind::variable) out.push_back("$" + e.value);
    if (e.kind == PatternElement::Kind::message_ref) out.push_back(e.value);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Catalogue, EveryResourceParsesWithoutError) {
  for (const std::string& name : EmbeddedLocales::file_names()) {
    // The name comes from the embedded list itself, so the lookup is dereferenced without a check.
    auto r = FluentResource::parse(*EmbeddedLocales::get(name));
    for (const FluentParseError& e : r.errors()) ADD_FAILURE() << name << ":" << e.line << ": " << e.text;
    EXPECT_FALSE(r.messages().empty()) << name;
  }
  // An exact count: it has to be changed whenever a message is added to en-US or removed from it.
  EXPECT_EQ(resource("en-US").messages().size(), 601u);
}

// Checks both directions: each English message is either listed as English-only and absent from
// the translation, or present with equal placeables, and a translation has no id unknown to
// English.
TEST(Catalogue, TranslationsHoldEnglishIdsButTheEnglishOnlyOnesWithTheSamePlaceables) {
  const FluentResource& en = resource("en-US");
  // Catches a listed id that was renamed or removed in en-US.
  for (const std::string& id : kEnglishOnly) EXPECT_NE(en.find(id), nullptr) << id;
  for (const std::string& tag : kTranslations) {
    const FluentResource& tr = resource(tag);
    for (const FluentMessage& m : en.messages()) {
      const FluentMessage* t = tr.find(m.id);
      if (kEnglishOnly.contains(m.id)) {
        // Once a message is translated, its id must leave kEnglishOnly, or this fails.
        EXPECT_EQ(t, nullptr) << tag << " holds English-only " << m.id;
      } else if (!t) {
        ADD_FAILURE() << tag << " lacks " << m.id;
      } else {
        EXPECT_EQ(placeables(*t), placeables(m)) << tag << " " << m.id;
      }
    }
    for (const FluentMessage& m : tr.messages()) EXPECT_NE(en.find(m.id), nullptr) << tag << " has extra " << m.id;
    // With 601 English messages and 46 listed ids, each translation must hold 555.
    EXPECT_EQ(tr.messages().size(), en.messages().size() - kEnglishOnly.size()) << tag;
  }
}

// Formats each message that has arguments of its own in all available languages, giving every
// argument the number 7. Ids that a translation lacks are found through the fallback to English,
// so they count as found too.
TEST(Catalogue, EveryMessageWithArgumentsFormatsInAllLanguages) {
  LanguageLoader all = build_language_loader();
  const FluentResource& en = resource("en-US");
  size_t with_args = 0;
  for (const FluentMessage& m : en.messages()) {
    MessageArgs args;
    for (const PatternElement& e : m.pattern)
      if (e.kind == PatternElement::Kind::variable) args.push_back({e.value, 7});
    // Only the pattern's own elements are looked at, so a message that gets its arguments solely
    // through a reference is skipped.
    if (args.empty()) continue;
    ++with_args;
    for (const LanguageId& language : available_languages()) {
      FormattedMessage f = all.select_languages({&language, 1}).format(m.id, &args);
      EXPECT_TRUE(f.found && f.errors.empty()) << language.to_string() << " " << m.id;
      EXPECT_EQ(f.text.find("{"), std::string::npos) << language.to_string() << " " << m.id << ": " << f.text;
      EXPECT_NE(f.text.find("7"), std::string::npos) << language.to_string() << " " << m.id;
    }
  }
  // A lower bound, so that the loop cannot pass by having checked next to nothing.
  EXPECT_GT(with_args, 80u);
}

TEST(Catalogue, GermanShowsEnglishForEnglishOnlyIdsAndReferencesResolve) {
  // The vector and the full loader are both temporaries. That works because select_languages
  // copies the ids and shares ownership of the parsed languages.
  LanguageLoader german = build_language_loader().select_languages(std::vector{*LanguageId::parse("de-DE")});
  // de-DE has no such id, so the lookup goes on to en-US.
  EXPECT_EQ(german.lookup("autosave-title"), "Auto-save");
  EXPECT_EQ(german.lookup("tree-col-size"), "Größe");
  MessageArgs size{{"size", "12 MB"}};
  // The pattern has more than one element, so the argument is wrapped in isolation marks; text
  // taken in by reference gets none.
  EXPECT_EQ(german.lookup_with_args("memory-rss-line", size), "Arbeitssatz: \u206812 MB\u2069");
  LanguageLoader english = build_language_loader().select_languages(std::vector{*LanguageId::parse("en-US")});
  EXPECT_EQ(english.lookup_with_args("memory-rss-line", size), "Working set: \u206812 MB\u2069");
  EXPECT_EQ(english.lookup("memory-rss-unavailable"), "Working set: unavailable");
}

// Texts of the sources that look like message ids and are something else.
const std::set<std::string> kNotMessageIds = {
    "live-refresh",          // a scan mode
    "text-v1", "text-v2",  // probe key versions
    "text-anchor",         // an SVG attribute
};

// Every message id written in a string literal of the program's sources
// (tests left out) exists in en-US. An id is recognised by its area prefix;
// computed families (ending in '-') are left out.
TEST(Catalogue, EveryIdWrittenInTheSourcesExists) {
  const std::filesystem::path root = QUORVAN_TEST_SOURCE_DIR;
  // Matches a complete quoted literal: an area prefix, then one or more parts that each begin with
  // a hyphen. "tree-col-size" matches; "tree" alone and "size-" do not. Ids of a new area go
  // unchecked until its prefix is added. The re delimiter is needed because the pattern itself
  // contains a parenthesis followed by a quote, which would end a plain raw string.
  const std::regex literal(
      R"re("((?:common|time|age|scan|palette|mode|dup|opt|lang|size|cmd|dialog|bg|toolbar|status|side|)re"
      R"re(breadcrumb|tree|main|welcome|app|dev|action|err|archive|memory|performance|search|text|selection|)re"
      R"re(live|tasks|task|file|menu|content|integrity|classification|autosave|extensions)(?:-[a-z0-9]+)+)")re");
  const FluentResource& en = resource("en-US");
  size_t seen = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const auto& path = it->path();
    std::string name = path.filename().string();
    if (it->is_directory() && (name == "build" || name == "tests" || name.starts_with("."))) {
      // Must be called while the iterator still stands on the directory, as the next increment
      // would descend into it.
      it.disable_recursion_pending();
      continue;
    }
    if (path.extension() != ".cpp" && path.extension() != ".hpp") continue;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // The regex iterators point into this string, so it has to live as long as the loop.
    std::string source = text.str();
    for (std::sregex_iterator m(source.begin(), source.end(), literal), end; m != end; ++m) {
      // Group 1 is the id without its quotes. The file is searched as plain text, so a quoted id
      // in a comment counts as well.
      std::string id = (*m)[1].str();
      if (kNotMessageIds.contains(id)) continue;
      ++seen;
      EXPECT_NE(en.find(id), nullptr) << path.string() << ": " << id;
    }
  }
  // Fails if no id was found at all, for instance when the root holds no sources.
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace qv::l10n
