// The hash companion beside a snapshot file: "hashes.bin" byte for byte,
// the atomic replacement and removal of the file, and what the reader
// refuses or, for a companion of another snapshot, leaves aside.

#include "fssz_crafted_files.hpp"
#include "tree_fixture.hpp"

#include "fstree/io/hash_companion.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "fstree/io/snapshot_metadata.hpp"
#include "fstree/snapshot_file_listing.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace qv {
namespace {

using test::ScratchDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The four bytes are copied from memory in host order, so the tables built here are little-endian
// on a little-endian host.
std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string le64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
std::string byte(uint8_t b) { return std::string(1, static_cast<char>(b)); }

ContentDigest digest_of(uint8_t fill) {
  ContentDigest d;
  d.fill(fill);
  return d;
}
std::string bytes_of(const ContentDigest& d) { return std::string(reinterpret_cast<const char*>(d.data()), d.size()); }

// An absent time is the single byte 0. A present one takes 13 bytes: the byte 1, eight of seconds
// and four of nanoseconds. Seconds before the epoch keep their two's complement bits through the
// cast, so -2 becomes FE followed by seven FF bytes.
std::string time_bytes(std::optional<ContentTime> t) {
  return t ? byte(1) + le64(static_cast<uint64_t>(t->seconds)) + le32(t->nanos) : byte(0);
}

// An observation record's bytes after the node id and rule.
std::string observation_bytes(const ContentObservation& o) {
  // The leading byte tells the reader whether a source identity ends the record: 2 with one, 1
  // without. A record that has no observation carries 0 in this place, which the callers write
  // themselves.
  return byte(o.source_identity ? 2 : 1) + bytes_of(o.digest) + le64(o.stamp.logical_size) +
         time_bytes(o.stamp.mtime) + time_bytes(o.stamp.change_time) + time_bytes(o.observed_at) +
         byte(o.stale ? 1 : 0) + (o.source_identity ? bytes_of(*o.source_identity) : "");
}

// Smallest observation: no times and no source identity, so it encodes as kind 1 with three zero
// bytes for the times. Unless `stale` is set, `size` has to equal the size of a plain file's node,
// or the reader refuses the record.
ContentObservation evidence(uint64_t size, bool stale = false) {
  ContentObservation o;
  o.digest = digest_of(0x11);
  o.stamp.logical_size = size;
  o.stale = stale;
  return o;
}

// Nodes: root 0, f 1 (100 bytes), d 2, d/g 3 (7 bytes), symbolic link l 4,
// expanded archive a.zip 5, its member a.zip/m 6 (10 bytes).
std::unique_ptr<Snapshot> content_snapshot() {
  // Node ids follow the order of creation, and the tests name nodes by number, so a new node
  // belongs at the end. Adding "d/g" also makes its folder d, which is why d is 2 and g is 3.
  auto s = std::make_unique<Snapshot>("/r");
  test::file(*s, "f", 100, 50);
  test::file(*s, "d/g", 7, 60);
  test::file(*s, "l", 12, 70, flag::SYMLINK);
  NodeId a = test::folder(*s, "a.zip");
  // The flag is added to those the folder already has; a plain assignment would drop them.
  s->set_flags(a, s->flags(a) | flag::EXPANDED_ARCHIVE);
  s->node_mut(a).size = 300;
  NodeId m = test::file(*s, "a.zip/m", 10, 80, flag::SINGLE_FILE_MEMBER);
  s->bind_archive_member(m, ArchiveMemberBinding{"m", 0, 0, a});
  return s;
}

// A failure comes back as text in angle brackets, so a comparison with the expected bytes fails
// and prints the reason.
std::string member_bytes(const std::string& path, std::string_view name) {
  auto zip = test::open_zip(path);
  if (!zip) return "<" + zip.error().display() + ">";
  auto bytes = test::read_member(*zip, name);
  return bytes ? *bytes : "<" + bytes.error().display() + ">";
}

mode_t current_umask() {
  // The mask can be read only by setting it, so it is 0 for a moment and then put back. It belongs
  // to the whole process: a file created by another thread in between would get unmasked
  // permissions.
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

TEST(HashCompanion, WrittenBesideTheFileAndLoadedBack) {
  ScratchDir dir;
  auto s = content_snapshot();
  // Between them, `full` and `stale` show each of the three times both present and absent, and a
  // record with and without a source identity.
  ContentObservation full = evidence(100);
  full.stamp.mtime = ContentTime{1700000000, 5};
  // Edge values: seconds before the epoch, and the largest nanosecond count that still fits within
  // one second.
  full.observed_at = ContentTime{-2, 999999999};
  full.source_identity = digest_of(0x22);
  s->set_content_observation(1, full);
  // Node 3 has 7 bytes, but a stale digest describes earlier content, so its size of 6 must
  // survive the round trip.
  ContentObservation stale = evidence(6, true);  // a stale digest of another size
  stale.stamp.change_time = ContentTime{1, 0};
  s->set_content_observation(3, stale);
  s->set_content_state(1, HashingRule::Include);
  s->set_content_state(2, HashingRule::Exclude);
  // Evidence left on a folder or a symbolic link describes no file there
  // and stays out of the companion.
  s->set_content_observation(2, evidence(0, true));
  s->set_content_observation(4, evidence(12, true));

  const std::string path = dir.file("s.fssz");
  auto companion = write_fssz(*s, path);
  ASSERT_TRUE(companion) << companion.error().display();
  // Copied out before the companion is moved into the writer below; the expected bytes need it
  // afterwards.
  const SnapshotIdentity identity = companion->identity;
  ASSERT_TRUE(write_hash_companion(std::move(*companion), path));

  const std::string companion_path = path + ".hashes";
  EXPECT_EQ(hash_companion_path(path), companion_path);
  EXPECT_THAT(dir.names(), ElementsAre("s.fssz", "s.fssz.hashes")) << "no temporary file stays";
  auto listed = list_snapshot_files(dir.path());
  ASSERT_EQ(listed.size(), 1u) << "companions are no snapshot files";
  EXPECT_EQ(listed[0].path, path);
  struct stat st {};
  ASSERT_EQ(::stat(companion_path.c_str(), &st), 0);
  // The file is for its owner alone, and the umask may narrow that further: a mask of 022 leaves
  // 0600, one of 0277 leaves 0400.
  EXPECT_EQ(st.st_mode & 0777, 0600 & ~current_umask());
  auto zip = test::open_zip(companion_path);
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->entries().size(), 1u);
  EXPECT_EQ(zip->entries()[0].name, "hashes.bin");
  // 93 is the zip method number for Zstandard.
  EXPECT_EQ(zip->entries()[0].method, 93);
  // Three records in ascending node order. Node 2 keeps its rule but has kind 0 in place of the
  // observation set on the folder, and node 4, which had nothing but an observation, has no
  // record.
  EXPECT_EQ(member_bytes(companion_path, "hashes.bin"),
            "FHA1" + std::string(reinterpret_cast<const char*>(identity.data()), 16) + "FCH2" + byte(1) + byte(1) +
                le32(3) +                                             //
                le32(1) + byte(1) + observation_bytes(full) +         // f: rule include
                le32(2) + byte(2) + byte(0) +                         // d: rule exclude only
                le32(3) + byte(0) + observation_bytes(stale));        // d/g

  auto loaded = test::load_logged(path);
  ASSERT_TRUE(loaded) << loaded.error().display();
  const Snapshot& l = **loaded;
  EXPECT_EQ(l.content_observation(1), full);
  EXPECT_EQ(l.content_observation(3), stale);
  // Four observations were set; those on the folder and the link are gone.
  EXPECT_EQ(l.content_observation_count(), 2u);
  EXPECT_EQ(l.hashing_rule(1), HashingRule::Include);
  EXPECT_EQ(l.hashing_rule(2), HashingRule::Exclude);
  // Node 3 was stored with rule byte 0, which reads back as no rule of its own.
  EXPECT_EQ(l.hashing_rule(3), HashingRule::Inherit);

  // Saved again without anything to store, the companion goes (and a
  // missing one is no error).
  Snapshot plain("/r");
  for (int i = 0; i < 2; ++i) {
    // Each pass uses the companion returned by its own write. Even an empty one must carry the
    // identity of the file now at `path`, or the removal is refused.
    auto again = write_fssz(plain, path);
    ASSERT_TRUE(again);
    ASSERT_TRUE(write_hash_companion(std::move(*again), path));
    EXPECT_THAT(dir.names(), ElementsAre("s.fssz"));
  }
}

TEST(HashCompanion, WriterChecksTheSnapshotFileFirst) {
  ScratchDir dir;
  auto s = content_snapshot();
  s->set_content_state(1, HashingRule::Include);
  const std::string a = dir.file("a.fssz"), b = dir.file("b.fssz");
  // Both files hold the same snapshot, yet their companions are not interchangeable: the identity
  // belongs to one write, not to the content.
  auto for_a = write_fssz(*s, a);
  auto for_b = write_fssz(*s, b);
  ASSERT_TRUE(for_a && for_b);
  ASSERT_TRUE(write_hash_companion(*for_b, b));
  const std::string kept = test::read_file(b + ".hashes");

  // A's companion never lands beside B, nor replaces B's.
  auto wrong = write_hash_companion(*for_a, b);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(), "Hash companion belongs to a different snapshot");
  EXPECT_EQ(test::read_file(b + ".hashes"), kept);
  // Nor does an empty one delete it.
  auto empty = write_hash_companion(HashCompanion{{}, for_a->identity}, b);
  ASSERT_FALSE(empty);
  EXPECT_EQ(test::read_file(b + ".hashes"), kept);

