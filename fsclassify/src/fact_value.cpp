/*
 * Turns one YAML scalar into a text, boolean or 64-bit integer. A string tag or quoting settles it
 * as text; otherwise boolean is tried before integer, and only an untagged plain scalar of no
 * number form ends as text.
 */
#include "fsclassify/fact_value.hpp"

#include <fmt/format.h>

#include "yaml_document.hpp"

namespace qv {
namespace {

YamlError no_variant(YamlMark mark) {
  return YamlError("data did not match any variant of untagged enum FactValue", mark);
}

}  // namespace

YamlResult<FactValue> FactValue::deserialize(YamlReader& reader) {
  if (reader.peek() != YamlNodeType::scalar) return std::unexpected(no_variant(reader.peek_mark()));
  YamlScalar s = reader.take_scalar();
  if (s.is_null()) return std::unexpected(no_variant(s.mark));
  if (s.tag == kTagStr || s.tag == kTagNonSpecific) return FactValue{std::string(s.text)};
  bool plain = s.style == YamlStyle::plain;
  if (s.tag.empty() && !plain) return FactValue{std::string(s.text)};
  if (s.tag.empty() || s.tag == kTagBool)
    if (std::optional<bool> b = parse_bool_word(s.text)) return FactValue{*b};
  if (s.tag.empty() || s.tag == kTagInt)
    if (std::optional<YamlInteger> i = parse_integer_form(s.text)) {
      if (std::optional<int64_t> v = to_i64(*i)) return FactValue{*v};
      // An integer that does not fit int64_t fails here instead of falling through to text.
      return std::unexpected(no_variant(s.mark));
    }
  // A boolean or integer tag whose text did not parse ends here too.
  if (!s.tag.empty()) return std::unexpected(no_variant(s.mark));
  if (is_non_finite(s.text)) return yaml_fail(fmt::format("non-finite number `{}` is not allowed", s.text), s.mark);
  if (is_float_form(s.text)) return std::unexpected(no_variant(s.mark));
  return FactValue{std::string(s.text)};
}

}  // namespace qv
