/*
 * Reads a YAML document that load_yaml has turned into a flat list of events, with one cursor,
 * pos, moving over it. Each typed read checks the event at the cursor and moves on only when it
 * succeeds, so after an error the cursor still stands on the offending event. Errors in the
 * document come back as YamlError, while calls made out of turn end in fatal(). A mapping is read
 * by begin_mapping or take_mapping_start, then next_key until it gives nullopt, with each value
 * read between two keys. The open stack and depth hold the state of the nested mappings.
 */
#include "fsclassify/yaml_reader.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "yaml_document.hpp"

namespace qv {
namespace {

// Past this many keys a mapping's key set moves into a hash set.
constexpr size_t kLinearKeys = 16;

// Whatever is not a mapping start is called a sequence, so callers rule out scalars first.
std::string_view describe_container(YamlNodeType t) {
  return t == YamlNodeType::mapping_start ? "a mapping" : "a sequence";
}

// What a scalar is, for "... expected, found ..." messages.
std::string describe_scalar(const YamlDocument& d, const YamlEvent& e) {
  std::string_view tag = d.tag_of(e);
  if (is_null_scalar(d.text_of(e), tag, e.style)) return "null";
  // Text tags are left out of the message, since they do not change how the scalar reads; any
  // other tag is what made it unfit, so the tag is shown instead of the text.
  if (!tag.empty() && tag != kTagNonSpecific && tag != kTagStr)
    return fmt::format("scalar tagged `{}`", display_tag(tag));
  return fmt::format("`{}`", d.text_of(e));
}

std::string_view trim_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string YamlError::display() const {
  return fmt::format("{} at line {} column {}", message_, mark_.line, mark_.column);
}

YamlReader::YamlReader(std::unique_ptr<YamlDocument> document) : doc_(std::move(document)) {}
YamlReader::YamlReader(YamlReader&&) noexcept = default;
YamlReader& YamlReader::operator=(YamlReader&&) noexcept = default;
YamlReader::~YamlReader() = default;

YamlResult<YamlReader> YamlReader::open(std::string_view text, const YamlLimits& limits) {
  auto doc = load_yaml(text, limits);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return YamlReader(std::move(*doc));
}

// The place of the last thing read, not of the next one; peek_mark gives that. After the last key
// of a mapping it is the start of that mapping.
YamlMark YamlReader::mark() const { return doc_->mark; }

bool YamlReader::at_end() const { return doc_->pos >= doc_->events.size(); }

// Typed reads fetch the current event through this bounds check. A caller that may have used up
// the document asks at_end first.
static const YamlEvent& next_event(const YamlDocument& d) {
  if (d.pos >= d.events.size()) fatal("YAML reader: read past the end of the document");
  return d.events[d.pos];
}

YamlNodeType YamlReader::peek() const { return next_event(*doc_).type; }
YamlMark YamlReader::peek_mark() const { return next_event(*doc_).mark; }

// Tag and style count as well as text: a plain ~ is null, a quoted "~" is text.
bool YamlReader::peek_null() const {
  const YamlEvent& e = next_event(*doc_);
  return e.type == YamlNodeType::scalar && is_null_scalar(doc_->text_of(e), doc_->tag_of(e), e.style);
}

void YamlReader::take_null() {
  if (!peek_null()) fatal("YAML reader: take_null without a null");
  doc_->mark = doc_->events[doc_->pos++].mark;
}

// Takes any scalar as it is, null and tagged ones included, and leaves the interpretation to the
// caller.
YamlScalar YamlReader::take_scalar() {
  const YamlEvent& e = next_event(*doc_);
  if (e.type != YamlNodeType::scalar) fatal("YAML reader: take_scalar without a scalar");
  ++doc_->pos;
  doc_->mark = e.mark;
  return {doc_->text_of(e), doc_->tag_of(e), e.style, e.mark};
}

YamlStatus YamlReader::take_mapping_start() {
  YamlDocument& d = *doc_;
  const YamlEvent& e = next_event(d);
  if (e.type != YamlNodeType::mapping_start) return yaml_fail("mapping start expected", e.mark);
  ++d.pos;
  d.mark = e.mark;
  // Slots stay in d.open after their mapping closes; depth alone tells how many are live. A slot
  // may thus hold keys of an earlier mapping at the same depth, which would count as duplicates if
  // they were not cleared below.
  if (d.depth == d.open.size()) d.open.emplace_back();
  YamlDocument::OpenMapping& m = d.open[d.depth++];
  m.mark = e.mark;
  m.empty = false;
  m.keys.clear();
  m.key_set.clear();
  return {};
}

// Accepts null as a mapping without entries. The caller still has to call next_key, which closes
// it.
YamlStatus YamlReader::begin_mapping() {
  if (!peek_null()) return take_mapping_start();
  YamlDocument& d = *doc_;
  take_null();
  if (d.depth == d.open.size()) d.open.emplace_back();
  YamlDocument::OpenMapping& m = d.open[d.depth++];
  m.mark = d.mark;
  // No mapping_end event follows a null, so this flag tells next_key to close the level without
  // consuming one. The old keys may stay, as next_key returns before it looks at them.
  m.empty = true;
  return {};
}

YamlResult<std::optional<YamlKey>> YamlReader::next_key() {
  YamlDocument& d = *doc_;
  if (d.depth == 0) fatal("YAML reader: next_key outside a mapping");
  YamlDocument::OpenMapping& m = d.open[d.depth - 1];
  if (m.empty) {
    --d.depth;
    // Going back to the mapping's start lets an error found after the last key, such as a missing
    // entry, point at the mapping.
    d.mark = m.mark;
    return std::nullopt;
  }
  const YamlEvent& e = next_event(d);
  if (e.type == YamlNodeType::mapping_end) {
    ++d.pos;
    --d.depth;
    d.mark = m.mark;
    return std::nullopt;
  }
  auto text = read_text_view(e);
  if (!text) return std::unexpected(std::move(text.error()));
  // Merged keys are neither checked nor recorded, so one that equals a written key raises no
  // duplicate error here.
  if (!e.merged_key) {
    bool repeated;
    if (m.keys.size() < kLinearKeys) {
      repeated = std::find(m.keys.begin(), m.keys.end(), *text) != m.keys.end();
      if (!repeated) {
        m.keys.push_back(*text);
        // Keys 1 to 16 are compared one by one. Storing the 16th copies all of them into the set,
        // and from the 17th on only the set is used, while m.keys stays at 16 and keeps the choice
        // above on the set.
        if (m.keys.size() == kLinearKeys) m.key_set.insert(m.keys.begin(), m.keys.end());
      }
    } else {
      repeated = !m.key_set.insert(*text).second;
    }
    if (repeated) return yaml_fail(fmt::format("duplicate key `{}`", *text), e.mark);
  }
  ++d.pos;
  d.mark = e.mark;
  return YamlKey{*text, e.mark, e.merged_key};
}

// True means items follow, to be read until take_sequence_end gives true. False means an empty
// sequence that is already consumed, with no end event to take.
YamlResult<bool> YamlReader::begin_sequence(std::string_view item_type) {
  YamlDocument& d = *doc_;
  const YamlEvent& e = next_event(d);
  if (e.type == YamlNodeType::sequence_start) {
    ++d.pos;
    d.mark = e.mark;
    return true;
  }
  if (e.type != YamlNodeType::scalar) return yaml_fail("sequence start expected", e.mark);
  if (peek_null()) {
    take_null();
    return false;
  }
  // A binary scalar stands for a sequence of bytes, and only an empty one is accepted. With
  // content, the first byte is reported as the unfit item: AQ== decodes to the byte 1 and gives
  // "integer `1`".
  if (d.tag_of(e) != kTagBinary) return yaml_fail("sequence start expected", e.mark);
  auto bytes = decode_base64(d.text_of(e));
  if (!bytes) return yaml_fail("invalid base64 text in a binary scalar", e.mark);
  if (!bytes->empty())
    return yaml_fail(fmt::format("invalid type: integer `{}`, expected {}", static_cast<unsigned char>((*bytes)[0]),
                                 item_type),
                     e.mark);
  ++d.pos;
  d.mark = e.mark;
  return false;
}

// False means another item is waiting and nothing was consumed. The mark stays at the last thing
// read.
bool YamlReader::take_sequence_end() {
  if (next_event(*doc_).type != YamlNodeType::sequence_end) return false;
  ++doc_->pos;
  return true;
}

// Works on a given event and leaves the cursor alone, so next_key can check a key before consuming
// it and read_variant can look ahead. Untagged scalars such as 12 or true pass as text.
YamlResult<std::string_view> YamlReader::read_text_view(const YamlEvent& e) const {
  const YamlDocument& d = *doc_;
  if (e.type != YamlNodeType::scalar) return yaml_fail("text scalar expected", e.mark);
  std::string_view tag = d.tag_of(e);
  if (is_null_scalar(d.text_of(e), tag, e.style)) return yaml_fail("text expected, found null", e.mark);
  if (!tag.empty() && tag != kTagStr && tag != kTagNonSpecific)
    return yaml_fail(fmt::format("text expected, found scalar tagged `{}`", display_tag(tag)), e.mark);
  return d.text_of(e);
}

YamlResult<std::string> YamlReader::read_text() {
  const YamlEvent& e = next_event(*doc_);
  auto text = read_text_view(e);
  if (!text) return std::unexpected(std::move(text.error()));
  ++doc_->pos;
  doc_->mark = e.mark;
  return std::string(*text);
}

YamlResult<bool> YamlReader::read_bool() {
  YamlDocument& d = *doc_;
  const YamlEvent& e = next_event(d);
  constexpr std::string_view what = "boolean expected, found ";
  if (e.type != YamlNodeType::scalar) return yaml_fail(fmt::format("{}{}", what, describe_container(e.type)), e.mark);
  std::string_view tag = d.tag_of(e);
  std::optional<bool> value;
  // Any other tag leaves value empty and so shares the error below with unknown words.
  if ((tag.empty() || tag == kTagBool) && !is_null_scalar(d.text_of(e), tag, e.style))
    value = parse_bool_word(trim_blanks(d.text_of(e)));
  if (!value) return yaml_fail(fmt::format("{}{}", what, describe_scalar(d, e)), e.mark);
  ++d.pos;
  d.mark = e.mark;
  return *value;
}

// Only parses and does not consume. read_u64 and read_i64 fetch the same event again, check the
// range and then advance, so a number out of range is still at the cursor when reported. On
// success the optional is filled, which is why they dereference twice.
YamlResult<std::optional<YamlInteger>> YamlReader::read_integer(std::string_view what) {
  YamlDocument& d = *doc_;
  const YamlEvent& e = next_event(d);
  if (e.type != YamlNodeType::scalar)
    return yaml_fail(fmt::format("{} expected, found {}", what, describe_container(e.type)), e.mark);
  std::string_view tag = d.tag_of(e);
  std::optional<YamlInteger> value;
  if ((tag.empty() || tag == kTagInt) && !is_null_scalar(d.text_of(e), tag, e.style))
    value = parse_integer_form(d.text_of(e));
  if (!value) return yaml_fail(fmt::format("{} expected, found {}", what, describe_scalar(d, e)), e.mark);
  return value;
}

YamlResult<uint64_t> YamlReader::read_u64() {
  constexpr std::string_view what = "unsigned 64-bit integer";
  auto parsed = read_integer(what);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const YamlEvent& e = next_event(*doc_);
  std::optional<uint64_t> value = to_u64(**parsed);
  if (!value) return yaml_fail(fmt::format("{} expected, found {}", what, describe_scalar(*doc_, e)), e.mark);
  ++doc_->pos;
  doc_->mark = e.mark;
  return *value;
}

YamlResult<int64_t> YamlReader::read_i64() {
  constexpr std::string_view what = "signed 64-bit integer";
  auto parsed = read_integer(what);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const YamlEvent& e = next_event(*doc_);
  std::optional<int64_t> value = to_i64(**parsed);
  if (!value) return yaml_fail(fmt::format("{} expected, found {}", what, describe_scalar(*doc_, e)), e.mark);
  ++doc_->pos;
  doc_->mark = e.mark;
  return *value;
}

// Accepts a bare name, a tag (!variant, or !enum_name before the name) and a mapping with one null
// entry. Only a tag is looked up in variants; a name from text or a key is returned unchecked, so
// the caller has to match it.
YamlResult<YamlVariant> YamlReader::read_variant(std::string_view enum_name,
                                                 std::span<const std::string_view> variants) {
  YamlDocument& d = *doc_;
  const YamlEvent& e = next_event(d);
  if (e.type == YamlNodeType::scalar) {
    std::string_view tag = d.tag_of(e);
    std::string_view text = d.text_of(e);
    if (!tag.empty()) {
      // For !abc this is abc. A tag without a leading !, such as the long form of !!str, gives an
      // empty name and is refused below.
      std::string_view local = tag.starts_with('!') ? tag.substr(1) : std::string_view();
      bool names_variant = !local.empty() && std::find(variants.begin(), variants.end(), local) != variants.end();
      if (names_variant) {
        // The tag is passed as empty because the real one would keep the text from counting as
        // null. So `!abc ~` is the variant abc, while `!abc x` is an error.
        if (!text.empty() && !(e.style == YamlStyle::plain && is_null_scalar(text, {}, e.style)))
          return yaml_fail(fmt::format("variant `{}` of enum {} takes no value", local, enum_name), e.mark);
        text = local;
      } else if (local != enum_name || local.empty()) {
        return yaml_fail(
            fmt::format("tag `{}` names neither enum {} nor one of its variants", display_tag(tag), enum_name), e.mark);
      }
    }
    ++d.pos;
    d.mark = e.mark;
    return YamlVariant{text, e.mark};
  }
  if (e.type != YamlNodeType::mapping_start)
    return yaml_fail(fmt::format("enum {} expected, found a sequence", enum_name), e.mark);
  // The one-entry mapping form: { variant: ~ }.
  const std::vector<YamlEvent>& ev = d.events;
  // Looks ahead without moving the cursor until the whole form is verified. The indexing relies on
  // the events being balanced: a key is followed by its value and a mapping start by its end.
  size_t i = d.pos + 1;
  if (ev[i].type == YamlNodeType::mapping_end)
    return yaml_fail(fmt::format("enum {} expected, found an empty mapping", enum_name), e.mark);
  const YamlEvent& key = ev[i];
  if (key.type != YamlNodeType::scalar || !read_text_view(key))
    return yaml_fail(fmt::format("enum {} expected, found a mapping whose key is not a text", enum_name), key.mark);
  const YamlEvent& value = ev[i + 1];
  if (value.type != YamlNodeType::scalar || !is_null_scalar(d.text_of(value), d.tag_of(value), value.style))
    return yaml_fail(fmt::format("variant `{}` of enum {} takes no value", d.text_of(key), enum_name), value.mark);
  if (ev[i + 2].type != YamlNodeType::mapping_end)
    return yaml_fail(fmt::format("enum {} expected, found a mapping of more than one entry", enum_name),
                     ev[i + 2].mark);
  // Start, key, value and end are four events: with pos 10 the key is at 11, the end at 13 and the
  // cursor goes to 14.
  d.pos = i + 3;
  d.mark = key.mark;
  return YamlVariant{d.text_of(key), key.mark};
}

}  // namespace qv
