// Saved classifications in snapshot files: "classifications.json" as
// written, restored on loading and bound to the active rule set's probe
// keys, and what the reader and the writer refuse.

#include "fssz_crafted_files.hpp"
#include "tree_fixture.hpp"

#include "fstree/classification_state.hpp"
#include "fstree/io/snapshot_file.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

using test::ScratchDir;
using ::testing::ElementsAre;

// Probe keys are 64 hexadecimal digits; a, b and c are valid digits and make three different keys.
const std::string K0(64, 'a'), K1(64, 'b'), K2(64, 'c');

// The rule set a loaded snapshot falls back to: three probe keys and a
// fingerprint.
class FakeRules final : public ClassificationRulesView {
 public:
  // The name and behavior queries give empty answers, so in these tests the rule set matters only
  // through its probe keys and its fingerprint.
  bool admits_name_length(size_t) const override { return false; }
  void rules_for_entry_name(std::string_view, std::vector<EntryNameHit>&) const override {}
  BehaviorFlags behavior_of_node(const Snapshot&, NodeId) const override { return {}; }
  std::shared_ptr<const std::vector<std::string>> active_probe_keys() const override { return keys; }
  // Documents of versions 1 and 2 carry a fingerprint, and their observations are kept only if it
  // equals this one.
  std::string_view rules_fingerprint() const override { return "fp-1"; }

  // Held as a shared list so that a test can check that a loaded observation points to this very
  // list rather than to an equal copy.
  std::shared_ptr<const std::vector<std::string>> keys =
      std::make_shared<const std::vector<std::string>>(std::vector<std::string>{K0, K1, K2});
};

std::shared_ptr<const ClassificationRulesView> fake_rules() {
  // One instance for the whole run, built on the first call and so after the keys above have been
  // initialised. The address of its key list stays the same from test to test.
  static const auto rules = std::make_shared<const FakeRules>();
  return rules;
}

// The cast is valid because fake_rules only ever returns a FakeRules.
const FakeRules& installed_rules() { return static_cast<const FakeRules&>(*fake_rules()); }

class Classifications : public ::testing::Test {
 protected:
  // The provider is global state, so it is installed before each test and taken away again in
  // TearDown to keep it out of other tests.
  void SetUp() override { set_builtin_rules_provider(&fake_rules); }
  void TearDown() override { set_builtin_rules_provider(nullptr); }
  ScratchDir dir_;
};

using KeyList = std::shared_ptr<const std::vector<std::string>>;

// `probes` runs parallel to `keys` and holds 0 for false, 1 for unknown and 2 for true. The
// binding is left unset, since that is for loading to fill in.
ClassificationObservation observation(uint64_t size, int64_t modified, KeyList keys, std::vector<uint8_t> probes,
                                      std::map<std::string, FactValue> facts = {}) {
  ClassificationObservation o;
  o.size = size;
  o.modified = modified;
  o.probe_keys = std::move(keys);
  o.probes = std::move(probes);
  o.facts = std::move(facts);
  return o;
}

std::string member_text(const std::string& path) {
  auto zip = test::open_zip(path);
  if (!zip) return "<" + zip.error().display() + ">";
  auto bytes = test::read_member(*zip, "classifications.json");
  return bytes ? *bytes : "<" + bytes.error().display() + ">";
}

