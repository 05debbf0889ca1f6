// Extraction on disk, with archives made at test time: exact trees below the
// chosen folder, hostile member names and links that never write outside
// it, existing destinations, a streamed 20 MiB member, encrypted archives
// parked and retried into the same destination, and the job with its card.

#include "app_fs/file_operations/extract_job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../../fssnap/tests/archive_fixture.hpp"
#include "app_fs/jobs/archive_passwords.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/shared_resources.hpp"
#include "fssnap/archive_scan.hpp"
#include "qvtest/job_pump.hpp"
#include "qvtest/temp_folder.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::shell;
using testing::TempFolder;
using testing::write_zip;
using Tree = std::map<std::string, std::string>;

// Every entry below `root`: "d" for a folder, "l:" and its target for a
// link, else "f:" and the file's bytes.
Tree tree_of(const std::string& root) {
  // A map sorts by path, so comparing two trees does not depend on the order in which the folder
  // lists its entries.
  Tree out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    // Must come before the folder test: is_directory() follows links, so a link to a folder would
    // otherwise be reported as "d".
    if (it->is_symlink()) {
      out[rel] = "l:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "d";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      out[rel] = "f:" + s.str();
    }
  }
  return out;
}

// One temporary folder with a destination in it and everything an extraction reports to. The
// issues and the counts in progress add up over several extract() calls on the same object.
struct Extraction {
  TempFolder t;
  // Set from t in the constructor, so it must stay declared after it.
  std::string dest;
  ArchiveSecrets secrets;
  ExtractionProgress progress;
  std::vector<std::string> issues;

  Extraction() : dest(t.folder("dest")) {
    // The callback keeps a pointer to this object, so an Extraction must not be copied or moved
    // once it is made.
    progress.issue = [this](std::string n) { issues.push_back(std::move(n)); };
  }
  // The whole archive (or one entry) into dest/name.
  Result<uint64_t> extract(const std::string& archive, const std::string& name, const std::string& entry = "") {
    // An empty entry stands for the whole archive. The destination folder is passed separately, as
    // the border that no written path may cross.
    ExtractionGroup group{archive, {{entry, dest + "/" + name}}};
    return extract_archive_members(dest, group, &secrets, progress);
  }
};

TEST(ExtractMembers, HostileNamesStayBelowTheChosenFolder) {
  Extraction x;
  const std::string zip = x.t / "photos.zip";
  write_zip(zip, {{"docs/", ""},
                  {"docs/a.txt", "A"},
                  {"docs/sub/b.txt", "BB"},
                  {"../evil", "E"},
                  {"/etc/qv-evil", "E"},
                  {"docs/../../up", "E"},
                  {"a\\b.txt", "back"},
                  {"./c.txt", "C"}});
  auto written = x.extract(zip, "photos");
  ASSERT_TRUE(written) << written.error().display();
  // The four are a.txt, sub/b.txt, a/b.txt and c.txt; the folder docs/ is created but not counted.
  // A backslash acts as a separator, and a leading "./" is dropped.
  EXPECT_EQ(*written, 4u);
  EXPECT_EQ(tree_of(x.dest), (Tree{{"photos", "d"},
                                   {"photos/docs", "d"},
                                   {"photos/docs/a.txt", "f:A"},
                                   {"photos/docs/sub", "d"},
                                   {"photos/docs/sub/b.txt", "f:BB"},
                                   {"photos/a", "d"},
                                   {"photos/a/b.txt", "f:back"},
                                   {"photos/c.txt", "f:C"}}));
  // The two extra entries are the folder dest itself and photos.zip. A member that had climbed out
  // of dest would make it three.
  EXPECT_EQ(tree_of(x.t.path()).size(), tree_of(x.dest).size() + 2) << "beside dest only the archive";
  EXPECT_FALSE(fs::exists("/etc/qv-evil"));
  // The total holds only the members that may be written. The three refused ones are counted in
  // not_written instead.
  EXPECT_EQ(x.progress.total, 4u);
  EXPECT_EQ(x.progress.written, 4u);
  EXPECT_EQ(x.issues, (std::vector<std::string>{
                          zip + ": Member not extracted, its path leaves the destination folder: ../evil",
                          zip + ": Member not extracted, its path is absolute: /etc/qv-evil",
                          zip + ": Member not extracted, its path leaves the destination folder: docs/../../up"}));
  EXPECT_EQ(x.progress.not_written, 3u);

  // One member folder: its members below dest/docs.
  Extraction one;
  // Reads the archive in the first object's folder, so x must still be alive here. The entry's own
  // path is cut off and the destination takes its place.
  auto docs = one.extract(zip, "docs", "docs");
  ASSERT_TRUE(docs);
  EXPECT_EQ(tree_of(one.dest), (Tree{{"docs", "d"},
                                     {"docs/a.txt", "f:A"},
                                     {"docs/sub", "d"},
                                     {"docs/sub/b.txt", "f:BB"}}));
}

