#pragma once
// Choosing interface languages from the languages a user asks for: the
// filtering negotiation over a small fixed table of likely subtags. ICU's
// matcher would answer differently (it prefers the closest single match),
// so the rules are written out here. Pure functions; thread-safe.

#include <span>
#include <vector>

#include "l10n/language_id.hpp"

namespace qv::l10n {

// Fills in likely subtags from a fixed table on the tag's text form ("en"
// becomes en-Latn-US, "zh-GB" zh-Hant-GB, ...); for a handful of European
// languages sets the region to the language in capitals. Returns whether
// the tag counts as changed (the region rule always does).
bool add_likely_subtags(LanguageId& id);

// Every available language that matches a requested one, in the order of
// the requests and, within one request, of `available`; then
// `default_language` when it is not among them. Never empty.
std::vector<LanguageId> negotiate_languages(std::span<const LanguageId> requested,
                                            std::span<const LanguageId> available,
                                            const LanguageId& default_language);

}  // namespace qv::l10n
