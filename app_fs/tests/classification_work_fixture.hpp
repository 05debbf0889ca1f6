#pragma once
// Shared pieces of the classification job tests: generated snapshots that
// the built-in rules have much to say about, a task report that records
// what the jobs tell it, and a comparison of two indexes node by node.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/classification_work/classification_task_report.hpp"
#include "fsclassify/classification_index.hpp"
#include "fsclassify/classification_pass.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fstree/snapshot.hpp"

namespace qv::test {

// Counts the repaints a worker asks for.
struct CountingRepaint final : RepaintRequester {
  void request_repaint() override { ++now; }
  void request_repaint_after(std::chrono::nanoseconds) override { ++later; }
  std::atomic<int> now{0};
  std::atomic<int> later{0};
};

inline NodeId add_folder(Snapshot& s, NodeId parent, std::string_view name) {
  return s.add_folder_node(*s.names().intern(name), parent, 0);
}
inline NodeId add_file(Snapshot& s, NodeId parent, std::string_view name, uint64_t size = 100,
                       int64_t modified = 1700000000) {
  return s.add_file_node(*s.names().intern(name), parent, size, modified, 0, false, 1, std::nullopt);
}

// Adds about `nodes` nodes below the root: projects (Cargo and npm
// manifests with their build and dependency folders, repositories),
// caches, photos and plain files, so that rules with entries, parents,
// stop_descent and behaviours all take part.
inline void add_classified_tree(Snapshot& s, size_t nodes, uint32_t seed = 7) {
  std::mt19937 rng(seed);
  static const char* kFiles[] = {"main.rs", "lib.rs", "index.js", "README.md", "photo.png", "notes.txt",
                                 "data.tar.gz", "Archive.ZIP", ".hidden", "build.log", "x.o", "image.JPG"};
  std::vector<NodeId> folders{kRootId};
  size_t made = 0;
  while (s.node_count() < nodes) {
    NodeId parent = folders[rng() % folders.size()];
    const std::string tag = std::to_string(made++);
    switch (rng() % 8) {
      case 0: {  // a Rust project
        NodeId p = add_folder(s, parent, "crate" + tag);
        add_file(s, p, "Cargo.toml");
        NodeId target = add_folder(s, p, "target");
        for (int i = 0; i < 6; ++i) add_file(s, target, "obj" + std::to_string(i) + ".o");
        folders.push_back(add_folder(s, p, "src"));
        break;
      }
      case 1: {  // an npm project
        NodeId p = add_folder(s, parent, "web" + tag);
        add_file(s, p, "package.json");
        NodeId modules = add_folder(s, p, "node_modules");
        NodeId dep = add_folder(s, modules, "dep");
        for (int i = 0; i < 5; ++i) add_file(s, dep, "index" + std::to_string(i) + ".js");
        folders.push_back(p);
        break;
      }
      case 2: {  // a cache folder
        NodeId c = add_folder(s, parent, "cache" + tag);
        add_file(s, c, "CACHEDIR.TAG");
        add_file(s, c, "blob" + tag);
        break;
      }
      case 3:
        folders.push_back(add_folder(s, parent, rng() % 3 == 0 ? ".git" : "dir" + tag));
        break;
      default:
        add_file(s, parent, rng() % 4 == 0 ? kFiles[rng() % std::size(kFiles)] : "file" + tag + ".txt",
                 rng() % 100000);
        break;
    }
  }
}

// Records what a job tells its task. `total` starts set (the task has a
// total); hooks run on the job's thread after the matching call.
class RecordingReport final : public ClassificationTaskReport {
 public:
  struct Line {
    std::string text;
    bool issue;
  };