TEST(ExtractMembers, LinksAreNeverCreatedNorFollowed) {
  Extraction x;
  // real is packed before hard, so the tar stores hard as a link to it and not as a second copy of
  // the data. passwd is an absolute link and up a relative one that climbs out.
  shell(x.t.path(),
        "mkdir src && printf data > src/real && ln -s /etc/passwd src/passwd && ln -s ../x src/up && "
        "ln src/real src/hard && bsdtar -cf links.tar -C src real passwd up hard");
  auto written = x.extract(x.t / "links.tar", "links");
  ASSERT_TRUE(written) << written.error().display();
  // The hard link is left out as well, even though its data is in the archive under the name real.
  EXPECT_EQ(tree_of(x.dest), (Tree{{"links", "d"}, {"links/real", "f:data"}}));
  const std::string tar = x.t / "links.tar";
  EXPECT_EQ(x.issues, (std::vector<std::string>{tar + ": Link member not extracted: passwd",
                                                tar + ": Link member not extracted: up",
                                                tar + ": Link member not extracted: hard"}));

  // A link on an item's way inside the chosen folder leads outside: refused there.
  Extraction way;
  // dest/F is a link to this folder. The path dest/F/inner/real looks as if it were below dest, so
  // comparing text cannot catch it; the refusal has to come while the folders on the way are
  // opened or created.
  const std::string outside = way.t.folder("outside");
  ::symlink(outside.c_str(), (way.dest + "/F").c_str());
  ExtractionGroup group{x.t / "links.tar", {{"real", way.dest + "/F/inner/real"}}};
  auto refused = extract_archive_members(way.dest, group, nullptr, way.progress);
  ASSERT_TRUE(refused) << refused.error().display();
  // The refused member is an issue of its own and not an error of the whole call, which therefore
  // succeeds with nothing written.
  EXPECT_EQ(*refused, 0u);
  EXPECT_EQ(way.issues, (std::vector<std::string>{x.t / "links.tar" + ": Failed to create extraction directory " +
                                                  way.dest + "/F/inner: Not a directory"}));
  EXPECT_TRUE(tree_of(outside).empty());
  // A destination that leaves the folder lexically is refused before anything.
  ExtractionGroup escaping{x.t / "links.tar", {{"real", way.dest + "/../outside/real"}}};
  // Here the path itself climbs out through "..", so the whole call fails, with no single member
  // being reported.
  auto outside_folder = extract_archive_members(way.dest, escaping, nullptr, way.progress);
  ASSERT_FALSE(outside_folder);
  EXPECT_EQ(outside_folder.error().display(), "Destination outside the chosen folder: " + way.dest + "/../outside/real");
  EXPECT_TRUE(tree_of(outside).empty());
}

TEST(ExtractMembers, SevenZipFoldersWithoutSlashAndExistingDestinations) {
  Extraction x;
  // The folder empty has no member below it, so it can only appear in the result if its own entry
  // is recognised as a folder.
  shell(x.t.path(), "mkdir -p src/empty src/full && printf 1 > src/full/f && cd src && 7zz a -bd ../f.7z empty full");
  auto written = x.extract(x.t / "f.7z", "f");
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(tree_of(x.dest), (Tree{{"f", "d"}, {"f/empty", "d"}, {"f/full", "d"}, {"f/full/f", "f:1"}}));

  // The second run does not merge into the existing folder or replace it; the top destination must
  // be free.
  auto again = x.extract(x.t / "f.7z", "f");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "Destination already exists: " + x.dest + "/f");
  // A link at the destination counts as taken too.
  ::symlink("/nowhere", (x.dest + "/g").c_str());
  // The target /nowhere does not exist, so a check that followed the link would take the name for
  // free.
  EXPECT_FALSE(x.extract(x.t / "f.7z", "g"));
  // The five are f, f/empty, f/full, f/full/f and the link g.
  EXPECT_EQ(tree_of(x.dest).size(), 5u) << "nothing written";
}

