// The sidebar's model work:
//   BM_LocationGroups: one group build from 10,000 saved snapshots over
//     1,000 folder locations (with 20 drives, 4 favourites, 10 open folders);
//   BM_SnapshotListing/cold: listing a folder of 500 snapshot files, every
//     file's metadata read from its archive;
//   BM_SnapshotListing/cached: the same listing again with the metadata cache
//     (a stat per file).
// Run by hand: bench_sidebar_model
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app_fs/sidebar/location_groups.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "fstree/snapshot_file_listing.hpp"
#include "fstree/snapshot_handle.hpp"

namespace {

// One benchmark groups locations from inputs held purely in memory, the other lists real snapshot
// files in a temporary folder that is written on first use. Both prepare their inputs before the
// timed loop. For the listing, the state of the metadata cache at the start of an iteration is
// what separates the cold run from the cached one.
void BM_LocationGroups(benchmark::State& state) {
  std::vector<qv::DriveInfo> drives;
  for (int i = 0; i < 20; ++i) {
    qv::DriveInfo d;
    d.path = i == 0 ? "/" : "/mnt/disk" + std::to_string(i);
    drives.push_back(d);
  }
  std::vector<qv::SnapshotFileEntry> files;
  for (int i = 0; i < 10000; ++i) {
    qv::SnapshotFileEntry e;
    // 7919 shares no factor with 1000, so every 1,000 consecutive files hit each location once, in
    // scattered order (0, 919, 838, ...), giving ten files per location.
    int location = (i * 7919) % 1000;
    e.path = "/snaps/s" + std::to_string(i) + ".fssz";
    e.metadata.root_path = "/mnt/disk" + std::to_string(location % 20) + "/projects/p" + std::to_string(location);
    e.metadata.creation_timestamp = 1700000000 + i;
    files.push_back(std::move(e));
  }
  // The last favourite is also location 3, so it has saved files and is among the open folders
  // below.
  std::vector<std::string> favorites = {"/home/u", "/usr/share/applications", "/home/u/Desktop",
                                        "/mnt/disk3/projects/p3"};
  std::vector<std::string> open;
  for (int i = 0; i < 10; ++i) open.push_back("/mnt/disk" + std::to_string(i) + "/projects/p" + std::to_string(i));
  qv::AvailabilityResults available;
  // Every third location is unavailable, p0 and p3 among them.
  for (int i = 0; i < 1000; ++i)
    available.emplace("/mnt/disk" + std::to_string(i % 20) + "/projects/p" + std::to_string(i), i % 3 != 0);
  for (auto _ : state) {
    qv::SidebarGroups g = qv::sidebar_location_groups(drives, files, favorites, open, available);
    benchmark::DoNotOptimize(g);
  }
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_LocationGroups)->Unit(benchmark::kMillisecond);

// 500 snapshot files of one small folder, written once, removed at exit.
struct ListingFolder {
  // The process id keeps runs at the same time in separate folders.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qv-sidebar-bench-" + std::to_string(::getpid()));
  ListingFolder() {
    std::filesystem::create_directories(dir / "tree");
    for (int i = 0; i < 50; ++i) std::ofstream(dir / "tree" / ("f" + std::to_string(i))) << i;
    qv::SnapshotHandle h = qv::SnapshotHandle::make((dir / "tree").string());
    (void)h.set_disk_info((dir / "tree").string());
    auto guard = h.read();
    for (int i = 0; i < 500; ++i) (void)qv::write_fssz(**guard, (dir / ("s" + std::to_string(i) + ".fssz")).string());
  }
  // The error_code overload reports failure without throwing a filesystem error out of the
  // destructor.
  ~ListingFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

const std::filesystem::path& listing_folder() {
  // Built on the first call and shared by both listing runs.
  static ListingFolder folder;
  return folder.dir;
}

void BM_SnapshotListing(benchmark::State& state) {
  std::filesystem::path dir = listing_folder();
  bool cached = state.range(0) != 0;
  qv::SnapshotListingCache cache;
  // Fills the cache untimed, so even the first timed iteration finds it warm.
  if (cached) qv::list_snapshot_files(dir, cache);
  for (auto _ : state) {
    // Clearing happens inside the timed loop, so its cost counts towards the cold figure.
    if (!cached) cache.items.clear();
    auto list = qv::list_snapshot_files(dir, cache);
    if (list.size() != 500) state.SkipWithError("not 500 files");
  }
  state.SetLabel(cached ? "cached" : "cold");
}
BENCHMARK(BM_SnapshotListing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
