#pragma once
// ScanReport: what a scan worker hands its completion (scan_job.hpp), and
// what the Session keeps of it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fsutils/error.hpp"

namespace qv {

using ScanCancelFlag = std::shared_ptr<std::atomic<bool>>;

// What a scan worker hands its completion.
struct ScanReport {
  enum class Kind : uint8_t {
    stopped = 0,      // cancelled, or failed with failure_text
    completed = 1,    // finished, not cancelled: node_count holds the snapshot's node count
    gate_failed = 2,  // waiting for the FilesystemGate failed: gate_error
  };
  Kind kind = Kind::stopped;
  uint64_t node_count = 0;
  std::optional<Error> gate_error;
  // The outermost message of the scan's error, when it failed uncancelled.
  std::optional<std::string> failure_text;
  // Time in the scan call; none when the job was cancelled.
  std::optional<std::chrono::nanoseconds> elapsed;
  // The cancel flag when the work returned.
  bool cancelled = false;
};

}  // namespace qv
