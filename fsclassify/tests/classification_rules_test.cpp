// Compiling whole rule documents: each malformed document with its exact
// message, the limits, class numbering, the lookup indexes, probe keys,
// lookahead depth and fingerprint.
#include "fsclassify/classification_rules.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "blake3_hex.hpp"
#include "fsclassify/probe_key.hpp"

namespace qv {
namespace {

constexpr std::string_view kSchemaLine = "schema: quorvan.classification/v1\n";

// Doubled braces are fmt's escape for literal ones. The id and description are put in single
// quotes so that empty or blank values still reach the compiler as strings, while match and emit
// go in as raw flow YAML and may be malformed on purpose.
std::string rule(std::string_view id, std::string_view match, std::string_view emit = "{ classes: [a], scope: node }",
                 std::string_view description = "d") {
  return fmt::format("  - {{ id: '{}', description: '{}', evidence: declared, match: {}, emit: {} }}\n", id,
                     description, match, emit);
}

std::string document(std::string_view classes, std::string_view rules) {
  return fmt::format("{}classes: {}\nrules:\n{}", kSchemaLine, classes, rules);
}

const std::string kClassA = "{ a: { label: A } }";
const std::string kFile = "{ kind: file }";

// A value must be returned and none exists after a failed compile, and gtest's ASSERT macros need
// a void function. So the error is reported first, then the process is aborted.
ClassificationRules compiled(std::string_view text) {
  auto rules = ClassificationRules::compile(text);
  if (!rules) {
    ADD_FAILURE() << rules.error().display();
    std::abort();
  }
  return std::move(*rules);
}

// The ids r0, r1 and so on are distinct, so a document with too many rules can't fail for a
// repeated id instead.
std::string many_rules(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += rule(fmt::format("r{}", i), kFile);
  return out;
}

std::string many_classes(size_t n) {
  std::string out = "{ ";
  for (size_t i = 0; i < n; ++i) out += fmt::format("{}c{}: {{ label: C }}", i ? ", " : "", i);
  return out + " }";
}

// A match with `n` bytes predicates in one `any` list.
std::string bytes_probes(size_t n) {
  // The predicates are identical on purpose: the limit counts each predicate where it stands, not
  // the distinct keys. The test at the limits gets 16384 keys from 16383 equal predicates and one
  // other.
  std::string out = "{ kind: file, any: [";
  for (size_t i = 0; i < n; ++i) out += std::string(i ? ", " : "") + "{ bytes: { offset: 0, hex: '00' } }";
  return out + "] }";
}

TEST(ClassificationRulesCompile, MalformedDocuments) {
  struct Malformed {
    std::string name;
    std::string text;
    std::string message;
  };
  const std::string ok_rule = rule("r", kFile);
  // Several cases hold more than one error and so fix the order of the checks: the schema before
  // the counts, the class count before the rule count, and classes in id order, so b_b is named
  // before z_z although it is written later. In the last case rule r uses up all 16384 predicates,
  // s adds one more and fails, and the empty match of t is never reached.
  const std::vector<Malformed> cases = {
      {"NotYaml", "schema: [x\n", "invalid classification YAML: did not find expected ',' or ']' while parsing a flow sequence at line 2 column 1"},
      {"MissingRules", std::string(kSchemaLine) + "classes: {}\n",
       "invalid classification YAML: missing field `rules` at line 1 column 1"},
      {"UnknownRuleKey", document(kClassA, "  - { id: r, Evidence: declared }\n"),
       "invalid classification YAML: unknown field `Evidence`, expected one of id, description, evidence, match, "
       "emit at line 4 column 14"},
      {"OtherSchema", "schema: quorvan.classification/v2\nclasses: " + kClassA + "\nrules:\n" + ok_rule,
       "unsupported classification schema"},
      {"SchemaWithBlank", "schema: 'quorvan.classification/v1 '\nclasses: " + kClassA + "\nrules:\n" + ok_rule,
       "unsupported classification schema"},
      {"SchemaBeforeCounts", "schema: x\nclasses: {}\nrules: []\n", "unsupported classification schema"},
      {"NothingAtAll", std::string(kSchemaLine) + "classes: {}\nrules: []\n", "expected 1..2048 classes"},
      {"NoRules", std::string(kSchemaLine) + "classes: " + kClassA + "\nrules: []\n", "expected 1..4096 rules"},
      {"TooManyClasses", document(many_classes(2049), ok_rule), "expected 1..2048 classes"},
      {"TooManyRules", document(kClassA, many_rules(4097)), "expected 1..4096 rules"},
      {"ClassCapital", document("{ a: { label: A }, A.b: { label: B } }", ok_rule), "invalid class A.b"},
      {"ClassDoubleDot", document("{ a: { label: A }, a..b: { label: B } }", ok_rule), "invalid class a..b"},
      {"ClassLeadingDot", document("{ a: { label: A }, .a: { label: B } }", ok_rule), "invalid class .a"},
      {"ClassTrailingDot", document("{ a: { label: A }, a.: { label: B } }", ok_rule), "invalid class a."},
      {"ClassTooLong", document("{ a: { label: A }, " + std::string(129, 'b') + ": { label: B } }", ok_rule),
       "invalid class " + std::string(129, 'b')},
      {"ClassBlankLabel", document("{ a: { label: '  ' } }", ok_rule), "invalid class a"},
      {"ClassUnicodeBlankLabel", document("{ a: { label: \"\\u3000\\u00a0\" } }", ok_rule), "invalid class a"},
      {"SmallestBadClassFirst", document("{ z_z: { label: Z }, a: { label: A }, b_b: { label: B } }", ok_rule),
       "invalid class b_b"},
      {"RuleIdRepeated", document(kClassA, rule("r", kFile) + rule("s", kFile) + rule("r", kFile)),
       "invalid or duplicate rule ID r"},
      {"RuleIdCapital", document(kClassA, rule("Rule.one", kFile)), "invalid or duplicate rule ID Rule.one"},
      {"RuleIdEmpty", document(kClassA, rule("", kFile)), "invalid or duplicate rule ID "},
      {"BlankDescription", document(kClassA, rule("r", kFile, "{ classes: [a], scope: node }", "   ")),
       "rule r has no description"},
      {"NoClasses", document(kClassA, rule("r", kFile, "{ classes: [], scope: node }")), "rule r emits no classes"},
      {"UndeclaredClass", document(kClassA, rule("r", kFile, "{ classes: [a, b], scope: node }")),
       "unknown or duplicate class b in r"},
      {"ClassTwice", document(kClassA, rule("r", kFile, "{ classes: [a, a], scope: node }")),
       "unknown or duplicate class a in r"},
      {"SubtreeWithoutKind", document(kClassA, rule("r", "{ name: { glob: [x] } }", "{ classes: [a], scope: subtree }")),
       "subtree/bundle/boundary rule r requires directory kind"},
      {"StopDescentOnFile", document(kClassA, rule("r", kFile, "{ classes: [a], scope: node, stop_descent: true }")),
       "subtree/bundle/boundary rule r requires directory kind"},
      {"CollapseOnFile",
       document(kClassA, rule("r", kFile, "{ classes: [a], scope: node, behavior: { collapse: true } }")),
       "subtree/bundle/boundary rule r requires directory kind"},
      {"BrowseOnDirectory",
       document(kClassA, rule("r", "{ kind: directory }", "{ classes: [a], scope: node, behavior: { browse_archive: true } }")),
       "archive browsing default requires file kind in r"},
      {"BrowseWithoutKind",
       document(kClassA, rule("r", "{ name: { glob: [x] } }", "{ classes: [a], scope: node, behavior: { browse_archive: true } }")),
       "archive browsing default requires file kind in r"},
      {"EmptyMatch", document(kClassA, rule("r", "{}")), "invalid rule r: empty match"},
      {"GlobError", document(kClassA, rule("r", "{ name: { glob: ['/x'] } }")),
       "invalid rule r: glob must be relative: /x"},
      // Rule by rule: the first rule's last check before a later rule's first.
      {"EarlierRuleFirst", document(kClassA, rule("r", "{}") + rule("R", kFile)), "invalid rule r: empty match"},
      {"TooManyProbes",
       document(kClassA, rule("r", bytes_probes(16384)) +
                             rule("s", "{ kind: file, content: { region: head, bytes: 1, starts_with: x } }") +
                             rule("t", "{}")),
       "too many content predicates"},
  };
  for (const auto& c : cases) {
    auto rules = ClassificationRules::compile(c.text);
    // error() may be read only when there is no value, so an unexpected success has to end the
    // test here and name its case.
    ASSERT_FALSE(rules) << c.name;
    EXPECT_EQ(rules.error().display(), c.message) << c.name;
  }
}

TEST(ClassificationRulesCompile, AcceptedAtTheLimits) {
  // Rule "first" and the 4095 from the loop make exactly 4096. Only c0, c1 and c2047 are emitted;
  // a declared class needs no rule that uses it.
  std::string rules = rule("first", kFile, "{ classes: [c0, c2047], scope: node }");
  for (size_t i = 1; i < 4096; ++i) rules += rule(fmt::format("r{}", i), kFile, "{ classes: [c1], scope: node }");
  ClassificationRules most = compiled(document(many_classes(2048), rules));
  EXPECT_EQ(most.rules().size(), 4096u);
  EXPECT_EQ(most.class_ids().size(), 2048u);
  // Ids sort as text, so c10 comes before c2. Before c2047 stand c0, the 1111 ids beginning with
  // c1, then c2, c20, c200 to c204 and c2000 to c2046, which are 54: 1 + 1111 + 54 = 1166.
  EXPECT_EQ(most.rule_classes()[0], (std::vector<uint16_t>{0, 1166}));  // byte order: c2047 is number 1166

  // Bytes and content predicates draw on one limit: 16383 of the first and one of the second reach
  // 16384 and are still accepted.
  ClassificationRules probes = compiled(document(
      kClassA, rule("r", bytes_probes(16383)) + rule("s", "{ kind: file, content: { region: head, bytes: 1, regex: x } }")));
  EXPECT_EQ(probes.probe_keys()->size(), 16384u);
}

TEST(ClassificationRulesCompile, ClassNumbersFollowIdOrder) {
  ClassificationRules rules = compiled(document("{ c: { label: C }, a: { label: A }, b: { label: B } }",
                                                rule("r", kFile, "{ classes: [c, a], scope: node }") +
                                                    rule("s", kFile, "{ classes: [b], scope: node }")));
  EXPECT_EQ(rules.class_ids(), (std::vector<std::string>{"a", "b", "c"}));
  // Class numbers follow the sorted ids (a=0, b=1, c=2), but each rule's list keeps the order of
  // its emit, so [c, a] becomes {2, 0} and is not sorted.
  EXPECT_EQ(rules.rule_classes(), (std::vector<std::vector<uint16_t>>{{2, 0}, {1}}));
  std::vector<std::string> keys;
  for (const auto& [id, definition] : rules.classes()) keys.push_back(id);
  EXPECT_EQ(keys, rules.class_ids());
  EXPECT_EQ(rules.classes().at("c").label, "C");
  ASSERT_EQ(rules.rules().size(), 2u);
  EXPECT_EQ(rules.rules()[1].id, "s");
  EXPECT_EQ(rules.predicates().size(), 2u);
}

TEST(ClassificationRulesCompile, LookupIndexes) {
  const std::string collapse = "{ classes: [a], scope: subtree, behavior: { collapse: true } }";
  const std::string browse = "{ classes: [a], scope: node, behavior: { browse_archive: true } }";
  const std::string text = document(
      kClassA,
      // 0: directory behaviour rule with literal names at three depths.
      rule("venv", "{ kind: directory, name: { glob: [node_modules, '*.egg-info', Node_Modules] }, entries: [{ path: "
                   "{ glob: [Lib/Site-Packages, 'x/*'] }, match: { kind: file } }] }",
           collapse) +
          // 1: extensions listed twice, and a behaviour-less name rule.
          rule("ext", "{ kind: file, extensions: [ZIP, zip, tar.GZ] }") +
          // 2: a name-only file rule with a behaviour.
          rule("squeezed", "{ kind: file, name: { glob: ['*.?q?'] } }", browse) +
          // 3: file rule with behaviour but more keys than kind and name.
          rule("zipsig", "{ kind: file, name: { glob: ['*.zip'] }, bytes: { offset: 0, hex: '504B' } }", browse) +
          // 4: file rule with behaviour and extensions: indexed by extension only.
          rule("arc", "{ kind: file, extensions: [zip] }", browse) +
          // 5: exclude_hash alone, no kind: joins no behaviour index.
          rule("nohash", "{ name: { glob: [cache] } }", "{ classes: [a], scope: node, behavior: { exclude_hash: true } }") +
          // 6: a second directory behaviour rule sharing a name; nested keys are not indexed.
          rule("git", "{ kind: directory, name: { glob: [.git] }, entries: [{ path: { glob: [HEAD] }, match: { kind: "
                      "file } }], any: [{ name: { glob: [nested] } }] }",
               "{ classes: [a], scope: node, behavior: { exclude_hash: true } }") +
          // 7: a directory rule without behaviour.
          rule("plain", "{ kind: directory, name: { glob: [plain] } }"));
  ClassificationRules rules = compiled(text);

  using Hits = std::vector<std::pair<uint32_t, uint64_t>>;
  // The depth in a hit tells where the name lies from the folder the rule matches: 0 is the
  // folder's own name, 1 an entry directly inside it, 2 an entry one level further down.
  auto hits = [&](std::string_view name) {
    Hits out;
    for (const EntryNameHit& h : rules.rules_for_entry_name(name)) out.emplace_back(h.rule, h.depth);
    return out;
  };
  EXPECT_EQ(hits("node_modules"), (Hits{{0, 0}})) << "a literal listed twice gives one pair";
  EXPECT_EQ(hits("NODE_MODULES"), (Hits{{0, 0}}));
  EXPECT_EQ(hits("lib"), (Hits{{0, 1}}));
  EXPECT_EQ(hits("site-packages"), (Hits{{0, 2}}));
  EXPECT_EQ(hits(".git"), (Hits{{6, 0}}));
  EXPECT_EQ(hits("HEAD"), (Hits{{6, 1}}));
  for (std::string_view none : {"x", "nested", "plain", "cache", "node_module", "node-modules", "a.egg-info"})
    EXPECT_TRUE(hits(none).empty()) << none;

  // The table is indexed by name length and ends at the longest name, site-packages with 13 bytes,
  // so it has 14 places. The others set are 12 for node_modules, 3 for lib and 4 for both .git and
  // HEAD.
  std::vector<uint8_t> lengths(14, 0);
  for (size_t n : {12u, 3u, 13u, 4u}) lengths[n] = 1;
  EXPECT_EQ(rules.entry_name_lengths(), lengths);
  EXPECT_TRUE(rules.admits_name_length(12));
  EXPECT_FALSE(rules.admits_name_length(5));
  // A length past the end of the table must be answered with false, not looked up.
  EXPECT_FALSE(rules.admits_name_length(14));
  EXPECT_EQ(rules.entry_name_rules().size(), 5u);

  // The overload with an output vector appends and keeps what is there, so a caller can collect
  // the hits of several names but has to clear the vector itself.
  std::vector<EntryNameHit> appended{{99, 9}};
  const ClassificationRulesView& view = rules;
  view.rules_for_entry_name("Lib", appended);
  ASSERT_EQ(appended.size(), 2u);
  EXPECT_EQ(appended[1].rule, 0u);
  EXPECT_EQ(appended[1].depth, 1u);

  EXPECT_EQ(rules.directory_behavior_rules(), (std::vector<size_t>{0, 6}));
  // Only rule 2 qualifies: rule 1 has no behaviour, rule 3 also tests bytes, and rule 4 is keyed
  // by extension.
  EXPECT_EQ(rules.name_only_file_rules(), (std::vector<size_t>{2}));
  EXPECT_EQ(rules.extension_rules().size(), 2u);
  // Repeats are kept here, unlike in the name index: rule 1 lists ZIP and zip, which fold to one
  // key, and so stands twice. Code walking this list must bear seeing a rule again. Rule 3 is
  // absent because its '*.zip' is a name glob, not an extension.
  EXPECT_EQ(rules.extension_rules().at("zip"), (std::vector<size_t>{1, 1, 4}));
  EXPECT_EQ(rules.extension_rules().at("tar.gz"), (std::vector<size_t>{1}));
}

TEST(ClassificationRulesCompile, LookaheadDepth) {
  struct Lookahead {
    std::string match;
    uint64_t depth;
  };
  const uint64_t unbounded = ClassificationRules::kUnboundedLookahead;
  // Depth is the number of levels below a folder that a rule may look at. Alternatives take the
  // longest and nested entries add up: of a and b/c/d the second counts 3, and e/f inside it adds
  // 2, giving 5. The parent, any and not wrappers add nothing themselves. A '**' pattern or an
  // ancestor test has no fixed limit and gives the unbounded value.
  const std::vector<Lookahead> cases = {
      {"{ kind: directory, name: { glob: [a] } }", 0},
      {"{ kind: directory, entries: [{ path: { glob: [a/b] }, match: { kind: file } }] }", 2},
      {"{ kind: directory, entries: [{ path: { glob: [a, b/c/d] }, match: { kind: directory, entries: [{ path: { "
       "glob: [e/f] }, match: { kind: file } }] } }] }",
       5},
      {"{ kind: directory, parent: { entries: [{ path: { glob: [a] }, match: { kind: file } }] } }", 1},
      {"{ kind: file, not: { any: [{ name: { glob: [x] } }, { parent: { entries: [{ path: { glob: [a/b/c] }, match: { "
       "kind: file } }] } }] } }",
       3},
      {"{ kind: directory, entries: [{ path: { glob: ['**/x'] }, match: { kind: file } }] }", unbounded},
      {"{ kind: file, any: [{ name: { glob: [x] } }, { ancestor: { name: { glob: [y] } } }] }", unbounded},
  };
  for (const auto& c : cases) {
    ClassificationRules rules = compiled(document(kClassA, rule("r", c.match)));
    EXPECT_EQ(rules.lookahead_depth(), c.depth) << c.match;
  }
  // The largest over all rules.
  ClassificationRules two = compiled(document(
      kClassA, rule("r", "{ kind: directory, entries: [{ path: { glob: [a/b/c] }, match: { kind: file } }] }") +
                   rule("s", "{ kind: directory, entries: [{ path: { glob: [a] }, match: { kind: file } }] }")));
  // The result is the maximum of 3 and 1, neither their sum nor the value of the last rule.
  EXPECT_EQ(two.lookahead_depth(), 3u);
}

TEST(ClassificationRulesCompile, ProbeKeys) {
  ClassificationRules rules = compiled(document(
      kClassA,
      rule("tag", "{ kind: directory, entries: [{ path: { glob: [CACHEDIR.TAG] }, match: { kind: file, content: { "
                  "region: head, bytes: 43, starts_with: 'Signature: 8a477f597d28d172789f06886806bc55' } } }] }") +
          rule("sig", "{ kind: file, bytes: { offset: -8, hex: '0a 0B', mask: 'ff 0f', search: 4 } }") +
          rule("banner", "{ kind: file, content: { region: tail, bytes: 10, regex: \"a\\\"b\\\\.\\td\\u0001/\\u00e9\" } }") +
          rule("again", "{ kind: file, any: [{ bytes: { offset: 0, hex: '00' } }], content: { region: head, bytes: 1, "
                        "starts_with: x }, not: { bytes: { offset: 0, hex: '00' } } }")));
  const std::vector<std::string>& keys = *rules.probe_keys();
  ASSERT_EQ(keys.size(), 6u);
  // A fixed digest, unlike the keys below that are hashed again in the test, so it also catches a
  // change in the hash or in the text being hashed. It shows too that a predicate nested inside
  // entries gets a key.
  EXPECT_EQ(keys[0], "6d5830f9befd1a841a489a1565708d34414e7ce0ae44aad4af2a0302e71ed997");

  // The kind test comes first in the compiled match, so the bytes predicate is item 1. If that
  // shape changes, std::get throws std::bad_variant_access.
  const auto& sig = std::get<BytesPredicate>(std::get<AllPredicate>(rules.predicates()[1].node).items[1].node);
  // The length 6 is the two pattern bytes plus the search range of 4. Hex digits are read in
  // either case and with blanks between, so '0a 0B' becomes [10,11].
  EXPECT_EQ(probe_key_json(sig), "[\"bytes-v1\",-8,6,[10,11],[255,15]]");
  EXPECT_EQ(keys[1], blake3_hex(probe_key_json(sig)));
  const auto& banner = std::get<ContentPredicate>(std::get<AllPredicate>(rules.predicates()[2].node).items[1].node);
  // A tail region of 10 bytes is written as offset -10. The escaping must stay exactly so, since
  // the key is the hash of this text: quote, backslash, tab and U+0001 are escaped, while the
  // slash and the UTF-8 bytes of é stay as they are. Different text would give a different key,
  // and observations stored under the old one would no longer match.
  EXPECT_EQ(probe_key_json(banner), "[\"text-v2\",-10,10,null,\"a\\\"b\\\\.\\td\\u0001/\xc3\xa9\"]");
  EXPECT_EQ(keys[2], blake3_hex(probe_key_json(banner)));
  // Equal predicates share a key at their own positions; within a rule the
  // order is the compile order: `any`, then `not`, then the own `content`.
  EXPECT_EQ(keys[3], keys[4]);
  EXPECT_EQ(keys[3], blake3_hex("[\"bytes-v1\",0,1,[0],[255]]"));
  // The byte 120 is the letter x from starts_with, and null stands for the absent regex. The
  // banner key above has these two the other way round.
  EXPECT_EQ(keys[5], blake3_hex("[\"text-v1\",0,1,[120],null]"));
}

TEST(ClassificationRulesCompile, FingerprintCoversTheExactText) {
  const std::string text = document(kClassA, rule("r", "{ kind: file, bytes: { offset: 0, hex: '00' } }"));
  ClassificationRules plain = compiled(text);
  // The leading three bytes are a UTF-8 byte order mark. The parser accepts it and the rules come
  // out equal, but the fingerprint hashes the bytes as given and so differs. Probe keys come from
  // the predicates alone and stay the same, so stored observations keep their meaning across such
  // an edit.
  ClassificationRules marked = compiled("\xEF\xBB\xBF" + text);
  EXPECT_NE(plain.fingerprint(), marked.fingerprint());
  EXPECT_EQ(plain.fingerprint(), blake3_hex(text));
  EXPECT_EQ(marked.fingerprint(), blake3_hex("\xEF\xBB\xBF" + text));
  EXPECT_EQ(*plain.probe_keys(), *marked.probe_keys());
  EXPECT_EQ(plain.rules(), marked.rules());
  EXPECT_EQ(plain.class_ids(), marked.class_ids());
}

// Our digests agree with the b3sum tool, for the empty text, a short one and
// one long enough to take several chunks and the SIMD kernels.
TEST(Blake3Hex, AgreesWithB3sum) {
  // BLAKE3 works in chunks of 1024 bytes, so this is 3072 full chunks and a last one of 17 bytes,
  // which also tests the partial end.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // The term i * 7 alone repeats every 256 bytes and would make all full chunks alike. Adding i /
  // 251 makes them differ, so chunks taken in the wrong order would change the digest.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  for (const std::string& bytes : {std::string(), std::string("abc"), big}) {
    // Named for the process: other runs of this test share the folder.
    std::string path = testing::TempDir() + "blake3_hex_test." + std::to_string(::getpid()) + ".bin";
    // The stream is a temporary and closes at the end of this statement, so the bytes are in the
    // file before b3sum opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    std::FILE* p = popen(("b3sum --no-names '" + path + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[128] = {};
    // The output is one line of 64 hex digits and a newline, well inside the buffer. It is read
    // before pclose, which ends the stream and returns the command's exit status; a missing b3sum
    // makes that status nonzero.
    size_t n = std::fread(line, 1, sizeof line - 1, p);
    ASSERT_EQ(pclose(p), 0) << "b3sum must be installed (scripts/setup.sh)";
    std::remove(path.c_str());
    EXPECT_EQ(std::string(line, n), blake3_hex(bytes) + "\n") << bytes.size();
  }
  // The known digest of empty input is checked without the tool, so the test does not rest on
  // b3sum alone.
  EXPECT_EQ(blake3_hex(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

}  // namespace
}  // namespace qv
