#pragma once
// The start of a record of nodes.bin v3 and v2, whose tables have no count
// and no end marker: the table ends where a record's first bytes cannot be
// read in full because the member ends. A read error is not such an end.

#include "fstree/io/buffered_reader.hpp"

#include <cstddef>

namespace qv {

// Reads up to `size` bytes, fewer only where the member ends (its size and
// CRC-32 checked). Read, decompression and CRC-32 errors come back as
// errors.
inline Result<size_t> read_record_start(BufferedReader& source, char* data, size_t size) {
  size_t got = 0;
  while (got < size) {
    auto n = source.read(data + got, size - got);
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) break;
    got += *n;
  }
  return got;
}

}  // namespace qv
