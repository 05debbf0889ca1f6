// Reading whole rule documents: every way a document can be malformed, with
// the exact message and position the reader reports, and the shapes that
// must read alike.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fsclassify/rule_document.hpp"
#include "yaml_mark_printer.hpp"

namespace qv {

namespace {

// One document that must be refused, together with the error expected for it. The members point
// into string literals, which live as long as the program, so rows can be copied into test
// parameters without owning any text.
struct Malformed {
  // Becomes the last part of the test's name. GoogleTest accepts only letters, digits and
  // underscores there and needs each name to be unique, so a new row needs a name of its own in
  // that form.
  const char* name;
  std::string_view text;
  // Compared as a whole, so the lists of permitted names are part of the contract, their order
  // included. With several fields missing, the first in that order is named: `RuleOnlyIdAndEmit`
  // lacks description, evidence and match and reports description. Nulls differ by type: a text or
  // boolean says it found null, a structure reports its first missing field, and an enumeration
  // takes the null as written, as in `unknown variant` with a tilde.
  std::string_view message;
  // Counted from 1. A missing field is reported where the mapping that lacks it starts, not where
  // it ends: `EntryWithoutMatch` points at the opening brace of the entry. A value left out is
  // placed where the reader meets its absence, so `ClassWithoutValue` points just after the colon
  // of `a:`, at column 5.
  uint32_t line;
  // Counted from 1. An unknown or repeated key is reported at the key, a wrong value at the value.
  // In `KindCapital` the line is four spaces, `match:` at 5 to 10, the brace at 12, `kind:` at 13
  // to 17 and `File` at 19. In `ClassUnknownKey` the key `color` itself starts at 17.
  uint32_t column;
};

// Each text fails at the first fault in document order; later faults in
// the same text must not be the one reported.
const Malformed kMalformed[] = {
    {"EmptyText", "",
     "unexpected end of input", 1, 1},
    {"OnlyComment", "# nothing\n",
     "unexpected end of input", 2, 1},
    {"TopSequence", "- schema\n",
     "mapping start expected", 1, 1},
    {"TopNull", "~\n",
     "mapping start expected", 1, 1},
    {"TopScalar", "schema\n",
     "mapping start expected", 1, 1},
    {"SchemaMissingFirst", "rules: []\n",
     "missing field `schema`", 1, 1},
    {"ClassesMissing", "schema: s\n",
     "missing field `classes`", 1, 1},
    {"RulesMissing", "schema: s\nclasses: {}\n",
     "missing field `rules`", 1, 1},
    {"UnknownTopKeyFirst", "Schema: s\nclasses: {}\n",
     "unknown field `Schema`, expected one of schema, classes, rules", 1, 1},
    {"RepeatedTopKey", "schema: a\nschema: b\nclasses: {}\nrules: []\n",
     "duplicate key `schema`", 2, 1},
    {"NullSchema", "schema: ~\nclasses: {}\nrules: []\n",
     "text expected, found null", 1, 9},
    {"SequenceSchema", "schema: [s]\nclasses: {}\nrules: []\n",
     "text scalar expected", 1, 9},
    {"TaggedSchema", "schema: !!int 1\nclasses: {}\nrules: []\n",
     "text expected, found scalar tagged `!!int`", 1, 9},
    {"SecondDocument", "schema: s\nclasses: {}\nrules: []\n---\nschema: t\n",
     "more than one YAML document", 4, 1},
    {"Syntax", "schema: [s\nclasses: {}\n",
     "did not find expected ',' or ']' while parsing a flow sequence", 2, 8},
    {"UnknownAnchor", "schema: *s\n",
     "unknown anchor `s`", 1, 9},
    {"RepeatedClassId", "schema: s\nclasses:\n  a: {label: A}\n  a: {label: B}\nrules: []\n",
     "duplicate key `a`", 4, 3},
    {"ClassWithoutValue", "schema: s\nclasses:\n  a:\nrules: []\n",
     "missing field `label`", 3, 5},
    {"ClassAsText", "schema: s\nclasses:\n  a: Cache\nrules: []\n",
     "mapping start expected", 3, 6},
    {"ClassUnknownKey", "schema: s\nclasses:\n  a: {label: A, color: red}\nrules: []\n",
     "unknown field `color`, expected one of label", 3, 17},
    {"ClassNullLabel", "schema: s\nclasses:\n  a: {label: ~}\nrules: []\n",
     "text expected, found null", 3, 14},
    {"ClassesAsSequence", "schema: s\nclasses: [a]\nrules: []\n",
     "mapping start expected", 2, 10},
    {"ClassNullKey", "schema: s\nclasses: {~: {label: A}}\nrules: []\n",
     "text expected, found null", 2, 11},
    {"MergedClassIdRepeated", "schema: s\nclasses:\n  a: {label: A}\n  <<: {a: {label: B}}\nrules: []\n",
     "duplicate key `a`", 4, 8},
    {"MergedLabelRepeated", "schema: s\nclasses:\n  a: {label: A, <<: {label: B}}\nrules: []\n",
     "duplicate field `label`", 3, 22},
    {"MergeOfScalar", "schema: s\nclasses:\n  a: {<<: x}\nrules: []\n",
     "the value of a merge key must be a mapping or a sequence of mappings", 3, 11},
    {"MergeOfListWithScalar", "schema: s\nclasses:\n  a: {<<: [{label: A}, x]}\nrules: []\n",
     "the value of a merge key must be a mapping or a sequence of mappings", 3, 24},
    {"RulesAsText", "schema: s\nclasses: {}\nrules: r\n",
     "sequence start expected", 3, 8},
    {"RulesAsMapping", "schema: s\nclasses: {}\nrules: {id: r}\n",
     "sequence start expected", 3, 8},
    {"RulesAsBinary", "schema: s\nclasses: {}\nrules: !!binary aGVsbG8=\n",
     "invalid type: integer `104`, expected struct Rule", 3, 8},
    {"NullRule", "schema: s\nclasses: {}\nrules: [~]\n",
     "missing field `id`", 3, 9},
    {"RuleAsSequence", "schema: s\nclasses: {}\nrules: [[r, d, heuristic, {}, {}]]\n",
     "mapping start expected", 3, 9},
    {"RuleOnlyIdAndEmit", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - {id: r, emit: {classes: [c], scope: node}}\n",
     "missing field `description`", 4, 5},
    {"RuleNoEvidenceNoEmit", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - {id: r, description: d, match: {}}\n",
     "missing field `evidence`", 4, 5},
    {"EvidenceCapital", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: Heuristic\n    match: {kind: file}\n    emit: {classes: [c], scope: node}\n",
     "unknown variant `Heuristic`, expected one of declared, contextual, heuristic", 6, 15},
    {"EvidenceNull", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: ~\n    match: {kind: file}\n    emit: {classes: [c], scope: node}\n",
     "unknown variant `~`, expected one of declared, contextual, heuristic", 6, 15},
    {"EvidenceSequence", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: [heuristic]\n    match: {kind: file}\n    emit: {classes: [c], scope: node}\n",
     "enum Evidence expected, found a sequence", 6, 15},
    {"EvidenceForeignTag", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: !Scope node\n    match: {kind: file}\n    emit: {classes: [c], scope: node}\n",
     "tag `!Scope` names neither enum Evidence nor one of its variants", 6, 15},
    {"EvidenceMapWithValue", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: {heuristic: 1}\n    match: {kind: file}\n    emit: {classes: [c], scope: node}\n",
     "variant `heuristic` of enum Evidence takes no value", 6, 27},
    {"EvidenceMapTwoEntries", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: {heuristic: ~, declared: ~}\n    match: {kind: file}\n    emit: {classes: [c], scope: node}\n",
     "enum Evidence expected, found a mapping of more than one entry", 6, 30},
    {"RuleKeyCapitalM", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    Match: {}\n    description: 5\n",
     "unknown field `Match`, expected one of id, description, evidence, match, emit", 5, 5},
    {"RuleRepeatedKey", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    id: s\n",
     "duplicate key `id`", 5, 5},
    {"NullId", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id:\n    description: d\n",
     "text expected, found null", 4, 8},
    {"EmitNull", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: ~\n",
     "missing field `classes`", 8, 11},
    {"EmitEmpty", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: {}\n",
     "missing field `classes`", 8, 11},
    {"EmitClassesOnly", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: {classes: [c]}\n",
     "missing field `scope`", 8, 11},
    {"EmitSingleClass", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: {classes: c, scope: node}\n",
     "sequence start expected", 8, 21},
    {"ScopeCapital", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: {classes: [c], scope: Subtree}\n",
     "unknown variant `Subtree`, expected one of node, subtree", 8, 33},
    {"ScopeNull", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: {classes: [c], scope: }\n",
     "unknown variant ``, expected one of node, subtree", 8, 33},
    {"StopDescentNumber", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: {classes: [c], scope: node, stop_descent: 1}\n",
     "boolean expected, found `1`", 8, 53},
    {"StopDescentNull", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: {classes: [c], scope: node, stop_descent: ~}\n",
     "boolean expected, found null", 8, 53},
    {"FlagNull", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: {classes: [c], scope: node, behavior: {collapse: null}}\n",
     "boolean expected, found null", 8, 60},
    {"BehaviorUnknownKey", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: {classes: [c], scope: node, behavior: {hash: true}}\n",
     "unknown field `hash`, expected one of collapse, exclude_hash, browse_archive", 8, 50},
    {"EmitMisspelledBehavior", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: {classes: [c], scope: node, behaviour: {}}\n",
     "unknown field `behaviour`, expected one of classes, scope, stop_descent, behavior", 8, 39},
    {"EmitRepeatedScope", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file}\n    emit: {classes: [c], scope: node, scope: node}\n",
     "duplicate key `scope`", 8, 39},
    {"MatchKeyCapital", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file, Kind: file}\n    emit: {classes: [c], scope: node}\n",
     "unknown field `Kind`, expected one of kind, name, extensions, platform, at, attributes, entries, parent, ancestor, facts, content, bytes, all, any, not", 7, 25},
    {"KindCapital", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: File}\n    emit: {classes: [c], scope: node}\n",
     "unknown variant `File`, expected one of file, directory, symlink, other", 7, 19},
    {"KindQuotedEmpty", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: ''}\n    emit: {classes: [c], scope: node}\n",
     "unknown variant ``, expected one of file, directory, symlink, other", 7, 19},
    {"PlatformCapital", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {platform: Windows}\n    emit: {classes: [c], scope: node}\n",
     "unknown variant `Windows`, expected one of windows, macos, linux", 7, 23},
    {"PlatformSequence", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {platform: [windows]}\n    emit: {classes: [c], scope: node}\n",
     "enum Platform expected, found a sequence", 7, 23},
    {"ExtensionsText", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {extensions: pst}\n    emit: {classes: [c], scope: node}\n",
     "sequence start expected", 7, 25},
    {"ExtensionsNullItem", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {extensions: [pst, ~]}\n    emit: {classes: [c], scope: node}\n",
     "text expected, found null", 7, 31},
    {"MatchSequence", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: [kind, file]\n    emit: {classes: [c], scope: node}\n",
     "mapping start expected", 7, 12},
    {"MatchRepeatedKey", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {kind: file, kind: file}\n    emit: {classes: [c], scope: node}\n",
     "duplicate key `kind`", 7, 25},
    {"MatchRepeatedNullKey", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {not: ~, not: {}}\n    emit: {classes: [c], scope: node}\n",
     "duplicate key `not`", 7, 21},
    {"AllAsBinary", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {all: !!binary aGVsbG8=}\n    emit: {classes: [c], scope: node}\n",
     "invalid type: integer `104`, expected struct Match", 7, 18},
    {"EntriesAsBinary", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {entries: !!binary aGVsbG8=}\n    emit: {classes: [c], scope: node}\n",
     "invalid type: integer `104`, expected struct Entry", 7, 22},
    {"FactsAsBinary", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: !!binary aGVsbG8=}\n    emit: {classes: [c], scope: node}\n",
     "invalid type: integer `104`, expected struct Fact", 7, 20},
    {"GlobAsBinary", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {name: {glob: !!binary aGVsbG8=}}\n    emit: {classes: [c], scope: node}\n",
     "invalid type: integer `104`, expected a text", 7, 26},
    {"BinaryNotBase64", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {all: !!binary '*'}\n    emit: {classes: [c], scope: node}\n",
     "invalid base64 text in a binary scalar", 7, 18},
    {"NullEntry", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {entries: [~]}\n    emit: {classes: [c], scope: node}\n",
     "missing field `path`", 7, 23},
    {"EntryEmpty", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {entries: [{}]}\n    emit: {classes: [c], scope: node}\n",
     "missing field `path`", 7, 23},
    {"EntryWithoutMatch", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {entries: [{path: {glob: [a]}}]}\n    emit: {classes: [c], scope: node}\n",
     "missing field `match`", 7, 23},
    {"EntryUnknownKey", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {entries: [{match: {}, size: 1}]}\n    emit: {classes: [c], scope: node}\n",
     "unknown field `size`, expected one of path, match", 7, 35},
    {"EntryRepeatedPath", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {entries: [{path: {glob: [a]}, path: {glob: [b]}}]}\n    emit: {classes: [c], scope: node}\n",
     "duplicate key `path`", 7, 43},
    {"NameEmpty", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {name: {}}\n    emit: {classes: [c], scope: node}\n",
     "missing field `glob`", 7, 19},
    {"NameCaseOnly", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {name: {case: sensitive}}\n    emit: {classes: [c], scope: node}\n",
     "missing field `glob`", 7, 19},
    {"NameAsText", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {name: node_modules}\n    emit: {classes: [c], scope: node}\n",
     "mapping start expected", 7, 19},
    {"NameAsList", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {name: [node_modules]}\n    emit: {classes: [c], scope: node}\n",
     "mapping start expected", 7, 19},
    {"GlobAsText", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {name: {glob: node_modules}}\n    emit: {classes: [c], scope: node}\n",
     "sequence start expected", 7, 26},
    {"GlobNullItem", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {name: {glob: [a, null]}}\n    emit: {classes: [c], scope: node}\n",
     "text expected, found null", 7, 30},
    {"CaseNull", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {name: {glob: [a], case: null}}\n    emit: {classes: [c], scope: node}\n",
     "unknown variant `null`, expected one of sensitive, ascii-insensitive", 7, 37},
    {"CaseCapital", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {name: {glob: [a], case: Sensitive}}\n    emit: {classes: [c], scope: node}\n",
     "unknown variant `Sensitive`, expected one of sensitive, ascii-insensitive", 7, 37},
    {"GlobKeyCapital", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {name: {Glob: [a]}}\n    emit: {classes: [c], scope: node}\n",
     "unknown field `Glob`, expected one of glob, case", 7, 20},
    {"GlobMergedTwice", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {name: {glob: [a], <<: {glob: [b]}}}\n    emit: {classes: [c], scope: node}\n",
     "duplicate field `glob`", 7, 36},
    {"AtWithoutPath", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {at: {root: user.cache}}\n    emit: {classes: [c], scope: node}\n",
     "missing field `path`", 7, 17},
    {"AtWithoutRoot", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {at: {path: {glob: ['.']}}}\n    emit: {classes: [c], scope: node}\n",
     "missing field `root`", 7, 17},
    {"AtEmpty", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {at: {}}\n    emit: {classes: [c], scope: node}\n",
     "missing field `root`", 7, 17},
    {"AtKeyCapital", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {at: {Root: user.cache}}\n    emit: {classes: [c], scope: node}\n",
     "unknown field `Root`, expected one of root, path", 7, 18},
    {"AtNullRoot", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {at: {root: ~, path: {glob: ['.']}}}\n    emit: {classes: [c], scope: node}\n",
     "text expected, found null", 7, 24},
    {"AtNullPath", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {at: {root: r, path: ~}}\n    emit: {classes: [c], scope: node}\n",
     "missing field `glob`", 7, 33},
    {"AtAsText", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {at: user.cache}\n    emit: {classes: [c], scope: node}\n",
     "mapping start expected", 7, 17},
    {"NullFact", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [~]}\n    emit: {classes: [c], scope: node}\n",
     "missing field `key`", 7, 21},
    {"FactWithoutEquals", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [{key: k}]}\n    emit: {classes: [c], scope: node}\n",
     "missing field `equals`", 7, 21},
    {"FactWithoutKey", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [{equals: true}]}\n    emit: {classes: [c], scope: node}\n",
     "missing field `key`", 7, 21},
    {"FactAsText", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [k]}\n    emit: {classes: [c], scope: node}\n",
     "mapping start expected", 7, 21},
    {"EqualsFloat", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [{key: k, equals: 1.5}]}\n    emit: {classes: [c], scope: node}\n",
     "data did not match any variant of untagged enum FactValue", 7, 38},
    {"EqualsLeadingZero", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [{key: k, equals: 012}]}\n    emit: {classes: [c], scope: node}\n",
     "data did not match any variant of untagged enum FactValue", 7, 38},
    {"EqualsNull", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [{key: k, equals: ~}]}\n    emit: {classes: [c], scope: node}\n",
     "data did not match any variant of untagged enum FactValue", 7, 38},
    {"EqualsEmpty", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [{key: k, equals: }]}\n    emit: {classes: [c], scope: node}\n",
     "data did not match any variant of untagged enum FactValue", 7, 38},
    {"EqualsTooLarge", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [{key: k, equals: 9223372036854775808}]}\n    emit: {classes: [c], scope: node}\n",
     "data did not match any variant of untagged enum FactValue", 7, 38},
    {"EqualsSequence", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [{key: k, equals: [1]}]}\n    emit: {classes: [c], scope: node}\n",
     "data did not match any variant of untagged enum FactValue", 7, 38},
    {"EqualsMapping", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [{key: k, equals: {a: 1}}]}\n    emit: {classes: [c], scope: node}\n",
     "data did not match any variant of untagged enum FactValue", 7, 38},
    {"EqualsInfinity", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [{key: k, equals: -.Inf}]}\n    emit: {classes: [c], scope: node}\n",
     "non-finite number `-.Inf` is not allowed", 7, 38},
    {"EqualsNaN", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {facts: [{key: k, equals: .nan}]}\n    emit: {classes: [c], scope: node}\n",
     "non-finite number `.nan` is not allowed", 7, 38},
    {"ContentEmpty", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {content: {}}\n    emit: {classes: [c], scope: node}\n",
     "missing field `region`", 7, 22},
    {"ContentWithoutBytes", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {content: {region: head, regex: x}}\n    emit: {classes: [c], scope: node}\n",
     "missing field `bytes`", 7, 22},
    {"RegionCapital", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {content: {region: Head, bytes: 1}}\n    emit: {classes: [c], scope: node}\n",
     "unknown variant `Head`, expected one of head, tail", 7, 31},
    {"RegionUnknown", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {content: {region: end, bytes: 1}}\n    emit: {classes: [c], scope: node}\n",
     "unknown variant `end`, expected one of head, tail", 7, 31},
    {"ContentBytesNegative", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {content: {region: head, bytes: -1}}\n    emit: {classes: [c], scope: node}\n",
     "unsigned 64-bit integer expected, found `-1`", 7, 44},
    {"ContentBytesFraction", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {content: {region: head, bytes: 1.5}}\n    emit: {classes: [c], scope: node}\n",
     "unsigned 64-bit integer expected, found `1.5`", 7, 44},
    {"ContentBytesTooLarge", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {content: {region: head, bytes: 18446744073709551616}}\n    emit: {classes: [c], scope: node}\n",
     "unsigned 64-bit integer expected, found `18446744073709551616`", 7, 44},
    {"ContentKeyCapital", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {content: {region: head, bytes: 1, Regex: x}}\n    emit: {classes: [c], scope: node}\n",
     "unknown field `Regex`, expected one of region, bytes, starts_with, regex", 7, 47},
    {"ContentRegexList", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {content: {region: head, bytes: 1, regex: [x]}}\n    emit: {classes: [c], scope: node}\n",
     "text scalar expected", 7, 54},
    {"BytesEmpty", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {bytes: {}}\n    emit: {classes: [c], scope: node}\n",
     "missing field `offset`", 7, 20},
    {"BytesWithoutHex", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {bytes: {offset: 0}}\n    emit: {classes: [c], scope: node}\n",
     "missing field `hex`", 7, 20},
    {"OffsetWord", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {bytes: {offset: start, hex: '00'}}\n    emit: {classes: [c], scope: node}\n",
     "signed 64-bit integer expected, found `start`", 7, 29},
    {"OffsetTooLarge", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {bytes: {offset: 9223372036854775808, hex: '00'}}\n    emit: {classes: [c], scope: node}\n",
     "signed 64-bit integer expected, found `9223372036854775808`", 7, 29},
    {"SearchNull", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {bytes: {offset: 0, hex: '00', search: null}}\n    emit: {classes: [c], scope: node}\n",
     "unsigned 64-bit integer expected, found null", 7, 51},
    {"SearchNegative", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {bytes: {offset: 0, hex: '00', search: -1}}\n    emit: {classes: [c], scope: node}\n",
     "unsigned 64-bit integer expected, found `-1`", 7, 51},
    {"BytesUnknownKey", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {bytes: {offset: 0, hex: '00', length: 1}}\n    emit: {classes: [c], scope: node}\n",
     "unknown field `length`, expected one of offset, hex, mask, search", 7, 43},
    {"BytesRepeatedSearch", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {bytes: {offset: 0, hex: '00', search: 1, search: 2}}\n    emit: {classes: [c], scope: node}\n",
     "duplicate key `search`", 7, 54},
    {"HexNull", "schema: s\nclasses: {c: {label: C}}\nrules:\n  - id: r\n    description: d\n    evidence: heuristic\n    match: {bytes: {offset: 0, hex: ~}}\n    emit: {classes: [c], scope: node}\n",
     "text expected, found null", 7, 37},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `Malformed`. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Malformed& m, std::ostream* os) { *os << m.name; }

