// Faulting in a fresh buffer on several threads: every page of it becomes
// resident, and nothing past its end is touched.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "fsutils/huge_pages.hpp"

namespace qv {
namespace {

// Pages of [data, data + bytes) that are resident.
size_t resident_pages(void* data, size_t bytes) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in_core((bytes + page - 1) / page);
  if (::mincore(data, bytes, in_core.data()) != 0) return 0;
  size_t n = 0;
  for (unsigned char c : in_core) n += c & 1;
  return n;
}

TEST(HugePages, FaultingInTouchesEveryPageAndNothingBeyond) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  struct Case {
    size_t bytes;
    bool faulted;  // whether the buffer is large enough to be faulted in
  };
  // Sizes ending inside a page, on a page and short of the threshold.
  for (const Case c : {Case{(size_t{64} << 20) + 5, true}, Case{(size_t{65} << 20), true},
                       Case{(size_t{64} << 20) - page, false}}) {
    const size_t pages = (c.bytes + page - 1) / page;
    // The buffer's pages, then a guard page any write past the end would hit.
    void* map = ::mmap(nullptr, (pages + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* data = static_cast<unsigned char*>(map);
    ASSERT_EQ(::mprotect(data + pages * page, page, PROT_NONE), 0);
    // The buffer starts where the end of its last page falls short by the
    // remainder, so that its last byte is the page's last byte.
    unsigned char* start = data + pages * page - c.bytes;
    ASSERT_EQ(resident_pages(data, pages * page), 0u);
    prefer_huge_pages(start, c.bytes);
    fault_in_parallel(start, c.bytes);
    EXPECT_EQ(resident_pages(data, pages * page), c.faulted ? pages : 0u) << c.bytes;
    ::munmap(map, (pages + 1) * page);
  }
}

}  // namespace
}  // namespace qv
