// Glob lists: which are accepted, their literal form and depth, and what
// they match in each case mode.
#include "fsclassify/compiled_glob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Checks glob lists end to end: which lists compile, what the compiled form reports about itself,
// and which texts it matches. The tests build a list together with its case mode, compile it for a
// name or path target, then query the result or compare the error text. Most of them are tables of
// cases run by a loop, so a new rule usually needs just one more row. The last tests aim at sizes
// where the matching strategy changes: long chains of optional groups, and lengths around a
// 16-byte block.
GlobMatch globs(std::vector<std::string> list, Case mode = Case::sensitive) {
  GlobMatch m;
  m.glob = std::move(list);
  m.case_ = mode;
  return m;
}

// Compiles a list that the caller expects to be accepted. The default target is path, so lists
// with '/' can be used without naming a target. A refused list records a failure but does not stop
// the test.
CompiledGlob compiled(std::vector<std::string> list, Case mode = Case::sensitive, GlobTarget target = GlobTarget::path) {
  auto g = compile_glob_match(globs(std::move(list), mode), target);
  if (!g) {
    ADD_FAILURE() << g.error().display();
    // The failure above is non-fatal, so something must still be returned. A fallback list holding
    // just "x" avoids dereferencing a result that holds an error; later expectations in that test
    // may then fail too.
    return *compile_glob_match(globs({"x"}), GlobTarget::path);
  }
  return std::move(*g);
}

TEST(CompiledGlob, RefusedLists) {
  struct Case_ {
    std::vector<std::string> list;
    GlobTarget target;
    std::string message;
  };
  // The sizes sit one past each limit: 129 globs against 128, and 1025 bytes against 1024. The
  // messages are compared in full, so a row also fixes which check speaks first when a glob breaks
  // several rules.
  const std::vector<Case_> cases = {
      {{}, GlobTarget::name, "expected 1..128 globs"},
      {std::vector<std::string>(129, "a"), GlobTarget::name, "expected 1..128 globs"},
      {{"a", ""}, GlobTarget::name, "empty or overlong glob"},
      {{std::string(1025, 'a')}, GlobTarget::path, "empty or overlong glob"},
      {{"/etc"}, GlobTarget::path, "glob must be relative: /etc"},
      {{"C:"}, GlobTarget::path, "glob must be relative: C:"},
      {{"a\\b"}, GlobTarget::name, "glob must be relative: a\\b"},
      {{"../x"}, GlobTarget::path, "glob must be relative: ../x"},
      {{"x/.."}, GlobTarget::path, "glob must be relative: x/.."},
      {{"/a/b"}, GlobTarget::name, "glob must be relative: /a/b"},  // relative first, separator second
      {{"a/b"}, GlobTarget::name, "name glob contains a path separator"},
      {{"[ab"}, GlobTarget::name, "error parsing glob '[ab': unclosed character class; missing ']'"},
      {{"[]"}, GlobTarget::name, "error parsing glob '[]': unclosed character class; missing ']'"},
      {{"[z-a]"}, GlobTarget::name, "error parsing glob '[z-a]': invalid range; 'z' > 'a'"},
      {{"{a,b"}, GlobTarget::name, "error parsing glob '{a,b': unclosed alternate group; missing '}'"},
      {{"{a,{b}}"}, GlobTarget::name, "error parsing glob '{a,{b}}': nested alternate groups are not allowed"},
      // The first failing glob decides, whatever comes after it.
      {{"ok", "*.x", "a/b", ""}, GlobTarget::name, "name glob contains a path separator"},
  };
  for (const auto& c : cases) {
    auto g = compile_glob_match(globs(c.list), c.target);
    // Fatal on purpose: the next line reads the error, which exists only when compilation failed.
    ASSERT_FALSE(g) << c.message;
    EXPECT_EQ(g.error().display(), c.message);
  }
  // The accepted side of the limits. All 128 globs are the same "a", so duplicates count towards
  // the limit and are not refused.
  EXPECT_TRUE(compile_glob_match(globs(std::vector<std::string>(128, "a")), GlobTarget::name));
  EXPECT_TRUE(compile_glob_match(globs({std::string(1024, 'a')}), GlobTarget::name));
  // Two dots are refused only as a whole component. Inside a longer name, as in "a..b" or "x..",
  // they are ordinary characters, and a single "." is accepted as well.
  EXPECT_TRUE(compile_glob_match(globs({"a..b", "..x", "x..", "."}), GlobTarget::name));
  // The same glob is refused above for a name target; only a path may contain a separator.
  EXPECT_TRUE(compile_glob_match(globs({"a/b"}), GlobTarget::path));
}

