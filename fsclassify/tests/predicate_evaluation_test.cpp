// Three-valued evaluation of compiled predicates against snapshot nodes,
// and by file name alone.
#include "fsclassify/predicate_evaluation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classification_fixture.hpp"
#include "fsclassify/rule_node.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;
using test::one_rule;
// A predicate has three outcomes. Unknown means the snapshot holds too little to decide, so it
// must not be folded into no: the tables below treat the two as different results, and a negation
// leaves unknown as it is.
constexpr PredicateResult no = PredicateResult::no;
constexpr PredicateResult unknown = PredicateResult::unknown;
constexpr PredicateResult yes = PredicateResult::yes;

// Compiles the match text as the single rule of a document and evaluates predicate 0. The path
// cache is new on each call, so paths worked out for one snapshot, or before a test edits a node,
// cannot reach a later evaluation.
PredicateResult eval(std::string_view match, const Snapshot& s, NodeId node) {
  auto rules = one_rule(match);
  // A match text that does not compile comes back as unknown, so a row that expects yes or no then
  // shows up as a mismatch carrying its text.
  if (!rules) return PredicateResult::unknown;
  NodePathCache paths;
  return evaluate_predicate(rules->predicates()[0], s, node, paths);
}

// One table row. The node id is worked out while the table is being built, so a row may create its
// own node, as the `repo/x` row does; that node exists before the first row is evaluated.
struct Case {
  std::string match;
  NodeId node;
  PredicateResult expected;
};

// Runs every row even after a mismatch, because EXPECT_EQ does not end the test. The streamed
// message is built only on failure, so `relative_path` is not called for the row whose id is one
// past the last node unless that row fails.
void expect_all(const Snapshot& s, const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(eval(c.match, s, c.node), c.expected) << c.match << " on " << s.relative_path(c.node);
}

TEST(PredicateEvaluation, KindNameExtensionsAndRemovedNodes) {
  Snapshot s("/r");
  NodeId tar = file(s, "a.tar.GZ");
  // `.gz` and `gz` have no name in front of the suffix, so neither counts as having the extension
  // gz. `a.tar.GZ` has both gz and tar.gz: extensions ignore case and may contain a dot, while a
  // name glob keeps case unless told otherwise.
  NodeId dot = file(s, ".gz");
  NodeId bare = file(s, "gz");
  NodeId dir = folder(s, "d");
  NodeId link = file(s, "l", 1, 100, flag::SYMLINK);
  NodeId gone = file(s, "gone.gz");
  // The id stays usable after removal, but evaluation gives no. For `{not: {kind: directory}}` a
  // plain negation of no would be yes, so removal has to be settled before the predicate itself is
  // looked at. The id equal to `node_count()` belongs to no node and also gives no.
  s.remove_node(gone);
  expect_all(s, {
                    {"{kind: file, extensions: [gz]}", tar, yes},
                    {"{kind: file, extensions: [gz]}", dot, no},
                    {"{kind: file, extensions: [gz]}", bare, no},
                    {"{kind: file, extensions: [tar.gz]}", tar, yes},
                    {"{kind: directory}", dir, yes},
                    {"{kind: directory}", link, no},
                    {"{kind: symlink}", link, yes},
                    {"{name: {glob: ['*.gz'], case: ascii-insensitive}}", tar, yes},
                    {"{name: {glob: ['*.gz']}}", tar, no},
                    // A removed node is no for everything, negations included.
                    {"{kind: file, extensions: [gz]}", gone, no},
                    {"{not: {kind: directory}}", gone, no},
                    {"{kind: file}", static_cast<NodeId>(s.node_count()), no},
                });
}