// Has no state of its own; it only carries the row, so each row runs and fails as a separate test.
class MalformedDocument : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedDocument, FailsWithMessageAndPosition) {
  const Malformed& c = GetParam();
  auto document = read_rule_document(c.text);
  // Has to end the test when a row is accepted by mistake, because the checks that follow read the
  // error.
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error().message(), c.message);
  // The extra parentheses keep the macro from splitting the braces at their comma. The displayed
  // error is added to a mismatch, so a wrong mark can be read together with its message.
  EXPECT_EQ(document.error().mark(), (YamlMark{c.line, c.column})) << document.error().display();
}

// The lambda turns the row's name into the test's name, for example
// `RuleDocument/MalformedDocument.FailsWithMessageAndPosition/NullHex` would need a row called
// `NullHex`. Without it the rows would be numbered, and adding one in the middle would rename
// those after it.
INSTANTIATE_TEST_SUITE_P(RuleDocument, MalformedDocument, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<Malformed>& info) { return std::string(info.param.name); });

// Reads a document that is meant to be valid. It uses ADD_FAILURE because the fatal assertions
// return without a value and so cannot be used in a function that returns one. On failure the test
// is marked with the displayed error and goes on with an empty document.
RuleDocument read_ok(std::string_view text) {
  auto document = read_rule_document(text);
  if (!document) ADD_FAILURE() << document.error().display();
  // The failed case must not dereference the result, so it builds an empty document; otherwise the
  // content is moved out of the local.
  return document ? std::move(*document) : RuleDocument{};
}

