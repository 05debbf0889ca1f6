// The store's layout around baselines: reading them back under their
// identity, the identity of a root on disk, verification state files and
// the attachment list with its lock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fssnap/content/integrity/baseline_attachments.hpp"
#include "fssnap/content/integrity/baseline_source.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_lock.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/verification_state_file.hpp"
#include "fssnap/native_source.hpp"
#include "integrity_fixture.hpp"
#include "qvtest/scratch_dir.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using namespace integrity_test;
using testing::ScratchDir;
using testing::TempFolder;

// A success becomes the text "ok", so an unexpected success shows up as a readable mismatch
// against the expected message, and error() is never asked of a result that holds a value.
std::string error_text(const auto& result) { return result ? std::string("ok") : result.error().display(); }

// The reader recomputes the identity from what it decoded and compares it with the one asked for.
// A file name alone therefore never decides which baseline is returned.
TEST(IntegrityStore, BaselinesAreReadOnlyUnderTheirOwnIdentity) {
  ScratchDir dir;
  const std::string store = dir.path().string();
  ASSERT_TRUE(retain_integrity_document(store, example_baseline()));
  EXPECT_EQ(read_baseline(store, example_identity).value(), example_baseline());

  // Sixty-four letters pass as a well-formed identity, so the read gets beyond the format check.
  // The copied bytes are intact, which leaves the name as the only thing that can be refused.
  const std::string other(64, 'a');
  std::filesystem::copy_file(baseline_path(store, example_identity), baseline_path(store, other));
  EXPECT_EQ(error_text(read_baseline(store, other)), "Baseline version identity mismatch");

  // Upper case digits also pass the format check, but the comparison is by exact text. This step
  // needs a case-sensitive file system: elsewhere both names would be one file and copy_file would
  // throw because the target exists.
  std::string upper(example_identity);
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  std::filesystem::copy_file(baseline_path(store, example_identity), baseline_path(store, upper));
  EXPECT_EQ(error_text(read_baseline(store, upper)), "Baseline version identity mismatch");

  // A path, a short text and an empty one are refused by form, with a different message from the
  // mismatch above.
  for (std::string_view bad : {"../../etc/passwd", "abc", ""})
    EXPECT_EQ(error_text(read_baseline(store, bad)), "Invalid integrity document identity") << bad;

  // A well-formed identity with no file gives the kind not_found, so callers can tell an absent
  // baseline from a damaged or misnamed one.
  auto missing = read_baseline(store, std::string(64, 'b'));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::not_found);

  // Stored without the retain step's validation, found by the reader's.
  Baseline invalid = example_baseline();
  // The identity is computed after the duplicate is added, so name and contents agree and the
  // duplicate stream is the one thing left for the reader to refuse.
  invalid.entries.push_back(invalid.entries[0]);
  const std::string invalid_id = baseline_identity(invalid);
  ASSERT_TRUE(write_integrity_document(baseline_path(store, invalid_id), invalid));
  EXPECT_EQ(error_text(read_baseline(store, invalid_id)), "Duplicate baseline stream");

  // A payload with a longer varint form than needed (version as FB 01 00)
  // decodes to the example; its identity is the example's, not the digest
  // of the stored bytes.
  std::vector<uint8_t> longer = from_hex(std::string("fb0100") + std::string(example_payload_hex.substr(2)));
  // The stored form is the marker, the payload length in eight bytes, the payload and its BLAKE3
  // digest. The digest here covers the longer bytes, so the frame checks out and only the identity
  // comparison can tell the two names apart.
  std::string document = "FHI1" + le64(longer.size());
  document.append(longer.begin(), longer.end());
  const ContentDigest stored = blake3_digest(longer);
  document.append(stored.begin(), stored.end());
  // The first store already holds the normally encoded example under this identity; a separate one
  // makes sure that the longer form is what gets read.
  ScratchDir other_store;
  std::filesystem::create_directories(other_store.path() / "baselines");
  for (const std::string& name : {std::string(example_identity), digest_hex(stored)})
    write_file(baseline_path(other_store.path().string(), name), document);
  EXPECT_EQ(read_baseline(other_store.path().string(), example_identity).value(), example_baseline());
  EXPECT_EQ(error_text(read_baseline(other_store.path().string(), digest_hex(stored))),
            "Baseline version identity mismatch");
}

