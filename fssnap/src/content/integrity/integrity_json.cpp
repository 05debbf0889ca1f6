/*
 * Turns integrity documents into compact JSON text. Each entry point makes a Writer and hands it
 * the document; the value overload for that type lists its fields to object(), which writes each
 * key and calls value again, down to plain numbers and strings. The order of fields in those lists
 * is the order in the output. One flag, fresh_, is shared by all of these steps and decides where
 * a comma goes.
 */
#include "integrity_json.hpp"

#include <fmt/format.h>

#include <concepts>
#include <span>

#include "fsutils/json_string.hpp"

namespace qv::integrity_json {

namespace {

using namespace std::string_view_literals;

// Bytes written as a lowercase hexadecimal string.
struct Hex {
  // Only a view, so the bytes must outlive it. The type of its own is what makes the Writer choose
  // hexadecimal over a text string.
  std::string_view bytes;
  explicit Hex(std::string_view b) : bytes(b) {}
  explicit Hex(std::span<const uint8_t> b) : bytes(reinterpret_cast<const char*>(b.data()), b.size()) {}
};

// A field of an object: its stored name and its value.
template <class T>
struct Field {
  std::string_view name;
  // A reference, often to a temporary made in the same call, so a Field is meant to be passed on
  // at once and not kept.
  const T& value;
};

// Writes one document. Each kind of value has its `value` overload, so an
// object is said once, as its fields in stored order.
class Writer {
 public:
  std::string out;

  template <class... T>
  void object(const Field<T>&... fields) {
    // The fields are expanded from left to right, each key directly before its value. Without
    // fields the result is {}.
    open('{');
    ((key(fields.name), value(fields.value)), ...);
    close('}');
  }
  // A variant with fields: {"tag":{fields}}.
  template <class... T>
  void variant(std::string_view tag, const Field<T>&... fields) {
    // A file stream with the single text component "a" comes out as
    // {"File":{"path":[{"Text":"a"}]}}.
    open('{');
    key(tag);
    object(fields...);
    close('}');
  }

  // bool also counts as an unsigned integral type, but this plain overload is preferred to the
  // template below, so it is written as a word and not as a number.
  void value(bool b) { raw(b ? "true" : "false"); }
  template <std::unsigned_integral N>
  void value(N n) {
    raw(fmt::format("{}", static_cast<uint64_t>(n)));
  }
  void value(std::string_view s) {
    separate();
    append_json_string(out, s);
    fresh_ = false;
  }
  // A literal would be taken as a bool: say std::string_view.
  void value(const char*) = delete;
  void value(Hex h) {
    std::string digits;
    digits.reserve(h.bytes.size() * 2);
    // Two digits per byte, with a leading zero where needed: the byte 10 gives "0a". Reading as
    // unsigned char keeps bytes above 127 from turning negative.
    for (unsigned char c : h.bytes) fmt::format_to(std::back_inserter(digits), "{:02x}", c);
    value(std::string_view(digits));
  }
  // A time is a pair in an array, seconds first, and both stay whole numbers.
  void value(const ContentTime& t) { raw(fmt::format("[{},{}]", t.seconds, t.nanos)); }
  template <class T>
  void value(const std::optional<T>& v) {
    // An absent value is written as null, so the field itself is still there.
    if (v)
      value(*v);
    else
      raw("null");
  }
  template <class T>
  void value(const std::vector<T>& items) {
    open('[');
    // The items place their own commas through separate(), and an empty list gives [].
    for (const T& item : items) value(item);
    close(']');
  }

  void value(VerificationStatus s) { value(verification_status_name(s)); }
  void value(HashingRule rule) {
    switch (rule) {
      case HashingRule::Inherit: return value("Inherit"sv);
      case HashingRule::Include: return value("Include"sv);
      case HashingRule::Exclude: return value("Exclude"sv);
    }
    // Reached only by a value that is none of the three rules; the document stays well-formed.
    value("?"sv);
  }

  void value(const StoredPathComponent& c) {
    // The field name carries the flavour, which tells a reader whether the value is plain text or
    // hexadecimal digits to be turned back into bytes.
    switch (c.flavor) {
      case StoredPathFlavor::Text: return object(Field{"Text", std::string_view(c.bytes)});
      case StoredPathFlavor::Unix: return object(Field{"Unix", Hex(c.bytes)});
      case StoredPathFlavor::Windows: return object(Field{"Windows", c.units()});
    }
    // No other flavour exists; an empty object keeps the document well-formed.
    object();
  }
  void value(const StoredPath& p) { value(p.components); }
  void value(const StreamPath& s) {
    // Both kinds use s.path: for a file it is the file's own path, for a member that of its
    // archive, with index and stored name picking the entry.
    if (s.kind == StreamPath::Kind::File)
      variant("File", Field{"path", s.path});
    else
      variant("ArchiveMember", Field{"archive", s.path}, Field{"index", s.index}, Field{"name", s.name});
  }

