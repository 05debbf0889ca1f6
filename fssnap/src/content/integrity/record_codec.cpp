/*
 * Decodes the integrity records, each get() reading its fields in the order in which the matching
 * put() in record_codec.hpp writes them. Larger records call the functions of the smaller ones,
 * and the entries of a baseline go through a reader that can make two passes. No function returns
 * a status: errors stay in the decoder, which the caller must ask before using the value.
 * Enumerations are read through variant() with their number of variants, so an index out of range
 * is refused.
 */
#include "record_codec.hpp"

#include "fsutils/huge_pages.hpp"

namespace qv::record_codec {

namespace {

void get_time(PayloadDecoder& d, std::optional<ContentTime>& out) {
  get_optional(d, out, [&](ContentTime& t) { t = d.time(); });
}

void get_text(PayloadDecoder& d, std::optional<std::string>& out) {
  get_optional(d, out, [&](std::string& t) { t = d.text(); });
}

void get_texts(PayloadDecoder& d, std::vector<std::string>& out) {
  get_sequence(d, out, [&](std::string& t) { t = d.text(); });
}

// A sequence too long for the reservation before decoding is read twice:
// first into one scratch element, over a copy of the decoder, which proves
// that every counted element is present and well formed; then into `out`,
// reserved once for exactly that many. Nothing is allocated for elements
// the payload does not hold, and the elements of a large baseline (hundreds
// of megabytes) are neither moved nor faulted in twice while `out` grows.
// A failure is the decoder's, as the single reading would have found it.
template <class T, class F>
void get_long_sequence(PayloadDecoder& d, std::vector<T>& out, F&& get_item) {
  PayloadDecoder probe = d;
  const uint64_t n = probe.count();
  // Up to 1 MiB of elements takes the single pass; for a T of 256 bytes that is 4096 elements. `d`
  // has not moved yet, so get_sequence reads the count again.
  if (n <= (uint64_t{1} << 20) / sizeof(T)) return get_sequence(d, out, [&](T& x) { get_item(d, x); });
  T scratch{};
  for (uint64_t i = 0; i < n && probe.ok(); ++i) {
    // Sequences inside an element are appended to, so a scratch value that was not cleared would
    // pile up the path components of all earlier elements.
    scratch = T{};
    get_item(probe, scratch);
  }
  if (!probe.ok()) {
    // Hands the probe's error and position to the caller's decoder; nothing has been added to
    // `out`.
    d = std::move(probe);
    return;
  }
  // Steps past the count, which so far only the probe has consumed.
  d.count();
  // At most n elements follow, so the storage prepared by the next two calls is not reallocated
  // while it fills.
  out.reserve(static_cast<size_t>(n));
  prefer_huge_pages(out.data(), static_cast<size_t>(n) * sizeof(T));
  fault_in_parallel(out.data(), static_cast<size_t>(n) * sizeof(T));
  for (uint64_t i = 0; i < n && d.ok(); ++i) get_item(d, out.emplace_back());
}

void get_entry(PayloadDecoder& d, BaselineEntry& x) {
  get(d, x.stream);
  get(d, x.expected);
  get(d, x.native_source);
  x.excluded = d.boolean();
  get_text(d, x.note);
}

}  // namespace

void get(PayloadDecoder& d, StoredPath& out) {
  get_sequence(d, out.components, [&](StoredPathComponent& c) {
    c.flavor = static_cast<StoredPathFlavor>(d.variant(3));
    // A failed variant() returns 0, which would otherwise pass for a real flavor.
    if (!d.ok()) return;
    switch (c.flavor) {
      case StoredPathFlavor::Text: c.bytes = d.text(); break;
      case StoredPathFlavor::Unix: c.bytes = d.bytes(); break;
      case StoredPathFlavor::Windows: {
        const uint64_t n = d.count();
        // Two bytes per unit, at most 1 MiB reserved.
        c.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(n, uint64_t{1} << 19)) * 2);
        for (uint64_t i = 0; i < n && d.ok(); ++i) {
          const uint16_t u = d.u16();
          // Units are kept low byte first: 0x0041 becomes 41 00, the layout that put() takes apart
          // again.
          c.bytes += static_cast<char>(u & 0xFF);
          c.bytes += static_cast<char>(u >> 8);
        }
        break;
      }
    }
  });
}

void get(PayloadDecoder& d, StreamPath& out) {
  out.kind = static_cast<StreamPath::Kind>(d.variant(2));
  if (!d.ok()) return;
  get(d, out.path);
  if (out.kind == StreamPath::Kind::ArchiveMember) {
    // For other kinds these two fields are absent from the payload and keep the values `out` came
    // with.
    out.index = d.varint();
    out.name = d.text();
  }
}

