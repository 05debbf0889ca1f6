// Class labels and evidence lines of a node, in en-US.
#include "fsclassify/classification_evidence.hpp"

#include <gtest/gtest.h>

#include <string>

#include "classification_fixture.hpp"
#include "fsclassify/classification_pass.hpp"
#include "fsclassify/classification_rules.hpp"
#include "l10n/ui_language.hpp"

namespace qv {
namespace {

using test::file;
using test::folder;

// The label of container.archive is "Archives" here, while the label test expects "Archive":
// displayed labels come from the language's messages by class id, not from this text. The rules
// cover each kind of evidence line: inherited, contextual before heuristic, stopped descent, and a
// content check that can't be decided from the name.
const char* const kDocument =
    "schema: quorvan.classification/v1\n"
    "classes:\n"
    "  role.cache: {label: Cache}\n"
    "  role.temporary: {label: Temporary}\n"
    "  container.archive: {label: Archives}\n"
    "rules:\n"
    "  - {id: cache, description: A cache folder., evidence: declared, emit: {classes: [role.cache], scope: "
    "subtree}, match: {kind: directory, name: {glob: [cache]}}}\n"
    "  - {id: tmp, description: Temporary by name., evidence: heuristic, emit: {classes: [role.temporary, "
    "role.cache], scope: node}, match: {kind: file, extensions: [tmp]}}\n"
    "  - {id: tmp-ctx, description: Temporary by context., evidence: contextual, emit: {classes: [role.temporary], "
    "scope: node}, match: {kind: file, extensions: [tmp]}}\n"
    "  - {id: stop, description: Bundle., evidence: declared, emit: {classes: [container.archive], scope: node, "
    "stop_descent: true}, match: {kind: directory, name: {glob: [bundle]}}}\n"
    "  - {id: probe, description: Probed., evidence: declared, emit: {classes: [role.cache], scope: node}, match: "
    "{kind: file, name: {glob: [probe]}, content: {region: head, bytes: 4, starts_with: 'ABCD'}}}\n";

TEST(ClassificationEvidence, Labels) {
  l10n::set_ui_language("en-US");
  EXPECT_EQ(class_label("unknown"), "Unknown");
  EXPECT_EQ(class_label("container.archive"), "Archive");
  EXPECT_EQ(class_label("role.build-output"), "Build output");
}

// Every class of the built-in rules has its own message in every language.
TEST(ClassificationEvidence, EveryBuiltinClassHasALabel) {
  for (const char* language : {"en-US", "da-DK", "de-DE", "zh-CN"}) {
    l10n::set_ui_language(language);
    // A missing message shows up as text containing "No localization", so the check looks for that
    // marker instead of comparing translations.
    for (const std::string& id : ClassificationRules::built_in()->class_ids())
      EXPECT_EQ(class_label(id).find("No localization"), std::string::npos) << language << " " << id;
  }
  // The language is shared by the whole process, so it is put back for tests that run later.
  l10n::set_ui_language("en-US");
}

TEST(ClassificationEvidence, LinesOfANode) {
  l10n::set_ui_language("en-US");
  auto compiled = ClassificationRules::compile(kDocument);
  ASSERT_TRUE(compiled) << compiled.error().display();
  Snapshot s("/r");
  // The rules must be set before the pass, which evaluates the nodes against the snapshot's active
  // rules.
  s.classification().set_rules(std::make_shared<const ClassificationRules>(std::move(*compiled)));
  NodeId cache = folder(s, "cache");
  NodeId inside = file(s, "cache/blob");
  NodeId tmp = file(s, "x.tmp");
  folder(s, "bundle");
  NodeId covered = file(s, "bundle/part");
  NodeId plain = file(s, "plain");
  NodeId probe = file(s, "probe", 10, 100);

  // Before a pass there is no index to ask, so the node reads as "Unknown" with evidence
  // unavailable. After the pass the same node gives a dash and "No matching rule": looked at and
  // unmatched differs from not looked at.
  EvidenceText none = classification_evidence_lines(s, plain);
  EXPECT_EQ(none.labels, "Unknown");
  EXPECT_EQ(none.evidence, "Some evidence is unavailable or has not been read.");

  run_classification_pass(s);
  struct Case {
    NodeId node;
    std::string labels;
    std::string evidence;
  };
  // Paths in the expected text stand between U+2068 and U+2069, the Unicode isolates that keep a
  // path's direction from disturbing the sentence around it. The probe file matches by name, but
  // its first four bytes have not been read, so its rule stays undecided and the line says so.
  const Case cases[] = {
      {cache, "Cache", "Declared: A cache folder."},
      {inside, "Cache", "Declared: A cache folder.\nInherited from \u2068/r/cache\u2069"},
      // Two rules give Temporary: one label; contextual before heuristic.
      {tmp, "Temporary, Cache", "Detected from context: Temporary by context.\nLikely: Temporary by name."},
      {covered, "\u2014", "Individual classification skipped; included in \u2068/r/bundle\u2069."},
      {plain, "\u2014", "No matching rule"},
      {probe, "\u2014", "Unknown\nSome evidence is unavailable or has not been read."},
  };
  for (const Case& c : cases) {
    EvidenceText text = classification_evidence_lines(s, c.node);
    EXPECT_EQ(text.labels, c.labels) << s.relative_path(c.node);
    EXPECT_EQ(text.evidence, c.evidence) << s.relative_path(c.node);
  }

  // A valid stored observation adds its line, until the file changes.
  ClassificationObservation o;
  // Size and time must equal the node's own, which the fixture set to 1 and 100; otherwise the
  // observation doesn't count. The stored evidence line comes last, after the rule lines, hence
  // ends_with.
  o.size = 1;
  o.modified = 100;
  s.classification_observations()[tmp] = o;
  EXPECT_TRUE(classification_evidence_lines(s, tmp).evidence.ends_with(
      "\nStored content evidence; files may have changed since identification."));
  // Only the node changes here. The observation stays in the map, and validity is judged again at
  // each call by comparing it with the node.
  s.node_mut(tmp).modified = 101;
  EXPECT_FALSE(classification_evidence_lines(s, tmp).evidence.ends_with(
      "\nStored content evidence; files may have changed since identification."));
}

}  // namespace
}  // namespace qv
