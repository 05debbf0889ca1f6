#include "app_fs/app/tree_column_kind.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

struct Case {
  ColumnCodes in;
  ColumnCodes out;
};

TEST(NormalizeColumnKinds, PutsNameFirstSortsByDisplayRankAndDropsRepeats) {
  const Case cases[] = {
      {{0, 1, 2}, {0, 1, 2}},              // already normal: unchanged
      {{0, 2, 5, 3, 4}, {0, 2, 5, 3, 4}},  // the Search default
      {{4, 0}, {0, 4}},                    // Files before Name
      {{2, 1}, {0, 1, 2}},                 // no Name: inserted in front
      {{11, 10, 0}, {0, 10, 11}},          // Folder and Classification follow Name
      {{2, 2, 0, 2}, {0, 2}},              // repeats collapse
      {{0, 200, 2, 13}, {0, 2, 200, 13}},  // unknown codes last, in their order
      {{}, {0}},
  };
  for (const auto& c : cases) {
    ColumnVisibility lists{c.in, c.in, c.in};
    normalize_column_kinds(lists, 1);
    EXPECT_EQ(lists.files, c.out);
    EXPECT_EQ(lists.size, c.in) << "only the chosen list changes";
    EXPECT_EQ(lists.advanced, c.in);
  }
}

TEST(NormalizeColumnKinds, ChoosesTheListByNumber) {
  ColumnVisibility lists{{2}, {4}, {5}};
  normalize_column_kinds(lists, 0);
  normalize_column_kinds(lists, 2);
  EXPECT_EQ(lists.size, (ColumnCodes{0, 2}));
  EXPECT_EQ(lists.files, (ColumnCodes{4}));
  EXPECT_EQ(lists.advanced, (ColumnCodes{0, 5}));
  lists.advanced = {4, 0, 4, 3};
  normalize_column_kinds(lists, 7);  // any other value: the Search list
  EXPECT_EQ(lists.advanced, (ColumnCodes{0, 3, 4}));
  EXPECT_EQ(lists.files, (ColumnCodes{4}));
}

}  // namespace
}  // namespace qv
