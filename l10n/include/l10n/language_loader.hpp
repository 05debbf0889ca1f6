#pragma once
// The message loader: the embedded resources parsed into one bundle per
// language, a lookup order that ends in the fallback language en-US, and the
// formatting of a message with named arguments.
//
// A loader is an immutable value. Copies made by select_languages share the
// parsed bundles (read-only, safe to use from many threads at once); only
// their small lookup order is their own. The process-wide loader that `tr`
// uses lives in ui_language.hpp.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/fluent_resource.hpp"
#include "l10n/language_id.hpp"
#include "l10n/messages.hpp"

namespace qv::l10n {

// A message formatted, with the resolution errors met on the way
// ("Unknown variable: $name", "Unknown message: id", "Cyclic reference").
struct FormattedMessage {
  std::string text;
  bool found = false;  // some bundle holds the message
  std::vector<std::string> errors;
};

class LanguageLoader {
 public:
  struct Bundle {
    std::string name;  // the resource's name, "de-DE/quorvan.ftl"
    FluentResource resource;
  };
  struct Language {
    LanguageId id;
    std::vector<Bundle> bundles;
  };

  // A loader over `languages` (in that order), whose current languages and
  // lookup order are all of them.
  explicit LanguageLoader(std::vector<Language> languages);

  // The text of `id` (Fluent resolution rules, isolation marks around the
  // argument placeables of a pattern with more than one element). Errors
  // are logged; see `tr` for what a missing message or argument shows.
  std::string lookup(std::string_view id) const;
  std::string lookup_with_args(std::string_view id, const MessageArgs& args) const;
  // The same without logging, with the errors.
  FormattedMessage format(std::string_view id, const MessageArgs* args) const;

  // The first current language, or en-US when there is none.
  LanguageId current_language() const;
  const std::vector<LanguageId>& current_languages() const { return current_; }

  // A copy sharing the bundles whose current languages are `languages` and
  // whose lookup order is those of them that were loaded, then en-US.
  // Parses nothing.
  LanguageLoader select_languages(std::span<const LanguageId> languages) const;

  static constexpr std::string_view kDomain = "quorvan";

 private:
  LanguageLoader() = default;
  std::shared_ptr<const std::vector<Language>> languages_;
  std::vector<LanguageId> current_;
  std::vector<size_t> order_;  // positions in *languages_
};

// Loads every available language from the embedded resources (en-US,
// da-DK, de-DE, zh-CN). Parse errors of a resource are logged and the
// messages that parsed are kept. Stops the program with "embedded Fluent
// locales should load" when no language could be loaded.
LanguageLoader build_language_loader();

// The fallback language, en-US.
const LanguageId& fallback_language();

}  // namespace qv::l10n
