// The view model on a large model snapshot (default 10,000,000 nodes), in
// windowless toolkit frames of the real tree view where a frame is meant:
//   BM_SteadyTreeFrame / BM_SteadyListFrame: view-model work of a frame
//     (the ViewFrame and the rows) and a whole tree view frame, with every
//     folder expanded / the whole flat list;
//   BM_ExpandAll: the expand-all of the root through the view (the map
//     and the rows are built on the worker) until the rows are drawn;
//   BM_TreeSortChange / BM_ListSortChange: size -> name -> modified with
//     every folder expanded / in the list: the time until the new rows are
//     drawn, and the longest frame drawn meanwhile;
//   BM_ChartCacheRebuild: one rebuild of the chart data;
//   BM_Search: a search typed in the Search column mode until its rows
//     are drawn, against run_search's own time;
//   BM_SelectionSummary: the summary of a marked folder with 100
//     exceptions below it, changed and unchanged.
// Counters: ready_ms (wall time until the new rows; the sort changes give
// the longest and the mean_ready_ms), cpu_ms (CPU time of all threads
// meanwhile, per change), max_frame_ms,
// view_model_ms, frame_ms (thread CPU time of the interface thread; frames
// every 2 ms while waiting), rows (of the view), rows_drawn (rows the last
// frame laid out: a case that draws none fails). Run by hand:
//   bench_view_model --benchmark_filter='/10000000'
// The second argument of the worker cases is the pool's thread count.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app_fs/search/search_state.hpp"
#include "app_fs/search/shell_steps.hpp"
#include "app_fs/view_model/list_rows.hpp"
#include "app_fs/view_model/selection_summary.hpp"
#include "app_fs/view_model/tree_rows.hpp"
#include "app_fs/view_model/tree_rows_worker.hpp"
#include "fsviews/tree_view_module.hpp"
#include "fsviews/view_modes.hpp"
#include "headless_view.hpp"
#include "model_snapshot.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace {

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of every thread of the process: the work a build does, which
// the machine's other load changes less than the wall time.
double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + ts.tv_nsec * 1e-6;
}

using qv::bench::BenchHost;
using qv::bench::thread_cpu_ms;

// Wakes the frame loop when a worker asks for a frame, as the window's
// event loop is woken.
class WakeOnRepaint final : public qv::RepaintRequester {
 public:
  void request_repaint() override {
    {
      std::lock_guard lock(mutex_);
      asked_ = true;
    }
    woken_.notify_all();
  }
  void request_repaint_after(std::chrono::nanoseconds) override {}
  // Returns once a frame was asked for, or after `most`.
  void wait(std::chrono::milliseconds most) {
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, most, [&] { return asked_; });
    asked_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool asked_ = false;
};

struct Model {
  qv::SnapshotHandle handle;
  explicit Model(size_t nodes) {
    auto s = std::make_unique<qv::Snapshot>("/bench");
    qv::bench::add_model_nodes(*s, qv::bench::make_tree_model(nodes, 1));
    s->sort_children_by_name();
    handle = qv::SnapshotHandle(std::move(s));
  }
};

const Model& model(size_t nodes) {
  static std::unique_ptr<Model> m;
  static size_t made = 0;
  if (!m || made != nodes) {
    m = std::make_unique<Model>(nodes);
    made = nodes;
  }
  return *m;
}