// Files tied to one identity go into a directory per kind, while the attachment list and its lock
// exist once per store and take no identity.
TEST(IntegrityStore, PathsAreBuiltOnlyFromIdentities) {
  const std::string id(example_identity);
  EXPECT_EQ(baseline_path("/s", id), "/s/baselines/" + id + ".fhb");
  // The store path ends in a slash here, and the join must not double it.
  EXPECT_EQ(journal_path("/s/", id), "/s/work/" + id + ".fhj");
  EXPECT_EQ(state_path("/s", id), "/s/states/" + id + ".fhs");
  EXPECT_EQ(report_path("/s", id), "/s/reports/" + id + ".fhr");
  EXPECT_EQ(latest_path("/s", id), "/s/latest/" + id + ".fhi");
  EXPECT_EQ(creation_intent_path("/s", id), "/s/work/create-" + id + ".fhi");
  EXPECT_EQ(creation_lock_path("/s", id), "/s/work/create-" + id + ".lock");
  EXPECT_EQ(attachments_path("/s"), "/s/roots.fhi");
  EXPECT_EQ(attachments_lock_path("/s"), "/s/roots.lock");
  // The path builders end the process on a malformed identity instead of returning an error, so
  // identities that come from outside have to be checked before a path is built.
  EXPECT_DEATH(report_path("/s", "../../../etc/x"), "unchecked identity");
}

std::string le(uint64_t v) { return le64(v); }

