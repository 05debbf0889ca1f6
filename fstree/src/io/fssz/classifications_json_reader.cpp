// Reading "classifications.json". nlohmann-json's SAX interface drives a
// small typed reader: it refuses what the DOM would accept silently (a
// repeated field, a float where an integer belongs) and fills the parsed
// document directly, without building a tree first. The library is heavy
// to compile and stays inside this file.
#include "io/fssz/classifications_json.hpp"

#include "io/fssz/fssz_archive.hpp"
#include "io/fssz/member_bytes.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

namespace qv {

namespace {

using namespace classification_limits;
using json = nlohmann::json;

// Platform names by value; ProbeResult names by value. Stored texts.
constexpr std::array<std::string_view, 3> kPlatformNames = {"windows", "macos", "linux"};
constexpr std::array<std::string_view, 3> kProbeNames = {"False", "Unknown", "True"};
// These equal the positions of the names in kProbeNames, which is how the texts of the older
// versions become values.
constexpr uint8_t kProbeFalse = 0;
constexpr uint8_t kProbeTrue = 2;

// Values as parsed, not yet compared with the snapshot. Both result lists can be filled whatever
// the version; apply_document uses the one that belongs to it.
struct ParsedObservation {
  uint64_t size = 0;
  int64_t modified = 0;
  std::vector<uint8_t> probes;                       // versions 1 and 2
  std::vector<std::pair<uint32_t, bool>> outcomes;   // version 3
  std::map<std::string, FactValue> facts;
};

struct ParsedEntry {
  uint32_t node = 0;
  ParsedObservation observation;
};

struct ParsedDocument {
  uint32_t version = 0;
  std::string fingerprint;
  ClassificationContext context;
  std::vector<std::string> probe_keys;
  std::vector<ParsedEntry> entries;
};

// The records of the document with their fields in stored order; a record
// may come as an object or as an array of its values in this order.
enum class Record : uint8_t { saved, context, observation };
// A field's place in its table is at once its bit in Open::seen, its position in the array form
// and its index in field_want, so the order here and there must change together.
struct FieldSpec {
  std::string_view name;
  bool required;
};
// Optional fields belong to some versions only. The last field of each record is required, so its
// array form must be complete: here five values, with a string for the fingerprint even in version
// 3.
constexpr std::array<FieldSpec, 5> kSavedFields = {
    {{"version", true}, {"fingerprint", false}, {"context", true}, {"probe_keys", false}, {"observations", true}}};
constexpr std::array<FieldSpec, 2> kContextFields = {{{"platform", false}, {"locations", true}}};
constexpr std::array<FieldSpec, 5> kObservationFields = {
    {{"size", true}, {"modified", true}, {"probes", false}, {"outcomes", false}, {"facts", true}}};

std::span<const FieldSpec> fields_of(Record r) {
  switch (r) {
    case Record::saved: return kSavedFields;
    case Record::context: return kContextFields;
    case Record::observation: return kObservationFields;
  }
  return {};
}

// What the next value must be.
enum class Want : uint8_t {
  saved, version, fingerprint, context, probe_key_list, observation_list,
  platform, locations, path_list, path,
  probe_key, entry, entry_node, observation, size, modified, probe_list, probe, outcome_list, outcome,
  outcome_index, outcome_value, facts, fact_value,
  ignored,
};

// What a value of each want is called in messages.
std::string_view expected(Want w) {
  switch (w) {
    case Want::saved: return "struct Saved";
    case Want::context: return "struct ClassificationContext";
    case Want::observation: return "struct SavedObservation";
    case Want::version: case Want::entry_node: case Want::outcome_index: return "u32";
    case Want::size: return "u64";
    case Want::modified: return "i64";
    case Want::fingerprint: case Want::path: case Want::probe_key: return "a string";
    case Want::platform: return "a platform name or null";
    case Want::locations: return "a map of location names";
    case Want::facts: return "a map of facts";
    case Want::probe_key_list: case Want::observation_list: case Want::path_list: case Want::probe_list:
    case Want::outcome_list: return "a sequence";
    case Want::entry: case Want::outcome: return "a tuple of size 2";
    case Want::probe: return "a probe result";
    case Want::outcome_value: return "a boolean";
    case Want::fact_value: return "untagged enum FactValue";
    case Want::ignored: return "any value";
  }
  return "a value";
}

enum class Frame : uint8_t {
  record_object, record_array, locations, path_list, probe_key_list, observation_list, entry, probe_list,
  outcome_list, outcome, facts, skip,
};

struct Open {
  Frame frame;
  Record record = Record::saved;  // for record frames
  uint32_t seen = 0;              // record fields given so far (bit per field)
  int field = -1;                 // record object: field of the last key; -1 an unknown key
  size_t count = 0;               // array frames: elements completed
};

// SAX handler that checks each value against what its place in the document wants and stores it in
// doc_. Scalars pass through scalar(), which checks the room, stores the value and counts it;
// containers are pushed by open() and counted in their parent by close(). A handler that returns
// false stops the parse.
class Reader {
 public:
  explicit Reader(ParsedDocument& doc) : doc_(doc) {}