constexpr std::string_view kHead = "schema: s\nclasses: {c: {label: C}}\nrules:\n";

// The one rule of a document whose rules list is `rules`.
Rule one_rule(std::string_view rules) {
  // The joined text is a temporary that ends with this statement, while the document is used after
  // it. The views are turned into strings first because the text is built by string concatenation.
  RuleDocument d = read_ok(std::string(kHead) + std::string(rules));
  // Checked before `rules[0]` is touched, since indexing an empty vector is undefined. This also
  // covers a failed read, which arrives here as a document with no rules and so adds a second
  // failure message.
  if (d.rules.size() != 1) {
    ADD_FAILURE() << "expected one rule, got " << d.rules.size();
    return {};
  }
  // Moved out because the document is local and its rule would otherwise be copied.
  return std::move(d.rules[0]);
}

// Wraps a match in an otherwise valid rule, so a read failure points to the match text. The text
// lands inside a flow mapping on a single line and must therefore be in flow style itself, such as
// `{kind: file}` or `~`.
Match one_match(std::string_view match) {
  return std::move(one_rule("- {id: r, description: d, evidence: heuristic, emit: {classes: [c], scope: node}, match: " +
                            std::string(match) + "}\n")
                       .match);
}

TEST(RuleDocument, ClassesIterateInByteOrderOfTheirIds) {
  // The ids are written out of order, and `role.cache2` stands before `role.cache`, to show that
  // iteration does not follow the document. A shorter id sorts ahead of a longer one that begins
  // with it.
  RuleDocument d = read_ok(
      "schema: quorvan.classification/v1\n"
      "classes:\n"
      "  type.email: { label: Email }\n"
      "  role.cache2: { label: Second }\n"
      "  role.cache: { label: Cache }\n"
      "  format.png: { label: '' }\n"
      "rules: []\n");
  // The ids are collected by walking the container, since looking them up one by one would not
  // reveal their order.
  std::vector<std::string> ids;
  for (const auto& [id, definition] : d.classes) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"format.png", "role.cache", "role.cache2", "type.email"}));
  EXPECT_EQ(d.classes.at("format.png").label, "");
  // The reader stores the schema text without comparing it to a known name; other tests here read
  // `schema: s` without an error.
  EXPECT_EQ(d.schema, "quorvan.classification/v1");
}

