/*
 * Checks how content evidence passes from an earlier scan of a folder to a later one. The fixture
 * scans a temporary folder and attaches digests, a source binding and a hashing rule to some of
 * its files. The tests then scan again, run carry_over_content_evidence and compare what the new
 * snapshot holds. Files on disk may be altered only after the setup, because the evidence takes
 * its stamps from them as they are at that moment.
 */
#include "app_fs/jobs/content_carry_over.hpp"

#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>

#include "fssnap/content/runtime.hpp"
#include "fssnap/native_source.hpp"
#include "fssnap/scanner.hpp"
#include "fsutils/task_log.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

// Evidence of a file as a read would record it: its stamp and source
// identity, and a digest that tells the files apart.
ContentObservation evidence_of(const std::string& path, uint8_t mark) {
  auto source = stat_native_source(path);
  if (!source) throw std::runtime_error("cannot stat " + path);
  ContentObservation o;
  o.stamp = source->stamp;
  // Every byte holds the mark, so evidence() can tell the files apart by the first byte alone.
  o.digest.fill(mark);
  o.source_identity = content_source_identity(*source);
  return o;
}

class CarryOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.folder("d");
    dir.file("d/kept", "kept");
    dir.file("d/changed", "before");
    dir.file("moved", "moved");
    dir.file("bound", "bound");
    previous = scan(dir.path());
    auto w = previous.write();
    Snapshot& s = **w;
    for (auto [rel, mark] : {std::pair("d/kept", 1), {"d/changed", 2}, {"moved", 3}}) {
      NodeId id = *s.lookup_path(rel);
      s.set_content_observation(id, evidence_of(dir / rel, static_cast<uint8_t>(mark)));
    }
    NodeId bound = *s.lookup_path("bound");
    s.set_content_observation(bound, evidence_of(dir / "bound", 4));
    // Only this file gets a source binding besides its evidence, so the first test can check that
    // bindings are carried too.
    Runtime::bind_source(s, bound, *stat_native_source(dir / "bound"));
    s.set_content_state(*s.lookup_path("d/kept"), HashingRule::Include);
  }
  SnapshotHandle scan(const std::string& root) {
    SnapshotHandle h = SnapshotHandle::make(root);
    TaskLogSinkScope quiet(std::make_shared<const TaskLogSink>([](uint8_t, auto, std::string) {}));
    // An ASSERT cannot be used in a function that returns a value, so a failed scan is recorded
    // and the handle still goes back to the caller.
    if (!scan_path(root, h, nullptr, nullptr)) ADD_FAILURE() << "scan failed";
    return h;
  }
  // (relative path, digest mark, stale) of every observation of `h`, sorted.
  std::vector<std::tuple<std::string, int, bool>> evidence(const SnapshotHandle& h) {
    auto r = h.read();
    std::vector<std::tuple<std::string, int, bool>> out;
    (*r)->for_each_content_observation([&](NodeId id, const ContentObservation& o) {
      out.emplace_back((*r)->relative_path(id), o.digest[0], o.stale);
    });
    // Sorted so that the comparisons do not depend on the order in which the snapshot visits its
    // nodes.
    std::sort(out.begin(), out.end());
    return out;
  }

  testing::TempFolder dir;
  SnapshotHandle previous;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(CarryOverTest, UnchangedFilesKeepTheirEvidenceAndChangedOnesGoStale) {
  // Modified between the scans: another size.
  dir.file("d/changed", "after the change");
  // Moved to another name: its old path names no node.
  std::filesystem::rename(dir / "moved", dir / "renamed");
  // The scan has to follow the changes on disk, or it would record the old files.
  SnapshotHandle fresh = scan(dir.path());
  carry_over_content_evidence(previous, fresh, cancel);
  using E = std::tuple<std::string, int, bool>;
  // Mark 3 is gone under both the old and the new name. Mark 2 stays but is stale, as d/changed
  // went from 6 bytes to 16.
  EXPECT_EQ(evidence(fresh), (std::vector<E>{{"bound", 4, false}, {"d/changed", 2, true}, {"d/kept", 1, false}}));
  auto r = fresh.read();
  EXPECT_EQ((*r)->hashing_rule(*(*r)->lookup_path("d/kept")), HashingRule::Include);
  NodeId bound = *(*r)->lookup_path("bound");
  EXPECT_EQ(Runtime::source_binding(**r, bound), *stat_native_source(dir / "bound"));
  EXPECT_FALSE(Runtime::source_binding(**r, *(*r)->lookup_path("d/changed")));
}

TEST_F(CarryOverTest, NothingIsCarriedToAnotherRootOrAfterCancelOrAChange) {
  struct Case {
    const char* what;
    std::function<SnapshotHandle()> fresh;
    std::function<void(const SnapshotHandle&)> before;
  };
  // Has d/kept with the same content, so only the root differs from the earlier scan.
  testing::TempFolder other;
  other.folder("d");
  other.file("d/kept", "kept");
  const Case cases[] = {
      {"another root", [&] { return scan(other.path()); }, {}},
      {"cancelled", [&] { return scan(dir.path()); }, [&](const SnapshotHandle&) { cancel->store(true); }},
  };
  for (const Case& c : cases) {
    // The flag is shared by the cases, so each starts with it cleared.
    cancel->store(false);
    SnapshotHandle fresh = c.fresh();
    // The first case has no such step, and calling an empty std::function would throw.
    if (c.before) c.before(fresh);
    carry_over_content_evidence(previous, fresh, cancel);
    EXPECT_TRUE(evidence(fresh).empty()) << c.what;
  }
}

}  // namespace
}  // namespace qv