// Only an observation of a live, ordinary file whose size and time still match is written. Of the
// seven stored here two remain: those of a.txt and dir/k.
TEST_F(Classifications, WrittenCompactlyAndLoadedBack) {
  const KeyList keys = installed_rules().keys;
  Snapshot s("/r");
  // A removed folder first: its file takes no number and no entry.
  NodeId gone = test::folder(s, "gone");
  NodeId gone_file = test::file(s, "gone/x", 1, 1);
  NodeId a = test::file(s, "a.txt", 10, 100);
  NodeId changed = test::file(s, "b.txt", 20, 200);
  NodeId folder = test::folder(s, "dir");
  NodeId link = test::file(s, "dir/c", 5, 5, flag::SYMLINK);
  NodeId excluded = test::file(s, "dir/e", 5, 5, flag::INHERITED_EXCLUDED);
  NodeId unknown = test::file(s, "dir/k", 30, -7);
  auto& store = s.classification_observations();
  store[gone_file] = observation(1, 1, keys, {2, 2, 2});
  // Outcomes are written as pairs of key index and truth value, and unknown ones are left out: {2,
  // 1, 0} becomes [0,true] and [2,false]. The facts are given out of order here, but the map sorts
  // them, so they are written as a, b, c.
  store[a] = observation(10, 100, keys, {2, 1, 0},
                         {{"b", FactValue{true}}, {"a", FactValue{int64_t{-5}}}, {"c", FactValue{std::string("t\"x\n")}}});
  store[changed] = observation(21, 200, keys, {2, 2, 2});  // taken before the file grew
  store[folder] = observation(0, 0, keys, {2, 2, 2});
  // This observation and the next agree with their files in size and time, so only the SYMLINK and
  // INHERITED_EXCLUDED flags can keep them out of the file.
  store[link] = observation(5, 5, keys, {2, 2, 2});
  store[excluded] = observation(5, 5, keys, {2, 2, 2});
  // With all three outcomes unknown the entry is still written, with an empty list; the file was
  // looked at even though nothing was decided.
  store[unknown] = observation(30, -7, keys, {1, 1, 1});
  // Detached only after its file was given an observation. The written numbering passes over
  // removed nodes, so a.txt becomes node 1 although two nodes were created before it.
  s.detach_node(gone);
  ClassificationContext context;
  // Platforms are numbers in memory and names in the document: 2 is written as "linux", and a test
  // below reads "macos" as 1.
  context.platform = 2;
  // Given out of order to show that location names are written sorted, while the paths under a
  // name keep their order.
  context.locations = {{"user.cache", {"/home/u/.cache"}}, {"a", {"x", "y"}}};
  s.set_classification_context(context);

  const std::string path = dir_.file("s.fssz");
  ASSERT_TRUE(write_fssz(s, path));
  // File node ids: root 0, a.txt 1, b.txt 2, dir 3, c 4, e 5, k 6.
  EXPECT_EQ(member_text(path),
            "{\"version\":3,\"context\":{\"platform\":\"linux\",\"locations\":{\"a\":[\"x\",\"y\"],"
            "\"user.cache\":[\"/home/u/.cache\"]}},\"probe_keys\":[\"" +
                K0 + "\",\"" + K1 + "\",\"" + K2 +
                "\"],\"observations\":[[1,{\"size\":10,\"modified\":100,\"outcomes\":[[0,true],[2,false]],"
                "\"facts\":{\"a\":-5,\"b\":true,\"c\":\"t\\\"x\\n\"}}],"
                "[6,{\"size\":30,\"modified\":-7,\"outcomes\":[],\"facts\":{}}]]}");

  auto loaded = test::load_logged(path);
  ASSERT_TRUE(loaded) << loaded.error().display();
  const Snapshot& l = **loaded;
  EXPECT_EQ(l.classification_context(), context);
  ASSERT_EQ(l.classification_observations().size(), 2u);
  const ClassificationObservation& first = l.classification_observations().at(1);
  // The unknown outcome for K1 was not written, so the loaded observation holds two values with a
  // matching list of two keys instead of the original three.
  EXPECT_EQ(first.probes, (std::vector<uint8_t>{2, 0}));
  EXPECT_THAT(*first.probe_keys, ElementsAre(K0, K2));
  EXPECT_EQ(first.facts, store.at(a).facts);
  // Bound to the active keys: K0 at 0, K1 nowhere, K2 at 1.
  ASSERT_TRUE(first.binding);
  EXPECT_THAT(*first.binding, ElementsAre(0u, 0xFFFFFFFFu, 1u));
  // An entry without outcomes loads with an empty key list, not with the list of the active rule
  // set.
  const ClassificationObservation& all_unknown = l.classification_observations().at(6);
  EXPECT_TRUE(all_unknown.probes.empty());
  EXPECT_TRUE(all_unknown.probe_keys->empty());
  EXPECT_EQ(all_unknown.modified, -7);

  // Saved again, the loaded snapshot says the same with the keys it holds.
  ASSERT_TRUE(write_fssz(l, dir_.file("again.fssz")));
  // K1 belongs to no loaded observation any more and drops out of the key list. The index of K2
  // moves from 2 to 1, and the outcome [2,false] becomes [1,false] with the same meaning.
  EXPECT_EQ(member_text(dir_.file("again.fssz")),
            "{\"version\":3,\"context\":{\"platform\":\"linux\",\"locations\":{\"a\":[\"x\",\"y\"],"
            "\"user.cache\":[\"/home/u/.cache\"]}},\"probe_keys\":[\"" +
                K0 + "\",\"" + K2 +
                "\"],\"observations\":[[1,{\"size\":10,\"modified\":100,\"outcomes\":[[0,true],[1,false]],"
                "\"facts\":{\"a\":-5,\"b\":true,\"c\":\"t\\\"x\\n\"}}],"
                "[6,{\"size\":30,\"modified\":-7,\"outcomes\":[],\"facts\":{}}]]}");
}