TEST(ExtractMembers, ALargeMemberIsStreamedAndADamagedOneLeavesNoFinalName) {
  Extraction x;
  {
    std::ofstream big(x.t / "big.bin", std::ios::binary);
    // 320 blocks of 64 KiB make 20 MiB. Each block starts its pattern at another value than its
    // neighbour, so a swapped or repeated block shows in the comparison.
    std::string block(1 << 16, '\0');
    for (int i = 0; i < 320; ++i) {
      for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
      big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  shell(x.t.path(), "zip -q big.zip big.bin");
  // ru_maxrss is the peak of the whole process, so only growth beyond the earlier peak is
  // measured. The limit of 8 MiB is well below the 20 MiB it would take to hold the member in
  // memory.
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  auto written = x.extract(x.t / "big.zip", "big");
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 8 * 1024) << "kilobytes of peak memory";
  EXPECT_EQ(fs::file_size(x.dest + "/big/big.bin"), 20u << 20);
  shell(x.t.path(), "cmp big.bin dest/big/big.bin");

  // A tar member whose header claims far more data than the archive holds.
  shell(x.t.path(), "mkdir h && printf 0123456789 > h/huge && tar -cf huge.tar -C h huge");
  {
    std::fstream tar(x.t / "huge.tar", std::ios::in | std::ios::out | std::ios::binary);
    // The size field of a tar header starts at byte 124 and holds octal digits: eleven sevens are
    // 8^11 - 1, one byte less than 8 GiB.
    tar.seekp(124);
    tar.write("77777777777", 11);  // 8 GiB
    // The header checksum at byte 148 is computed as if its own eight bytes were spaces, so they
    // are blanked before the sum is taken. Without a correct sum the header would be rejected
    // before its size mattered.
    tar.seekp(148);
    tar.write("        ", 8);
    std::string header(512, '\0');
    // A stream open for both needs a seek between writing and reading.
    tar.seekg(0);
    tar.read(header.data(), 512);
    unsigned sum = 0;
    // The bytes are added unsigned; as signed chars, values from 0x80 up would lower the sum.
    for (unsigned char c : header) sum += c;
    char text[8];
    std::snprintf(text, sizeof text, "%06o", sum);
    tar.seekp(148);
    // Six octal digits and the terminating zero; the eighth byte keeps the space written above.
    tar.write(text, 7);
  }
  auto huge = x.extract(x.t / "huge.tar", "huge");
  // A damaged archive structure fails the whole call, while the bad checksum further down costs
  // only the one member.
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().display().starts_with("Failed to list archive entries: ")) << huge.error().display();
  EXPECT_FALSE(fs::exists(x.dest + "/huge")) << "found while counting, before anything was written";

  // A member whose data fails its check while it is written: said, and the
  // next member is written all the same.
  write_zip(x.t / "bad.zip",
            {{"good", "ok"}, {"bad", "data", 0x00210000, 0, 0, std::nullopt, 0x1234}, {"later", "L"}});
  auto damaged = x.extract(x.t / "bad.zip", "bad");
  ASSERT_TRUE(damaged) << damaged.error().display();
  // good and later. The stored checksum 0x1234 does not fit the data of bad, which is noticed only
  // after its bytes have been read, so what was written for it has to be removed again.
  EXPECT_EQ(*damaged, 2u);
  EXPECT_EQ(x.issues,
            (std::vector<std::string>{x.t / "bad.zip" + ": Failed to extract bad: Damaged zip member: CRC-32 mismatch"}));
  EXPECT_EQ(tree_of(x.dest + "/bad"), (Tree{{"good", "f:ok"}, {"later", "f:L"}}))
      << "no file under the failed one's name, no temporary one";
}