TEST(RuleDocument, NullListsAndMapsAreEmptyAndTextsAreTakenAsWritten) {
  // The three top keys stand in reverse order, and both null spellings, the word and the missing
  // value, give empty containers. Nulls are accepted for lists and maps only: the `NullSchema` row
  // shows the same null refused for a text.
  RuleDocument d = read_ok("rules: null\nclasses:\nschema: ''\n");
  EXPECT_EQ(d.schema, "");
  EXPECT_TRUE(d.classes.empty());
  EXPECT_TRUE(d.rules.empty());
  d = read_ok("schema: 1\nclasses: {a: {label: 'null'}, b: {label: true}}\nrules: !!binary ''\n");
  // A plain `1` is kept as the characters written. Text fields ignore what YAML would make of a
  // plain scalar, so a label written as a bare `true` is the text `true`, and only an unquoted
  // null is refused.
  EXPECT_EQ(d.schema, "1");
  EXPECT_EQ(d.classes.at("a").label, "null");
  EXPECT_EQ(d.classes.at("b").label, "true");
  // A binary scalar is taken as a list of integers. `RulesAsBinary` shows the other side: the
  // first byte is an integer where a rule is expected, and the read fails there.
  EXPECT_TRUE(d.rules.empty());
}

TEST(RuleDocument, AnchorsAliasesAndMergeKeysResolveBeforeReading) {
  // Covers the ways to share a node: `role.b` merges the anchored mapping, `role.c` is an alias
  // for it, the first rule merges a list of two mappings, and the second reuses the first rule's
  // match under `not`. Merged keys do not give way to written ones: `MergedLabelRepeated` and
  // `GlobMergedTwice` refuse a field that comes from both.
  RuleDocument d = read_ok(
      "schema: s\n"
      "classes:\n"
      "  role.a: &common { label: Shared }\n"
      "  role.b: { <<: *common }\n"
      "  role.c: *common\n"
      "rules:\n"
      "  - id: r\n"
      "    <<: [{ description: d }, { evidence: declared }]\n"
      "    match: &m { kind: file }\n"
      "    emit: { classes: [role.a], scope: node }\n"
      "  - { id: s, description: d, evidence: heuristic, match: { not: *m }, emit: { classes: [role.b], scope: node } }\n");
  // The loop below would pass on an empty map without checking anything, so the size is asserted
  // first.
  ASSERT_EQ(d.classes.size(), 3u);
  for (const auto& [id, definition] : d.classes) EXPECT_EQ(definition.label, "Shared") << id;
  ASSERT_EQ(d.rules.size(), 2u);
  // `description` and `evidence` stand only in the merged list, never in the rule itself. A reader
  // that looked for required fields before merging would report them as missing.
  EXPECT_EQ(d.rules[0].description, "d");
  EXPECT_EQ(d.rules[0].evidence, Evidence::declared);
  ASSERT_TRUE(d.rules[1].match.not_);
  // `not_` holds a predicate behind a pointer, so both sides are dereferenced to records and
  // compared by content. The alias must come out as a complete match of its own.
  EXPECT_EQ(*d.rules[1].match.not_, d.rules[0].match);
}