TEST_F(Classifications, EmptyStoreAndRepeatedKeys) {
  Snapshot empty("/r");
  // A snapshot without context or observations still gets the member, with a null platform and
  // empty lists.
  ASSERT_TRUE(write_fssz(empty, dir_.file("empty.fssz")));
  EXPECT_EQ(member_text(dir_.file("empty.fssz")),
            "{\"version\":3,\"context\":{\"platform\":null,\"locations\":{}},\"probe_keys\":[],\"observations\":[]}");

  // A key listed twice yields one outcome, that of its later position.
  Snapshot s("/r");
  NodeId f = test::file(s, "f", 1, 1);
  // K2 is true at position 0 and false at position 2, and the later value wins. The written list
  // names each key once in the order of first appearance, so K2 has index 0 and K0 index 1.
  s.classification_observations()[f] =
      observation(1, 1, std::make_shared<const std::vector<std::string>>(std::vector{K2, K0, K2}), {2, 0, 0});
  ASSERT_TRUE(write_fssz(s, dir_.file("dup.fssz")));
  EXPECT_EQ(member_text(dir_.file("dup.fssz")),
            "{\"version\":3,\"context\":{\"platform\":null,\"locations\":{}},\"probe_keys\":[\"" + K2 + "\",\"" + K0 +
                "\"],\"observations\":[[1,{\"size\":1,\"modified\":1,\"outcomes\":[[0,false],[1,false]],"
                "\"facts\":{}}]]}");
}

