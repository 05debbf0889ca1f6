#pragma once
// A BCP 47 language tag as the interface languages use it: a language
// subtag, an optional script, an optional region and a list of variants.
// Parsing accepts '-' and '_' between subtags and ignores letter case, so
// de_DE, DE-de and de-DE give the same tag. Pure values; thread-safe.

#include <string>
#include <string_view>
#include <vector>

#include "fsutils/error.hpp"

namespace qv::l10n {

struct LanguageId {
  std::string language;               // lower case, 2-3 or 5-8 letters; empty for "und"
  std::string script;                 // title case, 4 letters, or empty
  std::string region;                 // upper case, 2 letters or 3 digits, or empty
  std::vector<std::string> variants;  // lower case, sorted

  // Fails with "Invalid language subtag" or "Invalid subtag" (C, an empty
  // text and a tag with an extension do not parse; POSIX is the language posix).
  static Result<LanguageId> parse(std::string_view text);

  // The canonical tag: "zh-CN", "sr-Latn-RS", "und" for an empty tag.
  std::string to_string() const;

  // True when every subtag of this tag equals the other's, where a subtag
  // that a side given as a range lacks matches anything.
  bool matches(const LanguageId& other, bool self_as_range, bool other_as_range) const;

  bool operator==(const LanguageId&) const = default;
};

}  // namespace qv::l10n
