#include "fsclassify/emit.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 2> kScopeNames = {"node", "subtree"};
constexpr std::array<std::string_view, 4> kEmitKeys = {"classes", "scope", "stop_descent", "behavior"};
enum EmitField : size_t { kClasses, kScope, kStopDescent, kBehavior };
constexpr std::array<std::string_view, 3> kBehaviorKeys = {"collapse", "exclude_hash", "browse_archive"};

}  // namespace

YamlResult<Scope> Scope::from_name(std::string_view name, YamlMark mark) {
  return enum_from_name<Scope>(name, mark, kScopeNames);
}

YamlResult<Scope> Scope::deserialize(YamlReader& reader) {
  auto v = reader.read_variant("Scope", kScopeNames);
  if (!v) return std::unexpected(std::move(v.error()));
  return from_name(v->name, v->mark);
}

YamlResult<Behavior> Behavior::deserialize(YamlReader& reader) {
  if (auto st = reader.begin_mapping(); !st) return std::unexpected(std::move(st.error()));
  return read_keys(reader);
}

YamlResult<Behavior> Behavior::read_keys(YamlReader& reader) {
  Behavior out;
  SeenFields seen;
  for (;;) {
    auto k = next_field(reader, kBehaviorKeys, seen);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) break;
    auto flag = reader.read_bool();
    if (!flag) return std::unexpected(std::move(flag.error()));
    bool* fields[] = {&out.collapse, &out.exclude_hash, &out.browse_archive};
    *fields[(*k)->field] = *flag;
  }
  return out;
}

YamlResult<Emit> Emit::deserialize(YamlReader& reader) {
  if (auto st = reader.begin_mapping(); !st) return std::unexpected(std::move(st.error()));
  return read_keys(reader);
}

YamlResult<Emit> Emit::read_keys(YamlReader& reader) {
  Emit out;
  SeenFields seen;
  for (;;) {
    auto k = next_field(reader, kEmitKeys, seen);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) break;
    switch ((*k)->field) {
      case kClasses: {
        auto classes = read_text_list(reader);
        if (!classes) return std::unexpected(std::move(classes.error()));
        out.classes = std::move(*classes);
        break;
      }
      case kScope: {
        auto scope = Scope::deserialize(reader);
        if (!scope) return std::unexpected(std::move(scope.error()));
        out.scope = *scope;
        break;
      }
      case kStopDescent: {
        auto stop = reader.read_bool();
        if (!stop) return std::unexpected(std::move(stop.error()));
        out.stop_descent = *stop;
        break;
      }
      default: {
        auto behavior = Behavior::deserialize(reader);
        if (!behavior) return std::unexpected(std::move(behavior.error()));
        out.behavior = *behavior;
        break;
      }
    }
  }
  if (!seen.has(kClasses)) return std::unexpected(missing_field("classes", reader.mark()));
  if (!seen.has(kScope)) return std::unexpected(missing_field("scope", reader.mark()));
  return out;
}

}  // namespace qv