void get(PayloadDecoder& d, ContentObservation& out) {
  d.variant(1);  // ContentDigestKind::Blake3, the only kind
  d.fixed(out.digest);
  out.stamp.logical_size = d.varint();
  get_time(d, out.stamp.mtime);
  get_time(d, out.stamp.change_time);
  get_time(d, out.observed_at);
  // Stored as a variant index, 0 or 1; anything higher is an error.
  out.stale = d.variant(2) == 1;
  // Not part of the stored form, so it is cleared instead of keeping an earlier value.
  out.source_identity.reset();
}

void get(PayloadDecoder& d, NativeSource& out) {
  out.volume = d.varint();
  d.fixed(out.file_id);
  get_time(d, out.created);
  out.stamp.logical_size = d.varint();
  get_time(d, out.stamp.mtime);
  get_time(d, out.stamp.change_time);
}

void get(PayloadDecoder& d, BaselineSource& out) {
  // Both ids are read as raw bytes and need not be UTF-8.
  out.volume_id = d.bytes();
  out.object_id = d.bytes();
  get(d, out.root);
  out.scheme = d.u32();
}

void get(PayloadDecoder& d, BaselineIssue& out) {
  get(d, out.path);
  out.message = d.text();
}

void get(PayloadDecoder& d, Baseline& out) {
  // Only stored here: the value does not change how the remaining fields are read.
  out.version = d.u32();
  out.created_at = d.time();
  out.method = d.text();
  get(d, out.source);
  out.directory = d.boolean();
  get_long_sequence(d, out.entries, get_entry);
  get_sequence(d, out.issues, [&](BaselineIssue& x) { get(d, x); });
  get_sequence(d, out.hash_rules, [&](HashRuleRecord& x) {
    get_texts(d, x.names);
    x.rule = static_cast<HashingRule>(d.variant(3));
    x.collapsed = d.boolean();
    x.folder = d.boolean();
    get_optional(d, x.member, [&](RuleMemberLocation& m) {
      get_texts(d, m.archive_names);
      m.index = d.varint();
      m.name = d.text();
    });
  });
  get_sequence(d, out.expanded_archives, [&](StoredPath& p) { get(d, p); });
}

void get(PayloadDecoder& d, VerificationRecord& out) {
  out.cycle = d.varint();
  get(d, out.stream);
  get(d, out.expected);
  get(d, out.observed);
  get(d, out.native_source);
  // The count must cover every status that put() can write, or the stored record is refused here.
  out.status = static_cast<VerificationStatus>(d.variant(verification_status_count));
  out.verified_at = d.time();
  get_text(d, out.note);
  out.stamp_matches_expected = d.boolean();
}

void get(PayloadDecoder& d, VerificationState& out) {
  out.baseline = d.text();
  get(d, out.source);
  get_sequence(d, out.items, [&](EntryVerification& x) {
    get_time(d, x.last_success);
    get_time(d, x.last_checked);
    // A tag byte says whether there is a status at all; the variant index follows only if there
    // is.
    get_optional(d, x.last_status, [&](VerificationStatus& s) {
      s = static_cast<VerificationStatus>(d.variant(verification_status_count));
    });
    get(d, x.changed_evidence);
  });
  out.cycle = d.varint();
  get_sequence(d, out.pending, [&](uint64_t& i) { i = d.varint(); });
}

void get(PayloadDecoder& d, Report& out) {
  out.version = d.u32();
  out.baseline = d.text();
  get(d, out.audited_root);
  get(d, out.source);
  get(d, out.current_source);
  out.source_mismatch = d.boolean();
  out.started_at = d.time();
  out.finished_at = d.time();
  out.incomplete = d.boolean();
  out.read_bytes = d.varint();
  get_sequence(d, out.issues, [&](BaselineIssue& x) { get(d, x); });
  get_sequence(d, out.records, [&](VerificationRecord& x) { get(d, x); });
}

void get(PayloadDecoder& d, std::vector<RootAttachment>& out) {
  get_sequence(d, out, [&](RootAttachment& a) {
    // The root path may hold any bytes, while the baseline on the next line must be valid UTF-8.
    a.root_path = d.bytes();
    a.baseline = d.text();
    a.identity_changed = d.boolean();
    get(d, a.current_source);
  });
}

// Lets a string be a payload of its own; after a failure `out` is empty.
void get(PayloadDecoder& d, std::string& out) { out = d.text(); }

}  // namespace qv::record_codec
