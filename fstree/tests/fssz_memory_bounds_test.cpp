// Snapshot files built to exhaust memory: a names line that never ends,
// members that decode to far more than their metadata allows, names for
// nodes the file does not hold, millions of records from a few kilobytes
// that end in a fault, an error text past its limit, a companion that
// never ends. Each is refused, and a load of it in a process of its own
// peaks at most 64 MiB + 4 × its file size above the load of a sound file.

#include "fssz_crafted_files.hpp"
#include "fssz_test_support.hpp"
#include "tree_fixture.hpp"

#include "qvtest/command_run.hpp"

#include "fstree/io/snapshot_file.hpp"
#include "fstree/io/snapshot_metadata.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace {

using test::ScratchDir;

// Under AddressSanitizer freed blocks stay resident in its quarantine and
// every block carries red zones: the peak then measures the sanitizer, not
// the reader, and only the refusals are checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresTheSanitizer = true;
#else
constexpr bool kMeasuresTheSanitizer = false;
#endif
constexpr size_t kBomb = size_t{80} << 20;  // decoded bytes of each bomb: more than the bound allows

using Peak = testing::PeakRun;

// Runs qvtool load FILE in a process of its own.
Peak load_in_child(const std::string& file) { return testing::run_qvtool_peak({"load", file}); }

std::string load_error(const std::string& path) {
  auto loaded = test::load_logged(path);
  return loaded ? "<loaded>" : loaded.error().display();
}

std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string le64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

// A sound snapshot with every optional member: skipped folders, an
// expanded archive with a member, content evidence (and so a companion).
std::unique_ptr<Snapshot> sound_snapshot() {
  auto s = std::make_unique<Snapshot>("/r");
  test::file(*s, "docs/a.txt", 100, 1700000000);
  s->mark_skipped(test::folder(*s, "mnt"), SkippedDirectory{SkipReason::CrossFilesystemMount, std::nullopt});
  NodeId zip = test::folder(*s, "z.zip");
  s->set_flags(zip, s->flags(zip) | flag::EXPANDED_ARCHIVE);
  s->node_mut(zip).size = 200;
  NodeId m = test::file(*s, "z.zip/m", 10, 1000);
  s->bind_archive_member(m, ArchiveMemberBinding{"m", 0, 0, zip});
  ContentObservation o;
  o.stamp.logical_size = 100;
  s->set_content_observation(*s->lookup_path("docs/a.txt"), o);
  return s;
}

