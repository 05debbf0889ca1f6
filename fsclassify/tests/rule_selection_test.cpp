// Rule selection: behaviours of folders, the archive-browsing default of
// file names, the nodes a change can affect, and the cheap may-hold and
// content-evidence tests.
#include "fsclassify/rule_selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "classification_fixture.hpp"
#include "fsclassify/default_browse_archive.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;
using test::one_rule;
using test::sorted;
using test::rules_from;

// The extension has to follow a stem: `.zip` alone and the bare word `zip` are refused. Only the
// end of the name counts, so `a.zip.txt` is refused as well. Letter case is ignored, as `B.TAR`
// shows.
TEST(RuleSelection, BuiltInArchiveBrowsingDefault) {
  for (const char* name : {"a.zip", "B.TAR", "x.tar.gz", "arc.sqz"}) EXPECT_TRUE(default_browse_archive(name)) << name;
  for (const char* name : {".zip", "readme", "a.zip.txt", "zip", ""}) EXPECT_FALSE(default_browse_archive(name)) << name;
}

TEST(RuleSelection, ArchiveBrowsingCountsOnlyNameLevelRules) {
  // Each rule is reached by names that the other four do not match, so every answer below can be
  // traced to a single rule: `pak` to the content rule, `dat` to the rule with an extension and a
  // name, and so on.
  auto rules = rules_from(
      "  - {id: by-content, description: d, evidence: declared, emit: {classes: [a], scope: node, behavior: "
      "{browse_archive: true}}, match: {kind: file, extensions: [pak], content: {region: head, bytes: 4, starts_with: "
      "PACK}}}\n"
      "  - {id: by-name, description: d, evidence: declared, emit: {classes: [a], scope: node, behavior: "
      "{browse_archive: true}}, match: {kind: file, extensions: [dat], name: {glob: ['game*']}}}\n"
      "  - {id: name-only, description: d, evidence: declared, emit: {classes: [a], scope: node, behavior: "
      "{browse_archive: true}}, match: {kind: file, name: {glob: [BUNDLE], case: ascii-insensitive}}}\n"
      "  - {id: no-behaviour, description: d, evidence: declared, emit: {classes: [a], scope: node}, match: {kind: "
      "file, extensions: [zip]}}\n"
      "  - {id: two-part, description: d, evidence: declared, emit: {classes: [a], scope: node, behavior: "
      "{browse_archive: true}}, match: {kind: file, extensions: [tar.zst, Q]}}\n");
  ASSERT_TRUE(rules);
  EXPECT_FALSE(rules->browse_archive_for_name("x.pak"));  // a content key never counts
  EXPECT_TRUE(rules->browse_archive_for_name("game1.DAT"));
  EXPECT_FALSE(rules->browse_archive_for_name("save.dat"));  // its name does not match
  // This rule has no extension to be found by, so a match on the name alone must be enough.
  EXPECT_TRUE(rules->browse_archive_for_name("bundle"));
  // The `zip` rule matches but emits no behaviour. The built-in default, which accepts `a.zip`,
  // must not show through here either.
  EXPECT_FALSE(rules->browse_archive_for_name("a.zip"));
  // Extensions compare ASCII-lowercased, and one may span several dots.
  for (const char* name : {"a.TAR.ZST", "b.x.tar.zst", "c.q", "d.Q"})
    EXPECT_TRUE(rules->browse_archive_for_name(name)) << name;
  // Part of a compound extension is not enough: `a.zst` lacks the `tar` part and `a.tar.zs` is cut
  // short. `.q` and `q` have no stem before the extension.
  for (const char* name : {"a.zst", "tar.zst.", ".q", "q", "a.tar.zs"})
    EXPECT_FALSE(rules->browse_archive_for_name(name)) << name;
}

