/*
 * Turns language tags into ids in one canonical form, writes them back as text and compares them
 * exactly or as ranges. Parsing splits the text, takes the subtags in the fixed order language,
 * script, region, variants, and settles the letter case of each, so ids read from differently
 * written tags compare equal. An empty field means that the tag left it out; matching lets such a
 * field stand for anything on a side taken as a range.
 */
#include "l10n/language_id.hpp"

#include <algorithm>

namespace qv::l10n {
namespace {

// True for empty text too, so each caller also checks the size.
bool all_of(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_language(std::string_view s) {
  return ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8)) && all_of(s, is_alpha);
}
bool is_script(std::string_view s) { return s.size() == 4 && all_of(s, is_alpha); }
bool is_region(std::string_view s) {
  return (s.size() == 2 && all_of(s, is_alpha)) || (s.size() == 3 && all_of(s, is_digit));
}
// Four characters make a variant only after a leading digit: "1996" passes, while "Latn" is left
// to the script test.
bool is_variant(std::string_view s) {
  if (!all_of(s, is_alnum)) return false;
  return (s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && is_digit(s[0]));
}

// A subtag that lacks on a side taken as a range matches anything.
bool subtag_matches(const auto& a, const auto& b, bool a_range, bool b_range) {
  // Variants are compared as a whole list: a range with one variant does not match an id that has
  // this one and another.
  return (a_range && a.empty()) || (b_range && b.empty()) || a == b;
}

}  // namespace

Result<LanguageId> LanguageId::parse(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The loop goes one step past the end to push the last subtag. So parts is never empty and
  // parts[0] exists even for empty text, where it fails the language test.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '-' || text[i] == '_') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  LanguageId id;
  if (!is_language(parts[0])) return fail("Invalid language subtag");
  id.language = lowered(parts[0]);
  // "und" is kept as an empty language, which to_string turns back into "und".
  if (id.language == "und") id.language.clear();
  size_t i = 1;
  if (i < parts.size() && is_script(parts[i])) {
    id.script = lowered(parts[i]);
    id.script[0] = upper(id.script[0]);
    ++i;
  }
  if (i < parts.size() && is_region(parts[i])) {
    for (char c : parts[i]) id.region.push_back(upper(c));
    ++i;
  }
  // Whatever is left must be a variant, so a subtag out of order fails here: in "de-DE-Latn" the
  // script comes too late.
  for (; i < parts.size(); ++i) {
    if (!is_variant(parts[i])) return fail("Invalid subtag");
    std::string v = lowered(parts[i]);
    if (std::find(id.variants.begin(), id.variants.end(), v) != id.variants.end()) return fail("Invalid subtag");
    id.variants.push_back(std::move(v));
  }
  // Sorting makes the order in the text irrelevant to equality and matching.
  std::sort(id.variants.begin(), id.variants.end());
  return id;
}

std::string LanguageId::to_string() const {
  std::string out = language.empty() ? "und" : language;
  for (const std::string* part : {&script, &region})
    if (!part->empty()) out += '-' + *part;
  for (const std::string& v : variants) out += '-' + v;
  return out;
}

bool LanguageId::matches(const LanguageId& other, bool self_as_range, bool other_as_range) const {
  return subtag_matches(language, other.language, self_as_range, other_as_range) &&
         subtag_matches(script, other.script, self_as_range, other_as_range) &&
         subtag_matches(region, other.region, self_as_range, other_as_range) &&
         subtag_matches(variants, other.variants, self_as_range, other_as_range);
}

}  // namespace qv::l10n
