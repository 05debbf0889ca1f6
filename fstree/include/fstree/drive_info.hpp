#pragma once
// Description of a mounted volume: kept as a snapshot's disk information,
// stored in snapshot files and listed by the sidebar.

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

struct DriveInfo {
  std::string path;   // mount point (file-system path bytes)
  std::string label;  // display name
  uint64_t total_space = 0;
  uint64_t available_space = 0;
  std::optional<std::string> file_system;
  bool is_removable = false;
  bool is_read_only = false;
  // Block size of allocated sizes. Absent: snapshots round to 4096; 0: no rounding.
  std::optional<uint64_t> allocation_block_size;
  std::optional<std::string> volume_id;

  bool operator==(const DriveInfo&) const = default;
};

}  // namespace qv