TEST(RuleSelection, EntryNamesAndFolderBehaviour) {
  auto rules = ClassificationRules::built_in();
  EXPECT_FALSE(rules->rules_for_entry_name("CACHEDIR.TAG").empty());
  // The lookup ignores letter case. Only the number of hits is compared, not which rules they are.
  EXPECT_EQ(rules->rules_for_entry_name("CACHEDIR.TAG").size(), rules->rules_for_entry_name("cachedir.tag").size());
  // A name far longer than an ordinary file name must come back as an empty list and not as a
  // failure.
  EXPECT_TRUE(rules->rules_for_entry_name(std::string(200, 'A')).empty());

  // The tag's signature is still unread: the heuristic rule already holds
  // (collapse), the signature rule is unknown and adds nothing.
  Snapshot s("/r");
  NodeId cache = folder(s, "cache");
  NodeId tag = file(s, "cache/CACHEDIR.TAG", 43);
  // The folder's behaviour comes from the name of a file inside it, so the tag must be in the
  // snapshot before this call.
  BehaviorFlags b = rules->behavior_of_node(s, cache);
  EXPECT_TRUE(b.collapse);
  EXPECT_TRUE(b.exclude_hash);
  EXPECT_FALSE(rules->behavior_of_node(s, folder(s, "plain")).collapse);

  // A behaviour rule whose content condition is unknown gives nothing until it holds.
  auto content_rule = rules_from(
      "  - {id: tagged, description: d, evidence: declared, emit: {classes: [a], scope: subtree, stop_descent: true, "
      "behavior: {collapse: true}}, match: {kind: directory, entries: [{path: {glob: [TAG]}, match: {kind: file, "
      "content: {region: head, bytes: 4, starts_with: 'SIGN'}}}]}}\n");
  ASSERT_TRUE(content_rule);
  NodeId tagged = folder(s, "tagged");
  NodeId t = file(s, "tagged/TAG", 4, 100);
  // Nothing has been observed for TAG yet, so its content condition is unknown and the folder
  // stays uncollapsed although the entry name already matches.
  EXPECT_FALSE(content_rule->behavior_of_node(s, tagged).collapse);
  ClassificationObservation o;
  // Size and modification value repeat the 4 and 100 given to `file()` above, so the observation
  // describes the file as the snapshot has it.
  o.size = 4;
  o.modified = 100;
  // The keys come from the same rule set that is asked below, which ties the probe values to that
  // set's content conditions.
  o.probe_keys = content_rule->probe_keys();
  o.probes = {2};
  s.classification_observations()[t] = o;
  EXPECT_TRUE(content_rule->behavior_of_node(s, tagged).collapse);
  // Only the probe value changes, from 2 to 0, and the next call must drop the collapse. The
  // behaviour therefore has to be worked out from the current observations, not remembered from
  // the call before.
  s.classification_observations()[t].probes = {0};
  EXPECT_FALSE(content_rule->behavior_of_node(s, tagged).collapse);
  (void)tag;
}

TEST(RuleSelection, BehaviourFlagsFollowTheRulesThroughTheSnapshot) {
  // No `set_rules` call follows in this test, so the flags checked at the end depend on this
  // installation.
  install_builtin_classification_rules();
  Snapshot s("/r");
  NodeId cache = folder(s, "cache");
  file(s, "cache/CACHEDIR.TAG", 43);
  file(s, "cache/blob", 10);
  // The flags are derived state: adding the files is followed by this rebuild before any flag is
  // read.
  s.rebuild_derived_state();
  EXPECT_TRUE(s.flags(cache) & flag::COLLAPSE);
  EXPECT_TRUE(s.flags(cache) & flag::EXCLUDE_HASH);
}

// The name filter in front of the index turns names away without a
// lookup: it must never turn away one that has hits, in any letter case.
TEST(RuleSelection, EntryNameFilterKeepsEveryIndexedName) {
  auto rules = ClassificationRules::built_in();
  // Changes only the bytes A to Z, by the ASCII distance of 32 (65 becomes 97), and leaves all
  // others alone, independent of the locale. The argument is a copy, so the caller's key stays as
  // it is.
  auto lowered = [](std::string t) {
    for (char& c : t) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return t;
  };
  auto raised = [](std::string t) {
    for (char& c : t) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return t;
  };
  std::vector<std::string> names;
  for (const auto& [key, hits] : rules->entry_name_rules()) {
    // A key without hits would give an expected count of 0 below and slip past the `admits_name`
    // check, so it is ruled out first.
    ASSERT_FALSE(hits.empty());
    // For a key `cachedir.tag` this yields `cachedir.tag`, `CACHEDIR.TAG` and `Cachedir.tag`. The
    // `substr(1)` calls need keys of at least one character.
    for (std::string variant : {key, raised(key), raised(key.substr(0, 1)) + key.substr(1)}) {
      names.push_back(variant);
      // Same length, other first or last byte: the filter's cases.
      names.push_back("#" + variant.substr(1));
      names.push_back(variant.substr(0, variant.size() - 1) + "~");
    }
  }
  // These are not derived from the keys and include the empty name and a single character. Whether
  // one of them is indexed does not matter, since the expected count is looked up for each.
  for (const char* other : {"", "a", "readme.txt", "HEAD1", "node_modules"}) names.push_back(other);
  for (const std::string& name : names) {
    // The index is searched directly with the lowered name, which bypasses the filter and gives an
    // independent count to compare with.
    auto it = rules->entry_name_rules().find(lowered(name));
    const size_t expected = it == rules->entry_name_rules().end() ? 0 : it->second.size();
    EXPECT_EQ(rules->rules_for_entry_name(name).size(), expected) << name;
    // Checked in one direction only: the filter may admit a name that has no hits, because the
    // lookup behind it then simply finds none.
    if (expected > 0) {
      EXPECT_TRUE(rules->admits_name(name)) << name;
    }
  }
}

