// The arena hands out aligned, disjoint blocks from 2 MiB mappings on 2 MiB
// boundaries, starts a mapping only when a block does not fit the last one,
// and containers on its allocator keep their values and their arena.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "fsutils/huge_page_arena.hpp"

namespace qv {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

TEST(HugePageArena, BlocksAreAlignedDisjointAndMappedOnlyWhenTheLastMappingIsFull) {
  struct Step {
    size_t bytes;
    size_t align;
    size_t mapped_after;  // bytes of all mappings after this block
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"small blocks share one mapping", {{1, 1, 2 * kMiB}, {24, 8, 2 * kMiB}, {480, 16, 2 * kMiB}, {3, 64, 2 * kMiB}}},
      {"a block that fills the mapping exactly", {{2 * kMiB, 8, 2 * kMiB}, {1, 1, 4 * kMiB}}},
      {"a block past the rest opens a mapping", {{kMiB + 8, 8, 2 * kMiB}, {kMiB, 8, 4 * kMiB}, {8, 8, 4 * kMiB}}},
      {"a large block gets whole huge pages", {{16, 8, 2 * kMiB}, {5 * kMiB + 1, 4096, 8 * kMiB}}},
      {"alignment padding counts", {{2 * kMiB - 8, 1, 2 * kMiB}, {8, 16, 4 * kMiB}}},
      {"an empty block still takes room", {{0, 1, 2 * kMiB}, {0, 1, 2 * kMiB}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HugePageArena arena;
    std::vector<std::pair<uintptr_t, size_t>> blocks;
    for (const Step& step : c.steps) {
      void* p = arena.allocate(step.bytes, step.align);
      const auto at = reinterpret_cast<uintptr_t>(p);
      EXPECT_EQ(at % step.align, 0u);
      EXPECT_EQ(arena.mapped_bytes(), step.mapped_after) << step.bytes;
      // Writable through its last byte.
      if (step.bytes > 0) {
        std::memset(p, 0xab, step.bytes);
        EXPECT_EQ(static_cast<unsigned char*>(p)[step.bytes - 1], 0xab);
      }
      blocks.emplace_back(at, std::max<size_t>(step.bytes, 1));
    }
    for (size_t i = 0; i < blocks.size(); ++i)
      for (size_t j = i + 1; j < blocks.size(); ++j)
        EXPECT_TRUE(blocks[i].first + blocks[i].second <= blocks[j].first ||
                    blocks[j].first + blocks[j].second <= blocks[i].first)
            << "blocks " << i << " and " << j << " overlap";
    // The first block of an arena starts a mapping, on a 2 MiB boundary.
    EXPECT_EQ(blocks.front().first % (2 * kMiB), 0u);
  }
}

TEST(HugePageArena, ContainersKeepTheirValuesAndTakeTheirArenaAlong) {
  auto arena = std::make_shared<HugePageArena>();
  using Queue = std::deque<uint64_t, ArenaAllocator<uint64_t>>;
  Queue queue{ArenaAllocator<uint64_t>(arena)};
  // Enough values for many deque nodes and a grown node map.
  for (uint64_t i = 0; i < 100000; ++i) queue.push_back(i);
  for (uint64_t i = 0; i < 1000; ++i) queue.push_front(~i);
  for (uint64_t i = 0; i < 500; ++i) queue.pop_front();
  ASSERT_EQ(queue.size(), 100500u);
  EXPECT_EQ(queue.front(), ~uint64_t{499});
  EXPECT_EQ(queue[500], 0u);
  EXPECT_EQ(queue.back(), 99999u);
  EXPECT_GT(arena->mapped_bytes(), 0u);

  // Assigning from a container on the arena takes the arena along: the
  // target's blocks come from it from then on, and it outlives the
  // caller's handle.
  Queue other;
  EXPECT_EQ(other.get_allocator().arena(), nullptr);
  other = std::move(queue);
  EXPECT_EQ(other.get_allocator().arena(), arena);
  const size_t mapped = arena->mapped_bytes();
  arena.reset();
  for (uint64_t i = 0; i < 300000; ++i) other.push_back(i);
  EXPECT_GT(other.get_allocator().arena()->mapped_bytes(), mapped);
  EXPECT_EQ(other.size(), 400500u);
  EXPECT_EQ(other[100500], 0u);
  EXPECT_EQ(other.back(), 299999u);

  // A container moved from keeps its arena for the blocks it still holds
  // (a moved-from deque holds a fresh node), and both can grow and go.
  {
    Queue moved(std::move(other));
    EXPECT_EQ(moved.get_allocator().arena(), other.get_allocator().arena());
    other.push_back(1);
    moved.push_back(2);
    EXPECT_EQ(other.size(), 1u);
    EXPECT_EQ(moved.size(), 400501u);
  }

  // Without an arena the heap serves, as the standard allocator would.
  std::vector<int, ArenaAllocator<int>> plain(1000, 7);
  EXPECT_EQ(plain.get_allocator().arena(), nullptr);
  EXPECT_EQ(plain[999], 7);
}

}  // namespace
}  // namespace qv
