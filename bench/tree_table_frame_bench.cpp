// Frames of the tree table over a large snapshot: a 10,000,000-node tree
// from the model plus one folder of 1,000,000 files, drawn in headless
// toolkit frames with the Size or the Search columns and a row render
// context built for every visible row.
//
// Cases: steady frames in tree mode with the big folder expanded (scrolled
// to its middle) and in flat mode over every key (scrolled to the middle);
// the frame after the flat list is replaced by a new one; a click and a
// Shift+click in the flat list, with their requests applied; the frame
// that flattens the tree again after an expansion toggle; Command+A over
// every flat row, applied. Each iteration is one frame (or the frames of
// one click), timed on the thread's CPU clock; `rows` is the table's row
// count and `max_frame_ms` the slowest frame of an iteration.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <ctime>
#include <memory>
#include <vector>

#include "app_fs/app/tree_column_kind.hpp"
#include "app_fs/render_ctx/row_render_context.hpp"
#include "app_fs/selection/node_lookup.hpp"
#include "app_fs/selection/selection_operations.hpp"
#include "app_fs/view_model/tree_columns.hpp"
#include "fstree/snapshot_collection.hpp"
#include "model_snapshot.hpp"
#include "quorvan_core/tree_view/tree_column.hpp"
#include "uiutils/testing/headless_ui.hpp"
#include "uiutils/widgets/tree_table.hpp"

namespace {

using namespace qv;
using namespace qv::ui;
using State = TreeTableState<NodeKey, NodeKeyHash>;

constexpr size_t kModelNodes = 10'000'000;
constexpr size_t kBigFolderFiles = 1'000'000;

struct Data {
  std::unique_ptr<Snapshot> snapshot;
  NodeId big_folder = 0;
  std::shared_ptr<const std::vector<NodeKey>> all_keys;  // every node but the root, in id order
};

const Data& data() {
  static const Data d = [] {
    Data out;
    auto model = bench::make_tree_model(kModelNodes, 1);
    out.snapshot = std::make_unique<Snapshot>("/bench");
    Snapshot& s = *out.snapshot;
    bench::add_model_nodes(s, model);
    model = {};
    out.big_folder = s.add_folder_node(*s.names().intern("big folder"), kRootId, 0);
    for (size_t i = 0; i < kBigFolderFiles; ++i) {
      const NameId name = *s.names().intern("file_" + std::to_string(i) + ".dat");
      s.add_file_node(name, out.big_folder, 4096 + i, 1600000000 + static_cast<int64_t>(i), 0, false, 1,
                      std::nullopt);
    }
    s.sort_children_by_name();
    auto keys = std::make_shared<std::vector<NodeKey>>();
    keys->reserve(s.node_count() - 1);
    for (NodeId id = 1; id < s.node_count(); ++id) keys->push_back(NodeKey{id, 0});
    out.all_keys = std::move(keys);
    return out;
  }();
  return d;
}

double thread_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The tree view's rows over the snapshot: children in list order, the root
// expanded by default; flat mode reads the shared key list.
class SnapshotRows final : public TreeTableRows<NodeKey> {
 public:
  SnapshotRows(const Snapshot& s, std::span<const TreeColumn> columns) : s_(s), columns_(columns) {
    inputs_.sources = sources_;
    inputs_.column_mode = ColumnMode::Size;
    inputs_.now = 1700000000;
  }
  std::span<const NodeKey> top_level() const override { return tops_; }
  std::shared_ptr<const std::vector<NodeKey>> flat_keys() const override { return flat; }
  bool has_children(const NodeKey& key) const override {
    return is_folder(s_.node(key.node).flags) && !s_.children(key.node).empty();
  }
  void append_children(const NodeKey& key, std::vector<NodeKey>& out) const override {
    for (NodeId id : s_.children(key.node)) out.push_back(NodeKey{id, key.source});
  }
  std::optional<NodeKey> parent(const NodeKey& key) const override {
    if (key.node == kRootId || key.node >= s_.node_count()) return std::nullopt;
    return NodeKey{s_.node(key.node).parent, key.source};
  }
  uint8_t default_expanded(const NodeKey& key) const override { return key.node == kRootId ? 1 : 0; }
  void prepare_row(const NodeKey& key) override { row_ = row_render_context(inputs_, s_, key.node, key.source); }
  void paint_cell(UiContext& ui, size_t column, const NodeKey&, CellArea& cell) override {
    if (row_ && column < columns_.size() && columns_[column].cell) columns_[column].cell(ui, cell, *row_);
  }