TEST(RuleDocument, KeyOrderAndStyleDoNotChangeTheRecords) {
  // The form a person would write: block style, lists indented below their key, and the boolean
  // spellings `yes` and `ON` besides `true`.
  Rule block = one_rule(
      "  - id: cache.tag-signature\n"
      "    description: Contains a cache-directory tag.\n"
      "    evidence: declared\n"
      "    match:\n"
      "      kind: directory\n"
      "      entries:\n"
      "        - path:\n"
      "            glob: [CACHEDIR.TAG]\n"
      "          match:\n"
      "            kind: file\n"
      "            content: { region: head, bytes: 43, starts_with: 'Signature: ' }\n"
      "    emit:\n"
      "      classes: [c]\n"
      "      scope: subtree\n"
      "      stop_descent: yes\n"
      "      behavior: { collapse: ON, exclude_hash: true }\n");
  // The same rule with the keys in another order at each level, in flow style, with `description`
  // and `id` quoted as keys and `TRUE` in capitals. None of this may leave a trace in the record.
  Rule flow = one_rule(
      "- {emit: {behavior: {exclude_hash: TRUE, collapse: true}, stop_descent: true, scope: subtree, classes: [c]}, "
      "match: {entries: [{match: {content: {starts_with: 'Signature: ', bytes: 43, region: head}, kind: file}, "
      "path: {glob: [CACHEDIR.TAG]}}], kind: directory}, evidence: declared, "
      "'description': Contains a cache-directory tag., \"id\": cache.tag-signature}\n");
  // Compares the whole records. The checks after it look at single values because two reads that
  // lose the same field would still be equal to each other.
  EXPECT_EQ(block, flow);
  EXPECT_TRUE(block.emit.behavior.collapse);
  EXPECT_FALSE(block.emit.behavior.browse_archive);
  ASSERT_TRUE(block.match.entries);
  ASSERT_EQ(block.match.entries->size(), 1u);
  const Entry& entry = block.match.entries->front();
  // Neither form gives a case for the path, and a missing case means sensitive.
  EXPECT_EQ(entry.path.case_, Case::sensitive);
  ASSERT_TRUE(entry.match.content);
  EXPECT_EQ(entry.match.content->bytes, 43u);
  EXPECT_EQ(entry.match.content->starts_with, "Signature: ");
  // An optional text that is not written stays absent and does not become an empty text, so later
  // code can tell that no regex was asked for.
  EXPECT_FALSE(entry.match.content->regex);
}

