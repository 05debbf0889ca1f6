// The kernels called directly: every branch of the network kernel, the
// sequential kernel's runs, and the parallel kernel on inputs that drive it
// into pattern breaking, heapsort and runs of equal keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>

#include "fstree/sort_kernels.hpp"
#include "order_fixture.hpp"

namespace qv {
namespace {

// Runs each sort kernel directly on vectors of node ids and compares the result with the order
// that test::ReferenceOrder gives for the same ids. The suite builds one large snapshot, shared by
// the tests that only read keys from it; tests that need special names or sizes build their own.
// Random ids come from seeded generators, so a failing input can be made again. The kernels sort
// in place, so a test that reuses an input works on copies.
class OrderKernels : public ::testing::Test {
 protected:
  // The raw static pointer takes over ownership from the smart pointer, and TearDownTestSuite
  // deletes it once the last test of the suite has run.
  static void SetUpTestSuite() { snapshot_ = test::make_order_snapshot(120000, 5).release(); }
  static void TearDownTestSuite() { delete snapshot_; }

  // `n` distinct ids in random order.
  static std::vector<NodeId> random_ids(size_t n, uint32_t seed) {
    // Needs `n` no larger than the node count: with more, no untaken id is left and the loop never
    // ends. A repeated draw adds nothing, so the loop may run more than `n` times.
    std::mt19937 rng(seed);
    std::vector<bool> taken(snapshot_->node_count());
    std::vector<NodeId> ids;
    while (ids.size() < n) {
      NodeId id = rng() % snapshot_->node_count();
      if (!taken[id]) ids.push_back(id);
      taken[id] = true;
    }
    return ids;
  }

  static Snapshot* snapshot_;
};
Snapshot* OrderKernels::snapshot_ = nullptr;

TEST_F(OrderKernels, NetworkKernelSortsEveryLengthUpTo32) {
  const Snapshot& s = *snapshot_;
  auto lower = s.lowercased_pool();
  // Key and direction here must match the order type passed to the kernel below, since nothing
  // else ties the two together.
  test::ReferenceOrder by_name(s, SortKey::name, false), by_size_desc(s, SortKey::size, true),
      by_folders_desc(s, SortKey::folders, true);
  // Below 9 insertion only, 9 and 13 networks, one run below 18, two runs
  // with even and odd merges from 18 on.
  for (size_t n = 0; n <= 32; ++n) {
    for (uint32_t seed = 0; seed < 20; ++seed) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " seed=" << seed);
      std::vector<NodeId> ids = random_ids(n, seed);

      // Each order starts from its own copy of the same unsorted ids; reusing `a` would hand the
      // next kernel call input already arranged by name.
      std::vector<NodeId> a = ids;
      small_sort(a, NameOrder<SortDirection::ascending>(s.nodes(), *lower));
      ASSERT_EQ(a, by_name.sorted(ids));

      std::vector<NodeId> b = ids;
      small_sort(b, SizeOrder<SortDirection::descending>(s));
      ASSERT_EQ(b, by_size_desc.sorted(ids));

      std::vector<NodeId> c = ids;
      small_sort(c, FolderCountOrder<SortDirection::descending>(s));
      ASSERT_EQ(c, by_folders_desc.sorted(ids));
    }
  }
}

TEST_F(OrderKernels, InsertionKernelFinishesFromItsOffset) {
  const Snapshot& s = *snapshot_;
  test::ReferenceOrder reference(s, SortKey::files, false);
  FileCountOrder<SortDirection::ascending> order(s);
  std::vector<NodeId> ids = random_ids(20, 1);
  // An offset of 13 promises that the first 13 ids are already in order, so they are sorted first
  // and copied back; the kernel then has only ids 13 to 19 to insert.
  std::vector<NodeId> head = reference.sorted({ids.begin(), ids.begin() + 13});
  std::copy(head.begin(), head.end(), ids.begin());
  std::vector<NodeId> expected = reference.sorted(ids);
  insertion_sort(ids, 13, order);
  EXPECT_EQ(ids, expected);

  std::vector<NodeId> unsorted = random_ids(6, 2), copy = unsorted;
  insertion_sort(unsorted, unsorted.size(), order);  // offset = length: nothing to do
  EXPECT_EQ(unsorted, copy);
}

TEST_F(OrderKernels, SequentialKernelHandlesRunsAndEveryLength) {
  const Snapshot& s = *snapshot_;
  test::ReferenceOrder reference(s, SortKey::modified, true);
  ModifiedOrder<SortDirection::descending> order(s);
  for (size_t n : {21, 33, 100, 1000, 0x3FFF, 50000}) {
    SCOPED_TRACE(n);
    std::vector<NodeId> ids = random_ids(n, static_cast<uint32_t>(n));
    std::vector<NodeId> expected = reference.sorted(ids);
    // Both are taken from `expected`, which gives one input that runs fully backwards and one that
    // is already in order, beside the random one.
    std::vector<NodeId> reversed(expected.rbegin(), expected.rend()), sorted = expected;
    sort_ids_sequential(ids, order);
    EXPECT_EQ(ids, expected);
    sort_ids_sequential(reversed, order);
    EXPECT_EQ(reversed, expected);
    sort_ids_sequential(sorted, order);
    EXPECT_EQ(sorted, expected);
  }
}

