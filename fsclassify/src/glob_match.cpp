/*
 * Reads a glob matcher from YAML: `glob` as a list of texts and `case` as one of two names.
 */
#include "fsclassify/glob_match.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 2> kCaseNames = {"sensitive", "ascii-insensitive"};
constexpr std::array<std::string_view, 2> kKeys = {"glob", "case"};
// The enumerators number the entries of kKeys, so both keep one order.
enum Field : size_t { kGlob, kCase };

}  // namespace

YamlResult<Case> Case::from_name(std::string_view name, YamlMark mark) {
  return enum_from_name<Case>(name, mark, kCaseNames);
}

// Passing from_name on makes names read from YAML and names given directly resolve against the
// same table.
YamlResult<Case> Case::deserialize(YamlReader& reader) { return read_enum(reader, "Case", kCaseNames, from_name); }

YamlResult<GlobMatch> GlobMatch::deserialize(YamlReader& reader) { return read_record<GlobMatch>(reader); }

YamlResult<GlobMatch> GlobMatch::read_keys(YamlReader& reader) {
  auto read_value = [&](GlobMatch& out, size_t field) {
    return field == kGlob ? store(out.glob, read_text_list(reader)) : store(out.case_, Case::deserialize(reader));
  };
  return read_fields<GlobMatch>(reader, kKeys, {kGlob}, read_value);
}

}  // namespace qv
