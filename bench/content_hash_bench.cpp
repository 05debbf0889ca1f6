// Content hashing figures.
//
//   bench_content_hash hash DIR [LANES]   scans DIR, then times a full content
//                                         pass (a digest of every file);
//                                         compare with
//                                         find DIR -type f -print0 | xargs -0 -P$(nproc) b3sum
//   bench_content_hash small DIR [N]      N (100,000) files of 1-4 KiB made in
//                                         DIR when it does not exist, then as hash
//   bench_content_hash dup DIR            the duplicate-finding pass: time and
//                                         bytes read / bytes of all files
//   bench_content_hash plan NODES         planning the duplicate-finding pass on
//                                         an in-memory snapshot of NODES nodes
//   bench_content_hash coverage NODES     a full folder coverage recompute and
//                                         an incremental one after one change
//
// Make trees with ../shared/bench/make-tree --files N --content sized [--dup-ratio R].
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fssnap/content/content_pass.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/snapshot_handle.hpp"
#include "tree_model.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

qv::SnapshotHandle scanned(const std::string& dir) {
  qv::SnapshotHandle handle = qv::SnapshotHandle::make(dir);
  qv::TaskLogSinkScope quiet(std::make_shared<const qv::TaskLogSink>(
      [](uint8_t, std::optional<std::string_view>, std::string) {}));
  if (qv::Status s = qv::scan_path(dir, handle, nullptr, nullptr); !s) {
    std::fprintf(stderr, "scan failed: %s\n", s.error().display().c_str());
    std::exit(1);
  }
  return handle;
}

struct FileTotals {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

FileTotals totals_of(const qv::SnapshotHandle& handle) {
  FileTotals t;
  auto guard = handle.read();
  for (const qv::NodeRecord& r : (*guard)->nodes())
    if (!(r.flags & (qv::flag::FOLDER | qv::flag::SYMLINK | qv::flag::REMOVED))) {
      ++t.files;
      t.bytes += r.size;
    }
  return t;
}

qv::ContentPassResult pass(const qv::SnapshotHandle& handle, uint8_t mode, size_t lanes) {
  qv::ContentTarget target;
  target.snapshot = handle;
  qv::ContentPassOptions options;
  options.lanes = lanes;
  if (const char* split = std::getenv("QV_SPLIT")) options.split_threshold = std::stoull(split);
  qv::TaskLogSinkScope quiet(std::make_shared<const qv::TaskLogSink>(
      [](uint8_t, std::optional<std::string_view>, std::string) {}));
  return qv::run_content_pass({std::move(target)}, mode, std::move(options));
}

double cpu_seconds() {
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int hash(const std::string& dir, size_t lanes) {
  qv::SnapshotHandle handle = scanned(dir);
  const FileTotals t = totals_of(handle);
  auto t0 = Clock::now();
  const double cpu0 = cpu_seconds();
  qv::ContentPassResult r = pass(handle, qv::content_mode::full, lanes);
  const double s = seconds_since(t0);
  const double cpu = cpu_seconds() - cpu0;
  std::printf("full pass: %llu files, %.1f MB in %.3f s (%.1f cores busy): %.0f files/s, %.2f GB/s\n%s\n",
              static_cast<unsigned long long>(t.files), t.bytes / 1e6, s, cpu / s, t.files / s,
              r.stats.bytes_read / s / 1e9, r.stats.line().c_str());
  return 0;
}

int small(const std::string& dir, size_t count) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    std::mt19937 rng(1);
    std::vector<char> bytes(4096);
    for (char& c : bytes) c = static_cast<char>(rng());
    ::mkdir(dir.c_str(), 0755);
    for (size_t i = 0; i < count; ++i) {
      const std::string sub = dir + "/d" + std::to_string(i / 1000);
      if (i % 1000 == 0) ::mkdir(sub.c_str(), 0755);
      const std::string path = sub + "/f" + std::to_string(i);
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      bytes[0] = static_cast<char>(i);
      bytes[1] = static_cast<char>(i >> 8);
      bytes[2] = static_cast<char>(i >> 16);
      const size_t n = 1024 + rng() % 3073;
      if (fd < 0 || ::write(fd, bytes.data(), n) != static_cast<ssize_t>(n)) return 1;
      ::close(fd);
    }
  }
  return hash(dir, 0);
}

int dup(const std::string& dir) {
  qv::SnapshotHandle handle = scanned(dir);
  const FileTotals t = totals_of(handle);
  auto t0 = Clock::now();
  qv::ContentPassResult r = pass(handle, qv::content_mode::duplicates, 0);
  const double s = seconds_since(t0);
  std::printf("duplicate pass: %.3f s; bytes read %llu of %llu (%.4f); planned %llu of %llu files\n%s\n", s,
              static_cast<unsigned long long>(r.stats.bytes_read), static_cast<unsigned long long>(t.bytes),
              t.bytes ? double(r.stats.bytes_read) / double(t.bytes) : 0.0,
              static_cast<unsigned long long>(r.stats.planned), static_cast<unsigned long long>(t.files),
              r.stats.line().c_str());
  return 0;
}