struct View {
  qv::ui::testing::HeadlessUi h;
  qv::RenderContext app;
  double cpu_ms = 0;  // of the last frames_until_ready()
  explicit View(const Model& m) {
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, m.handle, "/bench"});
    app.session.snapshots->active = 0;
    app.column_lists.size = {0, 1, 2};
    app.column_lists.files = {0, 4};
    app.column_lists.advanced = {0, 10, 2};
    app.state.insert(qv::AppHostFactory{[](qv::RenderContext& a) -> std::unique_ptr<qv::AppHost> {
      return std::make_unique<BenchHost>(a);
    }});
    h.ui().a11y().set_recording(true);
  }
  // Rows the last frame laid out.
  size_t rows_drawn() {
    size_t n = 0;
    for (const auto& r : h.ui().a11y().records()) n += r.role == qv::ui::Role::Row ? 1 : 0;
    return n;
  }
  // Rows of the view: the tree's cached rows or the cached list.
  size_t rows() {
    auto f = qv::build_view_frame(app, 0, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    if (!f) return 0;
    if (f->inputs.tree_rows()) return app.tree_table.cached_rows ? app.tree_table.cached_rows->size() : 0;
    return qv::list_rows(*f).rows->size();
  }
  // One frame; its thread CPU time in ms.
  double frame() {
    const double t0 = thread_cpu_ms();
    h.frame([&](qv::ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(qv::ui::testing::HeadlessUi::width, qv::ui::testing::HeadlessUi::height));
      ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
      qv::show_view_mode(qv::show_tree_or_list, qv::effective_view_mode(app.view_mode, app.column_mode), app, ui);
      ImGui::End();
    });
    return thread_cpu_ms() - t0;
  }
  // The view-model part of a frame: the ViewFrame and the rows.
  double view_model() {
    const double t0 = thread_cpu_ms();
    auto frame = qv::build_view_frame(app, 0, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    if (frame && !frame->inputs.tree_rows()) {
      benchmark::DoNotOptimize(qv::list_rows(*frame, &app.state.get_or_create<qv::ListRowsWorker>()));
    } else if (frame) {
      benchmark::DoNotOptimize(app.state.get_or_create<qv::TreeRowsWorker>().rows(*frame, app.tree_table, nullptr));
    }
    return thread_cpu_ms() - t0;
  }
  // Whether the view still waits for rows.
  bool pending() {
    auto f = qv::build_view_frame(app, 0, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    if (!f) return true;
    if (f->inputs.tree_rows())
      return !app.tree_table.cached_rows || app.state.get_or_create<qv::TreeRowsWorker>().has_queued();
    return qv::list_rows(*f, &app.state.get_or_create<qv::ListRowsWorker>()).pending;
  }
  // Frames every 2 ms until the view has its rows for the current
  // settings: (ms until then, longest frame). A wait of more than two
  // minutes gives up (ms then negative).
  std::pair<double, double> frames_until_ready() {
    const double start = wall_ms();
    const double cpu_start = process_cpu_ms();
    double longest = 0;
    while (pending()) {
      if (wall_ms() - start > 120'000) return {-1, longest};
      longest = std::max(longest, frame());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double ready = wall_ms() - start;
    cpu_ms = process_cpu_ms() - cpu_start;
    longest = std::max(longest, frame());
    return {ready, longest};
  }
  // Expands every folder through the view: (ms until drawn, longest frame).
  std::pair<double, double> expand_all() {
    frame();
    {
      auto f = qv::build_view_frame(app, 0, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
      qv::request_subtree_expansion(app, *f, {qv::NodeKey{0, 0}}, 1);
    }
    return frames_until_ready();
  }
};

// Fails the case when it ends without rows on screen.
bool check_drawn(benchmark::State& state, View& v, double ready_ms = 0) {
  state.counters["rows_drawn"] = static_cast<double>(v.rows_drawn());
  state.counters["rows"] = static_cast<double>(v.rows());
  if (ready_ms < 0) {
    state.SkipWithError("the rows were not ready within two minutes");
    return false;
  }
  if (v.rows_drawn() == 0) {
    state.SkipWithError("the view drew no rows");
    return false;
  }
  return true;
}

void BM_SteadyTreeFrame(benchmark::State& state) {
  View v(model(static_cast<size_t>(state.range(0))));
  if (v.expand_all().first < 0) return (void)check_drawn(state, v, -1);
  for (int i = 0; i < 3; ++i) v.frame();
  double worst = 0, total = 0, vm = 0;
  int n = 0;
  for (auto _ : state) {
    const double f = v.frame();
    vm += v.view_model();
    worst = std::max(worst, f);
    total += f;
    ++n;
  }
  state.counters["frame_ms"] = total / n;
  state.counters["max_frame_ms"] = worst;
  state.counters["view_model_ms"] = vm / n;
  check_drawn(state, v);
}

void BM_SteadyListFrame(benchmark::State& state) {
  View v(model(static_cast<size_t>(state.range(0))));
  v.app.view_mode = qv::ViewMode::List;
  if (v.frames_until_ready().first < 0) return (void)check_drawn(state, v, -1);
  for (int i = 0; i < 3; ++i) v.frame();
  double worst = 0, total = 0, vm = 0;
  int n = 0;
  for (auto _ : state) {
    const double f = v.frame();
    vm += v.view_model();
    worst = std::max(worst, f);
    total += f;
    ++n;
  }
  state.counters["frame_ms"] = total / n;
  state.counters["max_frame_ms"] = worst;
  state.counters["view_model_ms"] = vm / n;
  check_drawn(state, v);
}

void BM_ExpandAll(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(1)));
  const Model& m = model(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    View v(m);
    auto [ready, longest] = v.expand_all();
    state.counters["ready_ms"] = ready;
    state.counters["cpu_ms"] = v.cpu_ms;
    state.counters["max_frame_ms"] = longest;
    if (!check_drawn(state, v, ready)) return;
  }
}

// size -> name -> modified -> size ... : the longest wait and frame.
void sort_changes(benchmark::State& state, View& v) {
  const qv::TreeColumnKind order[] = {qv::TreeColumnKind::Name, qv::TreeColumnKind::Modified,
                                      qv::TreeColumnKind::Size};
  size_t next = 0;
  double ready = 0, worst = 0, total = 0, cpu = 0;
  for (auto _ : state) {
    v.app.sort_column = order[next++ % 3];
    v.app.sort_descending = v.app.sort_column != qv::TreeColumnKind::Name;
    v.app.node_list_cache->clear();  // as the column header does
    auto [ms, longest] = v.frames_until_ready();
    if (ms < 0) return (void)check_drawn(state, v, -1);
    ready = std::max(ready, ms);
    worst = std::max(worst, longest);
    total += ms;
    cpu += v.cpu_ms;
  }
  state.counters["ready_ms"] = ready;
  state.counters["mean_ready_ms"] = total / static_cast<double>(next);
  state.counters["cpu_ms"] = cpu / static_cast<double>(next);
  state.counters["max_frame_ms"] = worst;
  check_drawn(state, v);
}

void BM_TreeSortChange(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(1)));
  View v(model(static_cast<size_t>(state.range(0))));
  if (v.expand_all().first < 0) return (void)check_drawn(state, v, -1);
  sort_changes(state, v);
}