  const std::string& error() const { return error_; }

  // Platform is the only known field that takes null; an optional list given as null is a type
  // error and does not count as absent.
  bool null() { return scalar("null", [&](Want w) { return w == Want::platform ? (doc_.context.platform = ClassificationContext::kNoPlatform, true) : false; }); }
  bool boolean(bool v) {
    return scalar(v ? "boolean `true`" : "boolean `false`", [&](Want w) {
      if (w == Want::outcome_value) return (doc_.entries.back().observation.outcomes.back().second = v, true);
      if (w == Want::fact_value) return (set_fact(FactValue{v}), true);
      return false;
    });
  }
  // A negative value wraps in the unsigned argument, which number() uses only after looking at the
  // negative flag.
  bool number_integer(json::number_integer_t v) {
    // Only negative numbers come here; every field but `modified` and the
    // facts is unsigned.
    return number(fmt::format("integer `{}`", v), v < 0, static_cast<uint64_t>(v), v);
  }
  // Above the int64 maximum the signed argument wraps, so number() tests the unsigned one before
  // using it: 18446744073709551615 is a valid size but is refused for the modified field.
  bool number_unsigned(json::number_unsigned_t v) {
    return number(fmt::format("integer `{}`", v), false, v, static_cast<int64_t>(v));
  }
  // No known field takes a float, so 3.0 fails as a version. nlohmann-json also reports integers
  // beyond 64 bits this way, so 18446744073709551616 is refused as a size instead of being
  // rounded. Under an unknown key a float is skipped.
  bool number_float(json::number_float_t, const std::string& raw) {
    return scalar(fmt::format("floating point `{}`", raw), [](Want) { return false; });
  }
  // The text for a message is built before the callback may move the string out. The parser hands
  // over its own buffer, which may be moved from.
  bool string(std::string& v) {
    return scalar(fmt::format("string {:?}", v), [&](Want w) -> bool {
      switch (w) {
        case Want::fingerprint: doc_.fingerprint = std::move(v); return true;
        case Want::path: path_list_->push_back(std::move(v)); return true;
        case Want::probe_key: doc_.probe_keys.push_back(std::move(v)); return true;
        case Want::fact_value: set_fact(FactValue{std::move(v)}); return true;
        case Want::platform: return variant(v, kPlatformNames, [&](size_t i) { doc_.context.platform = static_cast<uint8_t>(i); });
        case Want::probe:
          return variant(v, kProbeNames, [&](size_t i) { doc_.entries.back().observation.probes.push_back(static_cast<uint8_t>(i)); });
        default: return false;
      }
    });
  }
  bool binary(json::binary_t&) { return type_error("bytes"); }

  bool start_object(size_t) {
    const Want w = want();
    switch (w) {
      case Want::saved: return open({Frame::record_object, Record::saved});
      case Want::context: return open({Frame::record_object, Record::context});
      case Want::observation: return open({Frame::record_object, Record::observation});
      case Want::locations: return open({Frame::locations});
      case Want::facts: return open({Frame::facts});
      case Want::ignored: return open({Frame::skip});
      default: return type_error("map");
    }
  }
  bool key(std::string& k) {
    Open& top = stack_.back();
    switch (top.frame) {
      case Frame::record_object: {
        std::span<const FieldSpec> fields = fields_of(top.record);
        // An unknown name leaves -1, which makes its value ignored, with everything nested in it.
        // Unknown names are not remembered, so they may repeat.
        top.field = -1;
        for (size_t i = 0; i < fields.size(); ++i) {
          if (fields[i].name != k) continue;
          if (top.seen & (1u << i)) return fail(fmt::format("duplicate field `{}`", k));
          top.seen |= 1u << i;
          top.field = static_cast<int>(i);
        }
        return true;
      }
      case Frame::locations: {
        // A name given twice keeps its last list.
        std::vector<std::string>& paths = doc_.context.locations[k];
        paths.clear();
        // The path strings that follow are appended through this pointer, until the next name
        // replaces it.
        path_list_ = &paths;
        return true;
      }
      case Frame::facts: fact_key_ = std::move(k); return true;
      default: return true;  // skipped
    }
  }
  bool end_object() { return close(); }

