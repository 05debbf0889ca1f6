#pragma once
// The BLAKE3-256 digest of a byte string as 64 lowercase hexadecimal digits:
// the form of rule fingerprints and content probe keys.

#include <string>
#include <string_view>

namespace qv {

std::string blake3_hex(std::string_view bytes);

}  // namespace qv
