// qvtool classify DIR [--metadata-only]: scans DIR and classifies it the way
// the application does in the background: a metadata classification pass;
// then (unless --metadata-only) content identification over every node it
// can read, with a gate and a task control nobody pauses, and, when that
// stored something, a second metadata pass. It prints, per live node sorted
// by path bytes (the root is "."):
//   <path>\t<class ids of the node and its ancestors, comma-separated, in class-number order>\t<flags as 0x hex>
// then one line per class the root's totals hold, in class-number order
// (unknown last):
//   classes\t<class id>\t<size>\t<files>
// and, without --metadata-only, per node holding an observation, by path bytes:
//   observation\t<path>\t<one digit per probe key of the rules: 0 no, 1 unknown, 2 yes>\t<facts key=value, comma-separated in key order, or ->
// and last
//   identification\t<files read>\t<observations stored>\t<issue lines>
// Task lines (summaries, issue lines "<path>: <error>", details) go to
// standard error as task-log lines (QUORVAN_LOG filters them).
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app_fs/classification_work/content_identification.hpp"
#include "app_fs/classification_work/metadata_classification_pass.hpp"
#include "command.hpp"
#include "fsclassify/classification_index.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fssnap/scanner.hpp"
#include "fsutils/task_log.hpp"

namespace qv::tool {
namespace {

int run_classify(const Args& args);
const Command command{"classify", "classify DIR [--metadata-only]", run_classify};

// The task of the tool's jobs: lines to standard error, issues counted.
class StderrTask final : public ClassificationTaskReport {
 public:
  void add_to_total(int64_t) override {}
  void set_total(uint64_t) override {}
  void set_done(uint64_t) override {}
  void set_status(std::optional<std::string_view>) override {}
  void log(std::string text, bool issue) override {
    if (issue) ++issues;
    emit_task_log(issue ? task_log_level::issue : task_log_level::info, std::nullopt, text);
  }
  void finish(TaskOutcome) override {}
  uint64_t issues = 0;
};

void metadata_pass(const SnapshotHandle& handle) {
  auto [sender, receiver] = make_bounded_channel<PassReport>(1);
  MetadataPassInput input;
  input.reports = std::move(sender);
  {
    auto guard = handle.read();
    if (guard) input.items.push_back({handle, (*guard)->node_count(), (*guard)->root_path()});
  }
  input.control = std::make_shared<TaskControl>();
  input.task = std::make_shared<StderrTask>();
  metadata_classification_pass(std::move(input));
}

// The classes the index gives the node: those of its own entry and of
// every ancestor's, ascending class number.
std::vector<uint16_t> classes_of(const ClassificationIndex& index, const Snapshot& s, NodeId id) {
  std::vector<uint16_t> out;
  NodeId n = id;
  for (size_t steps = 0; steps <= s.node_count(); ++steps) {
    if (uint32_t e = index.entry_of(n)) {
      const std::vector<uint16_t>& list = index.entries().class_list(e);
      out.insert(out.end(), list.begin(), list.end());
    }
    NodeId parent = s.node(n).parent;
    if (parent == n) break;
    n = parent;
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string fact_text(const FactValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
        else if constexpr (std::is_same_v<T, int64_t>) return std::to_string(v);
        else return v;
      },
      value.value);
}

// One digit per probe key of the active rules, through the observation's
// binding when it was made with other keys.
std::string probe_digits(const ClassificationObservation& o, size_t keys) {
  std::string out;
  for (size_t i = 0; i < keys; ++i) {
    size_t at = o.binding ? (i < o.binding->size() ? (*o.binding)[i] : SIZE_MAX) : i;
    out.push_back(static_cast<char>('0' + (at < o.probes.size() ? o.probes[at] : 1)));
  }
  return out;
}

std::string row_path(const Snapshot& s, NodeId id) { return id == kRootId ? std::string(".") : s.relative_path(id); }

int run_classify(const Args& args) {
  std::string dir;
  bool metadata_only = false;
  for (const std::string& a : args) {
    if (a == "--metadata-only") metadata_only = true;
    else if (dir.empty() && !a.starts_with("--")) dir = a;
    else return usage_error(command, unexpected_argument(a));
  }
  if (dir.empty()) return usage_error(command, "missing DIR");
  SnapshotHandle handle = SnapshotHandle::make(dir);
  if (Status scanned = scan_path(dir, handle, nullptr, nullptr); !scanned) {
    std::fprintf(stderr, "qvtool classify: %s\n", scanned.error().display().c_str());
    return 1;
  }
  metadata_pass(handle);

  auto identification = std::make_shared<StderrTask>();
  auto counts = std::make_shared<IdentificationCounts>();
  if (!metadata_only) {
    auto changed = std::make_shared<ChangedSnapshots>();
    auto failure = std::make_shared<IdentificationFailure>();
    IdentificationInput input;
    {
      auto guard = handle.read();
      if (guard) input.items.push_back({handle, identification_nodes(**guard), (*guard)->epoch()});
    }
    input.finished = make_bounded_channel<std::monostate>(1).first;
    input.changed = changed;
    input.control = std::make_shared<TaskControl>();
    input.task = identification;
    input.gate = std::make_shared<FilesystemGate>();
    input.failure = failure;
    input.counts = counts;
    identify_contents_job(std::move(input));
    if (failure->text) {
      std::fprintf(stderr, "qvtool classify: %s\n", failure->text->c_str());
      return 1;
    }
    if (!changed->list.empty()) metadata_pass(handle);
  }

  auto guard = handle.read();
  if (!guard) {
    std::fprintf(stderr, "qvtool classify: %s\n", guard.error().display().c_str());
    return 1;
  }
  const Snapshot& s = **guard;
  auto index = std::dynamic_pointer_cast<ClassificationIndex>(s.try_classification_index());
  if (!index) {
    std::fprintf(stderr, "qvtool classify: no classification index was installed\n");
    return 1;
  }
  const std::vector<std::string>& class_ids = index->rules()->class_ids();

  std::vector<std::pair<std::string, NodeId>> rows;
  rows.reserve(s.node_count());
  for (NodeId id = 0; id < s.node_count(); ++id) {
    if (is_removed(s.flags(id))) continue;
    rows.emplace_back(row_path(s, id), id);
  }
  std::sort(rows.begin(), rows.end());
  fmt::memory_buffer out;
  for (const auto& [path, id] : rows) {
    out.clear();
    fmt::format_to(std::back_inserter(out), "{}\t", path);
    bool first = true;
    for (uint16_t c : classes_of(*index, s, id)) {
      fmt::format_to(std::back_inserter(out), "{}{}", first ? "" : ",", class_ids[c]);
      first = false;
    }
    fmt::format_to(std::back_inserter(out), "\t{:#x}\n", s.flags(id));
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  if (const std::vector<FolderClassTotal>* totals = index->folder_totals(kRootId)) {
    for (const FolderClassTotal& t : *totals) {
      const std::string& id = t.class_number == kUnknownClassNumber ? std::string("unknown") : class_ids[t.class_number];
      fmt::print("classes\t{}\t{}\t{}\n", id, t.size, t.files);
    }
  }
  if (metadata_only) return 0;

  const size_t keys = active_classification_rules(s)->probe_keys()->size();
  std::vector<std::pair<std::string, NodeId>> observed;
  for (const auto& [id, o] : s.classification_observations())
    if (id < s.node_count()) observed.emplace_back(row_path(s, id), id);
  std::sort(observed.begin(), observed.end());
  for (const auto& [path, id] : observed) {
    const ClassificationObservation& o = s.classification_observations().at(id);
    std::string facts;
    for (const auto& [key, value] : o.facts) facts += (facts.empty() ? "" : ",") + key + "=" + fact_text(value);
    fmt::print("observation\t{}\t{}\t{}\n", path, probe_digits(o, keys), facts.empty() ? "-" : facts);
  }
  fmt::print("identification\t{}\t{}\t{}\n", counts->files_read.load(), counts->stored.load(), identification->issues);
  return 0;
}

}  // namespace
}  // namespace qv::tool
