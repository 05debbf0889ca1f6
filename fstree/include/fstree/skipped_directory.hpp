#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

// Why the scanner did not descend into a folder. Stored value (snapshot files).
enum class SkipReason : uint8_t {
  Link = 0,
  ReparsePoint = 1,
  CrossFilesystemMount = 2,
};

struct SkippedDirectory {
  SkipReason reason = SkipReason::Link;
  std::optional<std::string> target;  // where a link points, when known (path bytes)

  bool operator==(const SkippedDirectory&) const = default;
};

// The error text of a folder the user, or an ignore rule, chose to leave out.
// Stored like an error but not a real one.
inline constexpr std::string_view kUserIgnored = "User Ignored";

}  // namespace qv