TEST(PredicateEvaluation, ParentAndAncestorNeverLookAboveTheRoot) {
  Snapshot s("/r");
  NodeId src = folder(s, "proj/src");
  NodeId f = file(s, "proj/src/main.rs");
  // From `main.rs` the parent test sees only `src`, while the ancestor test goes on through `proj`
  // to the root. When nothing on that way matches, folders above `/r` might still do so, and they
  // are not in the snapshot, hence unknown. The root's own parent is unknown for the same reason.
  expect_all(s, {
                    {"{parent: {kind: directory}}", kRootId, unknown},
                    {"{ancestor: {kind: directory}}", kRootId, unknown},
                    {"{parent: {name: {glob: [src]}}}", f, yes},
                    {"{parent: {name: {glob: [proj]}}}", f, no},
                    {"{ancestor: {name: {glob: [proj]}}}", f, yes},
                    // No ancestor holds: unknown, never no; its negation too.
                    {"{ancestor: {name: {glob: [nowhere]}}}", f, unknown},
                    {"{not: {ancestor: {name: {glob: [nowhere]}}}}", f, unknown},
                    {"{kind: directory, entries: [{path: {glob: [main.rs]}, match: {kind: file}}]}", src, yes},
                });
  // A removed ancestor ends the walk: unknown.
  NodeId proj = folder(s, "proj");
  // Marks `proj` alone and keeps its other flags. `main.rs` and `src` stay unmarked, so the next
  // two results come from the walk upwards and not from the evaluated node being removed.
  s.set_flags(proj, s.flags(proj) | flag::REMOVED);
  // The root is a directory named `r` and would match if the walk went past `proj`. Unknown shows
  // that it stops there.
  EXPECT_EQ(eval("{ancestor: {kind: directory, name: {glob: [r]}}}", s, f), unknown);
  // Here the inner parent is exactly the removed `proj`, and a removed node is no for any
  // predicate. A parent test therefore gives no where the ancestor walk gives unknown.
  EXPECT_EQ(eval("{parent: {parent: {kind: directory}}}", s, f), no);
}

TEST(PredicateEvaluation, LiteralEntryPaths) {
  const std::string git = "{kind: directory, entries: [{path: {glob: [.git/HEAD]}, match: {kind: file}}]}";
  // The folder on disk has `contents/info.plist` in lower case, so this pattern can match only if
  // the case setting applies to both path steps.
  const std::string plist =
      "{kind: directory, entries: [{path: {glob: [Contents/Info.plist], case: ascii-insensitive}, match: {kind: "
      "file}}]}";
  Snapshot s("/r");
  NodeId repo = folder(s, "repo");
  file(s, "repo/.git/HEAD");
  NodeId fake = folder(s, "fake");
  file(s, "fake/.git");
  NodeId app = folder(s, "App.app");
  file(s, "App.app/contents/info.plist");
  NodeId failed = folder(s, "failed");
  // A failed listing means that a missing child proves nothing, so `.git/HEAD` can be neither
  // found nor ruled out below this folder.
  s.set_error(failed, "Permission denied");
  NodeId partly = folder(s, "partly");
  folder(s, "partly/.git");
  // Asking for `partly/.git` again has to give the node made on the line before, since it is that
  // folder's listing which must count as incomplete. `partly` itself is listed in full; the gap
  // lies one step further down the path.
  s.mark_skipped(folder(s, "partly/.git"), SkippedDirectory{});
  expect_all(s, {
                    {git, repo, yes},
                    {git, fake, no},  // .git is a file: the path does not descend
                    {plist, app, yes},
                    {git, failed, unknown},  // listing failed, no matching child
                    {git, partly, unknown},  // .git was skipped: its listing is incomplete
                    {git, file(s, "repo/x"), no},  // not a folder
                });
  // The same folder gave no a moment ago because its `.git` is a file. With its own listing
  // failed, the answer moves to unknown although that file is still there.
  s.set_error(fake, "Permission denied");
  EXPECT_EQ(eval(git, s, fake), unknown);
}

TEST(PredicateEvaluation, GlobEntryPathsStayWithinTheirDepth) {
  Snapshot s("/r");
  NodeId top = folder(s, "top");
  file(s, "top/a/b/c/deep.csproj");
  file(s, "top/x/y.csproj");
  NodeId linked = folder(s, "linked");
  s.add_folder_node(test::name(s, "ln"), linked, flag::SYMLINK);
  file(s, "linked/ln/z.csproj");  // below a link: never entered
  expect_all(s, {
                    {"{kind: directory, entries: [{path: {glob: ['*/*.csproj']}, match: {kind: file}}]}", top, yes},
                    {"{kind: directory, entries: [{path: {glob: ['*.csproj']}, match: {kind: file}}]}", top, no},
                    {"{kind: directory, entries: [{path: {glob: ['**/deep.csproj']}, match: {kind: file}}]}", top, yes},
                    {"{kind: directory, entries: [{path: {glob: ['*/*.csproj']}, match: {kind: file}}]}", linked, no},
                });
}