// Updating the derived state folder by folder, as a scan does, leaves every
// folder with the behaviour flags its rules give, also where the rule set
// lets it skip folders that no indexed name points at.
TEST(RuleSelection, IncrementalBehaviourFlagsMatchTheRules) {
  struct Case {
    std::string match;
    // The expected answer of `behaviors_need_entry_names()` for a rule set made of this one match.
    bool needs_entry_names;
  };
  // A literal name next to a wildcard entry still gives true, as with `x` beside `*.cfg`. A
  // literal that is only one of several ways to match gives false: `plain` beside `p*`, or the two
  // branches of `any`.
  const std::vector<Case> cases = {
      {"{kind: directory, entries: [{path: {glob: [pyvenv.cfg], case: ascii-insensitive}, match: {kind: file}}]}",
       true},
      {"{kind: directory, entries: [{path: {glob: [Pyvenv.CFG]}, match: {kind: file}}]}", true},
      {"{kind: directory, name: {glob: [.git], case: ascii-insensitive}, entries: [{path: {glob: [HEAD]}, match: "
       "{kind: file}}]}",
       true},
      {"{kind: directory, entries: [{path: {glob: ['Contents/Info.plist']}, match: {kind: file}}]}", true},
      {"{kind: directory, entries: [{path: {glob: ['*.cfg']}, match: {kind: file}}, {path: {glob: [x]}, match: "
       "{kind: file}}]}",
       true},
      {"{kind: directory, name: {glob: [plain, other]}}", true},
      // Nothing indexed the folder must carry: every folder is evaluated.
      {"{kind: directory, name: {glob: ['*.photoslibrary']}}", false},
      {"{kind: directory, entries: [{path: {glob: ['*.cfg']}, match: {kind: file}}]}", false},
      {"{kind: directory, name: {glob: [plain, 'p*']}}", false},
      {"{kind: directory, not: {name: {glob: [plain]}}}", false},
      {"{kind: directory, any: [{entries: [{path: {glob: [pyvenv.cfg]}, match: {kind: file}}]}, {name: {glob: "
       "[stale]}}]}",
       false},
  };
  for (const Case& k : cases) {
    auto rules = rules_from(
        "  - {id: r, description: d, evidence: declared, emit: {classes: [a], scope: node, behavior: {collapse: true, "
        "exclude_hash: true}}, match: " +
        k.match + "}\n");
    ASSERT_TRUE(rules);
    EXPECT_EQ(rules->behaviors_need_entry_names(), k.needs_entry_names) << k.match;
    // A fresh snapshot for each case keeps flags set under one rule set from reaching the next.
    Snapshot s("/r");
    // The same rule object later answers `behavior_of_node`, so the stored flags and the expected
    // ones come from one set.
    s.classification().set_rules(rules);
    file(s, "proj/Pyvenv.CFG");
    file(s, "proj/x");
    file(s, ".GIT/HEAD");
    file(s, "app/Contents/Info.plist");
    file(s, "lib.photoslibrary/database/Photos.sqlite");
    file(s, "plain/readme");
    folder(s, "plain/sub");
    // Flags from an earlier evaluation that no rule gives any more.
    folder(s, "stale", flag::COLLAPSE | flag::EXCLUDE_HASH);
    std::vector<NodeId> folders;
    for (NodeId id = 0; id < s.node_count(); ++id)
      if (s.flags(id) & flag::FOLDER) folders.push_back(id);
    for (NodeId f : folders) {
      // One folder per call, so a folder that is wrongly skipped cannot be put right by others in
      // the same batch.
      NodeId one[] = {f};
      s.update_derived_state_for(one);
    }
    // The comparison starts only after every folder was updated, so an update that disturbs the
    // flags of an earlier folder is caught too. `stale` starts with both flags set: under a rule
    // for `pyvenv.cfg` alone they must be gone by now, while the last case names `stale` and keeps
    // them.
    for (NodeId f : folders) {
      BehaviorFlags b = rules->behavior_of_node(s, f);
      EXPECT_EQ((s.flags(f) & flag::COLLAPSE) != 0, b.collapse) << k.match << " " << s.full_path(f);
      EXPECT_EQ((s.flags(f) & flag::EXCLUDE_HASH) != 0, b.exclude_hash) << k.match << " " << s.full_path(f);
    }
  }
}

