/*
 * Reads a snapshot file on a worker thread and installs it as the session's one open snapshot.
 * start_snapshot_load starts the worker, which leaves its outcome in a mutex-guarded LoadResult
 * and asks for a repaint; finish_snapshot_loads picks it up without waiting for the read. A
 * non-null result pointer marks a load that has not been picked up yet.
 */
#include "app_fs/startup_load.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app_fs/render_context.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "fsutils/log.hpp"

namespace qv {
namespace {

constexpr std::string_view log_module = "app::load";

struct LoadResult {
  std::mutex mutex;
  // Empty until the read has ended, in success or failure.
  std::optional<Result<std::unique_ptr<Snapshot>>> done;
};

// StateMap resource: the running start-up load.
struct StartupLoads {
  StartupLoads() = default;
  StartupLoads(StartupLoads&&) = default;
  StartupLoads& operator=(StartupLoads&&) = default;
  ~StartupLoads() {
    // Destroying a joinable std::thread would terminate the process.
    if (worker.joinable()) worker.join();
  }
  std::string path;
  std::shared_ptr<LoadResult> result;
  std::thread worker;
};

}  // namespace

void start_snapshot_load(RenderContext& app, std::string path, bool /*add*/) {
  auto& loads = app.state.get_or_create<StartupLoads>();
  // Blocks until an earlier load has ended; its unclaimed result is then replaced.
  if (loads.worker.joinable()) loads.worker.join();
  loads.path = path;
  loads.result = std::make_shared<LoadResult>();
  // The worker owns shares of the result and the requester, so it never touches the RenderContext.
  loads.worker = std::thread([result = loads.result, path = std::move(path), repaint = app.repaint] {
    LoadProgress progress{0};
    auto loaded = read_fssz(path, progress);
    {
      std::lock_guard lock(result->mutex);
      result->done = std::move(loaded);
    }
    repaint->request_repaint();
  });
}

bool finish_snapshot_loads(RenderContext& app) {
  auto* loads = app.state.get<StartupLoads>();
  if (loads == nullptr || loads->result == nullptr) return false;
  std::optional<Result<std::unique_ptr<Snapshot>>> done;
  {
    std::lock_guard lock(loads->result->mutex);
    if (!loads->result->done) return false;
    done = std::move(loads->result->done);
  }
  // Short wait: the worker has only its repaint request left.
  loads->worker.join();
  loads->result.reset();
  if (!*done) {
    log::error(log_module, "Failed to load {}: {}", loads->path, done->error().display());
    return true;
  }
  if (!app.session.snapshots) app.session.snapshots.emplace();
  SnapshotCollection& open = *app.session.snapshots;
  // Reached only after a successful read, so an unreadable file leaves the open snapshots in
  // place.
  open.clear();
  const auto source = open.take_source();
  if (!source) {
    log::error(log_module, "Failed to load {}: no free source number", loads->path);
    return true;
  }
  SnapshotHandle handle(std::move(**done));
  open.insert(SnapshotCollection::Entry{*source, handle, loads->path});
  open.active = *source;
  app.session.previous_path = std::move(app.session.path);
  app.session.path = loads->path;
  ++app.data_revision;
  app.last_snapshot_path = loads->path;
  app.node_list_cache->clear();
  app.repaint->request_repaint();
  return true;
}

const std::string* loading_snapshot_path(const RenderContext& app) {
  const auto* loads = app.state.get<StartupLoads>();
  return loads != nullptr && loads->result != nullptr ? &loads->path : nullptr;
}

}  // namespace qv
