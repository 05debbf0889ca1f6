// Whole-scan figures on a real tree (make one with ../shared/bench/make-tree):
//
//   build/bin/bench_scan crawl DIR [THREADS]
//                                     the physical floor: a bare parallel
//                                     getdents64 + fstatat crawler that only
//                                     lists and stats (THREADS: as many as a
//                                     scan has listing workers unless given)
//   build/bin/bench_scan scan DIR     scan_path into a snapshot
//   build/bin/bench_scan rescan DIR   a scan, then a rescan of the root
//
// Each prints its wall time; scan and rescan also print the longest
// snapshot write-lock hold, how many folders workers listed ahead of the
// update thread, and the bytes per node the process holds at its peak (VmHWM). Compare whole processes with gdu and du through hyperfine:
//   hyperfine -w1 'bench_scan crawl T' 'qvtool scan --summary T' 'gdu -n -p T' 'du -s T'
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fssnap/scan_request.hpp"
#include "fssnap/scan_worker.hpp"
#include "fssnap/scanner.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Lists and stats every entry of the tree with one thread per worker slot
// of a scan; keeps nothing but the folder paths still to list.
uint64_t crawl(const std::string& root, size_t threads) {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> queue{root};
  size_t busy = 0;
  std::atomic<uint64_t> blocks{0}, entries{0};
  auto work = [&] {
    std::vector<char> buffer(64 * 1024);
    std::vector<std::string> found;
    for (;;) {
      std::string dir;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return !queue.empty() || busy == 0; });
        if (queue.empty()) return;
        dir = std::move(queue.back());
        queue.pop_back();
        ++busy;
      }
      int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      uint64_t local_blocks = 0, local_entries = 0;
      if (fd >= 0) {
        for (;;) {
          ssize_t n = ::getdents64(fd, buffer.data(), buffer.size());
          if (n <= 0) break;
          for (ssize_t pos = 0; pos < n;) {
            auto* e = reinterpret_cast<struct dirent64*>(buffer.data() + pos);
            pos += e->d_reclen;
            const char* name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (e->d_type == DT_FIFO || e->d_type == DT_SOCK || e->d_type == DT_CHR || e->d_type == DT_BLK) continue;
            struct stat st;
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            ++local_entries;
            if (S_ISDIR(st.st_mode))
              found.push_back(dir + "/" + name);
            else
              local_blocks += static_cast<uint64_t>(st.st_blocks);
          }
        }
        ::close(fd);
      }
      blocks += local_blocks;
      entries += local_entries;
      std::lock_guard lock(mutex);
      for (std::string& f : found) queue.push_back(std::move(f));
      found.clear();
      --busy;
      cv.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (size_t i = 0; i < threads; ++i) pool.emplace_back(work);
  for (auto& t : pool) t.join();
  std::printf("entries=%llu bytes=%llu\n", static_cast<unsigned long long>(entries.load()),
              static_cast<unsigned long long>(blocks.load() * 512));
  return entries;
}

uint64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// A scan through run_scan, which also hands back the longest write-lock hold.
bool timed_scan(qv::ScanRequest request, const qv::SnapshotHandle& handle, const char* what) {
  auto t0 = Clock::now();
  auto result = qv::run_scan(std::move(request), handle, nullptr);
  double wall = seconds_since(t0);
  if (!result) {
    std::fprintf(stderr, "%s failed: %s\n", what, result.error().display().c_str());
    return false;
  }
  auto guard = handle.read();
  size_t nodes = (*guard)->node_count();
  std::printf(
      "%s: %.3f s, %zu nodes, root size %llu, longest write-lock hold %.2f ms, %llu folders listed ahead, "
      "peak %.1f bytes/node\n",
      what, wall, nodes, static_cast<unsigned long long>((*guard)->node(qv::kRootId).size),
      std::chrono::duration<double, std::milli>(result->longest_hold).count(),
      static_cast<unsigned long long>(result->listed_ahead),
      static_cast<double>(peak_resident_bytes()) / static_cast<double>(nodes));
  // Where the snapshot's own bytes are, per node.
  for (const auto& [row, bytes] : (*guard)->memory_report())
    if (bytes * 10 >= nodes) std::printf("  %-28s %6.1f bytes/node\n", row.c_str(), double(bytes) / double(nodes));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[1]) != "crawl")) {
    std::fprintf(stderr, "usage: bench_scan crawl DIR [THREADS] | scan DIR | rescan DIR\n");
    return 2;
  }
  std::string mode = argv[1], dir = argv[2];
  if (mode == "crawl") {
    const size_t threads = argc == 4 ? std::stoul(argv[3]) : qv::listing_worker_count();
    auto t0 = Clock::now();
    crawl(dir, threads);
    std::printf("crawl: %.3f s\n", seconds_since(t0));
    return 0;
  }
  qv::SnapshotHandle handle = qv::SnapshotHandle::make(dir);
  qv::ScanRequest scan(dir, qv::kRootId, false, nullptr);
  scan.record_environment = true;
  if (!timed_scan(std::move(scan), handle, "scan")) return 1;
  if (mode == "rescan" && !timed_scan(qv::ScanRequest(dir, qv::kRootId, true, nullptr), handle, "rescan")) return 1;
  return 0;
}
