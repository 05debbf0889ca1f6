/*
 * Finds out which languages are embedded and settles on one for the interface, from a setting or
 * from the environment. An explicit setting must name an embedded language exactly, whereas the
 * system's wishes are collected from several variables in order of priority and negotiated. The
 * choice itself reads variables through a function passed in and reports unparsable tags in its
 * result; only the outer function touches the process environment and writes the log.
 */
#include "l10n/ui_language.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "fsutils/log.hpp"
#include "fsutils/unicode.hpp"
#include "l10n/embedded_locales.hpp"
#include "l10n/negotiation.hpp"

namespace qv::l10n {
namespace {

// en-US first; the others by their canonical text, a prefix before the
// longer text.
bool language_order(const LanguageId& a, const LanguageId& b) {
  bool a_en = a == fallback_language(), b_en = b == fallback_language();
  if (a_en != b_en) return a_en;
  return a.to_string() < b.to_string();
}

// "de_DE.UTF-8" → "de-DE", "sr_RS@latin" → "sr-RS".
std::string posix_locale_to_tag(std::string_view value) {
  // Without a '.' or '@' the search gives npos, and substr keeps the whole value.
  std::string tag(value.substr(0, value.find_first_of(".@")));
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

}  // namespace

std::span<const LanguageId> available_languages() {
  static const std::vector<LanguageId> languages = [] {
    // The set folds several files of one directory into a single tag.
    std::set<std::string> tags;
    for (const std::string& name : EmbeddedLocales::file_names()) {
      size_t slash = name.find('/');
      if (slash != std::string::npos) tags.insert(name.substr(0, slash));
    }
    std::vector<LanguageId> out;
    for (const std::string& tag : tags)
      if (auto id = LanguageId::parse(tag)) out.push_back(std::move(*id));
    std::stable_sort(out.begin(), out.end(), language_order);
    return out;
  }();
  // The list is static, so the span stays valid for the caller.
  return languages;
}

LanguageId resolve_ui_language(std::string_view setting) {
  if (setting == "system") return system_ui_language();
  if (auto id = LanguageId::parse(setting)) {
    auto available = available_languages();
    // No negotiation here: "de_de" is normalised by parsing and finds de-DE, but plain "de" falls
    // back to English.
    if (std::find(available.begin(), available.end(), *id) != available.end()) return *id;
  }
  return fallback_language();
}

SystemLanguageChoice choose_system_language(const EnvironmentLookup& environment) {
  SystemLanguageChoice choice;
  std::vector<std::string> tags;
  auto collect = [&](std::string tag) {
    // The portable locales name no language: they ask for the default one.
    if (tag == "C" || tag == "POSIX") tag = fallback_language().to_string();
    // The first mention sets the priority; repeats are dropped.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  };
  auto usable = [&](std::string_view name) -> std::optional<std::string> {
    auto value = environment(name);
    // An empty or badly encoded variable counts as unset, and the others are still read.
    if (!value || value->empty() || !unicode::is_valid_utf8(*value)) return std::nullopt;
    return value;
  };
  // LANGUAGE is a list separated by colons and comes first: "de_DE:fr" gives "de-DE", then "fr".
  // An empty entry gives an empty tag, which ends up among the unparsable ones.
  if (auto language = usable("LANGUAGE")) {
    std::string_view rest = *language;
    for (;;) {
      size_t colon = rest.find(':');
      collect(posix_locale_to_tag(rest.substr(0, colon)));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  // Each variable that is set adds its tag; one does not hide the next, it only ranks before it.
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto value = usable(name)) collect(posix_locale_to_tag(*value));

  for (const std::string& tag : tags) {
    if (auto id = LanguageId::parse(tag))
      choice.requested.push_back(std::move(*id));
    else
      choice.unparsable.push_back(tag + ": " + id.error().text());
  }
  // front() is valid because negotiation always returns at least the default language.
  choice.language = choice.requested.empty()
                        ? fallback_language()
                        : negotiate_languages(choice.requested, available_languages(), fallback_language()).front();
  return choice;
}

LanguageId system_ui_language() {
  SystemLanguageChoice choice = choose_system_language([](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
  for (const std::string& failure : choice.unparsable) log::error("l10n", "Unable to parse your locale: {}", failure);
  std::string list;
  for (const LanguageId& id : choice.requested) list += (list.empty() ? "" : ", ") + id.to_string();
  log::info("l10n", "Current Locale: [{}]", list);
  return choice.language;
}

}  // namespace qv::l10n
