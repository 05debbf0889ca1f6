/*
 * Builds every record from primitives and two shapes: an optional is a tag and perhaps a value, a
 * sequence is a count and its items. The put() templates write a record to whatever sink the
 * encoder holds; the get() functions read it back from the one decoder type, so most are only
 * declared here and defined in record_codec.cpp. Nothing in the payload names or delimits fields,
 * so a change to a put() needs the same change in its get().
 */
#pragma once
// Field-by-field encoders and decoders of the integrity records, templates
// over the encoder's sink so that the buffer, the hasher and the document
// writer share one description of every record. The field orders are the
// stored format: never reorder.

#include <optional>
#include <string>
#include <vector>

#include "fssnap/content/integrity/audit_report.hpp"
#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/payload_decoder.hpp"
#include "fssnap/content/integrity/payload_encoder.hpp"
#include "fssnap/content/integrity/root_attachment.hpp"
#include "fssnap/content/integrity/verification_record.hpp"
#include "fssnap/content/integrity/verification_state.hpp"

namespace qv::record_codec {

// ---- encoding ----

template <class S, class T, class F>
void put_optional(PayloadEncoder<S>& e, const std::optional<T>& v, F&& put_value) {
  // The tag is written even when there is no value; without it the reader would take the next
  // field for this one.
  e.tag(v.has_value());
  if (v) put_value(*v);
}

// Items follow the count back to back, and an empty vector is just the count 0. No mark ends an
// item, so put_item has to write exactly what the reader's get_item consumes.
template <class S, class T, class F>
void put_sequence(PayloadEncoder<S>& e, const std::vector<T>& items, F&& put_item) {
  e.varint(items.size());
  for (const T& item : items) put_item(item);
}

template <class S>
void put(PayloadEncoder<S>& e, const StoredPath& p) {
  e.varint(p.components.size());
  for (const StoredPathComponent& c : p.components) {
    // The flavor goes first because the reader picks the form of the rest by it: a length and
    // bytes, or for Windows a count of 16-bit units with one varint each. The bytes 41 00 3D D8
    // become the count 2, then 0x0041 and 0xD83D.
    e.varint(static_cast<uint32_t>(c.flavor));
    if (c.flavor != StoredPathFlavor::Windows) {
      e.bytes(c.bytes);
    } else {
      // The count and the loop round the same way: five bytes give the count 2 and two units, so
      // the reader never waits for a third.
      e.varint(c.bytes.size() / 2);
      for (size_t i = 0; i + 1 < c.bytes.size(); i += 2)
        e.varint(static_cast<uint8_t>(c.bytes[i]) | (static_cast<uint16_t>(static_cast<uint8_t>(c.bytes[i + 1])) << 8));
    }
  }
}

template <class S>
void put(PayloadEncoder<S>& e, const StreamPath& s) {
  e.varint(static_cast<uint32_t>(s.kind));
  put(e, s.path);
  // get() tests the kind in the same way; writing these fields for another kind would shift
  // everything after them.
  if (s.kind == StreamPath::Kind::ArchiveMember) {
    e.varint(s.index);
    // Read back through text(), so the name must be valid UTF-8 for the payload to decode. Raw
    // bytes and texts share one layout and differ only in that check.
    e.bytes(s.name);
  }
}

template <class S>
void put_time(PayloadEncoder<S>& e, const std::optional<ContentTime>& t) {
  put_optional(e, t, [&](const ContentTime& v) { e.time(v); });
}

// The source_identity field is left out, so observations that differ only there give the same
// bytes and the same digest.
template <class S>
void put(PayloadEncoder<S>& e, const ContentObservation& o) {
  e.varint(static_cast<uint32_t>(ContentDigestKind::Blake3));
  e.fixed(o.digest);
  e.varint(o.stamp.logical_size);
  put_time(e, o.stamp.mtime);
  put_time(e, o.stamp.change_time);
  put_time(e, o.observed_at);
  // Written as a variant index to match variant(2) in get(), with 1 for stale.
  e.varint(o.stale ? 1 : 0);
}

template <class S>
void put(PayloadEncoder<S>& e, const NativeSource& n) {
  e.varint(n.volume);
  e.fixed(n.file_id);
  put_time(e, n.created);
  e.varint(n.stamp.logical_size);
  put_time(e, n.stamp.mtime);
  put_time(e, n.stamp.change_time);
}

template <class S>
void put(PayloadEncoder<S>& e, const BaselineSource& b) {
  e.bytes(b.volume_id);
  e.bytes(b.object_id);
  put(e, b.root);
  e.varint(b.scheme);
}

// Serves records that have their own put(). Such a put() must be declared above this template:
// argument-dependent lookup searches qv, where the records live, and not record_codec. Optional
// times go through put_time instead.
template <class S, class T>
void put(PayloadEncoder<S>& e, const std::optional<T>& v) {
  put_optional(e, v, [&](const T& x) { put(e, x); });
}

template <class S>
void put(PayloadEncoder<S>& e, const BaselineIssue& i) {
  put(e, i.path);
  e.bytes(i.message);
}

template <class S>
void put_texts(PayloadEncoder<S>& e, const std::vector<std::string>& texts) {
  put_sequence(e, texts, [&](const std::string& t) { e.bytes(t); });
}

template <class S>
void put(PayloadEncoder<S>& e, const Baseline& b) {
  e.varint(b.version);
  e.time(b.created_at);
  e.bytes(b.method);
  put(e, b.source);
  e.boolean(b.directory);
  // The reading side of this item is get_entry() in record_codec.cpp; the two must change
  // together.
  put_sequence(e, b.entries, [&](const BaselineEntry& x) {
    put(e, x.stream);
    put(e, x.expected);
    put(e, x.native_source);
    e.boolean(x.excluded);
    put_optional(e, x.note, [&](const std::string& t) { e.bytes(t); });
  });
  put_sequence(e, b.issues, [&](const BaselineIssue& x) { put(e, x); });
  put_sequence(e, b.hash_rules, [&](const HashRuleRecord& x) {
    put_texts(e, x.names);
    // The numeric value of the rule is stored, and get() accepts only 0 to 2, so renumbering the
    // enumeration would change the meaning of stored baselines.
    e.varint(static_cast<uint32_t>(x.rule));
    e.boolean(x.collapsed);
    e.boolean(x.folder);
    put_optional(e, x.member, [&](const RuleMemberLocation& m) {
      put_texts(e, m.archive_names);
      e.varint(m.index);
      e.bytes(m.name);
    });
  });
  put_sequence(e, b.expanded_archives, [&](const StoredPath& p) { put(e, p); });
}

template <class S>
void put(PayloadEncoder<S>& e, const VerificationRecord& r) {
  e.varint(r.cycle);
  put(e, r.stream);
  put(e, r.expected);
  put(e, r.observed);
  put(e, r.native_source);
  e.varint(static_cast<uint32_t>(r.status));
  e.time(r.verified_at);
  // An absent note is one tag byte, while an empty note is a tag and a zero length, so the two
  // stay distinct.
  put_optional(e, r.note, [&](const std::string& t) { e.bytes(t); });
  e.boolean(r.stamp_matches_expected);
}

template <class S>
void put(PayloadEncoder<S>& e, const VerificationState& s) {
  e.bytes(s.baseline);
  put(e, s.source);
  put_sequence(e, s.items, [&](const EntryVerification& x) {
    put_time(e, x.last_success);
    put_time(e, x.last_checked);
    // Enumerations have no put() of their own, so the status is cast to its index here.
    put_optional(e, x.last_status, [&](VerificationStatus v) { e.varint(static_cast<uint32_t>(v)); });
    put(e, x.changed_evidence);
  });
  e.varint(s.cycle);
  put_sequence(e, s.pending, [&](uint64_t i) { e.varint(i); });
}

template <class S>
void put(PayloadEncoder<S>& e, const Report& r) {
  e.varint(r.version);
  e.bytes(r.baseline);
  put(e, r.audited_root);
  put(e, r.source);
  put(e, r.current_source);
  e.boolean(r.source_mismatch);
  e.time(r.started_at);
  e.time(r.finished_at);
  e.boolean(r.incomplete);
  e.varint(r.read_bytes);
  put_sequence(e, r.issues, [&](const BaselineIssue& x) { put(e, x); });
  // Uses the same put() as a record that is a payload by itself, so a change to that form also
  // changes stored reports.
  put_sequence(e, r.records, [&](const VerificationRecord& x) { put(e, x); });
}

template <class S>
void put(PayloadEncoder<S>& e, const std::vector<RootAttachment>& list) {
  // The list has no header of its own: the payload starts directly with the number of attachments.
  put_sequence(e, list, [&](const RootAttachment& a) {
    e.bytes(a.root_path);
    e.bytes(a.baseline);
    e.boolean(a.identity_changed);
    put(e, a.current_source);
  });
}

template <class S>
void put(PayloadEncoder<S>& e, const std::string& text) {
  // The length is written even though the text is the whole payload, as get() reads it first.
  e.bytes(text);
}

// ---- decoding ----
// Each get() fills `out` field by field; after a failure the decoder's
// error sticks and the half-filled value is thrown away by the caller.

template <class T, class F>
void get_optional(PayloadDecoder& d, std::optional<T>& out, F&& get_value) {
  // tag() returns false for an absent value and for a failure alike. In both cases `out` is left
  // as it was, not reset, so it should start empty.
  if (d.tag()) get_value(out.emplace());
}

// Appends to `out`, which should therefore start empty. The loop stops at the first error, so a
// count far larger than the payload ends when the input runs out, with the last item only partly
// filled.
template <class T, class F>
void get_sequence(PayloadDecoder& d, std::vector<T>& out, F&& get_item) {
  const uint64_t n = d.count();
  PayloadDecoder::reserve(out, n);
  for (uint64_t i = 0; i < n && d.ok(); ++i) get_item(out.emplace_back());
}

void get(PayloadDecoder& d, StoredPath& out);
void get(PayloadDecoder& d, StreamPath& out);
void get(PayloadDecoder& d, ContentObservation& out);
void get(PayloadDecoder& d, NativeSource& out);
void get(PayloadDecoder& d, BaselineSource& out);
void get(PayloadDecoder& d, BaselineIssue& out);
void get(PayloadDecoder& d, Baseline& out);
void get(PayloadDecoder& d, VerificationRecord& out);
void get(PayloadDecoder& d, VerificationState& out);
void get(PayloadDecoder& d, Report& out);
void get(PayloadDecoder& d, std::vector<RootAttachment>& out);
void get(PayloadDecoder& d, std::string& out);

// Stands after the declarations above on purpose: the inner get() is looked up among those already
// seen, since argument-dependent lookup does not reach record_codec for the record types.
template <class T>
void get(PayloadDecoder& d, std::optional<T>& out) {
  get_optional(d, out, [&](T& v) { get(d, v); });
}

}  // namespace qv::record_codec
