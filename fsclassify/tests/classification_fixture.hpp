#pragma once
// Small rule documents and snapshots for the engine's tests: a document
// with the classes a, b and c around the rules given, and snapshots built
// by path.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fsclassify/classification_rules.hpp"
#include "fstree/id_map.hpp"
#include "fstree/snapshot.hpp"

namespace qv::test {

// The rules (a YAML sequence, each item on lines starting "  - ") in a
// document declaring the classes a, b and c.
inline std::shared_ptr<const ClassificationRules> rules_from(std::string_view rules_yaml) {
  std::string doc = "schema: quorvan.classification/v1\nclasses:\n  a: {label: A}\n  b: {label: B}\n  c: {label: C}\nrules:\n";
  doc += rules_yaml;
  auto compiled = ClassificationRules::compile(doc);
  if (!compiled) {
    ADD_FAILURE() << compiled.error().display() << "\n" << doc;
    return nullptr;
  }
  return std::make_shared<const ClassificationRules>(std::move(*compiled));
}

// One rule "r" with this match (flow YAML), emitting class a for the node.
inline std::shared_ptr<const ClassificationRules> one_rule(std::string_view match) {
  return rules_from("  - {id: r, description: d, evidence: declared, emit: {classes: [a], scope: node}, match: " +
                    std::string(match) + "}\n");
}

// The set's ids in ascending order, for comparisons.
inline std::vector<NodeId> sorted(const IdSet& set) {
  std::vector<NodeId> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

inline NameId name(Snapshot& s, std::string_view text) { return *s.names().intern(text); }

// The folders along `path`, made as needed; returns the last one.
inline NodeId folder(Snapshot& s, std::string_view path, uint32_t flags = 0) {
  NodeId cur = kRootId;
  size_t pos = 0;
  while (pos < path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(pos, slash - pos);
    pos = slash + 1;
    NodeId found = kNoNode;
    for (NodeId c : s.children(cur))
      if (s.node_name_bytes(c) == part && !is_removed(s.node(c).flags)) found = c;
    cur = found != kNoNode ? found : s.add_folder_node(name(s, part), cur, pos >= path.size() ? flags : 0);
  }
  return cur;
}

// A file at `path`, its folders made as needed.
inline NodeId file(Snapshot& s, std::string_view path, uint64_t size = 1, int64_t modified = 100, uint32_t flags = 0) {
  auto slash = path.rfind('/');
  NodeId parent = slash == std::string_view::npos ? kRootId : folder(s, path.substr(0, slash));
  std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return s.add_file_node(name(s, leaf), parent, size, modified, flags, false, 1, std::nullopt);
}

}  // namespace qv::test
