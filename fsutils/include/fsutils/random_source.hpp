#pragma once
// The operating system's random source (getrandom). Any thread may call it.

#include "fsutils/error.hpp"

#include <cstddef>
#include <span>
#include <string>

namespace qv {

// Fills `out` from the kernel's random source, retrying interrupted reads.
// The error is the system's own description of the failure.
Status fill_random(std::span<std::byte> out);

// `count` random characters from A-Z, a-z and 0-9, for temporary file names.
Result<std::string> random_alphanumeric(size_t count);

}  // namespace qv
