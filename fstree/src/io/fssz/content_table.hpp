#pragma once
// The content table of a hash companion (see fstree/io/hash_companion.hpp
// for the layout): its header, its records and the timestamps inside them.

#include "fstree/io/buffered_reader.hpp"
#include "fstree/io/buffered_writer.hpp"
#include "fstree/io/hash_companion.hpp"
#include "fstree/io/zip_writer.hpp"
#include "fsutils/error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv {

namespace content_table {
inline constexpr char companion_magic[4] = {'F', 'H', 'A', '1'};  // stored
inline constexpr char representation[4] = {'F', 'C', 'H', '2'};   // stored, written
inline constexpr char representation_older[4] = {'F', 'C', 'H', '1'};  // stored, read alike
inline constexpr uint8_t schema = 1;                               // stored
inline constexpr uint8_t algorithm_blake3 = 1;                     // stored
// Observation kinds. Stored values.
inline constexpr uint8_t no_observation = 0;
inline constexpr uint8_t observation = 1;
inline constexpr uint8_t observation_with_source = 2;
// Magic and identity before the table; tag, schema, algorithm and count.
inline constexpr uint64_t companion_header_size = 20;
inline constexpr uint64_t table_header_size = 10;
inline constexpr uint64_t min_record_size = 6;
// "hashes.bin" is written without zip64 sizes.
inline constexpr uint64_t max_member_size = 0xFFFFFFFFu;
}  // namespace content_table

// Bytes the record takes in the table.
uint64_t content_record_size(const ContentRecord& record);
// Bytes of the whole "hashes.bin" for these records.
uint64_t hash_companion_member_size(std::span<const ContentRecord> records);

// Fails with "Invalid content timestamp" when a record holds a time whose
// nanoseconds exceed 999,999,999, which the table cannot store.
Status check_content_times(std::span<const ContentRecord> records);

// Writes the table header straight into the open member, then the records
// through a 256 KiB buffer, and flushes it. Consumes the list. Errors: "Invalid
// content timestamp" for nanoseconds above 999,999,999; zip errors unchanged.
Status encode_content_table(ZipWriter& member, std::vector<ContentRecord> records);

// A timestamp: presence byte 0, or 1 followed by i64 seconds and u32
// nanoseconds (at most 999,999,999, else "Invalid content timestamp").
Status write_content_time(BufferedWriter& out, const std::optional<ContentTime>& time);
// Errors: "Unknown content timestamp kind" for a presence byte other than 0
// and 1, "Invalid content timestamp", read errors unchanged.
Result<std::optional<ContentTime>> read_content_time(BufferedReader& in);
Result<ContentDigest> read_source_identity(BufferedReader& in);

}  // namespace qv