  void value(const SourceStamp& s) {
    object(Field{"logical_size", s.logical_size}, Field{"mtime", s.mtime}, Field{"change_time", s.change_time});
  }
  void value(const ContentObservation& o) {
    // The stamp's three fields are put directly into this object, not nested as they are for a
    // native source, and the stale flag becomes a word.
    object(Field{"kind", "Blake3"sv}, Field{"digest", Hex(o.digest)}, Field{"logical_size", o.stamp.logical_size},
           Field{"mtime", o.stamp.mtime}, Field{"change_time", o.stamp.change_time},
           Field{"observed_at", o.observed_at}, Field{"freshness", o.stale ? "stale"sv : "current"sv});
  }
  void value(const NativeSource& n) {
    object(Field{"volume", n.volume}, Field{"file_id", Hex(n.file_id)}, Field{"created", n.created},
           Field{"stamp", n.stamp});
  }
  void value(const BaselineSource& s) {
    object(Field{"volume_id", Hex(s.volume_id)}, Field{"object_id", Hex(s.object_id)}, Field{"root", s.root},
           Field{"scheme", s.scheme});
  }
  void value(const BaselineIssue& i) { object(Field{"path", i.path}, Field{"message", i.message}); }

  void value(const BaselineEntry& e) {
    object(Field{"stream", e.stream}, Field{"expected", e.expected}, Field{"native_source", e.native_source},
           Field{"excluded", e.excluded}, Field{"note", e.note});
  }
  void value(const RuleMemberLocation& m) {
    object(Field{"archive_names", m.archive_names}, Field{"index", m.index}, Field{"name", m.name});
  }
  void value(const HashRuleRecord& r) {
    object(Field{"names", r.names}, Field{"rule", r.rule}, Field{"collapsed", r.collapsed},
           Field{"folder", r.folder}, Field{"member", r.member});
  }
  void value(const Baseline& b) {
    object(Field{"version", b.version}, Field{"created_at", b.created_at}, Field{"method", b.method},
           Field{"source", b.source}, Field{"directory", b.directory}, Field{"entries", b.entries},
           Field{"issues", b.issues}, Field{"hash_rules", b.hash_rules},
           Field{"expanded_archives", b.expanded_archives});
  }

  void value(const VerificationRecord& r) {
    object(Field{"cycle", r.cycle}, Field{"stream", r.stream}, Field{"expected", r.expected},
           Field{"observed", r.observed}, Field{"native_source", r.native_source}, Field{"status", r.status},
           Field{"verified_at", r.verified_at}, Field{"note", r.note},
           Field{"stamp_matches_expected", r.stamp_matches_expected});
  }
  void value(const Report& r) {
    object(Field{"version", r.version}, Field{"baseline", r.baseline}, Field{"audited_root", r.audited_root},
           Field{"source", r.source}, Field{"current_source", r.current_source},
           Field{"source_mismatch", r.source_mismatch}, Field{"started_at", r.started_at},
           Field{"finished_at", r.finished_at}, Field{"incomplete", r.incomplete},
           Field{"read_bytes", r.read_bytes}, Field{"issues", r.issues}, Field{"records", r.records});
  }

  void value(const EntryVerification& i) {
    object(Field{"last_success", i.last_success}, Field{"last_checked", i.last_checked},
           Field{"last_status", i.last_status}, Field{"changed_evidence", i.changed_evidence});
  }
  void value(const VerificationState& s) {
    object(Field{"baseline", s.baseline}, Field{"source", s.source}, Field{"items", s.items},
           Field{"cycle", s.cycle}, Field{"pending", s.pending});
  }

  void value(const RootAttachment& a) {
    // The root path goes out as hexadecimal digits, so bytes that are not valid text are kept
    // exactly.
    object(Field{"root_path", Hex(a.root_path)}, Field{"baseline", a.baseline},
           Field{"identity_changed", a.identity_changed}, Field{"current_source", a.current_source});
  }

 private:
  // Starts a field of the current object: a comma unless it is the first.
  void key(std::string_view name) {
    separate();
    append_json_string(out, name);
    out += ':';
    // Makes the value after the colon count as a first item, so that no comma comes between key
    // and value.
    fresh_ = true;
  }
  void open(char c) {
    // The bracket is itself an item of whatever surrounds it, so its comma is settled before the
    // flag is set for its contents.
    separate();
    out += c;
    fresh_ = true;
  }
  void close(char c) {
    out += c;
    // Whatever follows a closed container needs a comma, even when the container was empty.
    fresh_ = false;
  }
  void raw(std::string_view s) {
    separate();
    out += s;
    fresh_ = false;
  }
  void separate() {
    // For [1,2], opening sets the flag, 1 is written without a comma and clears it, and 2 then
    // gets one. A caller that writes directly to out must go through here first.
    if (!fresh_ && !out.empty()) out += ',';
    fresh_ = false;
  }
  bool fresh_ = true;
};

template <class T>
std::string document(const T& value) {
  Writer w;
  w.value(value);
  // The text is a member of w, so without the move it would be copied on return.
  return std::move(w.out);
}

}  // namespace

std::string of(const Baseline& value) { return document(value); }
std::string of(const Report& value) { return document(value); }
std::string of(const VerificationState& value) { return document(value); }
std::string of(const std::vector<RootAttachment>& value) { return document(value); }

std::string of_journal(const std::string& identity, const std::vector<VerificationRecord>& records,
                       std::optional<uint64_t> torn_tail) {
  Writer w;
  // torn_tail is null for a journal that ends with a complete record, and otherwise the offset
  // where the incomplete part begins.
  w.object(Field{"identity", identity}, Field{"records", records}, Field{"torn_tail", torn_tail});
  return std::move(w.out);
}

// Gives a single quoted and escaped JSON string for callers that put a document together
// themselves.
std::string of_text(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace qv::integrity_json