  void add_to_total(int64_t delta) override {
    std::lock_guard lock(mutex_);
    total_ += delta;
  }
  void set_total(uint64_t total) override {
    std::lock_guard lock(mutex_);
    total_ = static_cast<int64_t>(total);
  }
  void set_done(uint64_t done) override {
    {
      std::lock_guard lock(mutex_);
      done_ = done;
    }
    if (on_done) on_done();
  }
  void set_status(std::optional<std::string_view> key) override {
    std::lock_guard lock(mutex_);
    status_ = key ? std::optional<std::string>(*key) : std::nullopt;
  }
  void log(std::string text, bool issue) override {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back({text, issue});
    }
    if (on_log) on_log(text);
  }
  void finish(TaskOutcome end) override {
    std::lock_guard lock(mutex_);
    if (end_) ADD_FAILURE() << "task finished twice";
    end_ = end;
  }

  int64_t total() const { return locked([&] { return total_; }); }
  uint64_t done() const { return locked([&] { return done_; }); }
  std::optional<std::string> status() const { return locked([&] { return status_; }); }
  std::vector<Line> lines() const { return locked([&] { return lines_; }); }
  std::optional<TaskOutcome> end() const { return locked([&] { return end_; }); }
  std::vector<std::string> texts(bool issues) const {
    std::vector<std::string> out;
    for (const Line& l : lines())
      if (l.issue == issues) out.push_back(l.text);
    return out;
  }

  std::function<void()> on_done;
  std::function<void(const std::string&)> on_log;

 private:
  template <class F>
  auto locked(F f) const -> decltype(f()) {
    std::lock_guard lock(mutex_);
    return f();
  }
  mutable std::mutex mutex_;
  int64_t total_ = 0;
  uint64_t done_ = 0;
  std::optional<std::string> status_;
  std::vector<Line> lines_;
  std::optional<TaskOutcome> end_;
};

inline std::shared_ptr<ClassificationIndex> installed_index(const Snapshot& s) {
  std::lock_guard lock(s.classification().index_mutex());
  return std::dynamic_pointer_cast<ClassificationIndex>(s.classification().index_locked());
}

// Node by node: the same rules matched, coverage, missing evidence and
// folder totals (entry numbers themselves may differ).
inline void expect_same_index(const ClassificationIndex& a, const ClassificationIndex& b) {
  ASSERT_EQ(a.covered_nodes(), b.covered_nodes());
  size_t mismatches = 0;
  for (NodeId id = 0; id < a.covered_nodes() && mismatches < 5; ++id) {
    const uint32_t ea = a.entry_of(id), eb = b.entry_of(id);
    const bool same = (ea == 0) == (eb == 0) && (ea == 0 || a.entries().rule_list(ea) == b.entries().rule_list(eb)) &&
                      a.covered(id) == b.covered(id) && a.incomplete(id) == b.incomplete(id);
    const auto* ta = a.folder_totals(id);
    const auto* tb = b.folder_totals(id);
    const bool same_totals = (ta == nullptr) == (tb == nullptr) && (!ta || *ta == *tb);
    if (!same || !same_totals) {
      ++mismatches;
      ADD_FAILURE() << "node " << id << " differs";
    }
  }
  EXPECT_EQ(a.class_totals(), b.class_totals());
}

// The flags of every node.
inline std::vector<uint32_t> all_flags(const Snapshot& s) {
  std::vector<uint32_t> out;
  for (NodeId id = 0; id < s.node_count(); ++id) out.push_back(s.flags(id));
  return out;
}

// Checks the snapshot's installed, applied index against a full pass from
// scratch over the same snapshot: the same results and the same flags.
inline void expect_matches_fresh_pass(Snapshot& s) {
  auto job_index = installed_index(s);
  ASSERT_TRUE(job_index);
  EXPECT_TRUE(s.classification_index_is_current());
  EXPECT_TRUE(job_index->behaviors_applied());
  const std::vector<uint32_t> job_flags = all_flags(s);
  s.classification().clear();
  run_classification_pass(s);
  auto fresh = installed_index(s);
  ASSERT_TRUE(fresh);
  expect_same_index(*job_index, *fresh);
  EXPECT_EQ(job_flags, all_flags(s));
}

}  // namespace qv::test