// Sizes as file systems show them: mostly small, a long tail, and a share
// of popular sizes (empty files, icons, same-sized records).
std::unique_ptr<qv::Snapshot> synthetic(size_t nodes) {
  auto model = qv::bench::make_tree_model(nodes);
  std::mt19937_64 rng(7);
  auto s = std::make_unique<qv::Snapshot>("/bench");
  std::vector<qv::NodeId> ids(model.size());
  for (size_t i = 1; i < model.size(); ++i) {
    const auto& e = model[i];
    uint64_t size = e.size;
    if (!e.folder) {
      const uint64_t r = rng() % 100;
      size = r < 3 ? 0 : r < 40 ? 64 + rng() % 8192 : r < 90 ? rng() % (4u << 20) : rng() % (1ull << 32);
    }
    qv::NameId name = *s->names().intern(e.name);
    ids[i] = e.folder ? s->add_folder_node(name, ids[e.parent], 0)
                      : s->add_file_node(name, ids[e.parent], size, e.modified, 0, false, 1, std::nullopt);
  }
  return s;
}

int plan(size_t nodes) {
  qv::SnapshotHandle handle(synthetic(nodes));
  const FileTotals t = totals_of(handle);
  for (uint8_t mode : {qv::content_mode::duplicates, qv::content_mode::full}) {
    std::vector<qv::ContentTarget> targets(1);
    targets[0].snapshot = handle;
    auto t0 = Clock::now();
    qv::ContentPipeline p = qv::ContentPipeline::plan(std::move(targets), mode);
    const double s = seconds_since(t0);
    uint64_t sampled = 0;
    for (const qv::ContentWorkItem& item : p.remaining_items()) sampled += std::min<uint64_t>(item.size, 4096);
    std::printf("plan mode %u on %zu nodes (%llu files, %.1f GB): %.1f ms, %llu items planned", mode, nodes,
                static_cast<unsigned long long>(t.files), t.bytes / 1e9, s * 1e3,
                static_cast<unsigned long long>(p.stats().planned));
    if (mode == qv::content_mode::duplicates)
      std::printf("; their samples are %.5f of all bytes", double(sampled) / double(t.bytes));
    std::printf("\n");
  }
  return 0;
}

int coverage(size_t nodes) {
  auto s = synthetic(nodes);
  std::vector<qv::NodeId> files;
  for (qv::NodeId n = 0; n < s->node_count(); ++n)
    if (!(s->flags(n) & qv::flag::FOLDER)) files.push_back(n);
  qv::ContentObservation o;
  for (size_t i = 0; i < files.size(); i += 2) s->set_content_observation(files[i], o);
  std::vector<double> full;
  for (int round = 0; round < 5; ++round) {
    s->reset_content_coverage();
    auto t0 = Clock::now();
    s->folder_coverage(qv::kRootId);
    full.push_back(seconds_since(t0) * 1e3);
  }
  std::sort(full.begin(), full.end());
  auto t0 = Clock::now();
  s->set_content_observation(files[1], o);  // adjusts one path
  const double store_us = seconds_since(t0) * 1e6;
  // A file deep down: a change right below the root recounts the root's files.
  qv::NodeId deep = files.back();
  for (qv::NodeId f : files)
    if (s->node(s->node(f).parent).parent != qv::kRootId && s->node(f).parent != qv::kRootId) deep = f;
  s->remove_node(deep);
  t0 = Clock::now();
  s->folder_coverage(qv::kRootId);
  const double incremental_us = seconds_since(t0) * 1e6;
  std::printf("coverage on %zu nodes: full recompute %.1f ms (median of 5); one store %.1f us; "
              "recompute after one removal %.1f us\n",
              nodes, full[2], store_us, incremental_us);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const std::string arg = argc > 2 ? argv[2] : "";
  if (what == "hash" && !arg.empty()) return hash(arg, argc > 3 ? std::stoul(argv[3]) : 0);
  if (what == "small" && !arg.empty()) return small(arg, argc > 3 ? std::stoul(argv[3]) : 100'000);
  if (what == "dup" && !arg.empty()) return dup(arg);
  if (what == "plan" && !arg.empty()) return plan(std::stoul(arg));
  if (what == "coverage" && !arg.empty()) return coverage(std::stoul(arg));
  std::fprintf(stderr, "usage: bench_content_hash hash DIR [LANES] | small DIR [N] | dup DIR | plan NODES | coverage NODES\n");
  return 2;
}