TEST(CompiledGlob, LiteralListsAndDepth) {
  // The third glob has a '}' and a comma but no opening '{', so it still counts as literal text.
  CompiledGlob plain = compiled({"Cache", "Code Cache", "a}b,c"}, Case::ascii_insensitive);
  ASSERT_TRUE(plain.literals());
  // Order and letter case survive even in the insensitive mode, so a caller comparing these
  // strings has to fold case itself.
  EXPECT_EQ(*plain.literals(), (std::vector<std::string>{"Cache", "Code Cache", "a}b,c"})) << "kept as written";
  // One wildcard glob takes the literal form away from the whole list, not just from itself.
  EXPECT_FALSE(compiled({"Cache", "*.tmp"}).literals());
  for (std::string wild : {"a*", "a?", "[a]", "{a}"}) EXPECT_FALSE(compiled({wild}).literals()) << wild;

  // Depth is the component count of the deepest glob: "x" has 1 and "a/b/c" has 3, so the list
  // gives 3.
  EXPECT_EQ(compiled({"x", "a/b/c"}).depth(), 3u);
  EXPECT_EQ(compiled({"a/**/b"}).depth(), CompiledGlob::kUnbounded);
  EXPECT_EQ(compiled({"**"}).depth(), CompiledGlob::kUnbounded);
  // Next to other characters "**" is no recursive component, so the depth stays finite at 2.
  EXPECT_EQ(compiled({"a/**b"}).depth(), 2u);
  // The empty component between the two slashes counts too.
  EXPECT_EQ(compiled({"a//b"}).depth(), 3u);
  EXPECT_EQ(compiled({"."}).depth(), 1u);
}

// Which top-level folders a walk must enter for a glob list.
TEST(CompiledGlob, TopLevelFoldersAPathMayMatchBelow) {
  struct Case_ {
    std::vector<std::string> list;
    Case mode;
    std::string top;
    bool below;
  };
  // A true answer means only that a match below cannot be ruled out. "[ab]/x" gives true for "c"
  // although the class does not contain it, because a first component with wildcards is not tested
  // against the folder. A false answer lets a walk skip the folder, so it must be certain.
  const std::vector<Case_> cases = {
      {{"steamapps/appmanifest_*.acf"}, Case::sensitive, "steamapps", true},
      {{"steamapps/appmanifest_*.acf"}, Case::sensitive, "SteamApps", false},
      {{"steamapps/appmanifest_*.acf"}, Case::sensitive, "other", false},
      {{"Contents/Info.plist"}, Case::ascii_insensitive, "contents", true},
      {{"Contents/Info.plist"}, Case::ascii_insensitive, "CONTENTS", true},
      {{"Contents/Info.plist"}, Case::ascii_insensitive, "Contents2", false},
      {{"*.txt", "a/b"}, Case::sensitive, "c", false},  // one component never reaches below
      {{"*.txt", "a/b"}, Case::sensitive, "a", true},
      {{"a/**/b"}, Case::sensitive, "a", true},
      {{"a/**/b"}, Case::sensitive, "b", false},
      {{"a//b"}, Case::sensitive, "a", true},
      {{"**"}, Case::sensitive, "anything", true},
      {{"**/x"}, Case::sensitive, "anything", true},
      {{"a/x", "*/y"}, Case::sensitive, "anything", true},
      {{"{a,b}/x"}, Case::sensitive, "b", true},
      {{"[ab]/x"}, Case::sensitive, "c", true},
      {{"x"}, Case::sensitive, "x", false},
  };
  for (const Case_& c : cases) {
    // Joined only to label a failure.
    std::string list;
    for (const std::string& g : c.list) list += g + " ";
    EXPECT_EQ(compiled(c.list, c.mode).may_match_below(c.top), c.below) << list << "below " << c.top;
  }
}

