#pragma once
// The predicate of a rule: which entries of a snapshot it applies to. Every
// key is optional; a key written with a null value is the same as a key
// left out. Matches nest through `parent`, `ancestor`, `not`, `all`, `any`
// and the Match of each Entry, as deep as the reader's nesting limit
// allows; the rule compiler bounds the depth of predicates further.
//
// Reading checks the form only: a Match without keys, empty lists and any
// texts read without error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsclassify/bytes_match.hpp"
#include "fsclassify/content_match.hpp"
#include "fsclassify/fact.hpp"
#include "fsclassify/glob_match.hpp"
#include "fsclassify/location_match.hpp"
#include "fsclassify/yaml_reader.hpp"

namespace qv {

// The type of an entry. Stored numbers: compiled predicates use them; never
// renumber.
class Kind {
 public:
  enum Value : uint8_t { file = 0, directory = 1, symlink = 2, other = 3 };
  constexpr Kind(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // One value in any enumeration form; names compare byte for byte.
  static YamlResult<Kind> deserialize(YamlReader& reader);

 private:
  static YamlResult<Kind> from_name(std::string_view name, YamlMark mark);
  Value value_;
};

// The operating system a snapshot was scanned on. Stored numbers: compiled
// predicates and the classification context of snapshot files use them;
// never renumber.
class Platform {
 public:
  enum Value : uint8_t { windows = 0, macos = 1, linux = 2 };
  constexpr Platform(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // One value in any enumeration form; names compare byte for byte.
  static YamlResult<Platform> deserialize(YamlReader& reader);

 private:
  static YamlResult<Platform> from_name(std::string_view name, YamlMark mark);
  Value value_;
};

struct Entry;

struct Match {
  std::optional<Kind> kind;
  std::optional<GlobMatch> name;
  std::optional<std::vector<std::string>> extensions;  // without the leading dot, as written
  std::optional<Platform> platform;
  std::optional<LocationMatch> at;
  std::optional<std::vector<std::string>> attributes;
  std::optional<std::vector<Entry>> entries;
  std::unique_ptr<Match> parent;    // null when absent
  std::unique_ptr<Match> ancestor;  // null when absent
  std::optional<std::vector<Fact>> facts;
  std::optional<ContentMatch> content;
  std::optional<BytesMatch> bytes;
  std::optional<std::vector<Match>> all;
  std::optional<std::vector<Match>> any;
  std::unique_ptr<Match> not_;  // `not`; null when absent

  // The whole value where a Match is required: a null reads as a Match
  // without keys, anything but a mapping fails.
  static YamlResult<Match> deserialize(YamlReader& reader);
  // The keys of an opened mapping, up to and including its end. Nested
  // Matches and Entries are read on an explicit stack, not by recursion.
  static YamlResult<Match> read_keys(YamlReader& reader);

  // Deep comparison, also without recursion.
  friend bool operator==(const Match& a, const Match& b);
};

// One element of `entries`: an entry looked for below the folder under
// test, at a path matching `path`, that satisfies `match`.
struct Entry {
  GlobMatch path;
  Match match;

  // The whole value: a null reads as an empty mapping (and so fails naming
  // path), anything but a mapping fails.
  static YamlResult<Entry> deserialize(YamlReader& reader);
  // The keys of an opened mapping, up to and including its end.
  static YamlResult<Entry> read_keys(YamlReader& reader);

  bool operator==(const Entry&) const = default;
};

}  // namespace qv