TEST(PredicateEvaluation, PlatformAndLocations) {
  Snapshot s("/home/u");
  NodeId cache = folder(s, ".cache");
  NodeId inside = folder(s, ".cache/fontconfig");
  // The glob is matched against the path relative to the recorded location, and `.` stands for the
  // location itself. That is why `at_cache` accepts `.cache` but not `.cache/fontconfig`, which
  // `below` names.
  const std::string at_cache = "{kind: directory, at: {root: user.cache, path: {glob: ['.']}}}";
  const std::string below = "{kind: directory, at: {root: user.cache, path: {glob: [fontconfig]}}}";
  // Before a context is set, neither platform nor locations can be decided. The same predicates
  // give definite answers further down, once the context is in place.
  EXPECT_EQ(eval(at_cache, s, cache), unknown);  // nothing recorded
  EXPECT_EQ(eval("{platform: windows}", s, cache), unknown);

  ClassificationContext linux_context;
  linux_context.platform = 2;
  // Written with a trailing slash on purpose of comparison: the node path is `/home/u/.cache`
  // without one, and the two must still be equal.
  linux_context.locations["user.cache"] = {"/home/u/.cache/"};
  linux_context.locations["user.home"] = {"/home/u"};
  // The key is present with no folders, which is a definite no. `user.saved-games` has no key at
  // all and stays unknown.
  linux_context.locations["user.videos"] = {};
  s.set_classification_context(linux_context);
  expect_all(s, {
                    {"{platform: windows}", cache, no},
                    {"{platform: linux}", cache, yes},
                    {at_cache, cache, yes},
                    {at_cache, inside, no},
                    {below, inside, yes},
                    {"{kind: directory, at: {root: user.cache, path: {glob: [FONTCONFIG]}}}", inside, no},
                    // The scanned root is itself a recorded location.
                    {"{kind: directory, at: {root: user.home, path: {glob: ['.']}}}", kRootId, yes},
                    // Recorded without a folder: no, not unknown.
                    {"{kind: directory, at: {root: user.videos, path: {glob: ['.']}}}", cache, no},
                    {"{kind: directory, at: {root: user.saved-games, path: {glob: ['.']}}}", cache, unknown},
                });

  // Windows paths: separators normalised, ASCII case ignored.
  Snapshot w("C:\\Users\\U");
  NodeId local = folder(w, "AppData/Local");
  NodeId temp = folder(w, "AppData/Local/Temp");
  ClassificationContext windows_context;
  windows_context.platform = 0;
  // The snapshot spells this folder `C:\Users\U` followed by `AppData/Local`, so the match needs
  // both separators treated alike and ASCII case ignored. The glob below the location follows its
  // own case setting, which the second row sets so that `temp` meets `Temp`.
  windows_context.locations["user.data-local"] = {"c:\\users\\u\\appdata\\local"};
  w.set_classification_context(windows_context);
  expect_all(w, {
                    {"{kind: directory, at: {root: user.data-local, path: {glob: ['.']}}}", local, yes},
                    {"{kind: directory, at: {root: user.data-local, path: {glob: [temp], case: ascii-insensitive}}}",
                     temp, yes},
                });

  // A root of "/" joins without a doubled separator.
  Snapshot root("/");
  // Joining the root `/` and `tmp` with a plain separator would give `//tmp`, which would not
  // equal the recorded `/tmp`.
  NodeId tmp = folder(root, "tmp");
  ClassificationContext temp_context;
  temp_context.locations["system.temp"] = {"/tmp"};
  root.set_classification_context(temp_context);
  EXPECT_EQ(eval("{kind: directory, at: {root: system.temp, path: {glob: ['.']}}}", root, tmp), yes);
  EXPECT_EQ(node_path_text(root, tmp), "/tmp");
  EXPECT_EQ(node_path_text(root, kRootId), "/");
  EXPECT_EQ(node_path_text(s, kRootId), "/home/u");
}

