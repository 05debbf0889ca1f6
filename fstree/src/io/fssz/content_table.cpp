/*
 * Encodes content records into the binary table of content hashes, and reads back the timestamps
 * and source digests inside them. encode_content_table writes the fixed header and hands each
 * record to write_record, which uses write_content_time for its three times. The size functions
 * compute the same layout without writing, so a change to write_record has to be matched in
 * content_record_size. check_content_times lets a caller refuse a bad time before any output, and
 * the write and read functions apply the same limit again.
 */
#include "io/fssz/content_table.hpp"

#include "io/fssz/little_endian.hpp"

#include <cstring>

namespace qv {

namespace {

using namespace content_table;

constexpr uint32_t kMaxNanos = 999'999'999;

// A present time takes 1 presence byte, 8 bytes of seconds and 4 of nanoseconds; an absent one
// takes the presence byte alone.
uint64_t time_size(const std::optional<ContentTime>& time) { return time ? 13 : 1; }

Status write_record(BufferedWriter& out, const ContentRecord& record) {
  char head[6];
  le::store<uint32_t>(head, record.node_id);
  head[4] = static_cast<char>(record.rule);
  const std::optional<ContentObservation>& o = record.observation;
  // The kind byte is derived from what the record holds. It is the only sign to a reader of
  // whether an observation and a source digest follow.
  head[5] = static_cast<char>(!o ? no_observation : o->source_identity ? observation_with_source : observation);
  if (auto st = out.write(head, sizeof head); !st) return st;
  if (!o) return {};
  if (auto st = out.write(o->digest.data(), o->digest.size()); !st) return st;
  char size[8];
  le::store<uint64_t>(size, o->stamp.logical_size);
  if (auto st = out.write(size, sizeof size); !st) return st;
  // The order is part of the layout: read_record fills the same three fields in the same order,
  // and nothing in the bytes tells them apart.
  for (const std::optional<ContentTime>* t : {&o->stamp.mtime, &o->stamp.change_time, &o->observed_at})
    if (auto st = write_content_time(out, *t); !st) return st;
  const char freshness = o->stale ? 1 : 0;
  if (auto st = out.write(&freshness, 1); !st) return st;
  if (o->source_identity)
    if (auto st = out.write(o->source_identity->data(), o->source_identity->size()); !st) return st;
  return {};
}

}  // namespace

uint64_t content_record_size(const ContentRecord& record) {
  // A record without an observation takes 6 bytes. With an observation that lacks only the change
  // time and the source, it takes 6 + 32 + 8 + 13 + 1 + 13 + 1 = 74, and a source identity makes
  // it 106.
  uint64_t size = min_record_size;
  if (const std::optional<ContentObservation>& o = record.observation) {
    size += 32 + 8 + time_size(o->stamp.mtime) + time_size(o->stamp.change_time) + time_size(o->observed_at) + 1;
    if (o->source_identity) size += 32;
  }
  return size;
}

uint64_t hash_companion_member_size(std::span<const ContentRecord> records) {
  // An empty list still gives 20 + 10 = 30 bytes. The sum is kept in 64 bits so that a caller can
  // compare it with a 32-bit limit.
  uint64_t size = companion_header_size + table_header_size;
  for (const ContentRecord& r : records) size += content_record_size(r);
  return size;
}

Status check_content_times(std::span<const ContentRecord> records) {
  for (const ContentRecord& r : records) {
    if (!r.observation) continue;
    for (const std::optional<ContentTime>* t :
         {&r.observation->stamp.mtime, &r.observation->stamp.change_time, &r.observation->observed_at})
      if (*t && (*t)->nanos > kMaxNanos) return fail("Invalid content timestamp");
  }
  return {};
}

Status encode_content_table(ZipWriter& member, std::vector<ContentRecord> records) {
  // The header stores the count in 32 bits, so a longer list would be cut to a wrong number.
  if (records.size() > 0xFFFFFFFFu) return fail("Too many content records");
  char header[table_header_size];
  std::memcpy(header, representation, 4);
  header[4] = static_cast<char>(schema);
  header[5] = static_cast<char>(algorithm_blake3);
  le::store<uint32_t>(header + 6, static_cast<uint32_t>(records.size()));
  if (auto st = member.write(header, sizeof header); !st) return st;
  BufferedWriter out(member);
  for (const ContentRecord& record : records)
    if (auto st = write_record(out, record); !st) return st;
  // Swapping with an empty vector releases the memory, which clear() would not do. By now every
  // record has gone through the writer, so the flush no longer needs the list.
  std::vector<ContentRecord>().swap(records);
  return out.flush();
}

Status write_content_time(BufferedWriter& out, const std::optional<ContentTime>& time) {
  if (!time) {
    const char absent = 0;
    return out.write(&absent, 1);
  }
  // Checked before the presence byte goes out, so a refused time adds no bytes of its own.
  if (time->nanos > kMaxNanos) return fail("Invalid content timestamp");
  char field[13];
  field[0] = 1;
  le::store<int64_t>(field + 1, time->seconds);
  le::store<uint32_t>(field + 9, time->nanos);
  return out.write(field, sizeof field);
}

Result<std::optional<ContentTime>> read_content_time(BufferedReader& in) {
  // Read on its own, because an absent time has no further bytes and reading 13 at once would run
  // into the next field.
  char presence;
  if (auto st = in.read_exact(&presence, 1); !st) return fail(std::move(st.error()));
  if (presence == 0) return std::optional<ContentTime>();
  if (presence != 1) return fail("Unknown content timestamp kind");
  char field[12];
  if (auto st = in.read_exact(field, sizeof field); !st) return fail(std::move(st.error()));
  ContentTime time{le::load<int64_t>(field), le::load<uint32_t>(field + 8)};
  if (time.nanos > kMaxNanos) return fail("Invalid content timestamp");
  return std::optional<ContentTime>(time);
}

// Nothing in these bytes marks their presence; the caller has to know it from the record's kind.
Result<ContentDigest> read_source_identity(BufferedReader& in) {
  ContentDigest digest;
  if (auto st = in.read_exact(digest.data(), digest.size()); !st) return fail(std::move(st.error()));
  return digest;
}

}  // namespace qv
