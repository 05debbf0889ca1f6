// Folder listing throughput: one large folder listed by one thread, and a
// tree of folders listed by the listing workers as a scan runs them.
//
//   build/bin/bench_folder_listing [--benchmark_filter=...]
//
// The fixture is made once under $TMPDIR (or /tmp) and removed at exit; the
// first run of each size warms the kernel's caches.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "fssnap/folder_listing.hpp"
#include "fssnap/scan_timing.hpp"
#include "fssnap/scan_worker.hpp"

namespace {

// Builds folder trees on disk and times the scanner's listing code on them, first called directly
// for one folder, then run by several workers fed through channels. Both benchmarks take their
// paths from one shared fixture, which builds each tree shape on first request, outside the timed
// loops, and deletes everything when the process exits. In the worker benchmark folder items flow
// from a feeder thread through the work channel to the workers, and their batches come back to the
// benchmark thread, which counts the files.
class Fixture {
 public:
  ~Fixture() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }

  // A folder of `folders` subfolders holding `files` empty files each.
  const std::string& tree(int folders, int files) {
    // A new pair gets an empty string here, which means not built yet. Map entries do not move, so
    // references returned earlier stay valid when further shapes are added.
    std::string& path = trees_[{folders, files}];
    if (!path.empty()) return path;
    if (root_.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-bench-listing-XXXXXX";
      // mkdtemp replaces the X characters in place, so the pattern holds the real folder name
      // afterwards.
      if (!::mkdtemp(pattern.data())) std::abort();
      root_ = pattern;
    }
    path = fmt::format("{}/t{}x{}", root_, folders, files);
    ::mkdir(path.c_str(), 0755);
    for (int d = 0; d < folders; ++d) {
      // Both benchmarks spell these names out again ("/d0000" and the {:04} format), so a change
      // here must be made there too.
      std::string dir = fmt::format("{}/d{:04}", path, d);
      ::mkdir(dir.c_str(), 0755);
      for (int f = 0; f < files; ++f) {
        int fd = ::open(fmt::format("{}/file-{:06}.dat", dir, f).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
    return path;
  }

 private:
  std::string root_;
  std::map<std::pair<int, int>, std::string> trees_;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ListOneFolder(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  std::string folder = fixture().tree(1, files) + "/d0000";
  qv::FolderWorkItem item;
  item.path = folder;
  item.full_listing = true;
  qv::NameSet names;
  std::atomic<bool> cancel = false;
  for (auto _ : state) {
    qv::ScanTiming timing;
    // A fresh channel and timing for each iteration, so that no messages or totals carry over from
    // the previous one.
    auto [tx, rx] = qv::make_bounded_channel<qv::ScanMessage>(1024);
    qv::StreamContext stream{.folder_path = folder, .content_names = names, .batches = tx};
    qv::ScanBatch batch = qv::process_folder_batch(item, folder, nullptr, nullptr, cancel, timing, stream);
    benchmark::DoNotOptimize(batch.files.data());
  }
  state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_ListOneFolder)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ListTreeWithWorkers(benchmark::State& state) {
  const size_t workers = static_cast<size_t>(state.range(0));
  constexpr int kFolders = 200, kFiles = 500;
  const std::string& root = fixture().tree(kFolders, kFiles);
  for (auto _ : state) {
    // Holds only one item per worker, so the 200 folders never fit at once, even with 16 workers;
    // a thread of its own therefore feeds them in below.
    auto [work_tx, work_rx] = qv::make_bounded_channel<qv::FolderWorkItem>(workers);
    auto [batch_tx, batch_rx] = qv::make_bounded_channel<qv::ScanMessage>(4 * workers);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto timing = std::make_shared<qv::ScanTiming>();
    std::vector<std::future<std::vector<qv::SlowListing>>> running;
    for (size_t i = 0; i < workers; ++i)
      running.push_back(std::async(std::launch::async, [ctx = qv::ScanWorkerContext{
                                                            .batches = batch_tx,
                                                            .work = work_rx,
                                                            .root_path = root,
                                                            .cancel = cancel,
                                                            .timing = timing,
                                                            .content_names = {},
                                                            .ignored = nullptr,
                                                            .log_sink = nullptr,
                                                            .ahead_tickets = nullptr,
                                                            .mounts = nullptr,
                                                            .on_channel_full = nullptr}]() mutable {
        return qv::scan_worker_loop(std::move(ctx));
      }));
    std::vector<qv::FolderWorkItem> items(kFolders);
    for (int d = 0; d < kFolders; ++d) items[d].path = fmt::format("{}/d{:04}", root, d);
    auto initial = std::async(std::launch::async, [tx = work_tx, items = std::move(items)]() mutable {
      qv::send_initial_work(std::move(tx), std::move(items), nullptr);
    });
    // The workers and the feeder hold their own copies of these ends. This thread gives up its
    // copies so that the receive loop below can end once the last worker has let go of its sender.
    work_tx.close();
    work_rx.close();
    batch_tx.close();
    size_t files = 0;
    // Drained before the futures are waited for: the batch channel has room for 4 messages per
    // worker, and a worker held up by a full one would not finish.
    while (auto m = batch_rx.recv())
      if (const qv::ScanBatch* b = m->batch()) files += b->files.size();
    for (auto& r : running) r.get();
    initial.get();
    // 200 folders of 500 files must give 100,000; an incomplete listing would otherwise pass as a
    // fast one.
    if (files != static_cast<size_t>(kFolders) * kFiles) state.SkipWithError("files missing");
  }
  state.SetItemsProcessed(state.iterations() * kFolders * kFiles);
}
// Wall time, because the listing runs on other threads and the benchmark thread's CPU time would
// leave it out.
BENCHMARK(BM_ListTreeWithWorkers)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