  bool start_array(size_t) {
    const Want w = want();
    switch (w) {
      case Want::saved: return open({Frame::record_array, Record::saved});
      case Want::context: return open({Frame::record_array, Record::context});
      case Want::observation: return open({Frame::record_array, Record::observation});
      case Want::probe_key_list: return open({Frame::probe_key_list});
      case Want::observation_list: return open({Frame::observation_list});
      case Want::path_list: return open({Frame::path_list});
      case Want::probe_list: return open({Frame::probe_list});
      case Want::outcome_list: return open({Frame::outcome_list});
      case Want::entry:
        // The element is added before its contents arrive, because the handlers of those contents
        // write to entries.back().
        doc_.entries.emplace_back();
        return open({Frame::entry});
      case Want::outcome:
        doc_.entries.back().observation.outcomes.emplace_back(0, false);
        return open({Frame::outcome});
      case Want::ignored: return open({Frame::skip});
      default: return type_error("sequence");
    }
  }
  bool end_array() { return close(); }

  // The library's own text names its internals; only where the document
  // stops being JSON is kept.
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception&) {
    // Syntax errors are kept apart from error_: parse_document tells the two kinds of failure
    // apart by whether error_ is empty.
    if (error_.empty()) syntax_error_at_ = position;
    return false;
  }
  std::optional<size_t> syntax_error_at() const { return syntax_error_at_; }
  bool document_done() const { return done_; }

 private:
  // The want of the next value, from the innermost open container.
  Want want() const {
    if (stack_.empty()) return done_ ? Want::ignored : Want::saved;
    const Open& top = stack_.back();
    switch (top.frame) {
      case Frame::record_object: return field_want(top.record, top.field);
      case Frame::record_array:
        // The number of elements completed so far picks the field: after two values an observation
        // array wants its probes.
        return top.count < fields_of(top.record).size() ? field_want(top.record, static_cast<int>(top.count))
                                                        : Want::ignored;
      case Frame::locations: return Want::path_list;
      case Frame::path_list: return Want::path;
      case Frame::probe_key_list: return Want::probe_key;
      case Frame::observation_list: return Want::entry;
      case Frame::entry: return top.count == 0 ? Want::entry_node : Want::observation;
      case Frame::probe_list: return Want::probe;
      case Frame::outcome_list: return Want::outcome;
      case Frame::outcome: return top.count == 0 ? Want::outcome_index : Want::outcome_value;
      case Frame::facts: return Want::fact_value;
      case Frame::skip: return Want::ignored;
    }
    return Want::ignored;
  }

  static Want field_want(Record r, int field) {
    if (field < 0) return Want::ignored;
    switch (r) {
      case Record::saved: {
        constexpr Want w[] = {Want::version, Want::fingerprint, Want::context, Want::probe_key_list,
                              Want::observation_list};
        return w[field];
      }
      case Record::context: return field == 0 ? Want::platform : Want::locations;
      case Record::observation: {
        constexpr Want w[] = {Want::size, Want::modified, Want::probe_list, Want::outcome_list, Want::facts};
        return w[field];
      }
    }
    return Want::ignored;
  }

  // Arrays of fixed length take no element past their end.
  bool check_room() {
    // Objects have no limit here, since key() already refuses a known field given twice. In an
    // entry such as [7,{...},1] the last value finds count at 2 and fails with "invalid length 3,
    // expected 2 elements".
    if (stack_.empty()) return true;
    const Open& top = stack_.back();
    const size_t limit = top.frame == Frame::record_array ? fields_of(top.record).size()
                         : top.frame == Frame::entry || top.frame == Frame::outcome ? 2
                                                                                    : SIZE_MAX;
    if (top.count < limit) return true;
    return fail(fmt::format("invalid length {}, expected {} elements", top.count + 1, limit));
  }