TEST(PredicateEvaluation, ObservedAttributesAndFacts) {
  Snapshot s("/r");
  NodeId manifest = file(s, "Cargo.toml", 10, 100);
  ClassificationObservation o;
  // Size and modified time have to equal the node's 10 and 100. They tie the observation to one
  // state of the file; a difference in either makes it stale.
  o.size = 10;
  o.modified = 100;
  // An attribute is a fact that must be boolean: true is yes, false is no, while a text or a
  // missing key is unknown. A fact comparison looks at type as well as value, so the text `true`
  // is no against the boolean and yes against the quoted text.
  o.facts["cargo.has-workspace"] = FactValue{true};
  o.facts["cargo.has-package"] = FactValue{false};
  o.facts["text"] = FactValue{std::string("true")};
  o.facts["count"] = FactValue{int64_t{3}};
  s.classification_observations()[manifest] = o;
  expect_all(s, {
                    {"{kind: file, attributes: [cargo.has-workspace]}", manifest, yes},
                    {"{kind: file, attributes: [cargo.has-package]}", manifest, no},
                    {"{kind: file, attributes: [text]}", manifest, unknown},
                    {"{kind: file, attributes: [missing]}", manifest, unknown},
                    {"{kind: file, facts: [{key: cargo.has-workspace, equals: true}]}", manifest, yes},
                    {"{kind: file, facts: [{key: text, equals: true}]}", manifest, no},
                    {"{kind: file, facts: [{key: text, equals: 'true'}]}", manifest, yes},
                    {"{kind: file, facts: [{key: count, equals: 3}]}", manifest, yes},
                    {"{kind: file, facts: [{key: count, equals: 4}]}", manifest, no},
                });
  // The file changed since it was observed: nothing is known any more.
  s.node_mut(manifest).size = 11;
  // The facts are still stored, but 11 no longer equals the observed 10. Even the comparison that
  // was a definite no is now unknown.
  EXPECT_EQ(eval("{kind: file, attributes: [cargo.has-workspace]}", s, manifest), unknown);
  EXPECT_EQ(eval("{kind: file, facts: [{key: text, equals: true}]}", s, manifest), unknown);
}

TEST(PredicateEvaluation, ContentAndBytesWithoutAndWithStoredResults) {
  const std::string prefix = "{kind: file, content: {region: head, bytes: 8, starts_with: 'abc'}}";
  // An empty file can be decided without reading it: `^$` matches empty content and gives yes,
  // while `x` and a prefix of three letters give no.
  const std::string regex_empty = "{kind: file, content: {region: tail, bytes: 8, regex: '^$'}}";
  const std::string regex_x = "{kind: file, content: {region: head, bytes: 8, regex: 'x'}}";
  // A negative offset counts from the end. In a file of 6 bytes, 8 back from the end lies before
  // its start, so the answer is no by size alone. Likewise `head_pattern` needs 8 bytes and
  // `seven` has only 7. At 100 bytes the pattern fits and the bytes themselves are needed.
  const std::string tail_pattern = "{kind: file, bytes: {offset: -8, hex: '01020304'}}";
  const std::string head_pattern = "{kind: file, bytes: {offset: 0, hex: '0102030405060708'}}";
  Snapshot s("/r");
  NodeId empty = file(s, "empty", 0);
  NodeId six = file(s, "six", 6);
  NodeId hundred = file(s, "hundred", 100);
  NodeId seven = file(s, "seven", 7);
  // With this flag a size of 0 is not taken as proof of an empty file, so the prefix test is
  // unknown here where `empty` gives no.
  NodeId sizeless = file(s, "sizeless", 0, 100, flag::SINGLE_FILE_MEMBER);
  expect_all(s, {
                    {prefix, empty, no},
                    {regex_empty, empty, yes},
                    {regex_x, empty, no},
                    {prefix, hundred, unknown},
                    {prefix, sizeless, unknown},
                    {tail_pattern, six, no},
                    {tail_pattern, hundred, unknown},
                    {head_pattern, seven, no},
                });
  // A stored outcome decides, even for an empty file.
  auto rules = one_rule(prefix);
  ClassificationObservation o;
  o.size = 0;
  o.modified = 100;
  o.probe_keys = rules->probe_keys();
  // The probe keys come from the same compiled rules, so entry 0 is the outcome of the prefix
  // test. It is set to yes, the opposite of what size 0 would give, to show that the stored result
  // is consulted first.
  o.probes = {static_cast<uint8_t>(PredicateResult::yes)};
  s.classification_observations()[empty] = o;
  NodePathCache paths;
  EXPECT_EQ(evaluate_predicate(rules->predicates()[0], s, empty, paths), yes);
}

