/*
 * Tests the chart export from snapshot to SVG text and on to the file. Small hand-built trees go
 * through build_chart_svg, and the result is compared with checked-in documents, searched for
 * telling fragments, or rendered and sampled pixel by pixel. The rendering test runs the external
 * commands rsvg-convert and convert, so both must be installed.
 */
#include "fscharts/chart_document.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "fstree/snapshot.hpp"
#include "qvtest/command_run.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

// A small tree: a folder holding most of the bytes, a labelled file whose
// name needs escaping, smaller files.
struct SmallTree {
  // Node 0 is the snapshot's root, which is why the top-level nodes below name 0 as their parent.
  Snapshot s{"/data"};
  NodeId big = 0;
  // The sizes are round on purpose for the label checks: big holds 800,000 bytes, docs and readme
  // 100,000 each, 1,000,000 in all, which the ring charts show as 800 kB and 1 MB.
  SmallTree() {
    auto name = [&](std::string_view n) { return *s.names().intern(n); };
    big = s.add_folder_node(name("big"), 0, 0);
    s.add_file_node(name("video.mkv"), big, 600'000, 0, 0, false, 1, 600'000);
    s.add_file_node(name("audio.flac"), big, 200'000, 0, 0, false, 1, 200'000);
    const NodeId docs = s.add_folder_node(name("docs"), 0, 0);
    s.add_file_node(name("a<b&c.txt"), docs, 90'000, 0, 0, false, 1, 90'000);
    s.add_file_node(name("notes.md"), docs, 10'000, 0, 0, false, 1, 10'000);
    s.add_file_node(name("readme"), 0, 100'000, 0, 0, false, 1, 100'000);
  }
};

std::string golden_path(std::string_view name) {
  return std::string(QUORVAN_TEST_SOURCE_DIR) + "/fscharts/tests/data/" + std::string(name);
}

// Compares with the checked-in document; QUORVAN_UPDATE_GOLDENS=1 rewrites
// it instead (after a person has looked at the image).
void expect_golden(const std::string& text, std::string_view name) {
  const std::string path = golden_path(name);
  // Only the exact value "1" rewrites the file. In that mode nothing is compared, so the golden
  // check cannot fail.
  if (const char* update = std::getenv("QUORVAN_UPDATE_GOLDENS"); update && std::string_view(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // A failed ASSERT leaves this helper only; the calling test carries on with its next check.
  ASSERT_TRUE(in) << "missing " << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str()) << name;
}

// The fragment checks state what matters in each document, and they still hold the export to it
// while the golden files are being rewritten.
TEST(ChartDocument, SmallTreemapAndRingMatchTheirFiles) {
  SmallTree t;
  auto treemap = build_chart_svg(t.s, ChartExportSettings::defaults(ViewMode::TreeMap, false));
  ASSERT_TRUE(treemap) << treemap.error().display();
  EXPECT_NE(treemap->find(">a&lt;b&amp;c.txt</text>"), std::string::npos) << "a labelled file needing escapes";
  expect_golden(*treemap, "small_treemap.svg");

  auto ring = build_chart_svg(t.s, ChartExportSettings::defaults(ViewMode::RingChart, true));
  ASSERT_TRUE(ring) << ring.error().display();
  EXPECT_NE(ring->find("dominant-baseline=\"central\">1 MB</text>"), std::string::npos)
      << "the centre shows the root's size";
  expect_golden(*ring, "small_ring_dark.svg");
  // The background rectangle has the same size but neither x, y nor rx, so this text can only
  // match a cell.
  EXPECT_NE(treemap->find("<rect x=\"0\" y=\"0\" width=\"1920\" height=\"1080\" rx=\"2\""), std::string::npos)
      << "the root cell reaches the canvas edges";
  for (const std::string* doc : {&*treemap, &*ring}) {
    EXPECT_TRUE(doc->starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1920 1080\""));
    EXPECT_TRUE(doc->ends_with("</svg>"));
    // The writer puts out no line breaks, and none of the names here contains one.
    EXPECT_EQ(doc->find('\n'), std::string::npos);
  }
}

// A list view is refused with an error, a chosen root limits the chart to its subtree, and a root
// that is not in the snapshot still gives a document, only without the centre.
TEST(ChartDocument, RootsAndViewModes) {
  SmallTree t;
  ChartExportSettings list = ChartExportSettings::defaults(ViewMode::List, false);
  auto refused = build_chart_svg(t.s, list);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "SVG export requires a chart view");

  ChartExportSettings focused = ChartExportSettings::defaults(ViewMode::TreeMap, false);
  focused.root = t.big;
  auto doc = build_chart_svg(t.s, focused);
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->find(">big</text>"), std::string::npos);
  // readme is a sibling of big, so it must not appear once big is the root.
  EXPECT_EQ(doc->find("readme"), std::string::npos) << "only the focused folder's subtree";

  ChartExportSettings ring = ChartExportSettings::defaults(ViewMode::RingChart, false);
  ring.root = t.big;
  auto ring_doc = build_chart_svg(t.s, ring);
  ASSERT_TRUE(ring_doc);
  EXPECT_NE(ring_doc->find(">800 kB</text>"), std::string::npos);

  ChartExportSettings outside = ChartExportSettings::defaults(ViewMode::RingChart, false);
  outside.root = 999;
  auto empty = build_chart_svg(t.s, outside);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->find("<circle"), std::string::npos) << "no centre disc, no label";
}