  bool open(Open o) {
    if (!check_room()) return false;
    if (o.frame == Frame::record_array) {
      // Array form: every field counts as given in order.
      o.seen = 0;
    }
    stack_.push_back(o);
    return true;
  }

  // Pops first, so that element_done() counts the finished container in its parent and not in
  // itself.
  bool close() {
    const Open top = stack_.back();
    stack_.pop_back();
    switch (top.frame) {
      case Frame::record_object:
      case Frame::record_array: {
        std::span<const FieldSpec> fields = fields_of(top.record);
        for (size_t i = 0; i < fields.size(); ++i) {
          // An object marks its fields by bit, while an array gives its first count fields: an
          // observation array of four values has no fifth, so facts is reported as missing.
          const bool given = top.frame == Frame::record_object ? (top.seen & (1u << i)) != 0 : i < top.count;
          if (fields[i].required && !given) return fail(fmt::format("missing field `{}`", fields[i].name));
        }
        break;
      }
      case Frame::entry:
      case Frame::outcome:
        // Only short tuples fail here, such as [7] with count 1; check_room() has stopped longer
        // ones.
        if (top.count != 2) return fail(fmt::format("invalid length {}, expected a tuple of size 2", top.count));
        break;
      default: break;
    }
    element_done();
    return true;
  }

  // After a complete value: arrays count it, objects wait for the next key.
  void element_done() {
    if (stack_.empty()) {
      done_ = true;
      return;
    }
    Open& top = stack_.back();
    ++top.count;
    if (top.frame == Frame::record_object) top.field = -1;
  }

  // Common path of the values that hold no others. store returns false when the value does not
  // fit; if it has set a more exact message, such as a range error, that one stays, otherwise the
  // type mismatch is reported. Ignored values do not reach store.
  template <class Store>
  bool scalar(std::string found, Store store) {
    if (!check_room()) return false;
    const Want w = want();
    if (w != Want::ignored && !store(w)) {
      if (!error_.empty()) return false;
      return type_error(found);
    }
    element_done();
    return true;
  }

  bool number(std::string found, bool negative, uint64_t as_unsigned, int64_t as_signed) {
    return scalar(found, [&](Want w) -> bool {
      auto invalid_value = [&](std::string_view what) { return fail(fmt::format("invalid value: {}, expected {}", found, what)); };
      switch (w) {
        case Want::version:
        case Want::entry_node:
        case Want::outcome_index: {
          if (negative || as_unsigned > std::numeric_limits<uint32_t>::max()) return invalid_value("u32");
          const uint32_t v = static_cast<uint32_t>(as_unsigned);
          if (w == Want::version) doc_.version = v;
          else if (w == Want::entry_node) doc_.entries.back().node = v;
          else doc_.entries.back().observation.outcomes.back().first = v;
          return true;
        }
        case Want::size:
          if (negative) return invalid_value("u64");
          doc_.entries.back().observation.size = as_unsigned;
          return true;
        case Want::modified:
        case Want::fact_value:
          // Only a number that is not negative can be too large for int64; 9223372036854775808 is
          // the first one refused.
          if (!negative && as_unsigned > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            if (w == Want::fact_value) return fail("data did not match any variant of untagged enum FactValue");
            return invalid_value("i64");
          }
          if (w == Want::modified)
            doc_.entries.back().observation.modified = as_signed;
          else
            set_fact(FactValue{as_signed});
          return true;
        default: return false;
      }
    });
  }

  // Matches the exact bytes, case included, and hands set the position of the name: "linux" gives
  // platform 2, while "Linux" is refused with a list of the accepted names.
  template <size_t N, class Set>
  bool variant(std::string_view v, const std::array<std::string_view, N>& names, Set set) {
    for (size_t i = 0; i < N; ++i)
      if (names[i] == v) return (set(i), true);
    std::string list;
    for (size_t i = 0; i < N; ++i) list += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    return fail(fmt::format("unknown variant `{}`, expected one of {}", v, list));
  }

