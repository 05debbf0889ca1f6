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
// names whose descendants interleave ("A/x", "a/x"); and on a tree without
// such variants, where every folder is numbered from its subtree's count.
TEST(OrderReference, PathAndFolderOrdersOfLongListsComeFromTheTree) {
  constexpr size_t kNodes = 0x14000;
  for (bool distinct_sibling_folders : {false, true}) {
    auto s = test::make_order_snapshot(kNodes, 5, distinct_sibling_folders);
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
          SCOPED_TRACE(::testing::Message() << (distinct_sibling_folders ? "distinct folders " : "case variants ")
                                            << test::key_label(key) << (descending ? " desc" : " asc") << " n=" << n);
          s->sort_ids(ids, key, descending ? SortDirection::descending : SortDirection::ascending);
          ASSERT_EQ(ids, expected);
        }
      }
    }
  }
}

// Long lists compare names through integer keys of seven bytes at a time:
// names that share 7, 14 or more leading bytes, end exactly at such a
// boundary, differ only in case past it, or hold a character split by it,
// in tie runs longer than the pool's threshold.
TEST(OrderReference, NamesSharingLongPrefixesSortAsTheirTexts) {
  const std::string stems[] = {"abcdefg", "abcdefgh", "abcdefghijklmn", "ABCDEFGHIJKLMNo", "abcdefghijklm",
                               "photo-2024-07-", "Photo-2024-07-", std::string(40, 'x'), "\xC3\x84\xC3\x84\xC3\x84\xC3\x84",
                               "abc\xC3\xA4\xC3\xA4", "abcdef-", "abcdef."};
  constexpr size_t kNodes = 0x9000;
  Snapshot s("/data");
  std::mt19937 rng(5);
  for (size_t i = 1; i < kNodes; ++i) {
    // Most names on one long stem (one tie run past the pool's threshold),
    // the rest spread over the others, bare or with a suffix.
    const std::string& stem = i % 4 ? stems[5] : stems[rng() % std::size(stems)];
    std::string name = rng() % 8 == 0 ? stem : stem + std::to_string(rng() % (kNodes / 2));
    s.add_file_node(*s.names().intern(name), kRootId, 0, 0, 0, false, 1, std::nullopt);
  }
  std::vector<NodeId> ids(kNodes);
  for (NodeId i = 0; i < kNodes; ++i) ids[i] = i;
  std::shuffle(ids.begin(), ids.end(), rng);
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    std::vector<NodeId> expected = ReferenceOrder(s, SortKey::name, descending).sorted(ids);
    std::vector<NodeId> work = ids;
    s.sort_ids(work, SortKey::name, descending ? SortDirection::descending : SortDirection::ascending);
    ASSERT_EQ(work, expected);
  }
}

}  // namespace
}  // namespace qv