void BM_ListSortChange(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(1)));
  View v(model(static_cast<size_t>(state.range(0))));
  v.app.view_mode = qv::ViewMode::List;
  if (v.frames_until_ready().first < 0) return (void)check_drawn(state, v, -1);
  sort_changes(state, v);
}

void BM_ChartCacheRebuild(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(1)));
  const Model& m = model(static_cast<size_t>(state.range(0)));
  auto guard = m.handle.read();
  qv::ViewNodeInputs in;
  in.content_stamp = (*guard)->mutation_stamp();
  qv::ViewNodeCache cache;
  bool files = false;
  for (auto _ : state) {
    in.show_files = files = !files;  // an input change: a rebuild every time
    benchmark::DoNotOptimize(cache.refresh(**guard, in, std::chrono::steady_clock::now()));
  }
}

// The search through the view: the text typed, the search step of each
// frame, until the frame that draws the answer. Frames follow the repaint
// requests (as the window's do), at least every 2 ms. Counters: ready_ms
// (wall time until drawn, mean), search_ms (run_search's own time of the
// same answers, mean), over_ms (the longest ready_ms - search_ms: the
// view's share, 5 ms at most), max_frame_ms, matches (of the last query).
void BM_Search(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(1)));
  View v(model(static_cast<size_t>(state.range(0))));
  v.app.column_mode = qv::ColumnMode::Search;
  auto wake = std::make_shared<WakeOnRepaint>();
  v.app.repaint = wake;
  // Terms matching a few, many and very many names; each one new to the
  // search. The first (untimed) builds the name index and lowered names.
  const char* terms[] = {"_424242", "report", "e", "photo_1", "notes", "i"};
  size_t next = 0;
  auto search = [&](const char* term) -> std::optional<std::pair<double, double>> {
    v.app.search_text = term;
    v.app.node_list_cache->clear();  // as a changed search text does
    const double start = wall_ms();
    double longest = 0;
    for (;;) {
      if (wall_ms() - start > 120'000) return std::nullopt;
      const double t0 = qv::bench::thread_cpu_ms();
      qv::search_step(v.app, std::chrono::steady_clock::now());
      const double step = qv::bench::thread_cpu_ms() - t0;
      longest = std::max(longest, step + v.frame());
      const auto& results = v.app.search_results;
      if (results && results->request == qv::search_request_from_view(v.app)) break;
      wake->wait(std::chrono::milliseconds(2));
    }
    return std::pair{wall_ms() - start, longest};
  };
  if (!search("warm")) return (void)check_drawn(state, v, -1);
  double ready = 0, searched = 0, over = 0, worst = 0;
  for (auto _ : state) {
    auto timed = search(terms[next++ % std::size(terms)]);
    if (!timed) return (void)check_drawn(state, v, -1);
    const double own = std::chrono::duration<double, std::milli>(v.app.search_results->search_duration).count();
    ready += timed->first;
    searched += own;
    over = std::max(over, timed->first - own);
    worst = std::max(worst, timed->second);
  }
  state.counters["ready_ms"] = ready / static_cast<double>(next);
  state.counters["search_ms"] = searched / static_cast<double>(next);
  state.counters["over_ms"] = over;
  state.counters["max_frame_ms"] = worst;
  state.counters["matches"] = static_cast<double>(v.app.search_results->matches->size());
  check_drawn(state, v);
}