  std::shared_ptr<const std::vector<NodeKey>> flat;

 private:
  const Snapshot& s_;
  std::span<const TreeColumn> columns_;
  SourceSnapshot sources_[1] = {SourceSnapshot{0, &s_}};
  RowRenderInputs inputs_;
  std::vector<NodeKey> tops_{NodeKey{kRootId, 0}};
  std::optional<RowRenderContext> row_;
};

// One table as a view would hold it: rows, state, selection, columns.
struct Table {
  testing::HeadlessUi h;
  std::vector<TreeColumn> columns;
  std::vector<TableColumn> table;
  SnapshotRows rows;
  State state;
  SelectionState selection;
  SelectionAnchor anchor;
  SourceSnapshot source{0, data().snapshot.get()};
  SourceNodeLookup lookup{std::span<const SourceSnapshot>(&source, 1)};
  TreeTableSelection<NodeKey> exchange;

  Table(uint8_t column_mode, bool flat_mode)
      : columns(build_tree_columns(default_column_kinds(column_mode), column_mode == 2)),
        table(table_columns(columns)),
        rows(*data().snapshot, columns) {
    if (flat_mode) rows.flat = data().all_keys;
    exchange.label = [](const NodeKey& key) { return std::to_string(key.node); };
    exchange.check_state = [this](const NodeKey& key) {
      return static_cast<uint8_t>(selection.marks->check_state(key, lookup));
    };
    exchange.selected = [this](const NodeKey& key) { return selection.marks->own_mark(key).value_or(0); };
  }

  void draw(UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(testing::HeadlessUi::width, testing::HeadlessUi::height));
    ImGui::Begin("view", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    TreeTableConfig config;
    config.columns = table;
    config.table_id = ImGui::GetID("tree");
    config.reuse_cached_rows = true;
    config.take_focus_when_free = true;
    show_tree_table(ui, config, state, rows, exchange);
    ImGui::End();
    requests += exchange.out.requests.size();
    // What the view does after the table.
    apply_table_selection(SelectionTarget{selection, 1, false}, anchor, SelectionSources{lookup, 1}, exchange.out);
  }
  // One frame's CPU time in milliseconds.
  double frame() {
    const double t0 = thread_ms();
    pending = h.frame([this](UiContext& ui) { draw(ui); });
    return thread_ms() - t0;
  }
  // Frames until no input waits and no repaint is due; the slowest frame.
  double settle() {
    double slowest = frame();
    for (int i = 0; i < 16 && (pending || h.repaint_due()); ++i) slowest = std::max(slowest, frame());
    return slowest;
  }
  bool pending = false;  // input waits for the next frame
  size_t requests = 0;   // selection requests made so far
  void focus_middle(NodeKey key) {
    state.focus(key);
    state.request_scroll(kScrollCentre);
    for (int i = 0; i < 4; ++i) frame();
  }
  size_t row_count() const { return state.cached_rows ? state.cached_rows->size() : 0; }
};

NodeKey middle_of_big_folder() {
  auto children = data().snapshot->children(data().big_folder);
  return NodeKey{children[children.size() / 2], 0};
}

std::unique_ptr<Table> tree_table(uint8_t column_mode) {
  auto t = std::make_unique<Table>(column_mode, false);
  t->state.set_expanded(NodeKey{data().big_folder, 0}, 1);
  t->frame();
  t->focus_middle(middle_of_big_folder());
  return t;
}

std::unique_ptr<Table> flat_table(uint8_t column_mode) {
  auto t = std::make_unique<Table>(column_mode, true);
  t->frame();
  t->focus_middle((*data().all_keys)[data().all_keys->size() / 2]);
  return t;
}

void report(benchmark::State& state, const Table& t, double total_ms, double max_ms) {
  state.counters["frame_ms"] = total_ms / static_cast<double>(state.iterations());
  state.counters["max_frame_ms"] = max_ms;
  state.counters["rows"] = static_cast<double>(t.row_count());
}

void steady(benchmark::State& state, std::unique_ptr<Table> t) {
  double total = 0, slowest = 0;
  for (auto _ : state) {
    const double ms = t->frame();
    state.SetIterationTime(ms / 1e3);
    total += ms;
    slowest = std::max(slowest, ms);
  }
  report(state, *t, total, slowest);
}

void BM_TreeModeSteady(benchmark::State& state) { steady(state, tree_table(static_cast<uint8_t>(state.range(0)))); }
void BM_FlatModeSteady(benchmark::State& state) { steady(state, flat_table(static_cast<uint8_t>(state.range(0)))); }

void BM_FlatListReplaced(benchmark::State& state) {
  auto t = flat_table(0);
  double total = 0, slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t->rows.flat = std::make_shared<const std::vector<NodeKey>>(*data().all_keys);
    t->state.cached_rows.reset();  // the view drops the rows with the list they were read from
    state.ResumeTiming();
    const double ms = t->frame();
    state.SetIterationTime(ms / 1e3);
    total += ms;
    slowest = std::max(slowest, ms);
  }
  report(state, *t, total, slowest);
}