TEST(RuleDocument, NullMatchKeysAreAbsentWhileEmptyValuesArePresent) {
  // Uses each null spelling: a tilde, `null`, `NULL` and no value at all. For a key of a match,
  // null means the same as leaving the key out. An empty mapping or list is a value and must stay
  // distinguishable from that. Null keys still count as written: `MatchRepeatedNullKey` refuses
  // `not` given twice even though the first is null.
  Match m = one_match("{kind: ~, name: null, platform: NULL, at: , not: ~, parent: {}, all: [~, {}], any: [], "
                      "extensions: [7z, 001], attributes: ~, content: ~, bytes: ~, facts: ~, entries: ~}");
  // From here to `entries`, each key was written as null and must be absent. The kinds of value
  // differ, from enumerations and lists to nested records, so each is checked on its own.
  EXPECT_FALSE(m.kind);
  EXPECT_FALSE(m.name);
  EXPECT_FALSE(m.platform);
  EXPECT_FALSE(m.at);
  EXPECT_FALSE(m.not_);
  EXPECT_FALSE(m.attributes);
  EXPECT_FALSE(m.content);
  EXPECT_FALSE(m.bytes);
  EXPECT_FALSE(m.facts);
  EXPECT_FALSE(m.entries);
  ASSERT_TRUE(m.parent);
  // `parent: {}` asks for a parent with no conditions on it, which is not the same as no parent
  // condition. It is therefore present and equal to a default match.
  EXPECT_EQ(*m.parent, Match{});
  ASSERT_TRUE(m.all);
  // A null inside the list is not dropped. It reads as a match without conditions, just like `{}`,
  // so both items remain.
  ASSERT_EQ(m.all->size(), 2u);
  EXPECT_EQ((*m.all)[0], Match{});
  EXPECT_EQ((*m.all)[1], Match{});
  ASSERT_TRUE(m.any);
  // Present with no items. Whether an empty `any` makes sense is not decided by the reader, which
  // only keeps the difference from an absent one.
  EXPECT_TRUE(m.any->empty());
  // Plain scalars in a list of texts stay as written: `001` keeps its zeros and is not read as the
  // number 1.
  EXPECT_EQ(m.extensions, (std::vector<std::string>{"7z", "001"}));
  // A whole match may be null as well and then has no conditions.
  EXPECT_EQ(one_match("~"), Match{});
  EXPECT_EQ(one_match("{}"), Match{});

  // A null `match` inside an entry counts as given and reads as a match without conditions.
  // Leaving the key out is an error, as the `EntryWithoutMatch` row shows.
  Match e = one_match("{entries: [{match: ~, path: {glob: [a], case: ascii-insensitive}}]}");
  ASSERT_TRUE(e.entries);
  EXPECT_EQ(e.entries->front().match, Match{});
  EXPECT_EQ(e.entries->front().path.case_, Case::ascii_insensitive);
}