TEST(CompiledGlob, Matching) {
  struct Case_ {
    std::vector<std::string> list;
    Case mode;
    std::string text;
    bool matches;
  };
  const Case ci = Case::ascii_insensitive, cs = Case::sensitive;
  // Rows are grouped by glob shape, since simple shapes can be matched without the general engine
  // and must still agree with it. For example, "*.?q?" fails on "a.sqz.bak" because the tail must
  // sit at the very end: there ".bak" has an 'a' where 'q' is required.
  const std::vector<Case_> cases = {
      // Literal lists.
      {{"Cache"}, cs, "Cache", true},
      {{"Cache"}, cs, "cache", false},
      {{"Cache"}, ci, "cache", true},
      {{"Cache"}, ci, "CACHE", true},
      {{"Cache"}, ci, "Caches", false},
      {{"."}, cs, ".", true},
      {{"."}, cs, "a", false},
      {{"\xc3\x84pfel"}, ci, "\xc3\xa4pfel", false},  // only A-Z fold
      // Suffix globs.
      {{"*.tmp"}, ci, "A.TMP", true},
      {{"*.tmp"}, cs, "A.TMP", false},
      {{"*.lrcat"}, cs, "X.LRCAT", false},
      {{"*.tmp"}, cs, ".tmp", true},
      {{"*.tmp"}, cs, "tmp", false},
      {{"*.db"}, cs, "a/b.db", false},  // '*' never crosses '/'
      // Star and a tail of plain characters and '?'.
      {{"*.?q?"}, ci, "FILE.SQZ", true},
      {{"*.?q?"}, ci, "file.tqt", true},
      {{"*.?q?"}, ci, "a.sqz.bak", false},
      {{"*.?q?"}, ci, "a.\xc3\xa4q\xc3\xa4", true},  // '?' takes a whole UTF-8 character
      {{"*.?q?"}, ci, "a.\xffq\xfe", true},          // or one byte that is not UTF-8
      {{"*.??"}, cs, "a.\xc3\xa4", false},
      {{"*.?q?"}, ci, ".sqz", true},
      {{"*.?q?"}, ci, "sqz", false},
      {{"*.?q?"}, ci, "a/b.sqz", false},
      {{"*.?Q?"}, cs, "a.sqz", false},
      {{"*.?Q?"}, cs, "a.SQZ", true},
      {{"*\xc3\xa4?"}, cs, "x\xc3\xa4\xc3\xa4", true},
      {{"*\xc3\xa4?"}, cs, "x\xc3\xa4", false},
      {{"*\xc3\xa4?"}, cs, "xab", false},              // an ASCII end never matches a wider character
      {{"*.?q?"}, ci, "\xc3\xa4\xff.sQz", true},          // whatever comes before an ASCII end
      // The engine.
      {{"x?y"}, cs, "x\xc3\xa4y", true},
      {{"x?y"}, cs, "x\xffy", true},
      {{"x??y"}, cs, "x\xc3\xa4y", false},
      {{"x?y"}, cs, "x/y", false},
      {{"X?"}, ci, "xA", true},
      {{"*.log.[0-9]*"}, ci, "App.LOG.3", true},
      {{"*.log.[0-9]*"}, ci, "app.log.x", false},
      {{"[!a]x"}, cs, "bx", true},
      {{"[!a]x"}, cs, "ax", false},
      {{"[^a]x"}, cs, "/x", false},  // a class never takes '/'
      {{"[]a]"}, cs, "]", true},
      {{"[a-]"}, cs, "-", true},
      {{"[\xc3\xa0-\xc3\xbf]"}, cs, "\xc3\xa9", true},
      {{"[A-Z]x"}, ci, "qX", true},
      {{"*.{jpg,png}"}, cs, "a.png", true},
      {{"*.{jpg,png}"}, cs, "a.gif", false},
      {{"a{,b}c"}, cs, "ac", true},
      {{"a{,b}c"}, cs, "abc", true},
      {{"OneDrive - *"}, ci, "onedrive - Contoso", true},
      {{"* Previews.lrdata"}, cs, "Cat Previews.lrdata", true},
      {{"Microsoft/Windows/Explorer/thumbcache_*.db"}, ci, "Microsoft/Windows/Explorer/thumbcache_32.db", true},
      {{"Microsoft/Windows/Explorer/thumbcache_*.db"}, ci, "Microsoft/Windows/Explorer/x/thumbcache_32.db", false},
      {{"S-1-*/$I*"}, ci, "s-1-5-21/$IABC.txt", true},
      {{"a/*"}, cs, "a/b/c", false},
      {{"**/x"}, cs, "x", true},
      {{"**/x"}, cs, "a/b/x", true},
      {{"**/x"}, cs, "a/bx", false},
      {{"a/**/b"}, cs, "a/b", true},
      {{"a/**/b"}, cs, "a/x/y/b", true},
      {{"a/**/b"}, cs, "ab", false},
      {{"a/**"}, cs, "a/x/y", true},
      {{"a/**"}, cs, "a", false},
      {{"**"}, cs, "any/thing", true},
      {{"a/**b"}, cs, "a/xb", true},  // not a whole component: one '*'
      {{"a/**b"}, cs, "a/x/b", false},
      // Several globs: any of them.
      {{"*.bak", "*.orig", "*.rs.bk"}, ci, "lib.RS.BK", true},
      {{"x?", "*.bak"}, cs, "xy", true},
      {{"x?", "*.bak"}, cs, "xyz", false},
  };
  for (const auto& c : cases) {
    CompiledGlob g = compiled(c.list, c.mode);
    // The label shows only the first glob of the list, so for rows with several globs look the
    // text up in the table.
    EXPECT_EQ(g.is_match(c.text), c.matches) << c.list.front() << " / " << c.text;
  }
}

