/*
 * Reads the output part of a rule from YAML: classes, a scope, a stop flag and a nested behavior.
 * Emit::read_keys() handles one key at a time and passes the nested values on to Scope and
 * Behavior, which read from the same reader.
 */
#include "fsclassify/emit.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 2> kScopeNames = {"node", "subtree"};
constexpr std::array<std::string_view, 4> kEmitKeys = {"classes", "scope", "stop_descent", "behavior"};
// Same order as kEmitKeys, because read_value switches on the key's index.
enum EmitField : size_t { kClasses, kScope, kStopDescent, kBehavior };
constexpr std::array<std::string_view, 3> kBehaviorKeys = {"collapse", "exclude_hash", "browse_archive"};

}  // namespace

YamlResult<Scope> Scope::from_name(std::string_view name, YamlMark mark) {
  return enum_from_name<Scope>(name, mark, kScopeNames);
}

YamlResult<Scope> Scope::deserialize(YamlReader& reader) { return read_enum(reader, "Scope", kScopeNames, from_name); }

YamlResult<Behavior> Behavior::deserialize(YamlReader& reader) { return read_record<Behavior>(reader); }

YamlResult<Behavior> Behavior::read_keys(YamlReader& reader) {
  auto read_value = [&](Behavior& out, size_t field) {
    // Must stay in the order of kBehaviorKeys: index 1 is "exclude_hash" there and
    // &out.exclude_hash here. A key added there without a pointer here would index past this
    // array.
    bool* fields[] = {&out.collapse, &out.exclude_hash, &out.browse_archive};
    return store(*fields[field], reader.read_bool());
  };
  return read_fields<Behavior>(reader, kBehaviorKeys, {}, read_value);
}

YamlResult<Emit> Emit::deserialize(YamlReader& reader) { return read_record<Emit>(reader); }

YamlResult<Emit> Emit::read_keys(YamlReader& reader) {
  auto read_value = [&](Emit& out, size_t field) {
    switch (field) {
      case kClasses: return store(out.classes, read_text_list(reader));
      case kScope: return store(out.scope, Scope::deserialize(reader));
      case kStopDescent: return store(out.stop_descent, reader.read_bool());
      // Only kBehavior is left for this branch.
      default: return store(out.behavior, Behavior::deserialize(reader));
    }
  };
  return read_fields<Emit>(reader, kEmitKeys, {kClasses, kScope}, read_value);
}

}  // namespace qv
