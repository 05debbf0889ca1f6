// The totals and detail texts of an integrity view.
#include "app_fs/integrity_work/integrity_view.hpp"

#include <gtest/gtest.h>

#include "fssnap/content/blake3_hasher.hpp"

namespace qv {
namespace {

// Equal bytes give equal digests, so a test can build the text it expects from the same
// observation it put in the baseline. The cast is there because the hasher reads a span of
// uint8_t.
ContentObservation observation(std::string_view bytes, int64_t at) {
  ContentObservation o;
  o.digest = blake3_digest(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  o.stamp.logical_size = bytes.size();
  o.observed_at = ContentTime{at, 0};
  return o;
}

// An entry without an expected observation is marked excluded, so passing nullopt is how a test
// asks for one. An empty name list gives the root's own path, which the third test uses to get the
// key "".
BaselineEntry entry(std::initializer_list<std::string_view> names, std::optional<ContentObservation> expected) {
  BaselineEntry e;
  e.stream = StreamPath::file(StoredPath::of_texts(names));
  e.expected = std::move(expected);
  e.excluded = !e.expected;
  return e;
}

TEST(IntegrityView, TotalsCountEachStreamUpToTheRoot) {
  auto b = std::make_shared<Baseline>();
  b->entries = {entry({"a", "b", "c.txt"}, observation("c", 10)), entry({"a", "d.txt"}, observation("d", 10)),
                entry({"x"}, std::nullopt)};
  VerificationState s;
  s.items.resize(2);  // one item short: the last entry counts as never verified
  s.items[0].last_status = VerificationStatus::Match;
  s.items[0].last_success = ContentTime{50, 0};
  s.items[1].last_status = VerificationStatus::Unstable;
  const IntegrityView v = build_integrity_view(b, s, nullptr);
  EXPECT_EQ(v.folders.size(), 6u);  // a/b/c.txt, a/b, a/d.txt, a, x, ""
  EXPECT_EQ(*v.folder("a/b/c.txt"), (FolderIntegrity{50, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(*v.folder("a/d.txt"), (FolderIntegrity{std::nullopt, 1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(*v.folder("a"), (FolderIntegrity{50, 2, 1, 0, 0, 1, 0}));
  // Doubled and trailing slashes make no difference to the lookup: both spellings reach the one
  // key a/b.
  EXPECT_EQ(*v.folder("a//b/"), *v.folder("a/b"));
  // The excluded x leaves the root's second number at 2, one Match plus one Unstable, and shows up
  // only in the last number. The time 50 comes from c.txt alone; a stream without a success does
  // not clear it.
  EXPECT_EQ(*v.folder(""), (FolderIntegrity{50, 2, 1, 0, 0, 1, 1}));
  // An unknown path gives an empty result, not totals of zero, so the result must be tested before
  // it is dereferenced.
  EXPECT_FALSE(v.folder("a/e"));
}

// A detail text is the expected digest on a line of its own, followed by what the stream's last
// record tells: the digest it observed, or its note when it observed nothing.
TEST(IntegrityView, DetailTexts) {
  const ContentObservation expected = observation("old", 1), now = observation("new", 2);
  auto b = std::make_shared<Baseline>();
  b->entries = {entry({"changed-then-match"}, expected), entry({"missing"}, expected),
                entry({"changed"}, expected)};
  VerificationState s;
  s.items.resize(3);
  s.items[0].last_status = VerificationStatus::Match;
  s.items[2].last_status = VerificationStatus::Changed;
  s.items[2].changed_evidence = now;
  auto report = std::make_shared<Report>();
  VerificationRecord r;
  r.stream = b->entries[0].stream;
  r.observed = now;  // the earlier Changed read
  report->records.push_back(r);
  r.observed = expected;  // the later Match replaces it
  report->records.push_back(r);
  // The record is reused, so it is cleared before each new stream. Otherwise the observation of
  // the previous stream would be carried over and the Missing record would have a digest to show.
  r = {};
  r.stream = b->entries[1].stream;
  r.status = VerificationStatus::Missing;
  r.note = "gone";
  report->records.push_back(r);
  r = {};
  r.stream = b->entries[2].stream;
  r.observed = now;
  report->records.push_back(r);
  const IntegrityView v = build_integrity_view(b, s, report);
  const std::string e = digest_hex(expected.digest) + "\n", n = digest_hex(now.digest) + "\n";
  EXPECT_EQ(*v.detail("changed-then-match"), e + e);
  EXPECT_EQ(*v.detail("missing"), e + "gone");
  EXPECT_EQ(*v.detail("changed"), e + n);  // the record's observation is the Changed one
  // The state's single Changed item gives 1. The first stream's earlier differing read, since
  // replaced by a match, adds nothing.
  EXPECT_EQ(v.folder("")->changed, 1u);
}

TEST(IntegrityView, EmptyBaselineRootStreamAndStrangerRecords) {
  // Without streams not even the root gets a key, so both maps stay empty.
  const IntegrityView empty = build_integrity_view(std::make_shared<Baseline>(), {}, nullptr);
  EXPECT_TRUE(empty.folders.empty());
  EXPECT_TRUE(empty.details.empty());

  // An archive root's own stream counts once, under the root's key; a
  // record of a stream outside the baseline changes nothing.
  auto b = std::make_shared<Baseline>();
  b->entries = {entry({}, observation("root", 1))};
  VerificationState s;
  s.items.resize(1);
  s.items[0].last_status = VerificationStatus::Missing;
  auto report = std::make_shared<Report>();
  VerificationRecord stranger;
  stranger.stream = StreamPath::file(StoredPath::of_texts({"other"}));
  stranger.note = "not ours";
  report->records.push_back(stranger);
  const IntegrityView v = build_integrity_view(b, s, report);
  // The root stream is its own top folder, yet it must give one key and be counted once. ASSERT is
  // used because the lines below dereference the lookup.
  ASSERT_EQ(v.folders.size(), 1u);
  EXPECT_EQ(*v.folder(""), (FolderIntegrity{std::nullopt, 1, 0, 0, 1, 0, 0}));
  // No record names the root stream, so its detail ends after the expected digest.
  EXPECT_EQ(*v.detail(""), digest_hex(observation("root", 1).digest) + "\n");
  EXPECT_FALSE(v.detail("other"));
}

TEST(IntegrityView, MemberKeysStayInsideTheirArchive) {
  // A member's key is the archive's path and the inner path joined by a single slash; the number
  // between them does not enter it. With an empty archive path the key is the inner path alone,
  // with no slash in front. File names are composed: e followed by U+0301 becomes U+00E9.
  const struct {
    StreamPath stream;
    std::string key;
  } cases[] = {
      {StreamPath::member(StoredPath::of_texts({"d", "z.zip"}), 3, "/in/m.txt"), "d/z.zip/in/m.txt"},
      {StreamPath::member(StoredPath{}, 0, "m"), "m"},
      {StreamPath::file(StoredPath::of_texts({"Cafe\xCC\x81"})), "Caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(integrity_stream_key(c.stream), c.key) << stream_text(c.stream);
}

}  // namespace
}  // namespace qv