// The selection summary of a folder mark with 100 exceptions below it
// (folders spread over its subtree, at different depths): a changed
// selection every time (two such sets in turn), then the unchanged one.
// Counters: changed_ms, unchanged_ms (interface thread CPU, mean), entries.
void BM_SelectionSummary(benchmark::State& state) {
  View v(model(static_cast<size_t>(state.range(0))));
  const qv::NodeKey top{qv::kRootId, 0};
  std::vector<qv::NodeId> folders;
  {
    auto guard = model(static_cast<size_t>(state.range(0))).handle.read();
    const qv::Snapshot& s = **guard;
    for (qv::NodeId id = 1; id < s.node_count(); ++id)
      if (s.node(id).flags & qv::flag::FOLDER) folders.push_back(id);
  }
  if (folders.size() < 400) return state.SkipWithError("too few folders");
  qv::MarkMap marks[2];
  for (int k = 0; k < 2; ++k) {
    marks[k][top] = 1;
    for (size_t i = 0; i < 100; ++i) marks[k][qv::NodeKey{folders[(2 * i + k) * (folders.size() / 200)], 0}] = 0;
  }
  qv::SelectionSummaryCache cache;
  double changed = 0, unchanged = 0;
  size_t n = 0, entries = 0;
  for (auto _ : state) {
    v.app.selection.replace(marks[n % 2]);
    auto frame = qv::build_view_frame(v.app, 0, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    if (!frame) return state.SkipWithError("no frame");
    const auto now = std::chrono::steady_clock::now();
    double t0 = qv::bench::thread_cpu_ms();
    auto summary = qv::compute_selection_summary(cache, *frame, now);
    changed += qv::bench::thread_cpu_ms() - t0;
    t0 = qv::bench::thread_cpu_ms();
    auto again = qv::compute_selection_summary(cache, *frame, now);
    unchanged += qv::bench::thread_cpu_ms() - t0;
    if (again != summary) return state.SkipWithError("the unchanged selection was summed again");
    entries = summary->entries.size();
    ++n;
  }
  state.counters["changed_ms"] = changed / static_cast<double>(n);
  state.counters["unchanged_ms"] = unchanged / static_cast<double>(n);
  state.counters["entries"] = static_cast<double>(entries);
}

}  // namespace

BENCHMARK(BM_SteadyTreeFrame)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SteadyListFrame)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ExpandAll)->ArgsProduct({{1'000'000, 10'000'000}, {8, 2}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TreeSortChange)->ArgsProduct({{1'000'000, 10'000'000}, {8, 2}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListSortChange)->ArgsProduct({{1'000'000, 10'000'000}, {8, 2}})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChartCacheRebuild)->ArgsProduct({{1'000'000, 10'000'000}, {8, 2}})->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Search)->ArgsProduct({{1'000'000, 10'000'000}, {8, 2}})->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_SelectionSummary)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
