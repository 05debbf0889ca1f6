// Archive listing figures on one large zip.
//
//   bench_archive_listing [ZIP]   times, on ZIP (by default a zip of
//                                 1,000,000 empty members in 1,000 implied
//                                 folders, written once to
//                                 $TMPDIR/qv-bench-1m.zip):
//     reader   the entry list alone (ArchiveReader)
//     scan     run_archive_scan of the archive as a snapshot root
//     rescan   the same scan again: every member found again, in place
//     bsdtar   bsdtar -tf ZIP > /dev/null, the reference
//
// Each prints its wall time; scan also prints the nodes made and the bytes
// per node the process holds at its peak (VmHWM), rescan the node count
// (unchanged when every member kept its node).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fssnap/archive_reader.hpp"
#include "fssnap/archive_scan.hpp"
#include "fsutils/task_log.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr uint64_t kMembers = 1'000'000;

void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}
void put64(std::string& s, uint64_t v) {
  put32(s, static_cast<uint32_t>(v));
  put32(s, static_cast<uint32_t>(v >> 32));
}

// Empty stored members "dNNN/fNNNNNNN" with zip64 end records, as zip
// writes an archive of more than 65,535 entries.
bool write_large_zip(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  std::string local, directory;
  uint64_t offset = 0;
  const uint32_t dos = (44u << 25) | (1u << 21) | (1u << 16);
  for (uint64_t i = 0; i < kMembers; ++i) {
    char name[32];
    const int n = std::snprintf(name, sizeof name, "d%03llu/f%07llu", static_cast<unsigned long long>(i / 1000),
                                static_cast<unsigned long long>(i));
    local.clear();
    put32(local, 0x04034b50);
    put16(local, 20);
    put16(local, 0);
    put16(local, 0);
    put32(local, dos);
    put32(local, 0);
    put32(local, 0);
    put32(local, 0);
    put16(local, static_cast<uint32_t>(n));
    put16(local, 0);
    local.append(name, static_cast<size_t>(n));
    out.write(local.data(), static_cast<std::streamsize>(local.size()));

    put32(directory, 0x02014b50);
    put16(directory, 0x031E);
    put16(directory, 20);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, dos);
    put32(directory, 0);
    put32(directory, 0);
    put32(directory, 0);
    put16(directory, static_cast<uint32_t>(n));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, static_cast<uint32_t>(offset));
    directory.append(name, static_cast<size_t>(n));
    offset += local.size();
  }
  const uint64_t cd_offset = offset, end64_offset = offset + directory.size();
  std::string tail;
  put32(tail, 0x06064b50);
  put64(tail, 44);
  put16(tail, 45);
  put16(tail, 45);
  put32(tail, 0);
  put32(tail, 0);
  put64(tail, kMembers);
  put64(tail, kMembers);
  put64(tail, directory.size());
  put64(tail, cd_offset);
  put32(tail, 0x07064b50);
  put32(tail, 0);
  put64(tail, end64_offset);
  put32(tail, 1);
  put32(tail, 0x06054b50);
  put16(tail, 0);
  put16(tail, 0);
  put16(tail, 0xFFFF);
  put16(tail, 0xFFFF);
  put32(tail, 0xFFFFFFFFu);
  put32(tail, 0xFFFFFFFFu);
  put16(tail, 0);
  out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  return static_cast<bool>(out);
}

long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  if (argc == 2) {
    path = argv[1];
  } else if (argc == 1) {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-bench-1m.zip";
    if (!std::filesystem::exists(path)) {
      auto t0 = Clock::now();
      if (!write_large_zip(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
      std::printf("wrote %s in %.3f s\n", path.c_str(), seconds_since(t0));
    }
  } else {
    std::fprintf(stderr, "usage: bench_archive_listing [ZIP]\n");
    return 2;
  }
  // The scan's own log lines (start, timing report) would mix with the figures.
  qv::TaskLogSinkScope quiet(std::make_shared<const qv::TaskLogSink>(
      [](uint8_t, std::optional<std::string_view>, std::string) {}));

  auto t0 = Clock::now();
  auto reader = qv::ArchiveReader::open(path, {std::nullopt, true, nullptr});
  if (!reader) {
    std::fprintf(stderr, "%s\n", reader.error().display().c_str());
    return 1;
  }
  uint64_t entries = 0;
  for (;;) {
    auto next = reader->next();
    if (!next) {
      std::fprintf(stderr, "%s\n", next.error().display().c_str());
      return 1;
    }
    if (!*next) break;
    ++entries;
  }
  std::printf("reader: %.3f s (%llu entries)\n", seconds_since(t0), static_cast<unsigned long long>(entries));

  {
    qv::SnapshotHandle handle = qv::SnapshotHandle::make(path);
    qv::ArchiveSecrets secrets;
    t0 = Clock::now();
    qv::Status scanned = qv::run_archive_scan(path, handle, nullptr, secrets, qv::kRootId, true);
    const double wall = seconds_since(t0);
    if (!scanned) {
      std::fprintf(stderr, "%s\n", scanned.error().display().c_str());
      return 1;
    }
    const size_t nodes = (*handle.read())->node_count();
    std::printf("scan: %.3f s (%zu nodes, peak %.0f bytes/node)\n", wall, nodes,
                static_cast<double>(peak_kib()) * 1024.0 / static_cast<double>(nodes));
    t0 = Clock::now();
    scanned = qv::run_archive_scan(path, handle, nullptr, secrets, qv::kRootId, true);
    if (!scanned) {
      std::fprintf(stderr, "%s\n", scanned.error().display().c_str());
      return 1;
    }
    std::printf("rescan: %.3f s (%zu nodes)\n", seconds_since(t0), (*handle.read())->node_count());
  }

  t0 = Clock::now();
  const std::string command = "bsdtar -tf '" + path + "' > /dev/null";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "bsdtar failed\n");
    return 1;
  }
  std::printf("bsdtar -tf: %.3f s\n", seconds_since(t0));
  return 0;
}
