/*
 * Ranks the available languages by how well they suit a list of requested ones. Each request runs
 * through passes that go from an exact match to ever looser ones, and a language taken by one pass
 * is no longer a candidate for the next. So earlier requests come before later ones, and closer
 * matches before distant ones.
 */
#include "l10n/negotiation.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace qv::l10n {
namespace {

struct LikelyEntry {
  std::string_view tag;
  std::string_view language, script, region;
};

constexpr std::array<LikelyEntry, 7> kLikely = {{
    {"en", "en", "Latn", "US"},
    {"fr", "fr", "Latn", "FR"},
    {"sr", "sr", "Cyrl", "SR"},
    {"sr-RU", "sr", "Latn", "SR"},
    {"az-IR", "az", "Arab", "IR"},
    {"zh-GB", "zh", "Hant", "GB"},
    {"zh-US", "zh", "Hant", "US"},
}};

constexpr std::array<std::string_view, 15> kRegionFromLanguage = {
    "az", "bg", "cs", "de", "es", "fi", "fr", "hu", "it", "lt", "lv", "nl", "pl", "ro", "ru"};

}  // namespace

bool add_likely_subtags(LanguageId& id) {
  std::string tag = id.to_string();
  // The whole tag must be equal: "en" gains script and region here, "en-GB" does not.
  for (const LikelyEntry& e : kLikely) {
    if (tag == e.tag) {
      id.language = e.language;
      id.script = e.script;
      id.region = e.region;
      return true;
    }
  }
  // The region is replaced even if one was given, so "de-AT" becomes "de-DE". The arithmetic
  // relies on the lower case that parsing gives the language.
  if (std::find(kRegionFromLanguage.begin(), kRegionFromLanguage.end(), id.language) != kRegionFromLanguage.end()) {
    id.region.clear();
    for (char c : id.language) id.region.push_back(static_cast<char>(c - 'a' + 'A'));
    return true;
  }
  return false;
}

std::vector<LanguageId> negotiate_languages(std::span<const LanguageId> requested,
                                            std::span<const LanguageId> available,
                                            const LanguageId& default_language) {
  std::vector<LanguageId> result;
  std::vector<const LanguageId*> candidates;
  for (const LanguageId& a : available) candidates.push_back(&a);
  // Moves every candidate that passes `test` to the end of the result, in order.
  auto take = [&](auto test) {
    std::erase_if(candidates, [&](const LanguageId* c) {
      if (!test(*c)) return false;
      result.push_back(*c);
      return true;
    });
  };
  for (const LanguageId& asked : requested) {
    LanguageId q = asked;
    take([&](const LanguageId& c) { return c == q; });
    take([&](const LanguageId& c) { return c.matches(q, true, false); });
    // Without a language, the passes below would match every candidate once the region is dropped.
    if (q.language.empty()) continue;
    if (add_likely_subtags(q)) take([&](const LanguageId& c) { return c.matches(q, true, false); });
    q.variants.clear();
    take([&](const LanguageId& c) { return c.matches(q, true, true); });
    // Lets another region of the language serve. "en-GB" with only en-US available fails all
    // passes above; without its region it is "en", which becomes en-Latn-US and takes en-US.
    q.region.clear();
    if (add_likely_subtags(q)) take([&](const LanguageId& c) { return c.matches(q, true, false); });
    q.region.clear();
    take([&](const LanguageId& c) { return c.matches(q, true, true); });
  }
  // Adding the default also means that the result is never empty.
  if (std::find(result.begin(), result.end(), default_language) == result.end()) result.push_back(default_language);
  return result;
}

}  // namespace qv::l10n
