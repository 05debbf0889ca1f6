#pragma once
// The resolved events of one YAML document and the state of the reader
// that walks them. Built by load_yaml (yaml_loader.cpp) with libyaml.

#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fsclassify/yaml_reader.hpp"

namespace qv {

inline constexpr std::string_view kTagNull = "tag:yaml.org,2002:null";
inline constexpr std::string_view kTagBool = "tag:yaml.org,2002:bool";
inline constexpr std::string_view kTagInt = "tag:yaml.org,2002:int";
inline constexpr std::string_view kTagStr = "tag:yaml.org,2002:str";
inline constexpr std::string_view kTagBinary = "tag:yaml.org,2002:binary";
inline constexpr std::string_view kTagMerge = "tag:yaml.org,2002:merge";
inline constexpr std::string_view kTagNonSpecific = "!";

// One resolved event; aliases have been replaced by copies of their
// anchor's events, merge keys by the merged entries.
struct YamlEvent {
  YamlNodeType type = YamlNodeType::scalar;
  YamlStyle style = YamlStyle::plain;
  bool merged_key = false;  // the key of an entry brought in by a merge key
  uint32_t tag = 0;         // index in YamlDocument::tags; 0 means no tag
  YamlMark mark;
  uint32_t text_offset = 0;  // scalars: the text in YamlDocument::text
  uint32_t text_size = 0;
};

struct YamlDocument {
  std::vector<YamlEvent> events;  // the document's top node, whole
  std::string text;               // every scalar text, back to back
  std::vector<std::string> tags;  // tags[0] is the empty "no tag"

  // Reading state.
  struct OpenMapping {
    YamlMark mark;
    bool empty = false;  // a null read as an empty mapping
    std::vector<std::string_view> keys;
    absl::flat_hash_set<std::string_view> key_set;  // used once keys grows past a few
  };
  size_t pos = 0;
  YamlMark mark;
  std::vector<OpenMapping> open;  // innermost last; entries past `depth` are kept for reuse
  size_t depth = 0;

  std::string_view text_of(const YamlEvent& e) const { return {text.data() + e.text_offset, e.text_size}; }
  std::string_view tag_of(const YamlEvent& e) const { return tags[e.tag]; }
};

YamlResult<std::unique_ptr<YamlDocument>> load_yaml(std::string_view text, const YamlLimits& limits);

// Scalar forms shared by the typed readers.
bool is_null_scalar(std::string_view text, std::string_view tag, YamlStyle style);
// "y", "yes", "on", "true" and "n", "no", "off", "false" in any ASCII letter case.
std::optional<bool> parse_bool_word(std::string_view text);

struct YamlInteger {
  bool negative = false;
  uint64_t magnitude = 0;
  bool overflow = false;  // the magnitude does not fit 64 bits
};
// The integer form: optional sign, then 0, decimal digits not starting with
// 0, or a 0x/0o/0b prefix (either case) and digits of that base; single
// underscores between digits. nullopt when the text has another form.
std::optional<YamlInteger> parse_integer_form(std::string_view text);
std::optional<int64_t> to_i64(const YamlInteger& value);
std::optional<uint64_t> to_u64(const YamlInteger& value);
// [-+]?(.digits|digits(.digits*)?)([eE][-+]?digits)?, so also 012.
bool is_float_form(std::string_view text);
// [-+]?.inf or [-+]?.nan in any letter case.
bool is_non_finite(std::string_view text);
// Base64 with blanks and line breaks ignored; nullopt when malformed.
std::optional<std::string> decode_base64(std::string_view text);
// A resolved tag as written: "tag:yaml.org,2002:int" becomes "!!int".
std::string display_tag(std::string_view tag);

}  // namespace qv