// Whatever is not written is said with its archive and member, a failing
// member does not stop the ones after it, and names no folder listing
// would store go out under their display names, never over another member.
TEST(ExtractMembers, WhatIsNotWrittenIsSaidAndTheRestIsWritten) {
  Extraction x;
  // Octal 351 is the byte 0xE9, which is not valid UTF-8 on its own before the dot. -P lets bsdtar
  // store the paths as they are given.
  shell(x.t.path(), "mkdir -p in/up && cd in/up && printf latin > \"$(printf 'caf\\351.txt')\" && printf up > ../up.txt && "
                    "printf ok > ok.txt && bsdtar -cPf ../../latin.tar \"$(printf 'caf\\351.txt')\" ../up.txt ok.txt");
  const std::string tar = x.t / "latin.tar";
  auto latin = x.extract(tar, "latin");
  ASSERT_TRUE(latin) << latin.error().display();
  EXPECT_EQ(*latin, 2u);
  // The bytes EF BF BD are U+FFFD in UTF-8: the name on disk is the one a listing shows, while the
  // contents stay as they were.
  EXPECT_EQ(tree_of(x.dest + "/latin"), (Tree{{"caf\xEF\xBF\xBD.txt", "f:latin"}, {"ok.txt", "f:ok"}}));
  EXPECT_EQ(x.issues,
            (std::vector<std::string>{tar + ": Member not extracted, its path leaves the destination folder: ../up.txt"}));
  EXPECT_FALSE(fs::exists(x.t / "up.txt"));

  // The second same.txt clashes with the first; later.txt still follows.
  Extraction twice;
  const std::string zip = twice.t / "twice.zip";
  write_zip(zip, {{"same.txt", "first"}, {"same.txt", "second"}, {"later.txt", "later"}});
  auto written = twice.extract(zip, "twice");
  ASSERT_TRUE(written) << written.error().display();
  // The first and the third member. The one that clashes is left out, and the file already there
  // is not overwritten.
  EXPECT_EQ(*written, 2u);
  EXPECT_EQ(tree_of(twice.dest + "/twice"), (Tree{{"same.txt", "f:first"}, {"later.txt", "f:later"}}));
  EXPECT_EQ(twice.issues, (std::vector<std::string>{zip + ": Failed to create " + twice.dest +
                                                    "/twice/same.txt: File exists"}));

  // A display name that another member literally holds: the first written
  // keeps the name, the other is said; a name too long for the folder too.
  Extraction clash;
  const std::string named = clash.t / "named.zip";
  // Marked UTF-8 (0x800): otherwise the zip reader takes the byte as CP437.
  write_zip(named, {{"caf\xE9", "raw", 0x00210000, 0x800},
                    {"caf\xEF\xBF\xBD", "literal", 0x00210000, 0x800},
                    {std::string(300, 'n'), "long"},
                    {"z", "z"}});
  // The byte E9 is shown as U+FFFD, so the first two members want the same name on disk. The name
  // of 300 letters is over the 255 bytes that common file systems allow.
  auto some = clash.extract(named, "named");
  ASSERT_TRUE(some) << some.error().display();
  EXPECT_EQ(*some, 2u);
  EXPECT_EQ(tree_of(clash.dest + "/named"), (Tree{{"caf\xEF\xBF\xBD", "f:raw"}, {"z", "f:z"}}));
  ASSERT_EQ(clash.issues.size(), 2u);
  EXPECT_EQ(clash.issues[0], named + ": Failed to create " + clash.dest + "/named/caf\xEF\xBF\xBD: File exists");
  // Only the end is compared, as the system's message follows a path with 300 letters in it.
  EXPECT_THAT(clash.issues[1], ::testing::EndsWith(": File name too long"));
  EXPECT_EQ(clash.progress.not_written, 2u);
}

// Copying a member out of an archive snapshot takes the member the node
// stands for: a replaced name never picks the member literally named with
// U+FFFD, nor the other way round.
TEST(ExtractMembers, ASelectedDisplayNameTakesOnlyItsOwnMember) {
  Extraction x;
  const std::string zip = x.t / "pair.zip";
  // Both members show the same text, so the path alone cannot say which one is meant.
  write_zip(zip, {{"caf\xE9", "raw", 0x00210000, 0x800}, {"caf\xEF\xBF\xBD", "literal", 0x00210000, 0x800}});
  SnapshotHandle handle = SnapshotHandle::make(zip);
  ArchiveSecrets none;
  ASSERT_TRUE(run_archive_scan(zip, handle, nullptr, none, kRootId, false));
  // The guard has to live as long as the loop, since s refers to the snapshot behind it.
  auto guard = handle.read();
  const Snapshot& s = **guard;
  // Starts after the root. The archive has no folders, so every other node is a member that can be
  // extracted.
  for (NodeId id = 1; id < s.node_count(); ++id) {
    const bool replaced = s.name_replaced(id);
    const std::string out = replaced ? "from-raw" : "from-literal";
    const ArchiveEntryNames names = archive_entry_names(s, id);
    // names.replaced goes along with the path: it says whether the path is a display name or the
    // member's literal name, and so picks one of the two.
    ExtractionGroup group{zip, {{names.entry_path, x.dest + "/" + out, names.replaced}}};
    auto written = extract_archive_members(x.dest, group, nullptr, x.progress);
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(*written, 1u);
    // Each round writes under its own name, so a wrong pick shows as the other member's contents.
    EXPECT_EQ(tree_of(x.dest).at(out), replaced ? "f:raw" : "f:literal");
  }
  EXPECT_EQ(tree_of(x.dest).size(), 2u);
  EXPECT_TRUE(x.issues.empty());
}

