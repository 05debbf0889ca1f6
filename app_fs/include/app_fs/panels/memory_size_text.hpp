#pragma once
// The byte counts of the memory window: binary units with one decimal
// ("1.5 KiB", "1024.0 KiB", "3.0 GiB"), plain bytes below 1024, whatever
// the decimal-sizes preference says. Looked up through the message
// catalogue at the call; any thread.

#include <cstdint>
#include <string>

namespace qv {

std::string format_memory_size(uint64_t bytes);

}  // namespace qv