TEST_F(OrderKernels, ChildrenKernelOrdersCaseVariantsById) {
  Snapshot s("/data");
  std::vector<NodeId> ids;
  std::string name = "readme";
  for (int i = 0; i < 21; ++i) {
    // Every mix of cases of "readme": one lowercased name for all.
    std::string variant = name;
    // Bit b of i turns letter b into upper case: i = 5 (binary 101) changes letters 0 and 2 and
    // gives "ReAdme".
    for (size_t b = 0; b < variant.size(); ++b)
      if ((i >> b) & 1) variant[b] = static_cast<char>(variant[b] - 32);
    ids.push_back(s.add_file_node(*s.names().intern(variant), kRootId, 0, 0, 0, false, 1, std::nullopt));
  }
  // Nodes were added in this order and the lowercased names all tie, so the ids as collected are
  // the expected result. The shuffle makes sure the kernel has to restore it by comparing ids.
  std::vector<NodeId> expected = ids;
  std::mt19937 rng(4);
  std::shuffle(ids.begin(), ids.end(), rng);
  sequential_sort_children_by_name(ids, s.nodes(), *s.lowercased_pool());
  EXPECT_EQ(ids, expected);
}

// Inputs that defeat naive quicksorts; with a budget of 0 the kernel goes
// straight to heapsort.
TEST_F(OrderKernels, ParallelKernelOnAdversarialInputs) {
  Snapshot s("/data");
  constexpr size_t kN = 100000;
  // Starts at 1 because the root already holds id 0; the snapshot then has exactly kN nodes and
  // every id below kN is valid.
  for (size_t i = 1; i < kN; ++i) s.add_file_node(0, kRootId, 0, 0, 0, false, 1, std::nullopt);
  struct Pattern {
    const char* what;
    std::function<uint64_t(size_t)> size_of;
  } patterns[] = {
      {"ascending", [](size_t i) { return i; }},       {"descending", [](size_t i) { return kN - i; }},
      {"all equal", [](size_t) { return 42; }},        {"organ pipe", [](size_t i) { return i < kN / 2 ? i : kN - i; }},
      {"sawtooth", [](size_t i) { return i % 1000; }}, {"few values", [](size_t i) { return (i * 2654435761u) % 3; }},
  };
  for (const Pattern& p : patterns) {
    // The ids are handed over as 0, 1, 2 and so on, so the size of node i is also the key at
    // position i, and the kernel meets the pattern exactly as written.
    for (NodeId id = 0; id < kN; ++id) s.node_mut(id).size = p.size_of(id);
    for (SortDirection d : {SortDirection::ascending, SortDirection::descending}) {
      test::ReferenceOrder reference(s, SortKey::size, is_descending(d));
      std::vector<NodeId> ids(kN);
      std::iota(ids.begin(), ids.end(), NodeId{0});
      std::vector<NodeId> expected = reference.sorted(ids);
      for (uint32_t budget : {17u, 0u}) {
        SCOPED_TRACE(::testing::Message() << p.what << " descending=" << is_descending(d) << " budget=" << budget);
        std::vector<NodeId> work = ids;
        // The direction is a template argument of the order type, so the runtime value has to
        // choose between two instantiations.
        if (is_descending(d)) {
          parallel_sort_ids(work, SizeOrder<SortDirection::descending>(s), nullptr, budget);
        } else {
          parallel_sort_ids(work, SizeOrder<SortDirection::ascending>(s), nullptr, budget);
        }
        ASSERT_EQ(work, expected);
      }
    }
  }
}

TEST(OrderKernelsDeathTest, MisuseStopsTheProgram) {
  // The threadsafe style runs the test binary again for each death check instead of going on in a
  // plain fork, which matters once the process may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto s = test::make_order_snapshot(64, 1);
  SizeOrder<SortDirection::ascending> order(*s);
  // 33 ids are one more than small_sort takes. The spans of 5 below use offsets 0 and 6, just
  // outside both ends of the accepted range 1 to 5.
  std::vector<NodeId> ids(33);
  std::iota(ids.begin(), ids.end(), NodeId{1});
  EXPECT_DEATH(small_sort(ids, order), "more than 32");
  EXPECT_DEATH(insertion_sort(std::span(ids).first(5), 0, order), "offset");
  EXPECT_DEATH(insertion_sort(std::span(ids).first(5), 6, order), "offset");
}

}  // namespace
}  // namespace qv