  // A file without an identity takes no companion.
  const std::string bare = dir.file("bare.fssz");
  // The new metadata has no identity entry, while node_count = 7 still agrees with the nodes in
  // the copied members.
  test::copy_with_member(a, bare, "metadata.toml",
                         "root_path = \"/r\"\nformat_version = 5\ncreation_timestamp = 1\nnode_count = 7\n");
  auto no_identity = write_hash_companion(*for_a, bare);
  ASSERT_FALSE(no_identity);
  EXPECT_EQ(no_identity.error().display(), "Hash companion belongs to a different snapshot");

  auto missing = write_hash_companion(*for_a, dir.file("none.fssz"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(),
            "Failed to open FSSZ file: " + dir.file("none.fssz") + ": No such file or directory");
  // The refusal comes before anything is left beside the missing file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("none.fssz.hashes")));
}

TEST(HashCompanion, FailedWriteKeepsThePreviousCompanion) {
  ScratchDir dir;
  auto s = content_snapshot();
  s->set_content_observation(1, evidence(100));
  const std::string path = dir.file("s.fssz");
  auto companion = write_fssz(*s, path);
  ASSERT_TRUE(companion);
  ASSERT_TRUE(write_hash_companion(*companion, path));
  const std::string kept = test::read_file(path + ".hashes");

  // A time the table cannot hold.
  HashCompanion bad_time = *companion;
  // Record 0 is node 1, the one node with evidence. 1000000000 is one past the largest valid
  // nanosecond value; it is refused, not carried over into the seconds.
  bad_time.records[0].observation->observed_at = ContentTime{1, 1000000000};
  auto refused = write_hash_companion(std::move(bad_time), path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "Invalid content timestamp");
  EXPECT_EQ(test::read_file(path + ".hashes"), kept);

  // A folder holds the companion's name: it is not replaced.
  std::filesystem::remove(path + ".hashes");
  std::filesystem::create_directories(path + ".hashes/inside");
  auto blocked = write_hash_companion(*companion, path);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().display(), "Not a regular file: " + path + ".hashes");
  EXPECT_TRUE(std::filesystem::is_directory(path + ".hashes/inside"));
  EXPECT_THAT(dir.names(), ElementsAre("s.fssz", "s.fssz.hashes")) << "the temporary file is gone";
}

