// Reserving evidence maps with their storage mapped in must leave them as a
// plain reserve() would (same entries, room for every reserved entry without
// a rehash), and a large block must arrive with its pages resident.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "fstree/prefaulting_allocator.hpp"

namespace qv {
namespace {

TEST(ContentMapPrefault, LeavesEntriesAndReservedRoomUnchanged) {
  struct Case {
    uint32_t stored;
    uint32_t more;
  };
  // The largest tables (above 2 MiB) take the huge-page blocks.
  for (const Case c : {Case{0, 50'000}, Case{1'000, 20'000}, Case{100, 10}, Case{100, 200}, Case{0, 1},
                       Case{10'000, 300'000}}) {
    SCOPED_TRACE(testing::Message() << c.stored << " stored, " << c.more << " more");
    PrefaultedIdMap<uint64_t> map;
    for (uint32_t k = 0; k < c.stored; ++k) map.emplace(k, uint64_t{k} * 3);
    map.reserve(map.size() + c.more);
    const size_t buckets = map.bucket_count();

    ASSERT_EQ(map.size(), c.stored);
    ASSERT_EQ(map.bucket_count(), buckets);
    for (uint32_t k = 0; k < c.stored; ++k) {
      auto it = map.find(k);
      ASSERT_NE(it, map.end());
      EXPECT_EQ(it->second, uint64_t{k} * 3);
    }

    // Filling up to the reservation must not move entries.
    const uint64_t* first = &map.try_emplace(c.stored, 1).first->second;
    for (uint32_t k = c.stored + 1; k < c.stored + c.more; ++k) map.emplace(k, 0);
    EXPECT_EQ(map.bucket_count(), buckets);
    EXPECT_EQ(&map.find(c.stored)->second, first);
  }
}

bool kernel_populates() {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
#ifdef MADV_POPULATE_WRITE
  const bool ok = ::madvise(probe, page, MADV_POPULATE_WRITE) == 0;
#else
  const bool ok = false;
#endif
  ::munmap(probe, page);
  return ok;
}

// Resident pages inside [block, block + count) and whether the block
// starts on a 2 MiB boundary.
template <class Allocator>
void expect_resident_block(size_t count) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  Allocator allocator;
  uint64_t* block = allocator.allocate(count);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kHugeBlockBytes, 0u);
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block + count)) & ~(page - 1);
  std::vector<unsigned char> resident((end - begin) / page);
  ASSERT_EQ(::mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0) << errno;
  size_t missing = 0;
  for (unsigned char r : resident) missing += (r & 1) ? 0 : 1;
  EXPECT_EQ(missing, 0u) << "of " << resident.size() << " pages";
  // Writing its last element must stay inside what was mapped for it.
  block[count - 1] = 7;
  allocator.deallocate(block, count);
}

TEST(ContentMapPrefault, LargeBlockArrivesWithItsPagesResident) {
  if (!kernel_populates()) GTEST_SKIP() << "this kernel cannot populate pages ahead";
  // Far above the heap's mapping threshold: fresh pages that nothing wrote.
  // The odd sizes end inside a 2 MiB page, which only the rounding
  // allocator fills up.
  for (const size_t bytes : {size_t{64} << 20, (size_t{5} << 20) + 4096 * 3 + 8, (size_t{2} << 20) + 8}) {
    SCOPED_TRACE(testing::Message() << bytes << " bytes");
    const size_t count = bytes / sizeof(uint64_t);
    expect_resident_block<PrefaultingAllocator<uint64_t>>(count);
    expect_resident_block<PrefaultingAllocator<uint64_t, false>>(count);
  }
}

}  // namespace
}  // namespace qv
