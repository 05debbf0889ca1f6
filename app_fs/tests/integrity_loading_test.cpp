// Loading the store's results: roots with and without a report, the
// refusals of a damaged or foreign latest record or state, and the
// re-attachment of a moved root.
#include "app_fs/integrity_work/integrity_loading.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app_fs/integrity_work/baseline_creation_job.hpp"
#include "app_fs/integrity_work/creation_attachment.hpp"
#include "app_fs/integrity_work/verification_job.hpp"
#include "fssnap/content/integrity/baseline_attachments.hpp"
#include "fssnap/content/integrity/integrity_document.hpp"
#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "fssnap/content/integrity/verification_state_file.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

struct Store {
  TempFolder t;
  std::string store = t / "store";

  // Creates and attaches a baseline of a one-file folder `name`.
  std::shared_ptr<const Baseline> attach(const std::string& name) {
    const std::string root = t.folder(name);
    t.file(name + "/f", name);
    BaselineCreationRequest r;
    r.root_path = root;
    r.store = store;
    r.storage_locations = {store};
    IntegrityJobSink sink;
    BaselineCreationEnd end = create_baseline_job(r, sink);
    EXPECT_TRUE(end.result && end.result->complete);
    EXPECT_TRUE(attach_created_baseline(store, end.result->identity, end.result->baseline, root));
    return std::make_shared<const Baseline>(end.result->baseline);
  }
  VerifiedRoot verify(const std::string& name, const std::shared_ptr<const Baseline>& baseline) {
    VerifyRequest r;
    r.store = store;
    r.root_path = t / name;
    r.baseline = baseline;
    r.recorded_root = baseline->source;
    r.storage_locations = {store};
    IntegrityJobSink sink;
    VerificationEnd end = verify_baseline_job(r, sink);
    EXPECT_TRUE(end.result);
    return std::move(*end.result);
  }
  std::string pair(const Baseline& b) const { return *derive_integrity_identity(baseline_identity(b), b.source); }
};

TEST(IntegrityLoading, RootsWithAndWithoutReport) {
  Store s;
  auto none = load_integrity_roots(s.store);
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_TRUE(none->empty());
  auto a = s.attach("a");
  auto b = s.attach("b");
  const VerifiedRoot verified = s.verify("a", a);
  auto loaded = load_integrity_roots(s.store);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->size(), 2u);
  EXPECT_EQ((*loaded)[0].attachment.root_path, s.t / "a");
  ASSERT_TRUE((*loaded)[0].view->report);
  EXPECT_EQ(*(*loaded)[0].view->report, verified.report);
  EXPECT_EQ((*loaded)[0].view->state, verified.state);
  EXPECT_EQ((*loaded)[0].view->folder("")->verified, 1u);
  EXPECT_FALSE((*loaded)[1].view->report);
  EXPECT_EQ((*loaded)[1].view->state.cycle, 0u);
  EXPECT_EQ(*(*loaded)[1].view->baseline, *b);
}

TEST(IntegrityLoading, DamagedOrForeignRecordsFailTheWholeLoad) {
  struct Case {
    const char* name;
    std::function<void(Store&, const Baseline& a, const std::string& b_report)> damage;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"latest not an identity",
       [](Store& s, const Baseline& a, const std::string&) {
         ASSERT_TRUE(write_integrity_document<std::string>(latest_path(s.store, s.pair(a)), "../../x"));
       },
       "Invalid integrity document identity"},
      {"latest naming another root's report",
       [](Store& s, const Baseline& a, const std::string& b_report) {
         ASSERT_TRUE(write_integrity_document<std::string>(latest_path(s.store, s.pair(a)), b_report));
       },
       std::string(report_of_another_root)},
      {"state one item short",
       [](Store& s, const Baseline& a, const std::string&) {
         VerificationState short_state = fresh_verification_state(baseline_identity(a), a.source, 0);
         ASSERT_TRUE(write_verification_state(s.store, short_state));
       },
       "Verification state belongs to another baseline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store s;
    auto a = s.attach("a");
    auto b = s.attach("b");
    s.verify("a", a);
    c.damage(s, *a, s.verify("b", b).report_identity);
    auto loaded = load_integrity_roots(s.store);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(), c.error);
  }
}

TEST(IntegrityLoading, MovedRootIsReattachedAndKeepsItsState) {
  Store s;
  auto a = s.attach("a");
  auto other = s.attach("other");
  s.verify("a", a);
  std::filesystem::rename(s.t / "a", s.t / "moved");
  auto loaded = load_integrity_roots(s.store);
  ASSERT_TRUE(loaded);
  const auto candidates = reattach_candidates(*loaded);
  // A folder matching no candidate changes nothing.
  auto nothing = reattach_moved_root(s.store, candidates, s.t.folder("unrelated"));
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  auto moved = reattach_moved_root(s.store, candidates, s.t / "moved");
  ASSERT_TRUE(moved) << moved.error().display();
  ASSERT_TRUE(*moved);
  EXPECT_EQ((*moved)->old_root, s.t / "a");
  auto attachments = read_root_attachments(s.store);
  ASSERT_TRUE(attachments);
  ASSERT_EQ(attachments->size(), 2u);
  EXPECT_EQ((*attachments)[0].root_path, s.t / "other");
  EXPECT_EQ((*attachments)[1].root_path, s.t / "moved");
  EXPECT_FALSE((*attachments)[1].identity_changed);
  // The moved root loads with the state and report made at its old path.
  auto again = load_integrity_roots(s.store);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ((*again)[1].view->state.cycle, 1u);
  EXPECT_TRUE((*again)[1].view->report);
}

}  // namespace
}  // namespace qv