TEST_F(Classifications, WriterRefusesWhatTheReaderWouldRefuse) {
  const KeyList keys = installed_rules().keys;
  struct Case {
    const char* what;
    // Receives the snapshot and the id of its one file, whose observation it may alter.
    void (*spoil)(Snapshot&, NodeId);
    std::string error;
  };
  // The numeric cases go one past a limit: 129 where 128 fit, 32769 bytes where 32768 fit, and 63
  // digits where 64 are required. The messages name the location or file concerned, so they are
  // compared in full.
  const Case cases[] = {
      {"129 location names",
       [](Snapshot& s, NodeId) {
         ClassificationContext c;
         for (int i = 0; i < 129; ++i) c.locations[fmt::format("n{}", i)] = {"/"};
         s.set_classification_context(c);
       },
       "Cannot save classifications: 129 location names, at most 128 can be saved"},
      {"129 paths",
       [](Snapshot& s, NodeId) {
         ClassificationContext c;
         c.locations["n"] = std::vector<std::string>(129, "/");
         s.set_classification_context(c);
       },
       "Cannot save classifications: location n has 129 paths, at most 128 can be saved"},
      {"a long path",
       [](Snapshot& s, NodeId) {
         ClassificationContext c;
         c.locations["n"] = {std::string(32769, 'p')};
         s.set_classification_context(c);
       },
       "Cannot save classifications: a path of location n is 32769 bytes long, at most 32768 can be saved"},
      {"129 facts",
       [](Snapshot& s, NodeId f) {
         for (int i = 0; i < 129; ++i)
           s.classification_observations()[f].facts[fmt::format("k{}", i)] = FactValue{true};
       },
       "Cannot save classifications: f: 129 facts, at most 128 can be saved"},
      {"a short probe key",
       [](Snapshot& s, NodeId f) {
         // The probes still hold three values while the list now has one key; the error expected
         // is the one about the key itself.
         s.classification_observations()[f].probe_keys =
             std::make_shared<const std::vector<std::string>>(std::vector<std::string>{std::string(63, 'a')});
       },
       "Cannot save classifications: probe key \"" + std::string(63, 'a') + "\" is not 64 hexadecimal digits"},
      {"a fact that is no text",
       [](Snapshot& s, NodeId f) { s.classification_observations()[f].facts["k"] = FactValue{std::string("\xff")}; },
       "Cannot save classifications: f: fact k is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    Snapshot s("/r");
    NodeId f = test::file(s, "f", 1, 1);
    // Size 1 and time 1 match the file. An outdated observation would be left out of the document,
    // and the cases about its facts and keys would then write without an error.
    s.classification_observations()[f] = observation(1, 1, keys, {2, 2, 2});
    c.spoil(s, f);
    auto written = write_fssz(s, dir_.file("s.fssz"));
    ASSERT_FALSE(written) << c.what;
    EXPECT_EQ(written.error().display(), c.error) << c.what;
  }
}

// Documents made by hand, read into a file whose nodes are: root 0,
// f 1 (10 bytes, time 100), g 2 (20 bytes, time 200), folder d 3.
class ClassificationReader : public Classifications {
 protected:
  // This hides the base fixture's SetUp, so that one is called explicitly; otherwise no rule set
  // would be installed while the documents are loaded.
  void SetUp() override {
    Classifications::SetUp();
    Snapshot s("/r");
    test::file(s, "f", 10, 100);
    test::file(s, "g", 20, 200);
    test::folder(s, "d");
    ASSERT_TRUE(write_fssz(s, base_));
  }

  Result<std::unique_ptr<Snapshot>> load_with(std::optional<std::string> document) {
    const std::string path = dir_.file("crafted.fssz");
    // The base file's own document is replaced, so a test sees only what it passes in. Without a
    // document the member is left out.
    test::copy_with_member(base_, path, "classifications.json", std::move(document));
    return test::load_logged(path);
  }

  std::string base_ = dir_.file("base.fssz");
};

// A version 3 document around `observations`, with probe keys K0, K1, K2.
std::string v3(std::string_view observations, std::string_view context = R"({"platform":"linux","locations":{}})") {
  // Doubled braces stand for single ones in a fmt format string, so only the plain {} pairs are
  // filled in.
  return fmt::format(R"({{"version":3,"context":{},"probe_keys":["{}","{}","{}"],"observations":[{}]}})", context, K0,
                     K1, K2, observations);
}
// The defaults describe node 1, the file f with 10 bytes and time 100. An entry for another node
// needs its own size and time, or it is refused as not matching.
std::string entry(uint32_t node, std::string_view body = R"("outcomes":[],"facts":{})", uint64_t size = 10,
                  int64_t modified = 100) {
  return fmt::format(R"([{},{{"size":{},"modified":{},{}}}])", node, size, modified, body);
}

TEST_F(ClassificationReader, RefusesMalformedDocuments) {
  // Left open after the fact's name; each case below adds a value and the brace that closes the
  // facts.
  const std::string fact = R"("outcomes":[],"facts":{"k":)";
  // An entry must name a file below the node count of 4, match its size and time exactly, and
  // appear once, so size 11 for 10 or time 101 for 100 is refused. Outcome indexes must rise
  // strictly and stay below the number of keys: 1,1 and 2,1 and a lone 3 with three keys all fail.
  // A fact is a boolean, a text or a 64-bit integer, and 9223372036854775808 is one above the
  // largest. In version 2 the number of probes must equal the active rule set's three keys.
  const std::pair<std::string, std::string> cases[] = {
      // The JSON reader's own messages.
      {R"({"context":{"locations":{}},"observations":[]})", "missing field `version`"},
      {R"({"version":3,"observations":[]})", "missing field `context`"},
      {R"({"version":3,"context":{}, "observations":[]})", "missing field `locations`"},
      {R"({"version":3,"version":3,"context":{"locations":{}},"observations":[]})", "duplicate field `version`"},
      {v3("", R"({"locations":{},"locations":{}})"), "duplicate field `locations`"},
      {v3(entry(1, R"("facts":{},"facts":{})")), "duplicate field `facts`"},
      {v3(entry(1, R"("outcomes":[])")), "missing field `facts`"},
      {R"({"version":-1,"context":{"locations":{}},"observations":[]})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":3.0,"context":{"locations":{}},"observations":[]})",
       "invalid type: floating point `3.0`, expected u32"},
      {R"({"version":"3","context":{"locations":{}},"observations":[]})",
       "invalid type: string \"3\", expected u32"},
      {v3("", R"({"platform":"Linux","locations":{}})"),
       "unknown variant `Linux`, expected one of `windows`, `macos`, `linux`"},
      {v3(entry(1, R"("probes":["Maybe"],"facts":{})")),
       "unknown variant `Maybe`, expected one of `False`, `Unknown`, `True`"},
      {v3(entry(1, R"("outcomes":[[0]],"facts":{})")), "invalid length 1, expected a tuple of size 2"},
      {v3(entry(1, R"("outcomes":[[0,true,1]],"facts":{})")), "invalid length 3, expected 2 elements"},
      {v3(entry(1, R"("outcomes":[[0,1]],"facts":{})")), "invalid type: integer `1`, expected a boolean"},
      {v3(entry(1, fact + "1.5}")), "data did not match any variant of untagged enum FactValue"},
      {v3(entry(1, fact + "null}")), "data did not match any variant of untagged enum FactValue"},
      {v3(entry(1, fact + "9223372036854775808}")), "data did not match any variant of untagged enum FactValue"},
      {v3(entry(1, fact + "[]}")), "data did not match any variant of untagged enum FactValue"},
      {v3(entry(1, fact + "{}}")), "data did not match any variant of untagged enum FactValue"},
      // This system's own checks.
      {v3("", R"({"platform":null,"locations":{"n":[")" + std::string(32769, 'p') + "\"]}}"),
       "invalid classification locations"},
      {fmt::format(R"({{"version":3,"context":{{"locations":{{}}}},"probe_keys":["{}"],"observations":[]}})",
                   std::string(63, 'a')),
       "invalid classification probe keys"},
      {fmt::format(R"({{"version":3,"context":{{"locations":{{}}}},"probe_keys":["{}"],"observations":[]}})",
                   std::string(63, 'a') + "g"),
       "invalid classification probe keys"},
      {fmt::format(R"({{"version":3,"context":{{"locations":{{}}}},"probe_keys":["{}","{}"],"observations":[]}})", K0,
                   K0),
       "invalid classification probe keys"},
      {v3(entry(4)), "invalid classification content record"},   // the node count
      {v3(entry(3, R"("outcomes":[],"facts":{})", 0, 0)), "invalid classification content record"},  // a folder
      {v3(entry(0, R"("outcomes":[],"facts":{})", 0, 0)), "invalid classification content record"},  // the root
      {v3(entry(1, R"("outcomes":[],"facts":{})", 11)), "invalid classification content record"},
      {v3(entry(1, R"("outcomes":[],"facts":{})", 10, 101)), "invalid classification content record"},
      {v3(entry(1) + "," + entry(1)), "invalid classification content record"},
      {v3(entry(1, R"("outcomes":[[1,true],[1,false]],"facts":{})")), "invalid classification outcomes"},
      {v3(entry(1, R"("outcomes":[[2,true],[1,false]],"facts":{})")), "invalid classification outcomes"},
      {v3(entry(1, R"("outcomes":[[3,true]],"facts":{})")), "invalid classification outcomes"},
      {R"({"version":2,"fingerprint":"fp-1","context":{"locations":{}},"observations":[)" +
           entry(1, R"("probes":["True","False"],"facts":{})") + "]}",
       "invalid classification probe count"},
  };
  for (const auto& [document, error] : cases) {
    // Each document goes into a fresh copy of the base file, so one case cannot influence the
    // next.
    auto loaded = load_with(document);
    ASSERT_FALSE(loaded) << document.substr(0, 200);
    // The message shows only the start of the document, since one of them holds a path of more
    // than 32768 bytes.
    EXPECT_EQ(loaded.error().display(), error) << document.substr(0, 200);
  }

  // 129 facts, 129 location names, 129 paths under one name.
  std::string facts;
  // The comma goes before every entry but the first, so the list has no trailing comma and the
  // document stays valid JSON; only the number of entries is wrong.
  for (int i = 0; i < 129; ++i) facts += fmt::format("{}\"k{}\":true", i ? "," : "", i);
  std::string names, paths;
  for (int i = 0; i < 129; ++i) {
    names += fmt::format("{}\"n{}\":[]", i ? "," : "", i);
    paths += fmt::format("{}\"/p{}\"", i ? "," : "", i);
  }
  // 129 entries are one more than the 128 that AcceptsWhatItShould loads. A limit on facts is
  // reported for the record, a limit on names or paths for the locations.
  const std::pair<std::string, std::string> limits[] = {
      {v3(entry(1, R"("outcomes":[],"facts":{)" + facts + "}")), "invalid classification content record"},
      {v3("", R"({"locations":{)" + names + "}}"), "invalid classification locations"},
      {v3("", R"({"locations":{"n":[)" + paths + "]}}"), "invalid classification locations"},
  };
  for (const auto& [document, error] : limits) {
    auto loaded = load_with(document);
    ASSERT_FALSE(loaded) << error;
    EXPECT_EQ(loaded.error().display(), error);
  }

  // Not JSON, or text after the document: where, in words of our own
  // rather than the JSON library's.
  const size_t end = v3("").size();
  const std::pair<std::string, std::string> syntax[] = {
      {"{", "line 1, column 2: the document ends too early"},
      {"{\n\"version\":@}", "line 2, column 11: unexpected '@'"},
      {"{\"version\":\x01}", "line 1, column 12: unexpected byte 0x01"},
      {v3("") + " x", fmt::format("line 1, column {}: text after the document", end + 2)},
      {v3("") + "{}", fmt::format("line 1, column {}: text after the document", end + 1)},
  };
  for (const auto& [document, where] : syntax) {
    auto loaded = load_with(document);
    ASSERT_FALSE(loaded) << document;
    EXPECT_EQ(loaded.error().display(), "Invalid JSON in classifications.json: " + where) << document;
  }
}