TEST(IntegrityStore, TheSourceOfAFolderRoot) {
  TempFolder tmp;
  const std::string root = tmp.folder("root");
  // The expected device and inode come straight from the system, and are taken before the folder
  // is renamed below.
  struct stat st {};
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  auto source = baseline_source_for_root(root, true);
  ASSERT_TRUE(source) << source.error().display();
  EXPECT_EQ(source->volume_id, le(st.st_dev));
  EXPECT_EQ(source->object_id, le(st.st_ino));
  EXPECT_EQ(source->scheme, 1u);
  // The root is stored without its leading slash, hence the substr(1).
  EXPECT_EQ(stored_path_text(source->root), root.substr(1));

  // Moved on its volume: another path, the same identity and derived identity.
  const std::string moved = tmp / "moved";
  // A rename within one volume keeps device and inode, so the stored path is the only part of the
  // source that changes.
  ASSERT_EQ(::rename(root.c_str(), moved.c_str()), 0);
  auto after = baseline_source_for_root(moved, true);
  ASSERT_TRUE(after);
  EXPECT_NE(after->root, source->root);
  EXPECT_TRUE(after->same_source(*source, true));
  EXPECT_EQ(derive_integrity_identity(example_identity, *after).value(),
            derive_integrity_identity(example_identity, *source).value());
  // The derived identity depends on the baseline as well as the source, so two baselines of one
  // folder do not share derived names.
  EXPECT_NE(derive_integrity_identity(std::string(64, 'c'), *after).value(),
            derive_integrity_identity(example_identity, *source).value());

  // A folder copied to the old path is another folder.
  tmp.folder("root");
  // The original folder still exists under its new name, so its inode cannot be reused and the new
  // folder is sure to have a different one.
  auto copy = baseline_source_for_root(root, true);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->same_source(*source, true));
  EXPECT_TRUE(copy->same_source(*source, false)) << "only the path matches";

  // The link leads to a real folder and is refused all the same: the root itself is examined, not
  // what it points to.
  tmp.symlink(moved, "link");
  tmp.file("plain", "x");
  struct Case {
    std::string path;
    bool folder;
    std::string error;
  };
  const std::vector<Case> cases = {
      {tmp / "link", true, "Integrity root type changed"},
      {tmp / "link", false, "Integrity root type changed"},
      {tmp / "plain", true, "Integrity root type changed"},
      {moved, false, "Integrity root type changed"},
      {tmp / "missing", true, "No such file or directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(baseline_source_for_root(c.path, c.folder)), c.error) << c.path;
  // The table compares texts only; callers that branch on a missing root need the kind too.
  EXPECT_EQ(baseline_source_for_root(tmp / "missing", true).error().kind(), ErrorKind::not_found);

  // With the leading slash gone nothing is left of "/", so an empty root stands for the whole file
  // system here.
  auto fs_root = baseline_source_for_root("/", true);
  ASSERT_TRUE(fs_root);
  EXPECT_TRUE(fs_root->root.empty());
}

TEST(IntegrityStore, TheSourceOfAnArchiveRoot) {
  TempFolder tmp;
  tmp.folder("data");
  const std::string archive = tmp.file("data/a.zip", "zip bytes");
  auto source = baseline_source_for_root(archive, false);
  ASSERT_TRUE(source) << source.error().display();
  auto native = stat_native_source(archive);
  ASSERT_TRUE(native);
  // The expected object identity is the 16-byte file id, followed by the creation time where the
  // file system reports one: eight bytes of seconds and four of nanoseconds, 28 in all. Without a
  // creation time it stays at 16.
  std::string object(native->file_id.begin(), native->file_id.end());
  // The low bytes come first, so the first four of the eight hold the whole nanosecond count,
  // which is below 2^32.
  if (native->created) object += le(static_cast<uint64_t>(native->created->seconds)) + le(native->created->nanos).substr(0, 4);
  EXPECT_EQ(source->object_id, object);
  EXPECT_EQ(source->object_id.size(), native->created ? 28u : 16u);
  // The archive's name appears twice, once as the file on disk and once more as the root within
  // it. Only the last three components are compared because the temporary folder's own path
  // varies.
  const std::vector<std::string_view> parts = {"data", "a.zip", "a.zip"};
  ASSERT_GE(source->root.components.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(source->root.components[source->root.components.size() - 3 + i].bytes, parts[i]);
  EXPECT_EQ(stored_path_text(source->root), (tmp / "data/a.zip/a.zip").substr(1));

  // Replaced by a copy at the same path: the same root, compared loosely.
  const std::string copy = tmp.file("copy.zip", "zip bytes");
  // The copy is made while the original still exists, so the two have different file ids. The
  // rename then puts the copy in its place without changing the path.
  ASSERT_EQ(::rename(copy.c_str(), archive.c_str()), 0);
  auto replaced = baseline_source_for_root(archive, false);
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced->object_id, source->object_id);
  EXPECT_TRUE(replaced->same_source(*source, false));
  EXPECT_FALSE(replaced->same_source(*source, true));
}

// Strict comparison needs the same scheme, volume and object and ignores the path. Loose
// comparison also accepts another object if the path is the same, but still insists on scheme and
// volume. Plain equality covers the path too, so a moved root is the same source without being
// equal.
TEST(IntegrityStore, ComparingSources) {
  const BaselineSource a = example_source();
  struct Case {
    std::string name;
    std::function<void(BaselineSource&)> change;
    bool strict, loose, equal;
  };
  const std::vector<Case> cases = {
      {"same", [](BaselineSource&) {}, true, true, true},
      {"moved", [](BaselineSource& s) { s.root = StoredPath::of_texts({"new"}); }, true, true, false},
      {"other object, same path", [](BaselineSource& s) { s.object_id = le(1); }, false, true, false},
      {"other object and path", [](BaselineSource& s) {
         s.object_id = le(1);
         s.root = {};
       }, false, false, false},
      {"other volume", [](BaselineSource& s) { s.volume_id = le(1); }, false, false, false},
      {"other scheme", [](BaselineSource& s) { s.scheme = 0; }, false, false, false},
  };
  for (const Case& c : cases) {
    // Each case changes its own copy, so no change carries over into the next one.
    BaselineSource b = a;
    c.change(b);
    EXPECT_EQ(a.same_source(b, true), c.strict) << c.name;
    EXPECT_EQ(a.same_source(b, false), c.loose) << c.name;
    EXPECT_EQ(a == b, c.equal) << c.name;
  }

  // This source is made from the path text alone: a single zero byte as volume, the 32-byte digest
  // of the path as object, and no root. Scheme 0 keeps it from matching sources read from disk,
  // which use scheme 1.
  const BaselineSource p = path_source_identity("/data/x");
  EXPECT_EQ(p.volume_id, std::string(1, '\0'));
  EXPECT_EQ(p.object_id, std::string(reinterpret_cast<const char*>(digest_of("/data/x").data()), 32));
  EXPECT_TRUE(p.root.empty());
  EXPECT_EQ(p.scheme, 0u);
  EXPECT_EQ(path_source_identity("/data/x"), p);
  EXPECT_NE(path_source_identity("/data/y").object_id, p.object_id);
}

TEST(IntegrityStore, VerificationStateFiles) {
  ScratchDir dir;
  const std::string store = dir.path().string();
  Baseline baseline = example_baseline();
  // Two more streams make three entries, so item indexes 0 to 2 are valid below. Each copy gets
  // its own name because a baseline may not hold the same stream twice.
  for (const char* name : {"b.txt", "c.txt"}) {
    BaselineEntry e = baseline.entries[0];
    e.stream = StreamPath::file(StoredPath::of_texts({name}));
    baseline.entries.push_back(e);
  }
  const std::string identity = baseline_identity(baseline);

  // With no state file, the read returns a fresh state with one item per baseline entry instead of
  // not_found.
  auto fresh = read_verification_state(store, baseline, example_source());
  ASSERT_TRUE(fresh) << fresh.error().display();
  EXPECT_EQ(*fresh, fresh_verification_state(identity, example_source(), 3));
  EXPECT_TRUE(dir.names().empty()) << "reading writes nothing";

  VerificationState state = *fresh;
  state.cycle = 4;
  // Pending holds item indexes, and their order must survive the round trip: 2 comes before 0.
  state.pending = {2, 0};
  apply_record_to_state(state.items, 1, sample_record(4, "b.txt"));
  ASSERT_TRUE(write_verification_state(store, state));
  EXPECT_EQ(read_verification_state(store, baseline, example_source()).value(), state);

  // The state file is named by the derived identity, which leaves out the root's path, so the
  // moved root finds the same file.
  BaselineSource moved = example_source();
  moved.root = StoredPath::of_texts({"renamed"});
  EXPECT_EQ(read_verification_state(store, baseline, moved).value(), state) << "the same file after a move";

  // Another root's state copied over this one's.
  BaselineSource other_root = example_source();
  other_root.object_id = le(99);
  VerificationState foreign = fresh_verification_state(identity, other_root, 3);
  ASSERT_TRUE(write_verification_state(store, foreign));
  const std::string here = state_path(store, derive_integrity_identity(identity, example_source()).value());
  const std::string there = state_path(store, derive_integrity_identity(identity, other_root).value());
  // A state already lies at this path, and without overwrite_existing copy_file would throw. Both
  // states name the same baseline, so the source is the only difference left to detect.
  std::filesystem::copy_file(there, here, std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(error_text(read_verification_state(store, baseline, example_source())),
            "Verification state belongs to another source");

  struct Case {
    std::string name;
    std::function<void(VerificationState&)> change;
    std::string error;
  };
  // The writer accepts both states; it is the reader that holds them against the baseline.
  // Removing one item leaves two for three entries. The pending index 2 is then past the last item
  // as well, but the baseline mismatch is what gets reported. In the second case 3 is one past the
  // last index, 2.
  const std::vector<Case> cases = {
      {"one item short", [](VerificationState& s) { s.items.pop_back(); }, "Verification state belongs to another baseline"},
      {"pending out of range", [](VerificationState& s) { s.pending = {3}; }, "Invalid pending verification scope"},
  };
  for (const Case& c : cases) {
    VerificationState bad = state;
    c.change(bad);
    ASSERT_TRUE(write_verification_state(store, bad));
    EXPECT_EQ(error_text(read_verification_state(store, baseline, example_source())), c.error) << c.name;
  }
  // Four bytes hold the marker and nothing after it, not even the length.
  write_file(here, "FHI1");
  EXPECT_EQ(error_text(read_verification_state(store, baseline, example_source())), "Truncated integrity document")
      << "a damaged state is never replaced by a fresh one";

  // The file name derives from this field, so the writer has to refuse it with an error before it
  // reaches a path builder, which would abort.
  VerificationState unnamed = state;
  unnamed.baseline = "../x";
  EXPECT_EQ(error_text(write_verification_state(store, unnamed)), "Invalid integrity document identity");
}

TEST(IntegrityStore, AttachingBaselines) {
  ScratchDir dir;
  const std::string store = dir.file("store");
  // The optional last argument names a further root whose entry is dropped when the new one is
  // added, as for a root that has moved.
  auto attach = [&](std::string root, std::string_view baseline, std::optional<std::string> other = std::nullopt) {
    return attach_baseline(store, RootAttachment{std::move(root), std::string(baseline), false, std::nullopt}, other);
  };
  // Lists each root with the first four digits of its baseline, in stored order, so the checks
  // below also cover the position of entries.
  auto roots = [&] {
    std::vector<std::string> out;
    const std::vector<RootAttachment> list = read_root_attachments(store).value();
    for (const RootAttachment& a : list) out.push_back(a.root_path + "=" + a.baseline.substr(0, 4));
    return out;
  };

  EXPECT_TRUE(read_root_attachments(store).value().empty()) << "no store: no attachments";
  // The baseline must be in the store before it can be attached, and this is checked before any
  // directory or lock file is created.
  EXPECT_EQ(error_text(attach("/data/x", std::string(64, 'e'))),
            baseline_path(store, std::string(64, 'e')) + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(store)) << "a missing baseline creates nothing";
  EXPECT_EQ(error_text(attach("/data/x", "bad")), "Invalid integrity document identity");

  ASSERT_TRUE(retain_integrity_document(store, example_baseline()));
  Baseline second_baseline = example_baseline();
  // Another creation time is enough to give the baseline an identity of its own.
  second_baseline.created_at.seconds += 10;
  const std::string second = retain_integrity_document(store, second_baseline).value();

  ASSERT_TRUE(attach("/data/x", example_identity));
  // The lock file stays behind after a finished update, so its presence does not mean that the
  // lock is held; the next attach succeeds with it there.
  EXPECT_TRUE(std::filesystem::exists(attachments_lock_path(store)));
  EXPECT_EQ(roots(), std::vector<std::string>{"/data/x=4c10"});

  ASSERT_TRUE(attach("/data", example_identity));
  ASSERT_TRUE(attach("/data/x/sub", example_identity));
  // Roots are matched by their path components, so the trailing slash still finds "/data/x", while
  // the parent and the child keep their entries. The replacement goes to the end of the list and
  // keeps the spelling it was given.
  ASSERT_TRUE(attach("/data/x/", second));
  EXPECT_EQ(roots(), (std::vector<std::string>{"/data=4c10", "/data/x/sub=4c10", "/data/x/=" + second.substr(0, 4)}));
  ASSERT_TRUE(attach("/data/./x", example_identity));
  EXPECT_EQ(roots(), (std::vector<std::string>{"/data=4c10", "/data/x/sub=4c10", "/data/./x=4c10"}));
  // "/data/x" matches the entry spelled "/data/./x", which is removed, so the list stays at three.
  ASSERT_TRUE(attach("/moved/x", second, std::string("/data/x")));
  EXPECT_EQ(roots(), (std::vector<std::string>{"/data=4c10", "/data/x/sub=4c10", "/moved/x=" + second.substr(0, 4)}));

  // Every failure names its file.
  const std::string busy =
      attachments_lock_path(store) + ": Baseline attachments are being updated by another process";
  {
    // The lock must also exclude a second taker within one process, which POSIX record locks alone
    // would not do. It is released at the end of the block, before the next one takes the same
    // file.
    auto held = IntegrityLock::acquire(attachments_lock_path(store), "held");
    ASSERT_TRUE(held);
    EXPECT_EQ(error_text(attach("/y", example_identity)), busy) << "a second taker in the same process";
  }
  {
    ForeignLock foreign(attachments_lock_path(store));
    // Unless the lock is really held, the refusal below would prove nothing.
    ASSERT_TRUE(foreign.holding());
    EXPECT_EQ(error_text(attach("/y", example_identity)), busy);
  }
  EXPECT_EQ(roots().size(), 3u) << "the list stayed";

  std::vector<RootAttachment> with_bad = read_root_attachments(store).value();
  with_bad[1].baseline = "short";
  // The list is written without checking its identities, which leaves the refusal to the reader.
  ASSERT_TRUE(write_integrity_document(attachments_path(store), with_bad));
  EXPECT_EQ(error_text(read_root_attachments(store)), "Invalid attached baseline identity");
  write_file(attachments_path(store), "FHI1");
  // Attaching reads the existing list first and stops when that fails, so the damaged bytes are
  // not overwritten by a list holding only the new root.
  EXPECT_EQ(error_text(attach("/z", example_identity)), attachments_path(store) + ": Truncated integrity document");
  EXPECT_EQ(read_file(attachments_path(store)), "FHI1") << "a damaged list is left to be dealt with";
}

}  // namespace
}  // namespace qv
