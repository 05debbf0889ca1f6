/*
 * Checks the text side of search: how typed text becomes a query, how a query is matched against
 * names and paths, which bytes of a shown name are highlighted, and which nodes the flag filter
 * lets through. Typed text is lowercased and composed first, and nodes are matched through the
 * snapshot's lowercased pool, so both sides must be folded alike. TermSequence finds terms in
 * order anywhere in a text, while WildcardPattern has to cover the whole of it.
 */
#include <gtest/gtest.h>

#include "fstree/search_query.hpp"
#include "fstree/search_request.hpp"
#include "fstree/snapshot.hpp"
#include "tree_fixture.hpp"

namespace qv {
namespace {
using test::file;
using test::folder;
using Ranges = std::vector<std::pair<size_t, size_t>>;

// The query keeps its asterisks, while the term text turns them into spaces: "*a*" gives " a ".
// Outer blanks are trimmed and inner ones kept. Text with nothing but blanks and asterisks has no
// query at all, which is not the same as an empty string.
TEST(SearchTexts, QueryAndTermTexts) {
  struct Case {
    std::string typed;
    std::optional<std::string> query, terms;
  } cases[] = {
      {"  *  ", std::nullopt, std::nullopt},
      {"*a*", "*a*", " a "},
      {"C:\\Temp\\X", "c:/temp/x", "c:/temp/x"},
      {" Foo  Bar ", "foo  bar", "foo  bar"},
      {"\xC3\x84rger", "\xC3\xA4rger", "\xC3\xA4rger"},
      {"A\xCC\x88", "\xC3\xA4", "\xC3\xA4"},  // typed decomposed, searched composed
      {"\t\xE3\x80\x80", std::nullopt, std::nullopt},  // tab and ideographic space only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(search_query_text(c.typed), c.query) << c.typed;
    EXPECT_EQ(search_term_text(c.typed), c.terms) << c.typed;
  }
  // No-break space and em space separate terms like a plain space. The literal is cut before b and
  // c because both are hex digits and would otherwise be read as part of the escape in front of
  // them.
  std::vector<std::string_view> terms = split_search_terms(" a\xC2\xA0" "b\xE2\x80\x83" "c  ");
  EXPECT_EQ(terms, (std::vector<std::string_view>{"a", "b", "c"}));
}

TEST(SearchTexts, TermSequenceNeedsSeparateOccurrencesInOrder) {
  struct Case {
    std::string terms, text;
    bool matches;
  } cases[] = {
      {"foo bar", "foo_and_bar", true},
      {"foo bar", "bar_and_foo", false},
      {"foo bar", "foobar", false},  // the typed space stands for at least one byte
      {"foo bar", "foo.bar", true},
      {"foo bar", "fobar", false},
      {"foo bar", "barfoo", false},
      {"foo foo", "foo", false},
      {"foo foo", "foofoo", false},
      {"foo foo", "foo-foo", true},
      {"a b", "ab", false},
      {"a b", "a", false},
      {"foo*bar", "foobar", true},  // "*" lets terms meet
      {"re*rt", "rert", true},
      {"re*rt", "ret", false},
      {"re* rt", "rert", false},
      {"abc", "ab", false},  // longer than the text
      {"", "anything", true},
      {"\xC3\xA4r", "\xC3\xA4rger", true},
  };
  for (const auto& c : cases) EXPECT_EQ(TermSequence(c.terms).matches(c.text), c.matches) << c.terms << " / " << c.text;
  // Terms never share bytes.
  EXPECT_FALSE(TermSequence("oob bar").matches("foobar"));
}

// A space stands for a run of zero or more bytes, just as an asterisk does: "a b" matches "ab"
// here, while a TermSequence of the same text does not.
TEST(SearchTexts, WildcardPattern) {
  struct Case {
    std::string pattern, text;
    bool matches;
  } cases[] = {
      {"report", "report", true},       {"report", "report.txt", false}, {"report*", "report.txt", true},
      {"report*", "my report", false},  {"*.ts", "main.ts", true},       {"*.ts", "main.tsx", false},
      {"report*.ts", "report_1.ts", true}, {"report*.ts", "report_1.js", false}, {"*report*", "old report 2", true},
      {"a b", "ab", true},              {"a b", "axxb", true},           {"a b", "ba", false},
      {"re*rt", "report", true},        {"re*rt", "rert", true},         {"re*rt", "ret", false},
      {"", "", true},                   {"", "x", false},                {"a*b*c", "abc", true},
      {"a*b*c", "acb", false},          {"*a", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WildcardPattern(c.pattern).matches(c.text), c.matches) << c.pattern << " / " << c.text;
}

// The pattern is tried on the path only when path mode is on and the query text passed beside it
// has a slash; otherwise it is tried on the name, here main.cpp.
TEST(SearchTexts, WildcardMatchesNodeByNameOrPath) {
  Snapshot s("/Root");
  NodeId f = file(s, "Src/Main.cpp", 1);
  auto lower = s.lowercased_pool();
  SearchRequest name_mode, path_mode;
  path_mode.path_mode = true;
  EXPECT_TRUE(WildcardPattern("main*").matches_node(name_mode, "main*", s, *lower, f));
  EXPECT_FALSE(WildcardPattern("*src/main*").matches_node(name_mode, "*src/main*", s, *lower, f));
  EXPECT_TRUE(WildcardPattern("*src/main*").matches_node(path_mode, "*src/main*", s, *lower, f));
  // Path mode without a slash in the text still tests the name.
  EXPECT_FALSE(WildcardPattern("/root*").matches_node(path_mode, "root*", s, *lower, f));
  EXPECT_TRUE(WildcardPattern("/root*").matches_node(path_mode, "/root*", s, *lower, f));
}

TEST(SearchTexts, PathSearchText) {
  Snapshot s("/Data\\X");
  NodeId deep = file(s, "A\\b/Cafe\xCC\x81.TXT", 1);
  auto lower = s.lowercased_pool();
  // Backslashes become slashes, names are the lowercased NFC forms.
  EXPECT_EQ(path_search_text(s, *lower, deep), "/data/x/a/b/caf\xC3\xA9.txt");
  // The root's text ends in a slash and descendants follow it directly, so a root of "/" gives
  // "/etc" and not "//etc".
  EXPECT_EQ(path_search_text(s, *lower, kRootId), "/data/x/");
  Snapshot slash("/");
  NodeId etc = folder(slash, "ETC");
  EXPECT_EQ(path_search_text(slash, *slash.lowercased_pool(), etc), "/etc");
}

// Ranges are half-open byte offsets in the shown text, not in its lowercased form. The terms are
// taken in order, and a round counts only when complete: "b a" in "ab ab" marks the b at 1 and the
// a at 3, but not the b at 4, because no a follows it.
TEST(SearchTexts, HighlightRanges) {
  struct Case {
    std::string display, query;
    Ranges ranges;
  } cases[] = {
      {"Fooo", "o", {{1, 2}, {2, 3}, {3, 4}}},
      {"ab ab", "ab zz", {}},
      {"ab ab", "ab", {{0, 2}, {3, 5}}},
      {"ab ab", "b a", {{1, 2}, {3, 4}}},
      {"aaaa", "aa", {{0, 2}, {2, 4}}},
      {"x", "  ", {}},
      {"\xC3\x84rger.TXT", "\xC3\xA4r *txt", {{0, 3}, {7, 10}}},  // Ä is two bytes
      {"\xC4\xB0x", "i", {{0, 2}}},  // İ lowercases to two characters, both mapped to its bytes
  };
  for (const auto& c : cases) EXPECT_EQ(search_highlight_ranges(c.display, c.query), c.ranges) << c.display;
}

// The four switches are, in order, files, folders, hidden nodes and errors only. The root passes
// even with a hidden flag, while removed and excluded nodes fail under the default switches.
TEST(SearchTexts, NodeFilter) {
  struct Case {
    SearchNodeFilter filter;
    NodeId id;
    uint32_t flags;
    bool passes;
  } cases[] = {
      {{}, 5, 0, true},
      {{}, 5, flag::FOLDER, true},
      {{false, true, false, false}, 5, 0, false},
      {{true, false, false, false}, 5, flag::FOLDER, false},
      {{}, 5, flag::HIDDEN_NAME, false},
      {{}, 5, flag::HIDDEN_INHERITED, false},
      {{}, kRootId, flag::FOLDER | flag::HIDDEN_NAME, true},
      {{true, true, true, false}, 5, flag::HIDDEN_NAME, true},
      {{true, true, false, true}, 5, 0, false},
      {{true, true, false, true}, 5, flag::HAS_ERROR, true},
      {{}, 5, flag::INHERITED_EXCLUDED, false},
      {{}, 5, flag::REMOVED, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].filter.passes(cases[i].id, cases[i].flags), cases[i].passes) << "case " << i;
}

}  // namespace
}  // namespace qv
