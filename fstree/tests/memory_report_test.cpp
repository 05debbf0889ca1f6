/*
 * Checks the named byte counts that Snapshot::memory_report returns. The tests look up single rows
 * before and after a component comes into use, grow the node storage until its row moves, and
 * compare two snapshots that differ only in whether a list is shared.
 */
#include <gtest/gtest.h>

#include "fake_classification_index.hpp"
#include "fstree/snapshot.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::file;

// A missing row fails the test without ending it, so a misspelt name cannot pass as a component of
// 0 bytes.
uint64_t row(const Snapshot& s, std::string_view name) {
  for (const auto& [n, bytes] : s.memory_report())
    if (n == name) return bytes;
  ADD_FAILURE() << "no row " << name;
  return 0;
}

// Components that take no memory until first used; their rows are still present, with 0 bytes.
const std::vector<std::string> kOptional = {"content_coverage", "extension_projection", "lowercased_pool",
                                            "sorted_nodes",     "name_nodes",           "disk_info",
                                            "scanning_state",   "classification_index"};

TEST(MemoryReport, RowsAndOptionalComponents) {
  Snapshot s("/r");
  std::vector<std::string> names;
  for (const auto& [name, bytes] : s.memory_report()) names.push_back(name);
  // Comparing vectors fixes the order of the rows as well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "snapshot", "nodes", "string_pool", "children", "errors", "skipped_directories",
                       "folder_counts", "hardlinks", "content_coverage", "content_observations",
                       "archive_member_bindings", "hash_rules", "allocated_sizes", "compressed_sizes",
                       "folder_scan_time_ms", "root_path", "extension_projection", "lowercased_pool", "sorted_nodes",
                       "name_nodes", "dirty_children", "mutation_history", "mutation_gate", "disk_info",
                       "scanning_state", "classification_index", "classification_observations",
                       "classification_changes"}));
  for (const std::string& name : kOptional) EXPECT_EQ(row(s, name), 0u) << name;
  EXPECT_GT(row(s, "snapshot"), 0u);
  EXPECT_GT(row(s, "mutation_gate"), 0u);

  file(s, "a.txt", 1);
  s.lowercased_pool();
  ASSERT_TRUE(s.name_nodes());
  // Retention is switched on before the projection is requested, so that the result stays in the
  // snapshot and shows up in its row.
  s.set_extension_projection_retained(true);
  s.extension_projection("txt");
  s.sorted_nodes(true, true, true, SortKey::path, SortDirection::ascending);
  DriveInfo drive;
  // Too long for the inline buffer of the common std::string implementations, so the path takes
  // heap memory.
  drive.path = "/a/rather/long/mount/point/path";
  s.set_disk_info(drive);
  s.begin_scan();
  // Only valid after begin_scan, which creates the state this pointer leads to.
  s.scanning_state()->listing_folders.push_back(kRootId);
  test::attach_index(s, {});
  for (const std::string& name : kOptional) {
    if (name == "content_coverage") continue;  // content hashing keeps none yet
    EXPECT_GT(row(s, name), 0u) << name;
  }
  EXPECT_EQ(row(s, "classification_index"), 1234u);
}

TEST(MemoryReport, NodesGrowWithCapacity) {
  Snapshot s("/r");
  const uint64_t first = row(s, "nodes");
  ASSERT_GT(first, 0u);
  size_t added = 0;
  // Adds files until the row moves. The assertion inside ends the loop should the row never react.
  while (row(s, "nodes") == first) {
    file(s, "f" + std::to_string(added++), 1);
    ASSERT_LT(added, 1000u);
  }
  // Had storage grown by one record per node, the loop would have stopped after the first file.
  EXPECT_GT(added, 1u);  // not one step per node
  EXPECT_EQ(row(s, "nodes") % sizeof(NodeRecord), 0u);
}

TEST(MemoryReport, SharedProbeListsCountOnce) {
  auto keys = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"a probe key long enough for the heap", "another probe key on the heap too"});
  // Both runs build the same two observations with equal keys; the flag only decides whether b
  // points to a's list or to a copy, so the difference between the rows is the cost of one list.
  auto observations = [&](bool shared) {
    Snapshot s("/r");
    NodeId a = file(s, "a", 1), b = file(s, "b", 1);
    ClassificationObservation o;
    o.probes = {2, 1};
    o.probe_keys = keys;
    s.classification_observations()[a] = o;
    if (!shared) o.probe_keys = std::make_shared<const std::vector<std::string>>(*keys);
    s.classification_observations()[b] = o;
    return row(s, "classification_observations");
  };
  const uint64_t shared = observations(true), separate = observations(false);
  uint64_t list_cost = 0;
  // Each key costs 24 plus its capacity. With capacities equal to the lengths 36 and 33, that
  // makes 60 + 57 = 117 bytes.
  for (const std::string& k : *keys) list_cost += 24 + k.capacity();
  EXPECT_EQ(separate - shared, list_cost);
}

}  // namespace
}  // namespace qv
