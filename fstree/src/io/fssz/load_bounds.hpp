#pragma once
// What reading a snapshot file may hold before the file has shown that it
// backs more. Every member's declared size is bounded by what its metadata
// allows (the node count times the longest record or name a node may
// have), and up-front reservations are hints bounded by the file's own
// size: a table grows past them only as its data actually arrives. A
// small file that claims (or decompresses to) gigabytes is refused early
// instead of being believed.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qv::load_bounds {

// A line of names.txt (without its line end). Names of this system are at
// most a few hundred bytes; a longer line is refused. A stored limit.
inline constexpr uint64_t max_name_line = 65536;
// A stored error text. The longest this system writes (an archive entry
// name of 64 KiB with every byte escaped) stays far below. A stored limit:
// the writer refuses longer texts.
inline constexpr uint64_t max_error_text = uint64_t{1} << 20;
// Up-front room that needs no justification.
inline constexpr uint64_t base_reservation = uint64_t{64} << 20;

// a * b + c, saturating.
constexpr uint64_t bound(uint64_t a, uint64_t b, uint64_t c = 0) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  if (a != 0 && b > (kMax - c) / a) return kMax;
  return a * b + c;
}

// The most bytes a reader reserves up front for a file of `file_size`
// bytes, whatever its members declare.
constexpr uint64_t reservation_limit(uint64_t file_size) { return bound(4, file_size, base_reservation); }

// `wanted` items of `item_size` bytes, reduced to what the file justifies.
constexpr uint64_t reservable(uint64_t wanted, uint64_t item_size, uint64_t file_size) {
  return std::min(wanted, reservation_limit(file_size) / std::max<uint64_t>(item_size, 1));
}

}  // namespace qv::load_bounds
