// The snapshot's big tables grow through every path with their contents
// intact, and an append makes the pages a short way past the new end
// present (so that a scan does not pay a fault per page as it appends).
#include "fstree/pod_vector.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace qv {
namespace {

uint64_t value_at(size_t i) { return i * 0x9E3779B97F4A7C15ull; }

TEST(PodVector, GrowthKeepsContents) {
  // Up to 2 MiB of elements: past the size from which pages are made
  // present ahead, and through several reallocations.
  for (size_t n : {size_t{1}, size_t{100}, size_t{8192}, size_t{9000}, size_t{262144}}) {
    SCOPED_TRACE(n);
    PodVector<uint64_t> pushed, appended;
    for (size_t i = 0; i < n; ++i) pushed.push_back(value_at(i));
    for (size_t i = 0; i < n; i += 1000) {
      std::vector<uint64_t> part;
      for (size_t j = i; j < std::min(n, i + 1000); ++j) part.push_back(value_at(j));
      appended.append(part.data(), part.size());
    }
    std::vector<uint64_t> source;
    for (size_t i = 0; i < n; ++i) source.push_back(value_at(i));
    PodVector<uint64_t> copied(source);
    for (const PodVector<uint64_t>* v : {&pushed, &appended, &copied}) {
      ASSERT_EQ(v->size(), n);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ((*v)[i], value_at(i)) << i;
    }
    // resize keeps what was there and zeroes what it adds.
    pushed.resize(n + 5000);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(pushed[i], value_at(i)) << i;
    for (size_t i = n; i < n + 5000; ++i) ASSERT_EQ(pushed[i], 0u) << i;
    PodVector<uint64_t> moved = std::move(pushed);
    EXPECT_EQ(moved.size(), n + 5000);
    EXPECT_EQ(moved[0], value_at(0));
    moved.push_back(7);
    EXPECT_EQ(moved.back(), 7u);
  }
}

// A large table sits on a 2 MiB boundary and stays on one when it grows,
// also when it cannot grow in place and its pages move: only moves of
// whole 2 MiB blocks spare each page a trap at its next access on a
// virtual machine.
TEST(PodVector, LargeTablesStayOnTwoMiBBoundariesThroughMoves) {
  constexpr uintptr_t kStep = uintptr_t{2} << 20;
  PodVector<uint64_t> v;
  const size_t first = (kStep / sizeof(uint64_t)) / 2;  // 1 MiB of values
  for (size_t i = 0; i < first; ++i) v.push_back(value_at(i));
  ASSERT_EQ(reinterpret_cast<uintptr_t>(v.data()) % kStep, 0u);
  // Something right after the table's capacity: growing must move it.
  void* end = reinterpret_cast<char*>(v.data()) + v.capacity() * sizeof(uint64_t);
  void* blocker = ::mmap(end, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  const bool blocked = blocker == end;
  const uint64_t* before = v.data();
  const size_t total = 3 * kStep / sizeof(uint64_t);
  for (size_t i = first; i < total; ++i) v.push_back(value_at(i));
  if (blocked) {
    EXPECT_NE(v.data(), before);
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % kStep, 0u);
  ASSERT_EQ(v.size(), total);
  for (size_t i = 0; i < total; ++i) ASSERT_EQ(v[i], value_at(i)) << i;
  if (blocker != MAP_FAILED) ::munmap(blocker, 4096);
}

// Advice given to a part of a table's mapping (huge pages for the part a
// file justified up front) splits the mapping in two, and the kernel grows
// or moves one mapping only: growth past such advice must still work.
TEST(PodVector, GrowsPastAdviceOnPartOfItsMapping) {
  constexpr size_t kStep = size_t{2} << 20;
  bool advised = false;
  for (int advice : {MADV_HUGEPAGE, MADV_DONTFORK}) {
    SCOPED_TRACE(advice);
    PodVector<uint64_t> v;
    v.reserve(2 * kStep / sizeof(uint64_t));
    const size_t first = v.capacity();
    for (size_t i = 0; i < first; ++i) v.push_back(value_at(i));
    if (::madvise(v.data(), kStep, advice) != 0) continue;  // a kernel without it
    advised = true;
    const size_t total = 3 * first;
    for (size_t i = first; i < total; ++i) v.push_back(value_at(i));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % kStep, 0u);
    ASSERT_EQ(v.size(), total);
    for (size_t i = 0; i < total; ++i) ASSERT_EQ(v[i], value_at(i)) << i;
  }
  if (!advised) GTEST_SKIP() << "no advice splits a mapping here";
}

TEST(PodVector, AppendMakesThePagesAheadPresent) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  {
    // Only where the kernel can make pages present on request.
    void* probe = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool supported = ::madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    ::munmap(probe, page);
    if (!supported) GTEST_SKIP() << "MADV_POPULATE_WRITE not supported";
  }
  PodVector<char> bytes;
  bytes.reserve(size_t{4} << 20);
  const std::vector<char> chunk(100'000, 'x');
  bytes.append(chunk.data(), chunk.size());
  // The page a little past the end: never written, present all the same.
  const auto next = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.size() + 2 * page) & ~(page - 1);
  unsigned char resident = 0;
  ASSERT_EQ(::mincore(reinterpret_cast<void*>(next), page, &resident), 0);
  EXPECT_TRUE(resident & 1);
}

}  // namespace
}  // namespace qv
