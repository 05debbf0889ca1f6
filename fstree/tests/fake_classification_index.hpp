/*
 * Answers class and rule queries from two public maps that a test fills by hand. attach_index
 * installs such an index in a snapshot and returns a shared pointer to the same object, so a test
 * can go on changing the maps and the pending flag afterwards. The node count is fixed when the
 * index is attached and does not follow later additions.
 */
#pragma once
// A classification index with fixed answers, for the tests of the tree's
// class queries: nodes are given their class numbers directly.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fstree/classification_state.hpp"
#include "fstree/snapshot.hpp"

namespace qv::test {

class FakeClassificationIndex : public ClassificationIndexView {
 public:
  FakeClassificationIndex(std::vector<std::string> class_names, uint64_t nodes)
      : names_(std::move(class_names)), nodes_(nodes) {}

  uint64_t node_count() const override { return nodes_; }
  uint64_t generation() const override { return 0; }
  bool has_pending_work() const override { return pending; }
  uint64_t stamp() const override { return 0; }
  size_t heap_bytes() const override { return 1234; }
  std::span<const std::string> class_names() const override { return names_; }
  bool lookup_class(std::span<const NodeRecord>, NodeId id, uint16_t c) const override { return has(id, c); }
  bool node_has_class(uint16_t c, const Snapshot&, NodeId id) const override { return has(id, c); }
  std::vector<std::string_view> matches_of_node(const Snapshot&, NodeId id) const override {
    // The views point into the strings held in `rules`, so they last only until that entry is
    // changed.
    std::vector<std::string_view> out;
    if (auto it = rules.find(id); it != rules.end())
      for (const std::string& r : it->second) out.push_back(r);
    return out;
  }

  std::map<NodeId, uint16_t> classes;  // node -> class; others are unknown (0xFFFF)
  std::map<NodeId, std::vector<std::string>> rules;
  bool pending = false;

 private:
  // A node without an entry counts as class 0xFFFF, so asking for 0xFFFF is true for it and asking
  // for class 0 is false.
  bool has(NodeId id, uint16_t c) const {
    auto it = classes.find(id);
    return (it == classes.end() ? uint16_t{0xFFFF} : it->second) == c;
  }
  std::vector<std::string> names_;
  uint64_t nodes_;
};

inline std::shared_ptr<FakeClassificationIndex> attach_index(Snapshot& s, std::vector<std::string> names) {
  auto index = std::make_shared<FakeClassificationIndex>(std::move(names), s.node_count());
  // set_index_locked does not take the mutex here; the caller holds it.
  std::lock_guard lock(s.classification().index_mutex());
  s.classification().set_index_locked(index);
  return index;
}

}  // namespace qv::test