  void set_fact(FactValue value) {
    // A key given twice keeps its last value.
    doc_.entries.back().observation.facts.insert_or_assign(std::move(fact_key_), std::move(value));
  }

  // Facts accept three types, so a mismatch gets one text for all of them in place of a found and
  // an expected type.
  bool type_error(std::string_view found) {
    const Want w = want();
    if (w == Want::fact_value) return fail("data did not match any variant of untagged enum FactValue");
    return fail(fmt::format("invalid type: {}, expected {}", found, expected(w)));
  }

  // The first message wins. The result is false so that a handler can return this call directly
  // and stop the parse.
  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  ParsedDocument& doc_;
  std::vector<Open> stack_;
  // Points into doc_.context.locations. key() sets it before a path list can open, so it is not
  // null when string() meets a path.
  std::vector<std::string>* path_list_ = nullptr;
  std::string fact_key_;
  std::string error_;
  std::optional<size_t> syntax_error_at_;  // bytes read up to the failing one
  bool done_ = false;
};

// Where and why a document is not JSON, for a message of our own.
std::string describe_syntax_error(std::string_view text, size_t position, bool document_done) {
  const size_t at = std::min(position > 0 ? position - 1 : 0, text.size());
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  std::string what;
  if (at >= text.size())
    what = "the document ends too early";
  else if (document_done)
    what = "text after the document";
  else if (const unsigned char c = static_cast<unsigned char>(text[at]); c >= 0x20 && c < 0x7F)
    what = fmt::format("unexpected '{}'", static_cast<char>(c));
  else
    what = fmt::format("unexpected byte 0x{:02X}", c);
  return fmt::format("line {}, column {}: {}", line, column, what);
}

// On failure the half-filled document is dropped. An empty reader error means that the text was
// not JSON; otherwise a handler refused something and its message is the whole error.
Result<ParsedDocument> parse_document(const std::string& text) {
  ParsedDocument doc;
  Reader reader(doc);
  const bool ok = json::sax_parse(text, &reader, json::input_format_t::json, /*strict=*/true);
  if (ok) return doc;
  if (reader.error().empty())
    return fail(Error("Invalid JSON in classifications.json")
                    .with_cause(describe_syntax_error(text, reader.syntax_error_at().value_or(text.size() + 1),
                                                      reader.document_done())));
  return fail(reader.error());
}

// The limits themselves are still allowed: 128 names, 128 paths under each, 32768 bytes in a path.
bool locations_within_limits(const ClassificationContext& context) {
  if (context.locations.size() > max_location_names) return false;
  for (const auto& [name, paths] : context.locations) {
    if (paths.size() > max_location_paths) return false;
    for (const std::string& path : paths)
      if (path.size() > max_location_path_bytes) return false;
  }
  return true;
}

// The count is checked before the set reserves room for it. Keys are compared as bytes, so two
// that differ only in the case of a hex digit are distinct. The set holds views into keys, which
// must not change meanwhile.
bool probe_keys_valid(const std::vector<std::string>& keys) {
  if (keys.size() > max_probe_keys) return false;
  absl::flat_hash_set<std::string_view> seen;
  seen.reserve(keys.size());
  for (const std::string& key : keys) {
    if (key.size() != probe_key_length) return false;
    for (char c : key)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    if (!seen.insert(key).second) return false;
  }
  return true;
}

// Indexes must lie below key_count and rise strictly, which also rules out a repeated probe. With
// four keys, 0, 2, 3 passes, while 2, 2 and 2, 4 fail.
bool outcomes_valid(const std::vector<std::pair<uint32_t, bool>>& outcomes, size_t key_count) {
  for (size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].first >= key_count) return false;
    if (i > 0 && outcomes[i].first <= outcomes[i - 1].first) return false;
  }
  return true;
}

