#pragma once
// The frame-time counters the window benchmarks report: the longest and the
// median frame in milliseconds, and how many frames were measured.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace qv::bench {

inline void report_frame_times(benchmark::State& state, std::vector<double> frames_ms) {
  if (frames_ms.empty()) return;
  std::sort(frames_ms.begin(), frames_ms.end());
  state.counters["max_frame_ms"] = frames_ms.back();
  state.counters["median_frame_ms"] = frames_ms[frames_ms.size() / 2];
  state.counters["frames"] = static_cast<double>(frames_ms.size());
}

}  // namespace qv::bench
