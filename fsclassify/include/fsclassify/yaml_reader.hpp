#pragma once
// A typed reader over one YAML document, for the classification rule
// documents.
//
// open() parses the whole text with libyaml before anything is read:
// syntax errors, unknown anchors, merge-key errors, the nesting limit and
// every resource limit of YamlLimits are reported there. Anchors and
// aliases are resolved (an alias reads as a copy of the node its anchor
// marked) and every plain `<<` key is replaced by the entries of its value,
// a mapping or a sequence of mappings, appended after the mapping's own
// entries. A text must hold exactly one document.
//
// The record readers then walk the resolved events with the calls below,
// each of which takes one whole node or one structural step and reports the
// first error with the position of the node concerned. The reader keeps,
// per open mapping, the set of keys written in it: a key written twice
// fails with "duplicate key `<key>`". Keys brought in by a merge key are
// left out of that set; the record that receives them refuses a field that
// reaches it twice.
//
// Scalars: a plain untagged scalar that is empty, "~" or "null" in any
// letter case is a null, and so is any scalar tagged !!null; a quoted empty
// text is not. Texts take any scalar that is not a null and carries no tag
// or a string tag (!!str, or the non-specific !). Where a boolean or an
// integer is required the scalar's text is parsed whatever its quoting,
// untagged or with its own type's tag: booleans take the words y, yes, on,
// true, n, no, off, false in any letter case with surrounding blanks
// trimmed; integers take an optional sign and decimal digits without a
// leading zero, or a 0x, 0o or 0b prefix (either letter case), with single
// underscores between digits. A null is neither.
//
// Costs: open() holds every event and scalar of the document in memory,
// bounded by the limits; reading after that allocates only the values
// handed out.
//
// A reader is used by one thread at a time; separate readers share nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fsclassify/yaml_error.hpp"

namespace qv {

// Resource limits; the defaults are those of classification rule documents.
// Events, scalar text and aliases count every copy an alias replays; nodes
// count what the text itself holds.
struct YamlLimits {
  uint64_t max_text_bytes = 64ull << 20;  // the whole text, so also its comment text
  uint64_t max_events = 1'000'000;
  uint64_t max_alias_uses = 50'000;
  uint64_t max_anchors = 50'000;
  uint32_t max_depth = 64;  // the top node is level 1
  uint64_t max_documents = 1'024;
  uint64_t max_nodes = 250'000;
  uint64_t max_scalar_bytes = 64ull << 20;
  uint64_t max_merge_keys = 10'000;
  uint64_t max_recorded_events = 1'000'000;  // events kept under anchors for replay
  uint64_t max_recorded_bytes = 64ull << 20;  // scalar text kept under anchors for replay
  // Once this many aliases have been read, more than max_aliases_per_anchor
  // aliases per defined anchor is refused.
  uint64_t alias_ratio_threshold = 100;
  uint64_t max_aliases_per_anchor = 10;
};

enum class YamlNodeType : uint8_t { scalar, mapping_start, mapping_end, sequence_start, sequence_end };
enum class YamlStyle : uint8_t { plain, single_quoted, double_quoted, literal, folded };

// A scalar as the text wrote it. The views point into the reader and stay
// valid for its life.
struct YamlScalar {
  std::string_view text;
  std::string_view tag;  // resolved ("tag:yaml.org,2002:int", "!local"), empty when none
  YamlStyle style = YamlStyle::plain;
  YamlMark mark;

  bool is_null() const;
};

struct YamlKey {
  std::string_view text;  // valid for the reader's life
  YamlMark mark;
  bool merged = false;  // brought in by a merge key
};

struct YamlVariant {
  std::string_view name;  // valid for the reader's life
  YamlMark mark;
};

struct YamlDocument;
struct YamlEvent;
struct YamlInteger;

class YamlReader {
 public:
  // Parses and resolves `text` (UTF-8; a leading byte-order mark is
  // skipped). An empty text, or one without any node, fails with
  // "unexpected end of input".
  static YamlResult<YamlReader> open(std::string_view text, const YamlLimits& limits = {});

  YamlReader(YamlReader&&) noexcept;
  YamlReader& operator=(YamlReader&&) noexcept;
  ~YamlReader();

  // The position of the node the reader is at: the node last taken, or
  // after a mapping's end the mapping itself. Errors that have no node of
  // their own (a missing key) are reported here.
  YamlMark mark() const;

  // Looking at the next node without taking it.
  YamlNodeType peek() const;
  YamlMark peek_mark() const;
  bool peek_null() const;
  // True once the whole document has been taken.
  bool at_end() const;

  // Takes the null scalar that peek_null() reported.
  void take_null();
  // Takes the next scalar whatever it holds; peek() must be scalar.
  YamlScalar take_scalar();

  // Takes a mapping's start; anything else fails with "mapping start expected".
  YamlStatus take_mapping_start();
  // As take_mapping_start, but a null is taken and read as an empty mapping.
  YamlStatus begin_mapping();
  // The next key of the innermost open mapping, or nullopt once its end has
  // been taken. A key must be a text (see read_text); a key written twice in
  // the mapping fails.
  YamlResult<std::optional<YamlKey>> next_key();

  // Opens a list value. Returns true when a sequence was opened (read its
  // items until take_sequence_end()), false when the value was a null or a
  // binary scalar of no bytes, which stand for an empty list. A binary
  // scalar with bytes fails at its first byte, a byte being no item of
  // `item_type` ("struct Rule", "a text"); any other scalar or a mapping
  // fails with "sequence start expected".
  YamlResult<bool> begin_sequence(std::string_view item_type);
  // Takes the end of the innermost open sequence when it comes next.
  bool take_sequence_end();

  YamlResult<std::string> read_text();
  YamlResult<bool> read_bool();
  YamlResult<uint64_t> read_u64();
  YamlResult<int64_t> read_i64();

  // Reads an enumeration value of `enum_name` and returns the variant name
  // it gives, unchecked. Forms: a scalar naming the variant, optionally
  // tagged with the enumeration's name (!Kind file); a scalar tagged with a
  // variant's name and holding no value (!file); a mapping of one entry
  // whose key names the variant and whose value is a null ({ file: ~ }).
  YamlResult<YamlVariant> read_variant(std::string_view enum_name, std::span<const std::string_view> variants);

 private:
  explicit YamlReader(std::unique_ptr<YamlDocument> document);
  YamlResult<std::string_view> read_text_view(const YamlEvent& e) const;
  // The integer form of the next scalar, not taken.
  YamlResult<std::optional<YamlInteger>> read_integer(std::string_view what);

  // The resolved events and the reading state (position, open mappings).
  std::unique_ptr<YamlDocument> doc_;
};

}  // namespace qv
