#pragma once
// Resident memory of the benchmark process, for figures of the memory an
// operation adds on top of what the process held before it.

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv::bench {

// Resident or peak resident bytes of the process ("VmRSS:", "VmHWM:").
inline size_t status_bytes(const char* key) {
  size_t kib = 0;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, key, std::strlen(key)) == 0) kib = std::strtoull(line + std::strlen(key), nullptr, 10);
    std::fclose(f);
  }
  return kib * 1024;
}

// Starts a new peak: freed heap goes back to the system first (so that the
// operation cannot hide its allocations in it), then the kernel sets VmHWM
// back to the current VmRSS.
inline void reset_peak() {
  ::malloc_trim(0);
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

}  // namespace qv::bench