TEST(RuleDocument, NestedPredicatesKeepTheirShape) {
  // Goes down through the keys that contain other matches: parent, any, entries, ancestor and not.
  // Each level must keep its own conditions, so the checks below follow the path to the innermost
  // attribute instead of comparing a whole record.
  Match m = one_match(
      "{kind: directory, platform: windows, name: {glob: [OneDrive, 'OneDrive - *'], case: ascii-insensitive}, "
      "parent: {any: [{at: {root: user.home, path: {glob: ['.']}}}, "
      "{entries: [{path: {glob: [NTUSER.DAT]}, match: {kind: file, ancestor: {not: {attributes: [x]}}}}]}]}, "
      "facts: [{key: cargo.has-workspace, equals: true}, {equals: '1', key: k}], "
      "bytes: {offset: -4, hex: '00 01', mask: ~}}");
  EXPECT_EQ(m.kind, Kind::directory);
  EXPECT_EQ(m.platform, Platform::windows);
  ASSERT_TRUE(m.name);
  EXPECT_EQ(m.name->glob, (std::vector<std::string>{"OneDrive", "OneDrive - *"}));
  // The second test dereferences the first, so the order matters: `any` is looked at only once
  // `parent` is known to be present.
  ASSERT_TRUE(m.parent && m.parent->any);
  ASSERT_EQ(m.parent->any->size(), 2u);
  // The items of `any` keep the order of the document, so item 0 is the location and item 1 the
  // folder entry.
  const Match& at = (*m.parent->any)[0];
  ASSERT_TRUE(at.at);
  EXPECT_EQ(at.at->root, "user.home");
  EXPECT_EQ(at.at->path.glob, (std::vector<std::string>{"."}));
  // Reaches the match of the first entry below the second alternative. `at(0)` checks the range
  // and throws on an empty list; the ancestor condition hangs off this match.
  const Match& inner = (*m.parent->any)[1].entries->at(0).match;
  ASSERT_TRUE(inner.ancestor && inner.ancestor->not_);
  EXPECT_EQ(inner.ancestor->not_->attributes, (std::vector<std::string>{"x"}));
  ASSERT_TRUE(m.facts);
  ASSERT_EQ(m.facts->size(), 2u);
  // The two facts give their keys in opposite order, key first here and `equals` first in the
  // second, and must read alike.
  EXPECT_EQ((*m.facts)[0].key, "cargo.has-workspace");
  // The value keeps the type it was written in: a bare `true` is a boolean, while the quoted `'1'`
  // is a text and not the integer 1. Evaluation compares types too, so losing the quotes would
  // change what a rule matches. The table shows what has no type here, such as `1.5`, `012` or
  // null.
  EXPECT_EQ((*m.facts)[0].equals, FactValue{true});
  EXPECT_EQ((*m.facts)[1].equals, FactValue{std::string("1")});
  ASSERT_TRUE(m.bytes);
  // Offsets are signed. `search` and the byte count of a content test are unsigned, and the table
  // has rows that refuse `-1` for both.
  EXPECT_EQ(m.bytes->offset, -4);
  // The hex digits are kept as the text written, blank included; turning them into bytes is not
  // done while reading the document.
  EXPECT_EQ(m.bytes->hex, "00 01");
  EXPECT_FALSE(m.bytes->mask);
  // Left out, `search` is 0. Writing it as null is an error (`SearchNull`), whereas the null
  // `mask` just above is accepted as absent: one is a number with a default, the other an optional
  // text.
  EXPECT_EQ(m.bytes->search, 0u);
}

