// Applying archive batches: a member path of any length is applied in
// pieces that each end by a deadline, and the pieces make the same tree one
// application makes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fssnap/archive_update.hpp"
#include "fstree/snapshot.hpp"

namespace qv {
namespace {

ArchiveMemberRecord member(std::vector<std::string> components, uint64_t index, uint64_t size) {
  ArchiveMemberRecord r;
  for (size_t i = 0; i < components.size(); ++i) r.raw_name += (i ? "/" : "") + components[i];
  r.components = std::move(components);
  r.entry_index = index;
  r.size = size;
  r.compressed_size = size;
  r.modified = 1000;
  return r;
}

// A snapshot holding an expanded archive at /r/a.zip.
std::unique_ptr<Snapshot> with_archive(NodeId& archive) {
  auto s = std::make_unique<Snapshot>("/r");
  archive = s->add_folder_node(*s->names().intern("a.zip"), kRootId, flag::FOLDER | flag::EXPANDED_ARCHIVE);
  return s;
}

TEST(ArchiveUpdate, PiecesEndingAtTheirDeadlineMakeTheTreeOneApplicationMakes) {
  ArchiveBatch batch;
  std::vector<std::string> deep;
  for (int i = 0; i < 5000; ++i) deep.push_back("d" + std::to_string(i % 7));
  std::vector<std::string> deep_file = deep;
  deep_file.push_back("leaf");
  batch.members.push_back(member(deep_file, 0, 10));
  deep.resize(2500);
  deep.push_back("side");
  batch.members.push_back(member(deep, 1, 20));  // shares half of the first path
  for (int i = 0; i < 50; ++i) batch.members.push_back(member({"top" + std::to_string(i)}, 2 + i, 1));
  batch.invalid.push_back({"../x", "Invalid archive entry path: ../x", true});

  NodeId a1 = 0, a2 = 0;
  auto whole = with_archive(a1);
  auto pieces = with_archive(a2);
  ArchiveUpdateContext c1 = ArchiveUpdateContext::build(*whole, a1);
  ASSERT_TRUE(apply_archive_batch(*whole, a1, batch, c1));

  ArchiveUpdateContext c2 = ArchiveUpdateContext::build(*pieces, a2);
  int calls = 0;
  for (;;) {
    ++calls;
    // A deadline already passed: every call makes a step and stops.
    auto done = apply_archive_batch_until(*pieces, a2, batch, c2, std::chrono::steady_clock::now());
    ASSERT_TRUE(done);
    if (*done) break;
    ASSERT_LT(calls, 1000);
    EXPECT_EQ(pieces->verify_totals(), std::nullopt) << "between two holds, after call " << calls;
  }
  EXPECT_GT(calls, 5);

  ASSERT_EQ(pieces->node_count(), whole->node_count());
  for (NodeId id = 0; id < whole->node_count(); ++id) {
    EXPECT_EQ(pieces->node(id), whole->node(id)) << id;
    EXPECT_EQ(pieces->folder_count(id), whole->folder_count(id)) << id;
  }
  EXPECT_EQ(whole->folder_count(a1), 5000u);  // "side" lies in a folder of the deep path
  EXPECT_EQ(whole->node(a1).count, 53u);
  EXPECT_EQ(whole->verify_totals(), std::nullopt);
}

}  // namespace
}  // namespace qv