TEST(ExtractMembers, APasswordErrorRemovesWhatTheGroupCreatedAndParksIt) {
  Extraction x;
  shell(x.t.path(), "mkdir -p p/docs && printf plain > p/docs/a && printf secret > p/docs/b && "
                    "cd p && zip -q ../plain.zip docs/a && zip -q -P pw ../locked.zip docs/a docs/b");
  const std::string plain = x.t / "plain.zip", locked = x.t / "locked.zip";
  ExtractionRequest request;
  request.folder = x.dest;
  // The archive without a password comes first and is finished before the second one fails, which
  // shows that the cleanup is limited to the failing group.
  request.groups = {{plain, {{"", x.dest + "/plain"}}}, {locked, {{"docs", x.dest + "/docs"}}}};
  auto secrets = std::make_shared<ArchiveSecrets>();
  request.secrets = secrets;
  ExtractionOutcome outcome = run_extraction(request, x.progress);
  // Only plain's docs/a; what the locked group created does not count.
  EXPECT_EQ(outcome.written, 1u);
  ASSERT_TRUE(outcome.error);
  EXPECT_TRUE(outcome.error->starts_with(locked + ": Failed to extract docs/a: ")) << *outcome.error;
  ASSERT_TRUE(outcome.parked);
  ASSERT_EQ(outcome.parked->groups.size(), 1u) << "only the archive that needs the password";
  EXPECT_EQ(outcome.parked->groups[0].archive_path, locked);
  EXPECT_EQ(tree_of(x.dest), (Tree{{"plain", "d"}, {"plain/docs", "d"}, {"plain/docs/a", "f:plain"}}))
      << "the locked group's folders and files are gone again";
  // The failed extraction has itself noted the archive as waiting for a password.
  EXPECT_EQ(secrets->take_pending(), (std::vector<std::string>{locked}));

  // The parked request shares this secrets object, so the password set here reaches the retry
  // without the request being changed.
  secrets->set_password(locked, "pw");
  ExtractionProgress retry;
  // The retry goes to the same destination. It works only because docs was removed after the
  // failure; otherwise it would end with "Destination already exists".
  ExtractionOutcome second = run_extraction(*outcome.parked, retry);
  EXPECT_FALSE(second.error) << second.error.value_or("");
  EXPECT_EQ(second.written, 2u);
  EXPECT_EQ(tree_of(x.dest + "/docs"), (Tree{{"a", "f:plain"}, {"b", "f:secret"}}));
}