TEST(RuleSelection, AffectedNodes) {
  Snapshot s("/r");
  NodeId a = folder(s, "a");
  NodeId b = folder(s, "a/b");
  NodeId c = file(s, "a/b/c");
  NodeId d = file(s, "a/b/d");
  NodeId e = folder(s, "a/b/e");
  NodeId f = file(s, "a/b/e/f");
  struct Case {
    std::string match;
    std::vector<NodeId> changed;
    std::vector<NodeId> expected;
  };
  // The collection follows the shape of the predicate, not the names: no node here is called `x`
  // or `y`. A `parent` condition on changed `b` reaches its children c, d and e but not f, while
  // `ancestor` on `a` reaches everything below it. With `**` the depth is open, so the changed f
  // leads all the way up to the root.
  const std::vector<Case> cases = {
      {"{kind: file, name: {glob: [c]}}", {c}, {c}},
      {"{kind: file, not: {parent: {name: {glob: [b]}}}}", {b}, {c, d, e}},
      {"{kind: file, ancestor: {name: {glob: [a]}}}", {a}, {b, c, d, e, f}},
      // A changed file: its parent and grandparent; a changed folder also itself.
      {"{kind: directory, entries: [{path: {glob: ['x/y']}, match: {kind: file}}]}", {f}, {b, e, f}},
      {"{kind: directory, entries: [{path: {glob: ['x/y']}, match: {kind: file}}]}", {e}, {a, b, e}},
      {"{kind: directory, entries: [{path: {glob: ['x/y']}, match: {kind: file}}]}", {c}, {a, b, c}},
      {"{kind: directory, entries: [{path: {glob: ['**/y']}, match: {kind: file}}]}", {f}, {kRootId, a, b, e, f}},
  };
  for (const Case& k : cases) {
    auto rules = one_rule(k.match);
    ASSERT_TRUE(rules);
    IdSet out;
    collect_affected_nodes(rules->predicates()[0], s, k.changed, out);
    // The changed nodes themselves come from the node-level keys (kind).
    IdSet expected(k.expected.begin(), k.expected.end());
    expected.insert(k.changed.begin(), k.changed.end());
    // Both sets are sorted first, so the order in which nodes were collected plays no part.
    EXPECT_EQ(sorted(out), sorted(expected)) << k.match;
  }
}

TEST(RuleSelection, MayHoldAndContentEvidence) {
  Snapshot s("/r");
  NodeId toml = file(s, "Cargo.toml");
  NodeId readme = file(s, "README.md");
  NodeId dir = folder(s, "proj");
  struct Case {
    std::string match;
    NodeId node;
    bool may_hold;
    bool needs_content;
  };
  // The two answers are independent. Cargo.toml is a file, so the directory rule can never hold
  // for it, yet its facts decide that rule for the folder around it: `may_hold` is false and
  // `needs_content` true. README.md fails the entry name and gets false for both.
  const std::vector<Case> cases = {
      {"{kind: file, name: {glob: [Cargo.toml]}, content: {region: head, bytes: 4, starts_with: x}}", toml, true,
       true},
      {"{kind: file, name: {glob: [Cargo.toml]}, content: {region: head, bytes: 4, starts_with: x}}", readme, false,
       false},
      {"{kind: file, any: [{name: {glob: [a]}}, {extensions: [md]}]}", readme, true, false},
      {"{kind: file, any: [{name: {glob: [a]}}, {extensions: [rs]}]}", readme, false, false},
      {"{kind: file, attributes: [x.y]}", readme, true, true},
      {"{kind: directory, entries: [{path: {glob: [Cargo.toml]}, match: {kind: file, facts: [{key: k, equals: 1}]}}]}",
       toml, false, true},
      {"{kind: directory, entries: [{path: {glob: [Cargo.toml]}, match: {kind: file, facts: [{key: k, equals: 1}]}}]}",
       readme, false, false},
      {"{kind: directory, entries: [{path: {glob: [Cargo.toml]}, match: {kind: file}}]}", dir, true, false},
      // Below parent the node can be the one observed again; a kind that
      // rules the node out stops it.
      {"{kind: file, parent: {attributes: [x.y]}}", readme, true, true},
      {"{kind: file, parent: {kind: directory, attributes: [x.y]}}", readme, true, false},
  };
  for (const Case& c : cases) {
    auto rules = one_rule(c.match);
    ASSERT_TRUE(rules);
    // No observation was stored in this snapshot, so conditions on content or attributes are
    // undecided and must not rule a node out. Only what is known already, such as kind, name and
    // extension, can give false.
    EXPECT_EQ(may_hold(rules->predicates()[0], s, c.node), c.may_hold) << c.match;
    // The result comes back through this variable, so it starts as false for every case.
    bool needs = false;
    needs_content_evidence(rules->predicates()[0], s, c.node, true, needs);
    EXPECT_EQ(needs, c.needs_content) << c.match;
  }
}

}  // namespace
}  // namespace qv