// Optional groups in a row: short chains are matched through precomputed
// closures, long ones (whose closures would grow quadratically) without.
TEST(CompiledGlob, ChainsOfOptionalGroups) {
  // One chain length for each of the two ways of matching; both must give the same answers.
  for (int groups : {3, 250}) {
    std::string glob;
    // Three groups build "{,a}{,a}{,a}b", which accepts zero to three 'a' followed by 'b'.
    for (int i = 0; i < groups; ++i) glob += "{,a}";
    CompiledGlob g = compiled({glob + "b"});
    EXPECT_TRUE(g.is_match("b")) << groups;
    // With 250 groups, 247 of them have to match the empty text here.
    EXPECT_TRUE(g.is_match("aaab")) << groups;
    EXPECT_TRUE(g.is_match(std::string(groups, 'a') + "b")) << groups;
    // One 'a' more than there are groups: nothing is left to take it, so the match must fail.
    EXPECT_FALSE(g.is_match(std::string(groups + 1, 'a') + "b")) << groups;
    EXPECT_FALSE(g.is_match("aac")) << groups;
  }
}

TEST(CompiledGlob, AsciiEqIgnoreCase) {
  EXPECT_TRUE(ascii_eq_ignore_case("", ""));
  EXPECT_TRUE(ascii_eq_ignore_case("CACHEDIR.TAG", "cachedir.tag"));
  EXPECT_FALSE(ascii_eq_ignore_case("abc", "abcd"));
  EXPECT_FALSE(ascii_eq_ignore_case("[", "{"));  // 0x5B and 0x7B differ by 32 but are no letters
  // 0x40 and 0x60 lie just below 'A' and 'a', as the pair above lies just past 'Z' and 'z'.
  // Together they pin both ends of the letter range.
  EXPECT_FALSE(ascii_eq_ignore_case("@", "`"));
  // Lengths around the 16-byte blocks, with a difference in the last byte,
  // so that the overlapping final block is the one that sees it.
  for (size_t n : {15u, 16u, 17u, 31u, 32u, 33u}) {
    std::string a(n, 'A'), b(n, 'a');
    EXPECT_TRUE(ascii_eq_ignore_case(a, b)) << n;
    // At length 17 the first block covers bytes 0 to 15, so only a final block over bytes 1 to 16
    // sees this change.
    b.back() = 'b';
    EXPECT_FALSE(ascii_eq_ignore_case(a, b)) << n;
    // Restores equality first, so that the first byte is the only difference in the next check.
    b = std::string(n, 'a');
    // 0xC1 is 'A' (0x41) with the high bit set. Folding must not drop that bit and take the byte
    // for a letter.
    b.front() = '\xc1';
    EXPECT_FALSE(ascii_eq_ignore_case(a, b)) << n;
  }
}

}  // namespace
}  // namespace qv