TEST(SnapshotFileBounds, BombsAreRefusedWithinTheirMemoryBound) {
  if (!std::getenv("QUORVAN_TEST_BIN")) GTEST_SKIP() << "QUORVAN_TEST_BIN is not set";
  ScratchDir dir;
  const std::string sound = dir.file("sound.fssz");
  {
    auto s = sound_snapshot();
    auto companion = write_fssz(*s, sound);
    ASSERT_TRUE(companion) << companion.error().display();
    ASSERT_TRUE(write_hash_companion(std::move(*companion), sound));
  }
  ASSERT_EQ(load_error(sound), "<loaded>");
  const std::vector<test::MemberSpec> members = test::members_of(sound);
  for (const char* name : {"skipped-directories.toml", "archive-members.bin", "expanded-archives.bin"})
    ASSERT_TRUE(std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.name == name; })) << name;
  auto metadata = open_fssz_metadata(sound);
  ASSERT_TRUE(metadata && metadata->hash_namespace);
  const std::string metadata_text = [&] {
    for (const auto& m : members)
      if (m.name == "metadata.toml") return m.data;
    return std::string();
  }();

  // Metadata whose node count lets a member be as long as a bomb, so that
  // the limit under test is the one that refuses it.
  auto with_node_count = [&](uint64_t count) {
    std::string text = metadata_text;
    const size_t at = text.find("node_count = ");
    text.replace(at, text.find('\n', at) - at, "node_count = " + std::to_string(count));
    return text;
  };
  const std::string sound_nodes = [&] {
    for (const auto& m : members)
      if (m.name == "nodes.bin") return m.data;
    return std::string();
  }();
  // Lines of 127 bytes, as many as a bomb holds.
  auto long_names = [] {
    std::string lines;
    lines.reserve(kBomb);
    const std::string line = std::string(126, 'n') + "\n";
    while (lines.size() < kBomb) lines += line;
    return lines;
  };
  // A node stream of `count` records, a root whose children are all files
  // of one name, then an empty group table and `tail`.
  auto wide_nodes = [](uint64_t count, const std::string& tail) {
    auto record = [](uint32_t flags, uint64_t children) {
      return le32(1) + le32(flags) + le64(0) + le64(0) + le32(static_cast<uint32_t>(children)) + std::string(1, '\0');
    };
    std::string stream = "FS4";
    stream += '\0';
    stream.reserve(count * 29 + 8 + tail.size());
    stream += record(flag::FOLDER, count - 1);
    const std::string file = record(0, 0);
    for (uint64_t i = 1; i < count; ++i) stream += file;
    return stream + le32(0) + tail;
  };
  constexpr uint64_t kBombRecords = (kBomb - 8) / 29;  // a stream as long as a bomb
  // Metadata of a version 3 file (its records carry no count) whose table
  // is a root alone.
  auto version3 = [&] {
    std::string text = with_node_count(1);
    const size_t at = text.find("format_version = ");
    text.replace(at, text.find('\n', at) - at, "format_version = 3");
    if (text.find("\nallocation_block_size = ") == std::string::npos) text.insert(at, "allocation_block_size = 1\n");
    return text;
  };
  const std::string v3_root = std::string("FS3\0", 4) + le32(flag::FOLDER) + le64(0) + le64(0) + std::string(2, '\0');
  using Members = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    std::function<Members()> members;  // made one case at a time: each is large
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a names line that never ends",
       [&] {
         return Members{{"metadata.toml", with_node_count(2000)},
                        {"nodes.bin", wide_nodes(2000, "")},
                        {"names.txt", std::string(kBomb, 'n')}};
       },
       "FSSZ names.txt line is longer than 64 KiB: line 0"},
      {"more names than nodes could have",
       [&] {
         std::string lines;
         lines.reserve(kBomb);
         while (lines.size() < kBomb) lines += "a\n";
         return Members{{"names.txt", std::move(lines)}};
       },
       "FSSZ names.txt is larger than its node count allows"},
      {"a node stream past its node count", [&] { return Members{{"nodes.bin", std::string(kBomb, '\0')}}; },
       "v4 nodes.bin is larger than its node count allows"},
      {"names for the 2^32-1 nodes the metadata claims",
       [&] { return Members{{"metadata.toml", with_node_count(4294967295)}, {"names.txt", long_names()}}; },
       "v4 node count exceeds nodes.bin size"},
      {"names for the records a node stream claims but does not hold",
       [&] {
         // A record for every name; but the stream's tree ends after the
         // sound file's records, and what follows only pads the member to
         // the length its count needs.
         const uint64_t count = kBomb / 127 + 1;
         std::string padded = sound_nodes;
         padded.resize(count * 29 + 8, '\0');
         return Members{{"metadata.toml", with_node_count(count)},
                        {"nodes.bin", std::move(padded)},
                        {"names.txt", long_names()}};
       },
       "Extra v4 root node"},
      {"names far past the records of an older version's table",
       [&] {
         // Names of one letter: what they cost in memory, not their text,
         // refuses them. The text stays within what its member may declare.
         std::string lines;
         while (lines.size() < (size_t{30} << 20)) lines += "a\n";
         return Members{{"metadata.toml", version3()}, {"nodes.bin", v3_root}, {"names.txt", std::move(lines)}};
       },
       "Too many names in FSSZ names.txt: more than 1 names"},
      {"millions of records that end in a fault",
       [&] {
         return Members{{"metadata.toml", with_node_count(kBombRecords)}, {"nodes.bin", wide_nodes(kBombRecords, "x")}};
       },
       "Trailing v4 node data"},
      {"an error text past its limit",
       [&] {
         // The root record announces an error text of 80 MiB and holds it;
         // a node count of 100 lets the stream be that long.
         std::string stream = "FS4";
         stream += '\0';
         stream += le32(0) + le32(flag::FOLDER) + le64(0) + le64(0) + le32(0) + std::string(1, '\x04');
         stream += le32(80u << 20) + std::string(80u << 20, 'e');
         return Members{{"metadata.toml", with_node_count(100)}, {"nodes.bin", std::move(stream)}};
       },
       "FSSZ error message too long"},
      {"skipped folders past the node count",
       [&] { return Members{{"skipped-directories.toml", std::string(kBomb, ' ')}}; },
       "skipped-directories.toml is larger than its node count allows"},
      {"classifications past their limit", [&] { return Members{{"classifications.json", std::string(kBomb, ' ')}}; },
       "classification extension is too large"},
      {"archive members past their count",
       [&] { return Members{{"archive-members.bin", "FAM1" + le32(0) + std::string(kBomb, 'm')}}; },
       "Invalid archive member count"},
      {"expanded archives past their count",
       [&] { return Members{{"expanded-archives.bin", "FAR2" + le32(1) + std::string(kBomb, 'x')}}; },
       "Invalid expanded archive count"},
  };

  const Peak baseline = load_in_child(sound);
  ASSERT_EQ(baseline.status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bomb = dir.file("bomb.fssz");
    {
      // The sound file's members with the case's in place, written once.
      std::vector<test::MemberSpec> written = members;
      for (auto& [name, data] : c.members()) {
        auto it = std::find_if(written.begin(), written.end(), [&](const auto& m) { return m.name == name; });
        if (it == written.end()) it = written.insert(written.end(), {name, ZipMemberOptions::zstd(1), {}});
        it->data = std::move(data);
      }
      test::write_zip(bomb, written);
    }
    EXPECT_EQ(load_error(bomb), c.error);
    struct stat st {};
    ::stat(bomb.c_str(), &st);
    const Peak peak = load_in_child(bomb);
    EXPECT_EQ(peak.status, 1);
    const uint64_t allowed_kib = baseline.max_rss_kib + (uint64_t{64} << 10) + 4 * static_cast<uint64_t>(st.st_size) / 1024;
    if (!kMeasuresTheSanitizer) {
      EXPECT_LE(peak.max_rss_kib, allowed_kib) << "file of " << st.st_size << " bytes";
    }
  }

  // A companion that never ends: refused after its records, without reading on.
  const std::string companion = hash_companion_path(sound);
  {
    std::string bytes = "FHA1";
    bytes.append(reinterpret_cast<const char*>(metadata->hash_namespace->data()), 16);
    bytes += "FCH2";
    bytes += '\x01';
    bytes += '\x01';
    bytes += le32(0) + std::string(kBomb, 'h');
    test::write_zip(companion, {{"hashes.bin", ZipMemberOptions::zstd(1), std::move(bytes)}});
  }
  EXPECT_EQ(load_error(sound), "Trailing content table bytes");
  struct stat st {};
  ::stat(companion.c_str(), &st);
  const Peak peak = load_in_child(sound);
  EXPECT_EQ(peak.status, 1);
  if (!kMeasuresTheSanitizer) {
    EXPECT_LE(peak.max_rss_kib,
              baseline.max_rss_kib + (uint64_t{64} << 10) + 4 * static_cast<uint64_t>(st.st_size) / 1024);
  }
}

}  // namespace
}  // namespace qv