TEST_F(ClassificationReader, SizeLimitFollowsTheNodeCount) {
  // Four nodes: 1024 * 4 + 1048576 bytes at most, whitespace included.
  const size_t limit = 1024 * 4 + 1048576;
  std::string document = v3(entry(1));
  // Trailing blanks are valid JSON, so padding to 4096 + 1048576 = 1052672 bytes changes nothing
  // but the size.
  document += std::string(limit - document.size(), ' ');
  auto exactly = load_with(document);
  ASSERT_TRUE(exactly) << exactly.error().display();
  EXPECT_EQ((*exactly)->classification_observations().size(), 1u);
  // A single further blank crosses the limit, which shows that the limit itself is still allowed.
  auto over = load_with(document + " ");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), "classification extension is too large");
}

TEST_F(ClassificationReader, AcceptsWhatItShould) {
  // 128 location names, the last with 128 paths, one of 32768 bytes.
  std::string at_limits;
  // 127 names without paths, each followed by a comma; "z" is added after them as the 128th.
  for (int i = 0; i < 127; ++i) at_limits += fmt::format("\"n{}\":[],", i);
  at_limits += "\"z\":[\"" + std::string(32768, 'p') + "\"";
  // Starts at 1 because the long path is already in the list, which makes 1 + 127 = 128 paths.
  for (int i = 1; i < 128; ++i) at_limits += fmt::format(",\"/p{}\"", i);
  at_limits += "]";
  struct Case {
    const char* what;
    std::string document;
    // Run on the loaded snapshot, so a case checks not only that the document is accepted but also
    // what is kept of it.
    void (*check)(const Snapshot&);
  };
  // Versions 0 and 4 are outside the range that is understood; they load without an error, but
  // even their context is ignored. Versions 1 and 2 list probes by position and so depend on the
  // rule set's fingerprint, while version 3 names its keys and needs none.
  const Case cases[] = {
      {"no member", "", [](const Snapshot& s) {
         EXPECT_EQ(s.classification_context(), ClassificationContext{});
         EXPECT_TRUE(s.classification_observations().empty());
       }},
      {"version 0", R"({"version":0,"context":{"platform":"linux","locations":{}},"observations":[]})",
       [](const Snapshot& s) { EXPECT_EQ(s.classification_context(), ClassificationContext{}); }},
      {"version 4", R"({"version":4,"context":{"platform":"linux","locations":{}},"observations":[]})",
       [](const Snapshot& s) { EXPECT_EQ(s.classification_context(), ClassificationContext{}); }},
      {"another rule set", R"({"version":2,"fingerprint":"fp-0","context":{"platform":"macos","locations":{}},
         "observations":[[1,{"size":10,"modified":100,"probes":["True"],"facts":{}}]]})",
       [](const Snapshot& s) {
         // A different fingerprint costs only the observations, as their probes could not be
         // matched to keys; the context is still taken over.
         EXPECT_EQ(s.classification_context().platform, 1);
         EXPECT_TRUE(s.classification_observations().empty());
       }},
      {"the active rule set", R"({"version":1,"fingerprint":"fp-1","context":{"locations":{}},
         "observations":[[1,{"size":10,"modified":100,"probes":["True","Unknown","False"],
                             "outcomes":[[7,true]],"facts":{}}]]})",
       [](const Snapshot& s) {
         // The words True, Unknown and False become 2, 1 and 0. The `outcomes` field has no effect
         // in version 1, so the index 7, which is out of range for three keys, does no harm.
         const ClassificationObservation& o = s.classification_observations().at(1);
         EXPECT_EQ(o.probes, (std::vector<uint8_t>{2, 1, 0}));
         EXPECT_EQ(o.probe_keys, installed_rules().keys) << "the rule set's own list";
         // The positions already are those of the active keys, so there is nothing to translate.
         EXPECT_FALSE(o.binding);
       }},
      {"probes in version 3, upper-case keys, repeated facts and locations, unknown keys",
       fmt::format(R"( {{"extra":{{"x":[1,{{"y":null}}]}},"version":3,"context":{{"locations":{{"n":["a"],"n":["b"]}},
         "more":1}},"probe_keys":["{}","{}"],"observations":[[2,{{"size":20,"modified":200,"probes":["True","False"],
         "outcomes":[[1,true]],"facts":{{"k":1,"k":"two","z":false}},"later":[]}}],[1,{{"size":10,"modified":100,
         "outcomes":[[1,false]],"facts":{{}}}}]]}} )",
                   std::string(64, 'A'), std::string(64, 'F')),
       [](const Snapshot& s) {
         EXPECT_EQ(s.classification_context().platform, ClassificationContext::kNoPlatform);
         // When a name is repeated the later value replaces the earlier one, for locations here
         // and for the fact "k" below.
         EXPECT_EQ(s.classification_context().locations.at("n"), std::vector<std::string>{"b"});
         const ClassificationObservation& g = s.classification_observations().at(2);
         // In version 3 the roles are reversed: `probes` is ignored and the single outcome
         // [1,true] gives one value for the key at index 1.
         EXPECT_EQ(g.probes, std::vector<uint8_t>{2});
         // Upper-case digits are accepted and the key is kept as written, not turned into lower
         // case.
         EXPECT_THAT(*g.probe_keys, ElementsAre(std::string(64, 'F')));
         EXPECT_EQ(g.facts.at("k"), FactValue{std::string("two")});
         EXPECT_EQ(g.facts.at("z"), FactValue{false});
         // The same sequence of indexes shares one list.
         EXPECT_EQ(s.classification_observations().at(1).probe_keys, g.probe_keys);
       }},
      {"records as arrays",
       R"([3,"",[null,{"n":["/"]}],[],[[1,[10,100,[],[],{"k":-9223372036854775808}]]]])",
       [](const Snapshot& s) {
         // Records may also be arrays with the fields by position: version, fingerprint, context,
         // probe keys and observations, and inside an observation size, time, probes, outcomes and
         // facts.
         EXPECT_EQ(s.classification_context().locations.at("n"), std::vector<std::string>{"/"});
         EXPECT_EQ(s.classification_observations().at(1).facts.at("k"),
                   FactValue{std::numeric_limits<int64_t>::min()});
       }},
      {"the limits themselves",
       v3(entry(2, R"("outcomes":[],"facts":{})", 20, 200),
          R"({"locations":{)" + at_limits + "}}"),
       [](const Snapshot& s) {
         EXPECT_EQ(s.classification_observations().size(), 1u);
         EXPECT_EQ(s.classification_context().locations.size(), 128u);
         EXPECT_EQ(s.classification_context().locations.at("z").size(), 128u);
       }},
  };
  for (const Case& c : cases) {
    // A case without text stands for a file that has no such member at all, not for an empty one.
    auto loaded = load_with(c.document.empty() ? std::nullopt : std::optional<std::string>(c.document));
    ASSERT_TRUE(loaded) << c.what << ": " << loaded.error().display();
    // Dereferenced twice because the result holds a unique_ptr to the snapshot; the assertion
    // above has to come first.
    c.check(**loaded);
  }
}

}  // namespace
}  // namespace qv
