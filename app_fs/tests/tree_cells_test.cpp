// The texts of the value cells, the Name cell's slots and the hash icon's
// colour, from hand-made row records.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_fs/view_model/name_cell_layout.hpp"
#include "app_fs/view_model/tree_cell_texts.hpp"

namespace qv {
namespace {

// Each test fills a row record or hash view by hand, passes it to one of the view model's cell
// functions and compares the returned text, span or colour exactly, so no snapshot or window is
// involved. Records start from their defaults or from folder_row(), and a test sets just the
// fields its function reads. Two expectations recur in the tables: dash where a value is absent,
// and arg() around numbers that reach the text as message arguments.
const std::string dash(kCellDash);
// A message argument as the message runtime places it: between isolation marks.
std::string arg(std::string_view text) { return "\u2068" + std::string(text) + "\u2069"; }

// Baseline the ValueTexts cases alter. The values are picked so each cell's formatting shows: 2048
// is exactly 2 KiB and prints without decimals, 12345 needs a thousands separator (the thin space
// U+2009), and 1500 ms falls in the range shown as seconds.
RowRenderContext folder_row() {
  RowRenderContext row;
  row.size = 2048;
  row.folders = 3;
  row.files = 12345;
  row.modified_text = "5m ago";
  row.scan_time_ms = 1500;
  row.size_format = 0;
  return row;
}

// Every case changes one aspect of a fresh folder_row(), so a cell whose expected text equals the
// first case's is shown not to depend on that change.
TEST(TreeCells, ValueTexts) {
  struct Case {
    std::string name;
    std::function<void(RowRenderContext&)> change;
    std::string size, folders, files;
    std::optional<float> share;
  };
  const std::vector<Case> cases = {
      {"a folder", [](RowRenderContext&) {}, "2 KiB", "3", "12\u2009345", std::nullopt},
      {"contents not in the scan", [](RowRenderContext& r) { r.skip = SkipInfo{}; }, dash, dash, dash, std::nullopt},
      {"size hidden", [](RowRenderContext& r) { r.size_hidden = true; }, dash, "3", "12\u2009345", std::nullopt},
      {"raw bytes", [](RowRenderContext& r) {
         // With formatting off the size is the plain byte count without digit grouping, passed as
         // a message argument, hence the isolation marks that "2 KiB" does not have.
         r.formatted_sizes = false;
         r.size = 1536;
       },
       arg("1536") + " bytes", "3", "12\u2009345", std::nullopt},
      {"fixed unit, base 1000", [](RowRenderContext& r) {
         r.size = 5'000'000;
         // The baseline's format 0 fits the unit to the size; this one fixes it. 5,000,000 / 1000
         // / 1000 = 5, so base 1000 gives a whole number and the unit MB instead of MiB.
         r.size_format = 2;
         r.size_base_1000 = true;
       },
       "5 MB", "3", "12\u2009345", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowRenderContext row = folder_row();
    c.change(row);
    EXPECT_EQ(size_cell_text(row), c.size);
    EXPECT_EQ(folders_cell_text(row), c.folders);
    EXPECT_EQ(files_cell_text(row), c.files);
    // A share would reveal the size the other cells withhold, so both states must give none.
    if (row.skip || row.size_hidden) {
      EXPECT_EQ(percent_share(row), std::nullopt);
    }
    EXPECT_EQ(scan_time_cell_text(row), arg("1.5") + " s");  // kept for skipped folders too
  }
}

TEST(TreeCells, ScanTimes) {
  // The unit is chosen from the raw milliseconds before rounding: 59999 is below 60000 and stays
  // in seconds, although it then rounds to 60.0. From 60000 on the text is minutes and two-digit
  // seconds, 125000 ms being 2 * 60 + 5 s, and minutes run on past an hour.
  const std::vector<std::pair<uint64_t, std::string>> cases = {
      {0, arg("0") + " ms"},       {999, arg("999") + " ms"},     {1000, arg("1.0") + " s"},
      {1500, arg("1.5") + " s"},   {59999, arg("60.0") + " s"},   {60000, arg("1") + ":" + arg("00")},
      {125000, arg("2") + ":" + arg("05")}, {600000, arg("10") + ":" + arg("00")},
      {3'600'000, arg("60") + ":" + arg("00")},
  };
  for (const auto& [ms, text] : cases) {
    RowRenderContext row;
    row.scan_time_ms = ms;
    EXPECT_EQ(scan_time_cell_text(row), text) << ms;
  }
  // An unset time differs from a measured 0, which the table expects as "0 ms".
  EXPECT_EQ(scan_time_cell_text(RowRenderContext{}), dash);
}

TEST(TreeCells, RatiosAndCompressedSizes) {
  struct Case {
    uint64_t size;
    std::optional<uint64_t> compressed;
    std::string ratio;
  };
  // Compressed over original size, rounded to the nearest percent: 2 / 3 gives 67. An original
  // size of 0 gives 0% instead of a division by zero, and data that grew is not capped at 100%.
  const std::vector<Case> cases = {
      {0, 0, "0%"},  {0, 5, "0%"},       {3, 1, "33%"}, {3, 2, "67%"},
      {1000, 250, "25%"}, {1000, 1500, "150%"}, {10, std::nullopt, dash},
  };
  for (const Case& c : cases) {
    RowRenderContext row;
    row.size = c.size;
    row.compressed_size = c.compressed;
    EXPECT_EQ(ratio_cell_text(row), c.ratio) << c.size;
  }
  RowRenderContext row;
  EXPECT_EQ(compressed_size_cell_text(row), dash);
  row.compressed_size = 1536;
  EXPECT_EQ(compressed_size_cell_text(row), "1.50 KiB");
}

TEST(TreeCells, DuplicatesCounts) {
  // Folders and files are added, so 1 + 1 shows 2. Totals of 0 and 1 show "-", since a single copy
  // duplicates nothing.
  const std::vector<std::tuple<uint32_t, uint32_t, std::string>> cases = {
      {0, 1, "-"}, {1, 1, "2"}, {0, 0, "-"}, {0, 3, "3"}, {0, 1234, "1\u2009234"}};
  for (const auto& [folders, files, text] : cases) {
    RowRenderContext row;
    row.folders = folders;
    row.files = files;
    EXPECT_EQ(duplicates_cell_text(row), text) << folders << "+" << files;
  }
}

TEST(TreeCells, PercentShare) {
  RowRenderContext row;
  // Count mode measures files against share_total_files, otherwise bytes against
  // share_total_bytes; the fields of the other mode stay set here and must not matter.
  row.count_mode = true;
  row.files = 3;
  row.share_total_files = 0;  // measured against 1
  EXPECT_EQ(percent_share(row), 1.0f);
  row.share_total_files = 12;
  EXPECT_EQ(percent_share(row), 0.25f);
  row.count_mode = false;
  row.size = 5000;
  row.share_total_bytes = 1000;  // larger than the total: a full bar
  EXPECT_EQ(percent_share(row), 1.0f);
  row.share_total_bytes = 20000;
  EXPECT_EQ(percent_share(row), 0.25f);
  EXPECT_EQ(percent_value(0.25f), 25u);
  // Truncated, not rounded: 99.9 stays 99, so a share short of the whole never reads as 100.
  EXPECT_EQ(percent_value(0.999f), 99u);
}

TEST(TreeCells, NameCellSlots) {
  // Slots are laid out from the right edge inwards, each 16 wide with the gap s before it: 200 -
  // 16 = 184 for the icon, 184 - 4 = 180 for the next slot's right edge, and 164 - 4 = 160 where
  // the name ends.
  const float s = 4;
  HashStatusView hash;
  // Hash icon and a pending folder: icon, s, status, s, name.
  NameCellSlots slots = name_cell_slots(0, 200, s, hash, FolderStatus::FolderPending);
  EXPECT_EQ(slots.hash_icon, (Span{184, 200}));
  EXPECT_EQ(slots.badge, std::nullopt);
  EXPECT_EQ(slots.folder_status, (Span{164, 180}));
  EXPECT_EQ(slots.name, (Span{0, 160}));

  hash.badge = 1;  // badge left of the icon
  // The left edge of 10 moves the start of the name alone; the other slots are measured from the
  // right.
  slots = name_cell_slots(10, 200, s, hash, FolderStatus::None);
  EXPECT_EQ(slots.badge, (Span{164, 180}));
  EXPECT_EQ(slots.hash_icon, (Span{184, 200}));
  EXPECT_EQ(slots.name, (Span{10, 160}));

  // With no slots there is no gap either: the name gets the full width.
  slots = name_cell_slots(0, 100, s, std::nullopt, FolderStatus::None);
  EXPECT_EQ(slots, (NameCellSlots{std::nullopt, std::nullopt, std::nullopt, Span{0, 100}}));

  // A cell narrower than a slot: the clamps keep the name at the left edge.
  hash.badge = 255;
  slots = name_cell_slots(0, 10, s, hash, FolderStatus::FolderScanning);
  EXPECT_EQ(slots.hash_icon, (Span{0, 10}));
  // The icon, clamped to start at 0, leaves a right edge of 0 - 4, which is clamped to 0 again.
  // The status slot is therefore present but empty, not nullopt.
  EXPECT_EQ(slots.folder_status, (Span{0, 0}));
  EXPECT_EQ(slots.name, (Span{0, 0}));
}

TEST(TreeCells, HashIconColour) {
  // One record is altered step by step, so each expectation also depends on the fields set before
  // it.
  HashStatusView hash;
  hash.bright = true;
  EXPECT_EQ(hash_icon_color(hash, 0), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  hash.tint = 1;
  EXPECT_EQ(hash_icon_color(hash, 0), (std::array<uint8_t, 4>{0x5A, 0xA0, 0xF0, 255}));
  hash.bright = false;
  hash.tint = 0;
  // Dimming scales alpha together with the colour channels, so white becomes 115 in all four.
  EXPECT_EQ(hash_icon_color(hash, 0), (std::array<uint8_t, 4>{115, 115, 115, 115}));
  hash.bright = true;
  hash.pulsing = true;  // at t = 0 the pulse is at 0.65
  // 255 * 0.65 = 165.75, rounded to 166.
  EXPECT_EQ(hash_icon_color(hash, 0)[3], 166);
}

}  // namespace
}  // namespace qv