TEST(ExtractMembers, EntryNamesAndArchivePaths) {
  auto s = std::make_unique<Snapshot>("/data/photos.tar.gz");
  const NodeId docs = test::folder(*s, "docs");
  const NodeId x = test::file(*s, "docs/x", 1);
  // Only the last extension is cut: photos.tar.gz gives photos.tar.
  EXPECT_EQ(archive_entry_names(*s, kRootId).entry_name, "photos.tar");
  EXPECT_EQ(archive_entry_names(*s, kRootId).entry_path, "");
  EXPECT_EQ(archive_entry_names(*s, x).entry_path, "docs/x");
  EXPECT_EQ(archive_entry_names(*s, docs).entry_name, "docs");
  // The dot at the start does not begin an extension, or the name would come out empty.
  EXPECT_EQ(archive_entry_names(Snapshot("/h/.profile"), kRootId).entry_name, ".profile");

  // A folder snapshot holding an expanded archive: the member's archive is that node.
  auto f = std::make_unique<Snapshot>("/root");
  const NodeId zip = test::file(*f, "in/a.zip", 10);
  // The flag makes this file node act as the root of an archive, and entry paths are counted from
  // it: in/a.zip/d/m splits into the archive in/a.zip and the entry d/m.
  f->set_flags(zip, f->flags(zip) | flag::EXPANDED_ARCHIVE);
  const NodeId member = test::file(*f, "in/a.zip/d/m", 1);
  auto path = archive_entry_path(*f, member);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->archive_path, "/root/in/a.zip");
  EXPECT_EQ(path->entry_path, "d/m");
  EXPECT_FALSE(archive_entry_path(*f, zip)) << "the archive itself is not inside one";
  EXPECT_EQ(path->unreachable, std::nullopt);
  // An archive below a folder shown under a display name cannot be opened by
  // its path: the member comes with the path error instead.
  const NodeId shown = test::folder(*f, "caf\xEF\xBF\xBD");
  // The flag says that the name shown is not the name on disk, so a path built from it would not
  // lead to the folder.
  f->set_name_replaced(shown, true);
  const NodeId hidden_zip = test::file(*f, "caf\xEF\xBF\xBD/b.zip", 10);
  f->set_flags(hidden_zip, f->flags(hidden_zip) | flag::EXPANDED_ARCHIVE);
  const NodeId hidden_member = test::file(*f, "caf\xEF\xBF\xBD/b.zip/m", 1);
  EXPECT_EQ(archive_entry_path(*f, hidden_member)->unreachable,
            "Not reachable by path: /root/caf\xEF\xBF\xBD/b.zip: a name on the way is shown with replacement characters");
  // With the flag on the root, the snapshot's own path is the archive.
  s->set_flags(kRootId, s->flags(kRootId) | flag::EXPANDED_ARCHIVE);
  EXPECT_EQ(archive_entry_path(*s, x)->archive_path, "/data/photos.tar.gz");
}

TEST(ExtractJob, CardsMarkerAndTheParkedRetry) {
  TempFolder t;
  const std::string dest = t.folder("dest");
  shell(t.path(), "mkdir -p p && printf one > p/a && cd p && zip -q ../open.zip a && zip -q -P pw ../locked.zip a");
  RenderContext context;
  testing::JobPump pump(context);
  // Sets no secrets on the request. The retry below finds its password through the secrets of the
  // context's state.
  auto request = [&](const std::string& archive, const std::string& name) {
    ExtractionRequest r;
    r.folder = dest;
    r.groups = {{t / archive, {{"", dest + "/" + name}}}};
    r.detail = t / archive + " /  → " + dest;
    return r;
  };
  const uint64_t first = start_extract_job(context, request("open.zip", "open"));
  const uint64_t second = start_extract_job(context, request("locked.zip", "locked"));
  // Checked before the pump runs: both jobs are listed as running from the moment they are
  // started.
  EXPECT_EQ(context.state.get<ExtractionState>()->running, (std::set<uint64_t>{first, second}));
  // One marker serves both jobs, and it is cleared when neither is running any more.
  EXPECT_EQ(context.file_operation_marker, extract_file_operation);
  ASSERT_TRUE(pump.run_until_idle(100000000));
  EXPECT_TRUE(context.state.get<ExtractionState>()->running.empty());
  EXPECT_EQ(context.file_operation_marker, no_file_operation);
  {
    // The block ends the lock before the pump has to run jobs again further down.
    auto lock = pump.tasks().lock();
    ASSERT_EQ(lock.tasks().size(), 2u);
    EXPECT_EQ(lock.tasks()[0].name, "task-extract");
    EXPECT_EQ(lock.tasks()[0].outcome, TaskOutcome::completed);
    EXPECT_EQ(lock.tasks()[0].done, 1u);
    EXPECT_EQ(lock.tasks()[1].outcome, TaskOutcome::failed);
    EXPECT_EQ(lock.tasks()[1].issue_count, 1u);
  }
  // The job that failed for want of a password leaves no folder behind, so the destination is free
  // for the retry.
  EXPECT_FALSE(fs::exists(dest + "/locked"));

  archive_secrets(context.state)->set_password(t / "locked.zip", "pw");
  // The action was parked under the archive's path. It is taken out here and must be called with
  // the context to start the new job.
  auto parked = take_deferred_archive_actions(context, t / "locked.zip");
  ASSERT_EQ(parked.size(), 1u);
  parked[0](context);
  ASSERT_TRUE(pump.run_until_idle(100000000));
  EXPECT_EQ(tree_of(dest + "/locked"), (Tree{{"a", "f:one"}}));
  auto lock = pump.tasks().lock();
  ASSERT_EQ(lock.tasks().size(), 3u) << "the retry has a card of its own";
  EXPECT_EQ(lock.tasks()[2].outcome, TaskOutcome::completed);
}

}  // namespace
}  // namespace qv
