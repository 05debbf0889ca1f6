// Storage handed back by the last reference of a shared list is what the
// next take() gives, emptied; the larger of two is kept; a list outliving
// its pool is simply freed.

#include "app_fs/view_model/recycled_buffers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {
namespace {

std::vector<uint32_t> filled(size_t n) { return std::vector<uint32_t>(n, 7); }

TEST(RecycledBuffers, TheLastReferenceHandsTheStorageToTheNextTake) {
  auto pool = std::make_shared<RecycledBuffers<uint32_t>>();
  auto list = pool->share(filled(1000));
  const uint32_t* storage = list->data();
  auto other = list;
  list.reset();
  EXPECT_EQ(pool->spare_capacity(), 0u);  // still held
  other.reset();
  std::vector<uint32_t> next = pool->take();
  EXPECT_TRUE(next.empty());
  EXPECT_GE(next.capacity(), 1000u);
  EXPECT_EQ(next.data(), storage);
  EXPECT_EQ(pool->take().capacity(), 0u);  // taken once
}

TEST(RecycledBuffers, KeepsTheLargerStorage) {
  auto pool = std::make_shared<RecycledBuffers<uint32_t>>();
  pool->give(filled(10));
  pool->give(filled(5000));
  pool->give(filled(20));
  EXPECT_GE(pool->spare_capacity(), 5000u);
}

TEST(RecycledBuffers, AReservedSpareIsMadeOnlyWhenTheOneHeldIsSmaller) {
  auto pool = std::make_shared<RecycledBuffers<uint32_t>>();
  pool->reserve_spare(1000);
  std::vector<uint32_t> spare = pool->take();
  EXPECT_TRUE(spare.empty());
  ASSERT_GE(spare.capacity(), 1000u);
  const uint32_t* storage = spare.data();
  pool->give(std::move(spare));
  pool->reserve_spare(600);  // large enough already: kept
  EXPECT_EQ(pool->take().data(), storage);
  pool->give(filled(10));
  pool->reserve_spare(2000);  // too small: replaced
  EXPECT_GE(pool->spare_capacity(), 2000u);
}

TEST(RecycledBuffers, AListOutlivingItsPoolIsFreed) {
  auto pool = std::make_shared<RecycledBuffers<uint32_t>>();
  auto list = pool->share(filled(100));
  pool.reset();
  EXPECT_EQ(list->size(), 100u);
  list.reset();  // nothing to hand back to: freed (the sanitizers check)
}

}  // namespace
}  // namespace qv