// A lone child takes its parent's whole turn. An SVG arc that ends where it
// starts draws nothing, so such rings only show when written another way:
// render the export and look at each ring halfway between its radii.
TEST(ChartDocument, WholeTurnRingsAreDrawn) {
  // A chain of single children: a, b and f each hold all 500,000 bytes, so each takes its parent's
  // full sweep.
  Snapshot s{"/data"};
  auto name = [&](std::string_view n) { return *s.names().intern(n); };
  const NodeId a = s.add_folder_node(name("a"), 0, 0);
  const NodeId b = s.add_folder_node(name("b"), a, 0);
  s.add_file_node(name("f"), b, 500'000, 0, 0, false, 1, 500'000);
  auto doc = build_chart_svg(s, ChartExportSettings::defaults(ViewMode::RingChart, false));
  ASSERT_TRUE(doc) << doc.error().display();

  testing::TempFolder dir;
  const std::string svg = dir / "ring.svg", png = dir / "ring.png";
  std::ofstream(svg, std::ios::binary) << *doc;
  // Standard error is merged into the output so that the assertion below can show why rendering
  // failed.
  const auto rendered = testing::run_command("rsvg-convert -o " + png + " " + svg + " 2>&1");
  ASSERT_EQ(rendered.status, 0) << "rsvg-convert (librsvg2-bin, scripts/setup.sh): " << rendered.out;

  // Each segment starts at 12 o'clock on its outer radius and steps in
  // to its inner radius there; 6 o'clock halfway between them is its fill.
  const std::regex segment(R"re(<path d="M ([-\d.]+) ([-\d.]+) A [^L]*L ([-\d.]+) ([-\d.]+) [^"]*" fill="#([0-9a-f]{6})")re");
  int rings = 0;
  for (auto it = std::sregex_iterator(doc->begin(), doc->end(), segment); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    // The canvas is 1920 by 1080, so the centre is at (960, 540), and a point straight above it at
    // height y lies 540 - y away. Start points at y 140 and 340 would mean radii 400 and 200, and
    // the sample is taken at 540 + 300 = 840, on the side away from the seam.
    const double outer = 540 - std::stod(m[2].str()), inner = 540 - std::stod(m[4].str());
    const int y = static_cast<int>(540 + (outer + inner) / 2);
    // Prints the pixel's red, green and blue as whole numbers from 0 to 255, separated by spaces,
    // which the loop below reads back in that order.
    const auto pixel = testing::run_command("convert " + png + " -format '%[fx:int(255*p{960," + std::to_string(y) +
                                            "}.r+0.5)] %[fx:int(255*p{960," + std::to_string(y) +
                                            "}.g+0.5)] %[fx:int(255*p{960," + std::to_string(y) + "}.b+0.5)]' info:");
    ASSERT_EQ(pixel.status, 0);
    const std::string fill = m[5].str();
    const int want[3] = {std::stoi(fill.substr(0, 2), nullptr, 16), std::stoi(fill.substr(2, 2), nullptr, 16),
                         std::stoi(fill.substr(4, 2), nullptr, 16)};
    std::istringstream got(pixel.out);
    for (int c = 0; c < 3; ++c) {
      int v = -1;
      got >> v;
      // A difference of 1 allows for rounding in the renderer and in the conversion above.
      EXPECT_NEAR(v, want[c], 1) << "ring " << rings << " at radius " << (outer + inner) / 2 << ": " << pixel.out
                                 << " instead of #" << fill;
    }
    ++rings;
  }
  // Without this count the test would pass when the pattern matched no path at all.
  EXPECT_EQ(rings, 3) << "a, b and f each take a whole ring";
}

// The last argument says whether an existing file may be replaced. Without it the second write
// fails with EEXIST; with it the third one's text is what the file holds.
TEST(ChartDocument, WritesThroughATemporaryFile) {
  testing::TempFolder dir;
  const std::string path = dir / "chart.svg";
  ASSERT_TRUE(write_chart_file(path, "<svg/>", false));
  auto again = write_chart_file(path, "<svg>2</svg>", false);
  ASSERT_FALSE(again) << "an existing file is not replaced";
  EXPECT_EQ(again.error().os_error(), EEXIST);
  ASSERT_TRUE(write_chart_file(path, "<svg>3</svg>", true));
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "<svg>3</svg>");
  // Permission to replace does not extend to creating the missing folder.
  EXPECT_FALSE(write_chart_file(dir / "missing/chart.svg", "<svg/>", true));
}

}  // namespace
}  // namespace qv
