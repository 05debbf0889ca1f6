// Snapshot::sort_ids against a stable sort under the orders' definitions,
// for every key, direction and length class (each threshold from both sides).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "order_fixture.hpp"

namespace qv {
namespace {

using test::ReferenceOrder;

TEST(OrderReference, EveryKeyDirectionAndLengthMatchesStableSort) {
  constexpr size_t kNodes = 20000;
  auto s = test::make_order_snapshot(kNodes, 7);
  std::mt19937 rng(11);
  std::vector<NodeId> all(kNodes);
  for (NodeId i = 0; i < kNodes; ++i) all[i] = i;
  std::shuffle(all.begin(), all.end(), rng);

  // 2..20 insertion, 21..0x3FFF sequential (21..32 the network kernel alone),
  // from 0x4000 the pool.
  const size_t lengths[] = {0, 1, 2, 20, 21, 32, 33, 0x3FFF, 0x4000, kNodes};
  // Any nonzero direction byte sorts descending.
  const SortDirection directions[] = {SortDirection::ascending, SortDirection::descending, SortDirection{7}};

  for (SortKey key : test::kAllKeys) {
    for (SortDirection direction : directions) {
      ReferenceOrder reference(*s, key, is_descending(direction));
      for (size_t n : lengths) {
        std::vector<NodeId> shuffled(all.begin(), all.begin() + n);
        // The same ids with a few listed twice: copies must end side by side.
        std::vector<NodeId> repeated = shuffled;
        for (size_t i = 0; i + 3 < n; i += std::max<size_t>(n / 8, 3)) repeated[i + 1] = repeated[i];
        std::vector<NodeId> expected = reference.sorted(shuffled);
        std::vector<NodeId> reversed(expected.rbegin(), expected.rend());
        struct Input {
          const char* what;
          std::vector<NodeId> ids;
          std::vector<NodeId> expected;
        } inputs[] = {
            {"shuffled", shuffled, expected},
            {"reversed", reversed, expected},
            {"sorted", expected, expected},
            {"repeated ids", repeated, reference.sorted(repeated)},
        };
        for (Input& input : inputs) {
          SCOPED_TRACE(::testing::Message() << test::key_label(key) << " direction " << static_cast<int>(direction)
                                          << " n=" << n << " " << input.what);
          s->sort_ids(input.ids, key, direction);
          ASSERT_EQ(input.ids, input.expected);
        }
      }
    }
  }
}

// Long lists of the path and folder keys take their order from one walk of
// the tree: the same order, with names that sort between a folder and its
// own descendants ("a-b" between "a" and "a/x") and case variants of folder
// names whose descendants interleave ("A/x", "a/x").
TEST(OrderReference, PathAndFolderOrdersOfLongListsComeFromTheTree) {
  constexpr size_t kNodes = 0x14000;
  auto s = test::make_order_snapshot(kNodes, 5);
  std::mt19937 rng(3);
  std::vector<NodeId> all(kNodes);
  for (NodeId i = 0; i < kNodes; ++i) all[i] = i;
  std::shuffle(all.begin(), all.end(), rng);
  for (SortKey key : {SortKey::path, SortKey::folder}) {
    for (bool descending : {false, true}) {
      ReferenceOrder reference(*s, key, descending);
      for (size_t n : {size_t{0xFFFF}, size_t{0x10000}, kNodes}) {
        std::vector<NodeId> ids(all.begin(), all.begin() + n);
        for (size_t i = 0; i + 1 < n; i += 97) ids[i + 1] = ids[i];
        std::vector<NodeId> expected = reference.sorted(ids);
        SCOPED_TRACE(::testing::Message() << test::key_label(key) << (descending ? " desc" : " asc") << " n=" << n);
        s->sort_ids(ids, key, descending ? SortDirection::descending : SortDirection::ascending);
        ASSERT_EQ(ids, expected);
      }
    }
  }
}

}  // namespace
}  // namespace qv