// A file with the nodes of content_snapshot() and a companion made by hand.
class HashCompanionReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The companion returned by the write is dropped, so none is on disk until a test makes one.
    ASSERT_TRUE(write_fssz(*content_snapshot(), path_));
    // Read back from the file because it differs with each write; header() needs this very value
    // for its tables to be taken as belonging to the file.
    identity_ = *open_fssz_metadata(path_)->hash_namespace;
  }

  // Builds the 30 bytes before the first record: magic at 0, identity at 4 to 19, tag at 20,
  // schema at 24, algorithm at 25, count at 26. The count is not tied to the records that follow,
  // so a case can state a false one.
  std::string header(uint32_t count, std::string_view tag = "FCH2", uint8_t schema = 1, uint8_t algorithm = 1) const {
    return "FHA1" + std::string(reinterpret_cast<const char*>(identity_.data()), 16) + std::string(tag) +
           byte(schema) + byte(algorithm) + le32(count);
  }

  // Replaces the whole companion and leaves the snapshot file alone, so one case cannot affect the
  // next.
  Result<std::unique_ptr<Snapshot>> load_with(const std::string& member,
                                              std::vector<std::pair<uint8_t, std::string>>* log = nullptr) {
    test::write_zip(path_ + ".hashes", {{"hashes.bin", ZipMemberOptions::zstd(1), member}});
    return test::load_logged(path_, log);
  }

  // Must stay declared before `path_`, whose initializer uses it; members are initialized in order
  // of declaration.
  ScratchDir dir_;
  std::string path_ = dir_.file("s.fssz");
  SnapshotIdentity identity_{};
};

