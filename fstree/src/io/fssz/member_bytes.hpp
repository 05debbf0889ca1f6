#pragma once
// A whole zip member read into memory, for the small text members of
// snapshot files.

#include "fstree/io/zip_reader.hpp"
#include "fsutils/error.hpp"

#include <string>

namespace qv {

// Reads the member to its end (its size and CRC-32 checked there). Memory
// grows with the bytes that actually arrive, never with the size the
// archive declares, so a damaged size costs nothing up front. Read errors
// come back unchanged.
Result<std::string> read_member_bytes(ZipMemberReader& member);

}  // namespace qv
