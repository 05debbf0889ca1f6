#pragma once
// The interface language: the languages on offer, how a language setting
// ("system" or a tag) turns into one of them, and the process-wide loader
// that every lookup uses.
//
// The global loader is a shared pointer replaced whole: readers take their
// reference without a lock and keep the loader they took alive (each thread
// until it sees the next switch); set_ui_language installs a new loader that
// shares the parsed bundles.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/language_id.hpp"
#include "l10n/language_loader.hpp"

namespace qv::l10n {

// en-US, da-DK, de-DE, zh-CN: the tags of the embedded resources, en-US
// first, the others by their text. Made once; read-only afterwards.
std::span<const LanguageId> available_languages();

// "system" (exactly) gives system_ui_language(); a tag that parses and names
// an available language gives that language; anything else en-US.
LanguageId resolve_ui_language(std::string_view setting);

// Reads an environment variable: its value, or none when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The system language worked out from LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG, with what was asked for and the values that did not parse. The
// locales "C" and "POSIX" (also "C.UTF-8") ask for en-US.
struct SystemLanguageChoice {
  LanguageId language;
  std::vector<LanguageId> requested;
  std::vector<std::string> unparsable;  // "<value>: <parse error>"
};
SystemLanguageChoice choose_system_language(const EnvironmentLookup& environment);

// choose_system_language over the process environment, logging each value
// that does not parse ("Unable to parse your locale: ...", error) and the
// requested list ("Current Locale: ...", info).
LanguageId system_ui_language();

// Makes the language `setting` resolves to the interface language: selects
// it on the current global loader and swaps the result in. Before the
// global loader exists it only notes the choice, and the first lookup
// parses the messages in that language. Parses nothing itself; logs
// nothing; never fails.
void set_ui_language(std::string_view setting);

// A reference to the current global loader (created on first use).
std::shared_ptr<const LanguageLoader> current_language_loader();

}  // namespace qv::l10n