TEST_F(HashCompanionReader, RefusesDamagedTables) {
  const std::string f = le32(1) + byte(0);  // node f, no rule: an observation follows
  // Sound for node 1, which has 100 bytes. Put on another node, it becomes the damage itself.
  const std::string current = observation_bytes(evidence(100));
  // An observation cut off just before its first time, so a case can go on with a bad time or
  // freshness byte.
  const std::string timed = byte(1) + bytes_of(digest_of(1)) + le64(100);
  // Each table is damaged in one place, so the message tells which check caught it. A record takes
  // at least 6 bytes (id, rule, kind): a count of 2 with 6 bytes left is refused before any record
  // is read. Runs of zero bytes after a bad time keep the table long enough that the time, not the
  // end of data, is the error. Ids run from 0 to 6, so 7 is the first invalid one.
  const std::pair<std::string, std::string> cases[] = {
      {header(0).substr(0, 19), "Truncated hash companion"},
      {"FHA2" + header(0).substr(4), "Unsupported hash companion"},
      {header(0, "FCH3"), "Unsupported content table schema, algorithm or representation"},
      {header(0, "FCH2", 2), "Unsupported content table schema, algorithm or representation"},
      {header(0, "FCH2", 1, 2), "Unsupported content table schema, algorithm or representation"},
      {header(8) + std::string(8 * 6, '\0'), "Invalid content record count"},  // more than the 7 nodes
      {header(2) + le32(1) + byte(1) + byte(0), "Invalid content record count"},
      {header(1) + le32(1) + byte(3) + byte(0), "Unknown hashing rule"},
      {header(1) + le32(1) + byte(1) + byte(3), "Unknown observation kind"},
      {header(1) + le32(1) + byte(0) + byte(0), "Empty content record"},
      {header(1) + f + timed + byte(2) + std::string(30, '\0'), "Unknown content timestamp kind"},
      {header(1) + f + timed + byte(1) + le64(1) + le32(1000000000) + std::string(30, '\0'),
       "Invalid content timestamp"},
      {header(1) + f + timed + byte(0) + byte(0) + byte(0) + byte(2), "Unknown content freshness"},
      {header(1) + le32(7) + byte(1) + byte(0), "Invalid content node ID"},
      {header(2) + le32(1) + byte(1) + byte(0) + le32(1) + byte(2) + byte(0), "Duplicate content node ID"},
      {header(1) + le32(2) + byte(0) + current, "Content observation belongs to a non-file"},  // folder d
      {header(1) + le32(4) + byte(0) + current, "Content observation belongs to a non-file"},  // link l
      {header(1) + le32(3) + byte(0) + current, "Content size mismatch"},                      // d/g has 7 bytes
      {header(1) + f + current + "!", "Trailing content table bytes"},
      {header(1) + f + current.substr(0, 40), "Unexpected end of data"},
  };
  for (const auto& [member, error] : cases) {
    auto loaded = load_with(member);
    ASSERT_FALSE(loaded) << error;
    EXPECT_EQ(loaded.error().display(), error);
  }

  // A companion that is no zip archive, or lacks its member, is not taken
  // for a missing one.
  test::write_file(path_ + ".hashes", "not a zip archive");
  auto not_zip = test::load_logged(path_);
  ASSERT_FALSE(not_zip);
  EXPECT_THAT(not_zip.error().display(), StartsWith("Failed to read hash companion: " + path_ + ".hashes: "));
  // The content is a valid empty table; the member's name alone makes this fail.
  test::write_zip(path_ + ".hashes", {{"other.bin", ZipMemberOptions::stored(), header(0)}});
  auto no_member = test::load_logged(path_);
  ASSERT_FALSE(no_member);
  EXPECT_EQ(no_member.error().display(),
            "Failed to read hash companion: " + path_ + ".hashes: File not found in zip archive");
}