TEST(RuleDocument, EmitDefaultsAndBehaviourForms) {
  // Puts an emit mapping into an otherwise minimal rule and hands back just that part. The text
  // has to be in flow style because it sits inside the braces of the rule.
  auto emit_of = [](std::string_view emit) {
    return one_rule("- {id: r, description: d, evidence: heuristic, match: {}, emit: " + std::string(emit) + "}\n")
        .emit;
  };
  // The baseline for the comparisons below, with only the two required keys. The class written
  // twice stays twice, since the reader does not remove duplicates.
  Emit plain = emit_of("{classes: [a, a], scope: node}");
  EXPECT_EQ(plain.classes, (std::vector<std::string>{"a", "a"}));
  EXPECT_FALSE(plain.stop_descent);
  EXPECT_EQ(plain.behavior, Behavior{});
  // A null behaviour, an empty one and one that spells out a default as `false` must all equal
  // leaving the key out. Otherwise the same rule would produce different records depending on how
  // it was written.
  EXPECT_EQ(emit_of("{classes: [a, a], scope: node, behavior: }"), plain);
  EXPECT_EQ(emit_of("{classes: [a, a], scope: node, behavior: {}}"), plain);
  EXPECT_EQ(emit_of("{classes: [a, a], scope: node, behavior: {browse_archive: false}, stop_descent: No}"), plain);
  // A list without classes is accepted here, and so is a null one on the next line. Only a missing
  // key is refused, as the `EmitEmpty` row shows.
  EXPECT_TRUE(emit_of("{classes: [], scope: node}").classes.empty());
  EXPECT_TRUE(emit_of("{classes: , scope: node}").classes.empty());
  // More spellings of true: `Y`, `Yes`, `on`, and a quoted capital form with blanks around it.
  // Quotes do not stop a value from being read as a boolean in a boolean field. The number 1 is
  // refused (`StopDescentNumber`).
  Emit flags = emit_of("{classes: [a], scope: subtree, stop_descent: Y, behavior: {collapse: Yes, exclude_hash: on, "
                       "browse_archive: ' TRUE '}}");
  EXPECT_EQ(flags.scope, Scope::subtree);
  EXPECT_TRUE(flags.stop_descent);
  // The parentheses keep the commas inside the braces from being read as further macro arguments.
  EXPECT_EQ(flags.behavior, (Behavior{true, true, true}));
}

TEST(RuleDocument, EnumerationsReadInEveryForm) {
  // A variant may be a plain or quoted word, a word tagged with the enumeration's name, a tag that
  // names the variant, or a mapping whose one key is the variant and whose value is null. The
  // blank after `!file` keeps the tag apart from the closing brace. The table holds the refused
  // neighbours: a foreign tag, a variant with a value, and a mapping of two entries.
  for (std::string_view written : {"file", "!Kind file", "!file ", "!file ~", "{file: ~}", "{file: }", "'file'"}) {
    Match m = one_match("{kind: " + std::string(written) + "}");
    EXPECT_EQ(m.kind, Kind::file) << written;
  }
}

// The top mapping is level 1, the rules list 2, the rule 3 and its match 4:
// the values of 60 nested `not` keys reach level 64.
std::string nested_nots(int count) {
  // Built from the inside out, each turn adding one `not` around the text so far. A count of 1
  // gives `{not: {kind: file}}`, and the innermost mapping is always `{kind: file}`.
  std::string match = "{kind: file}";
  for (int i = 0; i < count; ++i) match = "{not: " + match + "}";
  return std::string(kHead) + "- {id: r, description: d, evidence: heuristic, emit: {classes: [c], scope: node}, match: " +
         match + "}\n";
}

TEST(RuleDocument, NestingReadsToLevelSixtyFourAndRefusesTheNext) {
  // The match is level 4 and each `not` adds one, so 60 of them put `{kind: file}` at 4 + 60 = 64,
  // the deepest level allowed.
  RuleDocument d = read_ok(nested_nots(60));
  ASSERT_EQ(d.rules.size(), 1u);
  // Points into the document, which must stay alive during the walk. Each step follows one `not_`
  // and counts it, and the walk ends at the first match that has none.
  const Match* m = &d.rules[0].match;
  int depth = 0;
  while (m->not_) m = m->not_.get(), ++depth;
  EXPECT_EQ(depth, 60);
  // Confirms that the walk ended at the real innermost match and not at an empty one left by a
  // cut-off read.
  EXPECT_EQ(m->kind, Kind::file);

  // One more `not` moves the innermost mapping to level 65. The text is kept in a variable because
  // it is searched again below for the position of the error.
  std::string deeper = nested_nots(61);
  auto refused = read_rule_document(deeper);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "nesting limit of 64 levels exceeded at level 65");
  // The refused mapping is the value of the 61st `not`.
  size_t refused_at = deeper.find("{kind: file}");
  EXPECT_EQ(refused.error().mark(), (YamlMark{4, static_cast<uint32_t>(refused_at - kHead.size() + 1)}));
}

}  // namespace
}  // namespace qv