// Checks the parsed document against the snapshot and stores it. The context goes in before the
// rule set is compared, so that older documents of another rule set still give their context. An
// error further down leaves the context and the observations stored so far in place.
Status apply_document(Snapshot& snapshot, ParsedDocument doc) {
  // This is a success, so an unknown version does not stop the load at this step.
  if (doc.version < 1 || doc.version > 3) return {};
  if (!locations_within_limits(doc.context)) return fail("invalid classification locations");
  snapshot.set_classification_context(std::move(doc.context));

  using KeyList = std::shared_ptr<const std::vector<std::string>>;
  KeyList rule_keys;
  const bool by_position = doc.version < 3;
  if (by_position) {
    auto rules = snapshot.classification().effective_rules();
    // Results stored by the positions of another rule set mean nothing here.
    if (!rules || rules->rules_fingerprint() != doc.fingerprint) return {};
    rule_keys = rules->active_probe_keys();
    // Without a list the rule set counts as having no probes, so the entries must then carry none.
    if (!rule_keys) rule_keys = std::make_shared<const std::vector<std::string>>();
  } else if (!probe_keys_valid(doc.probe_keys)) {
    return fail("invalid classification probe keys");
  }

  // Version 3: one shared key list per distinct sequence of outcome indexes.
  absl::flat_hash_map<std::vector<uint32_t>, KeyList> lists;
  const std::span<const NodeRecord> nodes = snapshot.nodes();
  IdMap<ClassificationObservation>& store = snapshot.classification_observations();
  store.reserve(store.size() + doc.entries.size());
  for (ParsedEntry& entry : doc.entries) {
    ParsedObservation& parsed = entry.observation;
    // The range test comes first because the later ones index nodes with this id. Size and time
    // must equal the node's, since an observation holds only for the contents it was taken from.
    // The store starts empty, so a node already in it was listed twice.
    if (entry.node >= nodes.size() || is_folder(nodes[entry.node].flags) || parsed.size != nodes[entry.node].size ||
        parsed.modified != nodes[entry.node].modified || parsed.facts.size() > max_facts ||
        store.contains(entry.node))
      return fail("invalid classification content record");
    ClassificationObservation observation;
    if (by_position) {
      if (parsed.probes.size() != rule_keys->size()) return fail("invalid classification probe count");
      observation.probes = std::move(parsed.probes);
      observation.probe_keys = rule_keys;
    } else {
      if (!outcomes_valid(parsed.outcomes, doc.probe_keys.size())) return fail("invalid classification outcomes");
      std::vector<uint32_t> indexes;
      indexes.reserve(parsed.outcomes.size());
      observation.probes.reserve(parsed.outcomes.size());
      for (const auto& [index, result] : parsed.outcomes) {
        indexes.push_back(index);
        observation.probes.push_back(result ? kProbeTrue : kProbeFalse);
      }
      // Outcomes [[0,true],[2,false]] give indexes 0, 2 and probes 2, 0, with a list of
      // probe_keys[0] and probe_keys[2]. A later file with the same indexes but other results
      // finds that list and shares it, which saves a copy of the 64-character keys per file.
      KeyList& list = lists[indexes];
      if (!list) {
        auto keys = std::make_shared<std::vector<std::string>>();
        keys->reserve(indexes.size());
        for (uint32_t index : indexes) keys->push_back(doc.probe_keys[index]);
        list = std::move(keys);
      }
      observation.probe_keys = list;
    }
    observation.size = parsed.size;
    observation.modified = parsed.modified;
    observation.facts = std::move(parsed.facts);
    store.emplace(entry.node, std::move(observation));
  }
  rebind_probe_keys(snapshot);
  return {};
}

}  // namespace

Status read_classifications_json(Snapshot& snapshot, const ZipReader& archive) {
  const ZipEntry* entry = archive.find(fssz_member::classifications);
  if (!entry) return {};
  auto member = archive.open_member(*entry);
  if (!member) return fail(std::move(member.error()));
  // 1 KiB per node and 1 MiB besides, at most 512 MiB.
  const uint64_t limit = std::min<uint64_t>(1024 * static_cast<uint64_t>(snapshot.node_count()) + 1048576, 536870912);
  // Tested before the contents are read, so an oversized member is not loaded. 1000 nodes allow
  // 2072576 bytes; the 512 MiB cap takes over from 523264 nodes.
  if (member->size() > limit) return fail("classification extension is too large");
  auto text = read_member_bytes(*member);
  if (!text) return fail(std::move(text.error()));
  auto doc = parse_document(*text);
  if (!doc) return fail(std::move(doc.error()));
  // Swapping with a temporary frees the text, which clear() need not do, before the observations
  // are built; the document holds its own strings.
  std::string().swap(*text);
  return apply_document(snapshot, std::move(*doc));
}

}  // namespace qv
