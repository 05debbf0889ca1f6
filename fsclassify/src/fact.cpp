/*
 * Reads a fact from YAML: `key` as text and `equals` as a typed FactValue, whose own deserialize
 * picks the type.
 */
#include "fsclassify/fact.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 2> kKeys = {"key", "equals"};
// The enumerators number the entries of kKeys, so both keep one order.
enum Field : size_t { kKey, kEquals };

}  // namespace

YamlResult<Fact> Fact::deserialize(YamlReader& reader) { return read_record<Fact>(reader); }

YamlResult<Fact> Fact::read_keys(YamlReader& reader) {
  auto read_value = [&](Fact& out, size_t field) {
    return field == kKey ? store(out.key, reader.read_text()) : store(out.equals, FactValue::deserialize(reader));
  };
  return read_fields<Fact>(reader, kKeys, {kKey, kEquals}, read_value);
}

}  // namespace qv