TEST_F(HashCompanionReader, AcceptsWhatItShould) {
  // One byte less than node 1 has; accepted because it is stale, where a current digest of that
  // size would be refused.
  ContentObservation stale_f = evidence(99, true);
  ContentObservation member = evidence(4000);  // an archive member hashes its uncompressed content
  // Node 5 has size 300, so the sizes of expanded archives are not compared either.
  ContentObservation archive = evidence(12345);
  struct Case {
    const char* what;
    std::string member;
    size_t observations;
  };
  // The last case lists node 6 before node 5: the reader accepts records in any order as long as
  // no id repeats.
  const Case cases[] = {
      {"no records", header(0), 0},
      {"36 bytes with one record", header(1) + le32(1) + byte(1) + byte(0), 0},
      {"older tag", header(1, "FCH1") + le32(3) + byte(0) + observation_bytes(evidence(7)), 1},
      {"a rule on a file", header(1) + le32(1) + byte(2) + byte(0), 0},
      {"stale of another size", header(1) + le32(1) + byte(0) + observation_bytes(stale_f), 1},
      {"archive member and expanded archive",
       header(2) + le32(6) + byte(0) + observation_bytes(member) + le32(5) + byte(0) + observation_bytes(archive), 2},
  };
  for (const Case& c : cases) {
    auto loaded = load_with(c.member);
    ASSERT_TRUE(loaded) << c.what << ": " << loaded.error().display();
    EXPECT_EQ((*loaded)->content_observation_count(), c.observations) << c.what;
  }
  // The observation count of 0 above would also hold if the rule were lost, so the rule is checked
  // by itself.
  auto with_rule = load_with(header(1) + le32(1) + byte(2) + byte(0));
  ASSERT_TRUE(with_rule);
  EXPECT_EQ((*with_rule)->hashing_rule(1), HashingRule::Exclude);
  // Index 5 is the last case; a case inserted before it shifts this index.
  auto both = load_with(cases[5].member);
  ASSERT_TRUE(both);
  EXPECT_EQ((*both)->content_observation(6), member);
  EXPECT_EQ((*both)->content_observation(5), archive);

  // No companion at all.
  std::filesystem::remove(path_ + ".hashes");
  auto none = test::load_logged(path_);
  ASSERT_TRUE(none);
  EXPECT_EQ((*none)->content_observation_count(), 0u);
}

// A companion of another write of the same path (an interrupted save, or
// an older snapshot file put back) is left aside: the snapshot loads
// without those hashes, and the load says so.
TEST_F(HashCompanionReader, CompanionOfAnotherSnapshotIsIgnoredWithAWarning) {
  std::string member = header(1) + le32(1) + byte(0) + observation_bytes(evidence(100));
  // Four bytes of magic and sixteen of identity put the last identity byte at 19. Flipping one bit
  // makes it differ whatever its value, and the rest of the table stays sound.
  member[19] ^= 1;  // only the last identity byte differs
  std::vector<std::pair<uint8_t, std::string>> log;
  auto loaded = load_with(member, &log);
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ((*loaded)->content_observation_count(), 0u);
  std::vector<std::string> warnings;
  // Other levels are skipped, so further log lines from the load do not disturb the count.
  for (const auto& [level, text] : log)
    if (level == task_log_level::warning) warnings.push_back(text);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr(path_ + ".hashes"));
  EXPECT_THAT(warnings[0], HasSubstr("Hash companion belongs to a different snapshot"));

  // A file without an identity never looks for a companion, however damaged.
  test::write_file(path_ + ".hashes", "garbage");
  const std::string bare = dir_.file("bare.fssz");
  test::copy_with_member(path_, bare, "metadata.toml",
                         "root_path = \"/r\"\nformat_version = 5\ncreation_timestamp = 1\nnode_count = 7\n");
  // The same kind of garbage fails the load beside a file that has an identity, so a successful
  // load here shows that the companion was not read.
  test::write_file(bare + ".hashes", "garbage");
  auto without = test::load_logged(bare);
  ASSERT_TRUE(without) << without.error().display();
}

}  // namespace
}  // namespace qv