// A click (plain, or with Shift) on a row in the middle of the screen,
// and its requests applied; every frame of the click is counted.
void click(benchmark::State& state, Modifiers mods) {
  auto t = flat_table(0);
  double total = 0, slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t->h.move(300, 350);
    t->settle();
    t->h.press(0, mods);
    t->h.release(0, mods);
    state.ResumeTiming();
    const double ms0 = thread_ms();
    const double frame_max = t->settle();
    const double ms = thread_ms() - ms0;
    state.SetIterationTime(ms / 1e3);
    total += ms;
    slowest = std::max(slowest, frame_max);
  }
  report(state, *t, total, slowest);
  state.counters["marks"] = static_cast<double>(t->selection.marks->size());
  state.counters["requests"] = static_cast<double>(t->requests);
}

void BM_Click(benchmark::State& state) { click(state, {}); }
void BM_ShiftClick(benchmark::State& state) { click(state, {.shift = true}); }

void BM_ReflattenAfterToggle(benchmark::State& state) {
  auto t = tree_table(0);
  // A folder of the model tree near the top toggles; the big folder stays open.
  const Snapshot& s = *data().snapshot;
  NodeKey toggled{data().big_folder, 0};
  for (NodeId id : s.children(kRootId))
    if (id != data().big_folder && !s.children(id).empty()) {
      toggled = NodeKey{id, 0};
      break;
    }
  uint8_t open = 1;
  double total = 0, slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    open = open ? 0 : 1;
    t->state.set_expanded(toggled, open);
    state.ResumeTiming();
    const double ms = t->frame();
    state.SetIterationTime(ms / 1e3);
    total += ms;
    slowest = std::max(slowest, ms);
  }
  report(state, *t, total, slowest);
}

void BM_CommandAOverAllRows(benchmark::State& state) {
  auto t = flat_table(0);
  double total = 0, slowest = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t->selection = SelectionState{};
    t->h.key(Key::A, {.ctrl = true});
    state.ResumeTiming();
    const double ms0 = thread_ms();
    const double frame_max = t->settle();
    const double ms = thread_ms() - ms0;
    state.SetIterationTime(ms / 1e3);
    total += ms;
    slowest = std::max(slowest, frame_max);
  }
  report(state, *t, total, slowest);
  state.counters["marks"] = static_cast<double>(t->selection.marks->size());
}

// Column modes: 0 Size, 2 Search.
BENCHMARK(BM_TreeModeSteady)->Arg(0)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_FlatModeSteady)->Arg(0)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_FlatListReplaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Click)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ShiftClick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ReflattenAfterToggle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CommandAOverAllRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
