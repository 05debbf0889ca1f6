// Content probes: which ranges a file's reachable probes need, the reading
// plan made of them, and the probe results on the bytes read.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "classification_fixture.hpp"
#include "fsclassify/content_probes.hpp"
#include "fsclassify/probe_key.hpp"

namespace qv {
namespace {

using test::one_rule;

// A file whose bytes were all read.
FileProbeInput read_file(std::string name, std::string_view bytes) {
  FileProbeInput f;
  f.name = std::move(name);
  f.size = bytes.size();
  if (!bytes.empty()) f.chunks.push_back({0, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  return f;
}

// A file of this size of which nothing was read.
FileProbeInput unread_file(std::string name, uint64_t size) {
  FileProbeInput f;
  f.name = std::move(name);
  f.size = size;
  return f;
}

std::vector<uint8_t> results_of(const ClassificationRules& rules, const FileProbeInput& f) {
  return evaluate_content_probes(rules, f);
}

constexpr uint8_t kNo = 0, kUnknown = 1, kYes = 2;

struct ProbeCase {
  const char* what;
  std::string match;  // one rule's match, holding one probe
  FileProbeInput file;
  uint8_t expected;
};

TEST(ContentProbes, ProbeResultsOnFileBytes) {
  const std::string signature = "Signature: 8a477f597d28d172789f06886806bc55";
  const std::vector<ProbeCase> cases = {
      {"head prefix present", "{kind: file, content: {region: head, bytes: 8, starts_with: abc}}", read_file("f", "abcdef"), kYes},
      {"head prefix absent", "{kind: file, content: {region: head, bytes: 8, starts_with: abc}}", read_file("f", "xabc"), kNo},
      {"prefix longer than the file", "{kind: file, content: {region: head, bytes: 43, starts_with: '" + signature + "'}}",
       read_file("CACHEDIR.TAG", signature.substr(0, 20)), kNo},
      {"prefix on an empty file", "{kind: file, content: {region: head, bytes: 8, starts_with: a}}", read_file("f", ""), kNo},
      {"regex matching the empty text on an empty file", "{kind: file, content: {region: head, bytes: 10, regex: '^$'}}",
       read_file("f", ""), kYes},
      {"regex needing a character on an empty file", "{kind: file, content: {region: head, bytes: 10, regex: 'x'}}",
       read_file("f", ""), kNo},
      {"regex searched anywhere in the window", "{kind: file, content: {region: head, bytes: 100, regex: 'DO NOT EDIT'}}",
       read_file("gen.go", "// header\n// DO NOT EDIT\n"), kYes},
      {"regex match beyond the window", "{kind: file, content: {region: head, bytes: 4, regex: EDIT}}",
       read_file("f", "0123EDIT"), kNo},
      {"regex over raw bytes", "{kind: file, content: {region: head, bytes: 8, regex: 'a\\x00b'}}",
       read_file("f", std::string("\xff" "a\0b", 4)), kYes},
      {"tail window", "{kind: file, content: {region: tail, bytes: 4, starts_with: END}}", read_file("f", "abcdEND!"), kYes},
      {"tail window wider than the file", "{kind: file, content: {region: tail, bytes: 4096, starts_with: ab}}",
       read_file("f", "abc"), kYes},
      {"bytes at the offset", "{kind: file, bytes: {offset: 0, hex: '52 49 46 46'}}", read_file("f", "RIFF...."), kYes},
      {"bytes only at the offset without search", "{kind: file, bytes: {offset: 0, hex: '52 49 46 46'}}",
       read_file("f", "xRIFF"), kNo},
      {"search finds the pattern further on", "{kind: file, bytes: {offset: 0, hex: '52 49 46 46', search: 100}}",
       read_file("f", "xRIFF"), kYes},
      {"search stops at its window", "{kind: file, bytes: {offset: 0, hex: '52 49 46 46', search: 2}}",
       read_file("f", "xxxRIFF"), kNo},
      {"offset from the end", "{kind: file, bytes: {offset: -4, hex: '45 4E 44 21'}}", read_file("f", "abcEND!"), kYes},
      {"offset reaching before the start", "{kind: file, bytes: {offset: -10, hex: '61'}}", read_file("f", "aaaa"), kNo},
      {"offset past the end", "{kind: file, bytes: {offset: 8, hex: '61'}}", read_file("f", "aaaa"), kNo},
      {"pattern cut by the end", "{kind: file, bytes: {offset: 2, hex: '61 61 61'}}", read_file("f", "aaaa"), kNo},
      {"mask 0x00 takes any byte", "{kind: file, bytes: {offset: 0, hex: '41 00 43', mask: 'FF 00 FF'}}",
       read_file("f", "AZC"), kYes},
      {"mask keeps the other bytes", "{kind: file, bytes: {offset: 0, hex: '41 00 43', mask: 'FF 00 FF'}}",
       read_file("f", "AZD"), kNo},
      {"masked bits", "{kind: file, bytes: {offset: 0, hex: '40', mask: 'F0'}}", read_file("f", "O"), kYes},
      {"unread bytes are unknown", "{kind: file, bytes: {offset: 0, hex: '52 49 46 46'}}", unread_file("f", 8), kUnknown},
      {"unread content is unknown", "{kind: file, content: {region: head, bytes: 8, starts_with: a}}", unread_file("f", 8),
       kUnknown},
      {"unread but decided by the size", "{kind: file, bytes: {offset: 8, hex: '61'}}", unread_file("f", 4), kNo},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto rules = one_rule(c.match);
    ASSERT_TRUE(rules);
    ASSERT_EQ(rules->probe_keys()->size(), 1u);
    EXPECT_EQ(results_of(*rules, c.file), std::vector<uint8_t>{c.expected});
  }
}

TEST(ContentProbes, ReadingOnlyWhatAChunkHolds) {
  // A chunk that misses part of the window leaves the probe unknown, never no.
  auto rules = one_rule("{kind: file, content: {region: head, bytes: 8, starts_with: abc}}");
  FileProbeInput f = unread_file("f", 100);
  f.chunks.push_back({0, {'a', 'b', 'c'}});
  EXPECT_EQ(results_of(*rules, f), std::vector<uint8_t>{kUnknown});
  f.chunks.push_back({3, {'d', 'e', 'f', 'g', 'h'}});  // split over two chunks: still not one slice
  EXPECT_EQ(results_of(*rules, f), std::vector<uint8_t>{kUnknown});
  f.chunks = {{0, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}}};
  EXPECT_EQ(results_of(*rules, f), std::vector<uint8_t>{kYes});
}

TEST(ContentProbes, ReachabilityByName) {
  struct Case {
    const char* what;
    std::string match;
    std::string name;
    ProbeRangeSet ranges;  // expected; empty: the probe is not reached
  };
  const std::vector<Case> cases = {
      {"under entries of another name", "{entries: [{path: {glob: [Cargo.toml]}, match: {kind: file, content: {region: head, bytes: 4096, starts_with: x}}}]}",
       "README.md", {}},
      {"under entries of this name", "{entries: [{path: {glob: [Cargo.toml]}, match: {kind: file, content: {region: head, bytes: 4096, starts_with: x}}}]}",
       "Cargo.toml", {{0, 4096}}},
      {"under a deeper entries path", "{entries: [{path: {glob: [a/Cargo.toml]}, match: {kind: file, bytes: {offset: 2, hex: '00'}}}]}",
       "README.md", {{2, 1}}},
      {"beside a name that rules the file out", "{kind: file, name: {glob: ['*.png']}, bytes: {offset: 0, hex: '89 50'}}", "a.txt", {}},
      {"beside a name that admits the file", "{kind: file, name: {glob: ['*.png']}, bytes: {offset: 0, hex: '89 50'}}", "a.png",
       {{0, 2}}},
      {"in an any whose other item may hold", "{kind: file, any: [{extensions: [gif]}, {bytes: {offset: -3, hex: '00 00 00'}}]}",
       "a.txt", {{-3, 3}}},
      {"in an all inside an any ruled out by name", "{kind: file, any: [{all: [{name: {glob: ['*.png']}}, {bytes: {offset: 0, hex: '00'}}]}]}",
       "a.txt", {}},
      {"below parent, whatever the name", "{kind: file, name: {glob: [other]}, parent: {kind: file, content: {region: tail, bytes: 16, regex: x}}}",
       "file", {{-16, 16}}},
      {"below ancestor", "{ancestor: {kind: file, bytes: {offset: 0, hex: '00', search: 9}}}", "file", {{0, 10}}},
      {"below not", "{kind: file, not: {all: [{name: {glob: ['*.a']}}, {bytes: {offset: 0, hex: '00'}}]}}", "x.b", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rules = one_rule(c.match);
    ASSERT_TRUE(rules);
    FileProbeInput f = unread_file(c.name, 100);
    ProbeRangeSet ranges;
    for (const Predicate& p : rules->predicates()) collect_probe_ranges(p, f, true, ranges);
    EXPECT_EQ(ranges, c.ranges);
    // A probe that is not reached is not evaluated: its byte stays unknown
    // even where the bytes would decide it.
    f.chunks.push_back({0, std::vector<uint8_t>(100, 0xEE)});
    std::vector<uint8_t> results = results_of(*rules, f);
    ASSERT_EQ(results.size(), 1u);
    if (c.ranges.empty()) EXPECT_EQ(results[0], kUnknown);
    else EXPECT_NE(results[0], kUnknown);
  }
}

TEST(ContentProbes, InactiveWalkReachesNothing) {
  auto rules = one_rule("{kind: file, bytes: {offset: 0, hex: '00'}}");
  ProbeRangeSet ranges;
  collect_probe_ranges(rules->predicates()[0], unread_file("f", 10), false, ranges);
  EXPECT_TRUE(ranges.empty());
}

TEST(ContentProbes, EvaluationOnFileBytesCombinesLikeTheEvaluator) {
  struct Case {
    const char* what;
    std::string match;
    FileProbeInput file;
    PredicateResult expected;
  };
  const std::vector<Case> cases = {
      {"kind file", "{kind: file}", read_file("a", ""), PredicateResult::yes},
      {"kind directory", "{kind: directory}", read_file("a", ""), PredicateResult::no},
      {"extension with upper case", "{kind: file, extensions: [tar.gz]}", read_file("A.TAR.GZ", ""), PredicateResult::yes},
      {"extension is the whole name", "{kind: file, extensions: [gz]}", read_file(".gz", ""), PredicateResult::no},
      {"entries of a file", "{entries: [{path: {glob: [x]}, match: {kind: file}}]}", read_file("a", ""), PredicateResult::no},
      {"parent is unknown", "{parent: {kind: directory}}", read_file("a", ""), PredicateResult::unknown},
      {"facts are unknown", "{facts: [{key: k, equals: true}]}", read_file("a", ""), PredicateResult::unknown},
      {"all with an unknown", "{kind: file, platform: linux}", read_file("a", ""), PredicateResult::unknown},
      {"all decided by a probe", "{kind: file, bytes: {offset: 0, hex: '61'}}", read_file("a", "b"), PredicateResult::no},
      {"not of a probe", "{kind: file, not: {bytes: {offset: 0, hex: '61'}}}", read_file("a", "a"), PredicateResult::no},
      {"any of an unread probe", "{kind: file, any: [{name: {glob: [x]}}, {bytes: {offset: 0, hex: '61'}}]}", unread_file("a", 1),
       PredicateResult::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rules = one_rule(c.match);
    ASSERT_TRUE(rules);
    EXPECT_EQ(evaluate_on_file_bytes(rules->predicates()[0], c.file), c.expected);
  }
}

TEST(ContentProbes, MayHoldForFile) {
  struct Case {
    std::string match;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"{kind: directory}", false},
      {"{name: {glob: ['*.png']}}", false},
      {"{name: {glob: ['*.txt']}}", true},
      {"{not: {kind: file}}", true},  // not is never judged by name
      {"{any: [{kind: directory}, {name: {glob: ['*.png']}}]}", false},
      {"{kind: file, extensions: [png]}", false},
      {"{any: [{kind: directory}, {platform: linux}]}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.match);
    auto rules = one_rule(c.match);
    ASSERT_TRUE(rules);
    EXPECT_EQ(may_hold_for_file(rules->predicates()[0], read_file("a.txt", "")), c.expected);
  }
}

TEST(ContentProbes, ReadingPlan) {
  constexpr int64_t kBig = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* what;
    ProbeRangeSet ranges;
    uint64_t size;
    std::optional<std::vector<FileReadRange>> expected;
  };
  const std::vector<Case> cases = {
      {"two head windows become one read", {{0, 43}, {0, 4096}}, 10000, std::vector<FileReadRange>{{0, 4096}}},
      {"touching ranges merge", {{0, 4}, {4, 4}}, 100, std::vector<FileReadRange>{{0, 8}}},
      {"a gap keeps them apart", {{0, 4}, {5, 3}}, 100, std::vector<FileReadRange>{{0, 4}, {5, 8}}},
      {"sorted before merging", {{5, 10}, {0, 5}, {40, 2}}, 100, std::vector<FileReadRange>{{0, 15}, {40, 42}}},
      {"a contained range", {{0, 50}, {10, 5}}, 100, std::vector<FileReadRange>{{0, 50}}},
      {"a tail window wider than the file", {{-4096, 4096}}, 100, std::vector<FileReadRange>{{0, 100}}},
      {"a negative offset reaching before the start", {{-10, 4}}, 4, std::vector<FileReadRange>{{0, 4}}},
      {"past the end", {{8, 4}}, 4, std::vector<FileReadRange>{}},
      {"an empty file", {{0, 8}, {-8, 8}}, 0, std::vector<FileReadRange>{}},
      {"an end that overflows", {{kBig, std::numeric_limits<uint64_t>::max()}}, 10, std::vector<FileReadRange>{}},
      {"exactly 1 MiB", {{0, 1048576}}, 3000000, std::vector<FileReadRange>{{0, 1048576}}},
      {"1 MiB and one byte", {{0, 1048576}, {2000000, 1}}, 3000000, std::nullopt},
      {"1 MiB in two pieces", {{0, 1048575}, {2000000, 1}}, 3000000,
       std::vector<FileReadRange>{{0, 1048575}, {2000000, 2000001}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plan_probe_reads(c.ranges, c.size), c.expected);
  }
}

TEST(ContentProbes, FindReadChunk) {
  const std::vector<ReadChunk> chunks = {{0, {'a', 'b', 'c', 'd'}}, {10, {'x', 'y', 'z'}}, {10, {'X', 'Y', 'Z', 'W'}}};
  auto text = [&](uint64_t start, uint64_t length) -> std::optional<std::string> {
    auto slice = find_read_chunk(chunks, start, length);
    if (!slice) return std::nullopt;
    return std::string(slice->begin(), slice->end());
  };
  EXPECT_EQ(text(0, 4), "abcd");
  EXPECT_EQ(text(1, 2), "bc");
  EXPECT_EQ(text(3, 2), std::nullopt);  // runs past the chunk
  EXPECT_EQ(text(4, 1), std::nullopt);  // in no chunk
  EXPECT_EQ(text(10, 3), "xyz");        // the first chunk in list order that holds it
  EXPECT_EQ(text(12, 2), "ZW");
  EXPECT_EQ(text(500, 0), "");
  EXPECT_EQ(text(std::numeric_limits<uint64_t>::max(), 2), std::nullopt);
  EXPECT_EQ(find_read_chunk({}, 0, 1), std::nullopt);
}

TEST(ContentProbes, MaskedWindowSearch) {
  const std::vector<uint8_t> slice = {1, 2, 3, 4, 5};
  const std::vector<uint8_t> full = {0xFF, 0xFF};
  EXPECT_TRUE(masked_window_search(slice, std::vector<uint8_t>{4, 5}, full));
  EXPECT_FALSE(masked_window_search(slice, std::vector<uint8_t>{5, 6}, full));
  EXPECT_TRUE(masked_window_search(slice, std::vector<uint8_t>{9, 3}, std::vector<uint8_t>{0x00, 0xFF}));
  EXPECT_FALSE(masked_window_search(std::vector<uint8_t>{1}, std::vector<uint8_t>{1, 2}, full));
}

TEST(ContentProbes, FileNameMustBeUtf8) {
  EXPECT_EQ(probe_file_name("Cargo.toml"), "Cargo.toml");
  EXPECT_EQ(probe_file_name("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(probe_file_name("bad\xff"), "");
}

TEST(ContentProbes, ResultsLineUpWithTheBuiltInProbeKeys) {
  auto rules = ClassificationRules::built_in();
  const std::vector<std::string>& keys = *rules->probe_keys();
  // The PNG signature's probe, found by walking the rules.
  const BytesPredicate* png = nullptr;
  const Predicate* png_predicate = nullptr;
  std::vector<const Predicate*> stack;
  for (const Predicate& p : rules->predicates()) stack.push_back(&p);
  while (!stack.empty()) {
    const Predicate* p = stack.back();
    stack.pop_back();
    if (const auto* b = std::get_if<BytesPredicate>(&p->node)) {
      if (b->pattern == std::vector<uint8_t>{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) {
        png = b;
        png_predicate = p;
      }
    } else if (const auto* all = std::get_if<AllPredicate>(&p->node)) {
      for (const Predicate& q : all->items) stack.push_back(&q);
    } else if (const auto* any = std::get_if<AnyPredicate>(&p->node)) {
      for (const Predicate& q : any->items) stack.push_back(&q);
    }
  }
  ASSERT_NE(png, nullptr);
  ASSERT_LT(png->probe_index, keys.size());
  EXPECT_EQ(keys[png->probe_index], probe_key(*png_predicate));

  const std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0');
  std::vector<uint8_t> results = results_of(*rules, read_file("image.dat", bytes));
  ASSERT_EQ(results.size(), keys.size());
  EXPECT_EQ(results[png->probe_index], kYes);
  for (size_t i = 0; i < results.size(); ++i) {
    if (i == png->probe_index) continue;
    EXPECT_NE(results[i], kYes) << "probe " << i;
  }
}

}  // namespace
}  // namespace qv
