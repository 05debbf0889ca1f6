#pragma once
// The value of a fact: what a classification rule's fact test requires and
// what content identification records for a file. Exactly one of three
// forms; two values are equal only in the same form with the same value, so
// the text "true" is not the boolean true and the integer 1 is neither.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

namespace qv {

class YamlReader;
class YamlError;

struct FactValue {
  // Declared in the order a reader tries the forms.
  std::variant<bool, int64_t, std::string> value;

  // Reads the whole YAML value, choosing the form from the scalar: a plain
  // y/yes/on/true or n/no/off/false (any letter case) is a boolean; a plain
  // integer in the signed 64-bit range is an integer; a quoted or block
  // scalar, or any other plain scalar, is a text. A plain null, a plain
  // floating-point form (1.5, 2e3, 012), an integer out of range, a
  // sequence or a mapping fails with "data did not match any variant of
  // untagged enum FactValue"; a plain .inf or .nan fails as a non-finite
  // number. Tagged scalars: !!str and ! give a text, !!bool and !!int must
  // hold their form, any other tag fails as no variant.
  // Defined by the rule-document reader (fsclassify).
  static std::expected<FactValue, YamlError> deserialize(YamlReader& reader);

  bool operator==(const FactValue&) const = default;
};

}  // namespace qv
