#pragma once
// Compression methods of zip members that this program writes and reads.

#include <cstdint>

namespace qv {

// Method numbers of the zip format. Stored values.
enum class ZipMethod : uint16_t {
  stored = 0,
  zstd = 93,
};

}  // namespace qv
