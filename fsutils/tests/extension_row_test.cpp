#include "fsutils/extension_row.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

ExtensionRow row(std::string extension, uint64_t total) {
  ExtensionRow r;
  r.extension = std::move(extension);
  r.total_size = total;
  return r;
}

std::vector<std::string> display(const std::vector<ExtensionRow>& rows) {
  std::vector<std::string> out;
  for (size_t i : sort_extension_rows(rows)) out.push_back(rows[i].extension);
  return out;
}

TEST(ExtensionRows, DisplayOrder) {
  using Names = std::vector<std::string>;
  struct Case {
    std::vector<ExtensionRow> rows;
    Names order;
  } cases[] = {
      {{}, {}},
      {{row("txt", 5)}, {"txt"}},
      {{row("css", 40), row("gif", 100), row("html", 40), row("jpg", 900)}, {"jpg", "gif", "css", "html"}},
      // Saturated totals come first and keep list order among themselves;
      // the empty extension takes part; empty files come last.
      {{row("", 7), row("bin", kMax), row("iso", 0), row("vmdk", kMax), row("zip", 8)},
       {"bin", "vmdk", "zip", "", "iso"}},
  };
  for (const auto& c : cases) EXPECT_EQ(display(c.rows), c.order);
  // Ties are broken by index in a long list too, where sorts switch algorithm.
  std::vector<ExtensionRow> many;
  for (int i = 0; i < 100; ++i) many.push_back(row(std::to_string(1000 + i), i % 2 ? 10 : 20));
  std::vector<size_t> order = sort_extension_rows(many);
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(order[i], 2 * i);
  for (size_t i = 0; i < 50; ++i) EXPECT_EQ(order[50 + i], 2 * i + 1);
}

TEST(ExtensionRows, CountingSaturatesAndKeepsTheNewestTime) {
  ExtensionRow r;
  r.add(kMax - 5, -100);
  r.add(10, -3);
  EXPECT_EQ(r.total_size, kMax);
  EXPECT_EQ(r.newest_modified, 0);  // only negative times so far
  EXPECT_EQ(r.file_count, 2u);
  r.add(0, 1700000000);
  r.add(1, 1600000000);
  EXPECT_EQ(r.newest_modified, 1700000000);
  EXPECT_EQ(r.total_size, kMax);
  EXPECT_EQ(r.file_count, 4u);
}

}  // namespace
}  // namespace qv
