#pragma once
// The progress figures of a content hashing task: ten counters that the
// content work publishes on its running task (TaskHandle::set_live_source)
// and that its task card shows as coverage lines. A published record is
// never changed: the work replaces it with a new one.

#include <cstdint>

namespace qv {

struct ContentTaskCoverage {
  uint64_t eligible = 0;
  uint64_t candidates = 0;
  uint64_t aliases = 0;
  uint64_t observed = 0;
  uint64_t offline = 0;
  uint64_t unknown = 0;
  uint64_t excluded = 0;
  uint64_t unsupported = 0;
  uint64_t rejected = 0;
  uint64_t failed = 0;

  bool operator==(const ContentTaskCoverage&) const = default;
};

}  // namespace qv
