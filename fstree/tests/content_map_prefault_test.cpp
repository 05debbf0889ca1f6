// Reserving evidence maps with their storage faulted in must leave them as
// reserve() alone would: same entries, and room for every reserved entry
// without a rehash.
#include <gtest/gtest.h>

#include "fstree/content_map_prefault.hpp"

namespace qv {
namespace {

TEST(ContentMapPrefault, LeavesEntriesAndReservedRoomUnchanged) {
  struct Case {
    uint32_t stored;
    uint32_t more;
  };
  for (const Case c : {Case{0, 50'000}, Case{1'000, 20'000}, Case{100, 10}, Case{100, 200}, Case{0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.stored << " stored, " << c.more << " more");
    IdMap<uint64_t> map;
    for (uint32_t k = 0; k < c.stored; ++k) map.emplace(k, uint64_t{k} * 3);
    reserve_prefaulted(map, map.size() + c.more);
    const size_t buckets = map.bucket_count();

    ASSERT_EQ(map.size(), c.stored);
    ASSERT_EQ(map.bucket_count(), buckets);
    for (uint32_t k = 0; k < c.stored; ++k) {
      auto it = map.find(k);
      ASSERT_NE(it, map.end());
      EXPECT_EQ(it->second, uint64_t{k} * 3);
    }

    // Filling up to the reservation must not move entries: a slot taken by a
    // placeholder and never freed would shrink the room and force a rehash.
    const uint64_t* first = &map.try_emplace(c.stored, 1).first->second;
    for (uint32_t k = c.stored + 1; k < c.stored + c.more; ++k) map.emplace(k, 0);
    EXPECT_EQ(map.bucket_count(), buckets);
    EXPECT_EQ(&map.find(c.stored)->second, first);
  }
}

}  // namespace
}  // namespace qv