TEST(PredicateEvaluation, StoredProbeResults) {
  Snapshot s("/r");
  NodeId f = file(s, "f", 5, 100);
  NodeId folder_node = folder(s, "d");
  ClassificationObservation o;
  o.size = 5;
  o.modified = 100;
  // Entry i holds value i: 0 is no, 1 is unknown and 2 is yes. Index 3 is past the end.
  o.probes = {0, 1, 2};
  s.classification_observations()[f] = o;
  // The same observation on a folder is ignored, so even entry 2 gives nothing there.
  s.classification_observations()[folder_node] = o;
  EXPECT_EQ(stored_probe_result(s, f, 0), no);
  EXPECT_EQ(stored_probe_result(s, f, 1), std::nullopt);  // stored unknown
  EXPECT_EQ(stored_probe_result(s, f, 2), yes);
  EXPECT_EQ(stored_probe_result(s, f, 3), std::nullopt);
  EXPECT_EQ(stored_probe_result(s, folder_node, 2), std::nullopt);
  EXPECT_EQ(stored_probe_result(s, static_cast<NodeId>(s.node_count()), 2), std::nullopt);
  // Through a binding: active probe 0 is stored at 2, active probe 1 is missing.
  s.classification_observations()[f].binding = std::make_shared<const std::vector<uint32_t>>(
      std::vector<uint32_t>{2, 0xFFFFFFFFu});
  // With a binding, the index is looked up in the binding first: 0 leads to stored entry 2, which
  // is yes, and 1 leads to the marker for a missing probe. Index 2 is beyond the two bound
  // entries, so it gives nothing although stored entry 2 exists.
  EXPECT_EQ(stored_probe_result(s, f, 0), yes);
  EXPECT_EQ(stored_probe_result(s, f, 1), std::nullopt);
  EXPECT_EQ(stored_probe_result(s, f, 2), std::nullopt);
  // The observation was made at 100, so every lookup is now stale, bound or not.
  s.node_mut(f).modified = 101;
  EXPECT_EQ(stored_probe_result(s, f, 0), std::nullopt);
}

TEST(PredicateEvaluation, RuleNodeOfTheRoot) {
  // The root's name is the last part of the scanned path. Both trailing slashes have to be dropped
  // first, or the name would not be `u`; for `/` no part is left.
  Snapshot s("/home/u//");
  RuleNode root = node_for_rules(s, kRootId);
  EXPECT_TRUE(root.exists);
  EXPECT_FALSE(root.has_parent);
  EXPECT_EQ(root.name, "u");
  EXPECT_EQ(root.kind, Kind::directory);
  Snapshot slash("/");
  EXPECT_EQ(node_for_rules(slash, kRootId).name, "");
}

TEST(PredicateEvaluation, ByFileNameAlone) {
  struct NameCase {
    std::string match;
    std::string name;
    PredicateResult expected;
  };
  // The name is taken to be that of a file, so a directory predicate is a plain no. What a name
  // cannot tell, such as bytes or platform, is unknown: `any` is yes if one branch is yes, but no
  // beside unknown stays unknown. `FOO.SQZ` fits `*.?q?` with S, Q and Z, while `a.sqz.bak` ends
  // in `.bak`.
  const std::vector<NameCase> cases = {
      {"{kind: file, name: {glob: ['*.?q?'], case: ascii-insensitive}}", "FOO.SQZ", yes},
      {"{kind: file, name: {glob: ['*.?q?'], case: ascii-insensitive}}", "a.sqz.bak", no},
      {"{kind: file, bytes: {offset: 0, hex: '00'}}", "x", unknown},
      {"{kind: directory}", "x", no},
      {"{kind: file, any: [{name: {glob: [x]}}, {platform: linux}]}", "x", yes},
      {"{kind: file, any: [{name: {glob: [y]}}, {platform: linux}]}", "x", unknown},
      {"{kind: file, not: {extensions: [zip]}}", "a.zip", no},
      {"{kind: directory, entries: [{path: {glob: [x]}, match: {kind: file}}]}", "x", no},
  };
  for (const NameCase& c : cases) {
    auto rules = one_rule(c.match);
    // Must end the test on a failed compile, since the next line dereferences `rules`.
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->evaluate_name_only(0, c.name), c.expected) << c.match << " / " << c.name;
  }
}

}  // namespace
}  // namespace qv
