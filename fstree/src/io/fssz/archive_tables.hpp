#pragma once
// The two archive members of a snapshot file. The node stream saves neither
// the expanded-archive flag 0x200000 nor a folder's size nor which archive
// member a file is read from; these tables do.
//
// "expanded-archives.bin": "FAR2", u32 count, then per container u32 file
// node id, u64 size (of the archive file itself), u64 allocated size;
// exactly 8 + 20 * count bytes. The older "FAR1" form holds only u32 node
// ids (8 + 4 * count bytes); it is read and its records dropped.
//
// "archive-members.bin": "FAM1", u32 count, then per bound file u32 file
// node id, u32 file node id of its container, u32 entry order, u32 path
// length (at most 65535), the member path as UTF-8.
//
// Little-endian, no padding, records in node stream order. A stored format:
// never change a field.

#include "fstree/io/zip_reader.hpp"
#include "fstree/io/zip_writer.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/error.hpp"

#include <cstdint>
#include <span>
#include <utility>

namespace qv {

namespace archive_tables {
inline constexpr char expanded_magic[4] = {'F', 'A', 'R', '2'};         // stored
inline constexpr char expanded_magic_older[4] = {'F', 'A', 'R', '1'};   // stored
inline constexpr char members_magic[4] = {'F', 'A', 'M', '1'};          // stored
inline constexpr size_t expanded_record_size = 20;                      // stored layout
inline constexpr size_t expanded_record_size_older = 4;                 // stored layout
inline constexpr size_t member_record_fixed_size = 16;                  // stored layout
inline constexpr uint64_t max_member_path = 65535;
}  // namespace archive_tables

// Writes "archive-members.bin" and then "expanded-archives.bin", each only
// when it has a record (Zstandard level 1), from the archive-related
// (file node id, snapshot node id) pairs of the node stream writer.
// Refuses, rather than write what the reader would refuse: a member path
// longer than 65535 bytes ("Archive member name is too long") or not valid
// UTF-8, an entry order of 2^32 or more, and a binding whose node is a
// folder, whose container is no expanded archive or is not written, or
// which does not lie below its container. Zip errors come back unchanged.
Status write_archive_tables(ZipWriter& zip, const Snapshot& snapshot,
                            std::span<const std::pair<uint32_t, uint32_t>> archive_nodes);

// Reads "expanded-archives.bin", then "archive-members.bin" (skipped when
// the first is of the older form), into a snapshot being loaded whose
// nodes, hardlinks and scan times are in place; absent members are fine.
// Sets 0x200000 and the size on each container, with an allocation
// override when its allocated size is not the rounded size; binds each
// member and numbers duplicate members afterwards. Errors: the fixed texts
// of the tables ("Invalid expanded archive count", "Invalid archive member
// identity", ...), read errors unchanged, a member that is not valid UTF-8.
Status read_archive_tables(const ZipReader& archive, Snapshot& snapshot);

// Gives every binding its duplicate index: among the bindings that share a
// container and a member path, ordered by entry order, the first gets 0,
// the next 1, and so on (equal entry orders in no particular order).
void number_duplicate_members(Snapshot& snapshot);

}  // namespace qv
