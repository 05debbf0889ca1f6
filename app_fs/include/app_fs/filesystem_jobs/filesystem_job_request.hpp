#pragma once
// What a disk job declares before it waits at the FilesystemGate: the paths
// it will read or write.

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

// Stored nowhere; any value other than Read counts as writing.
enum class FilesystemAccess : uint8_t { Read = 0, Write = 1 };

struct FilesystemPathClaim {
  FilesystemAccess access = FilesystemAccess::Read;
  // Path bytes as the job has them: not necessarily absolute, not
  // necessarily existing.
  std::string path;
};

// The claims of one job, in order; may be empty. The job writes when any
// claim does.
struct FilesystemJobRequest {
  std::vector<FilesystemPathClaim> claims;

  bool writes() const {
    for (const FilesystemPathClaim& c : claims)
      if (c.access != FilesystemAccess::Read) return true;
    return false;
  }
};

}  // namespace qv
