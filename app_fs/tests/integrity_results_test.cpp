// The integrity completions: what each changes in IntegrityState and the
// views, and what a stale one leaves alone.
#include "app_fs/integrity_work/integrity_results.hpp"

#include <gtest/gtest.h>

#include "app_fs/render_context.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

// The cycle is only a marker: the views are otherwise alike, so it tells which of them a
// completion has left in the map. The report is null.
std::shared_ptr<const IntegrityView> view_of(uint64_t cycle) {
  auto b = std::make_shared<const Baseline>();
  VerificationState s;
  s.cycle = cycle;
  return std::make_shared<const IntegrityView>(build_integrity_view(b, s, nullptr));
}

// The job's side of the same marker: a result whose cycle shows up in the view once it has been
// applied.
VerifiedRoot verified(uint64_t cycle) {
  VerifiedRoot v;
  v.baseline = std::make_shared<const Baseline>();
  v.state.cycle = cycle;
  return v;
}

BaselineSource source_named(std::string id) { return {"v", std::move(id), {}, 1}; }

TEST(IntegrityResults, VerificationResult) {
  RenderContext c;
  auto& state = c.state.get_or_create<IntegrityState>();
  state.busy = true;
  c.integrity_views["/r"] = view_of(1);
  // Not current: nothing changes, not even busy.
  apply_verification_result(c, false, "/r", verified(2));
  EXPECT_TRUE(state.busy);
  EXPECT_EQ(c.integrity_views["/r"]->state.cycle, 1u);
  // A failure keeps the view and opens the window with the error.
  apply_verification_result(c, true, "/r", fail(Error("outer").with_cause("inner")));
  EXPECT_FALSE(state.busy);
  // The whole chain of causes is joined into one line, outermost first.
  EXPECT_EQ(state.last_error, "outer: inner");
  EXPECT_TRUE(state.window_open);
  EXPECT_EQ(c.integrity_views["/r"]->state.cycle, 1u);
  // A success replaces the view under the path as written any other way.
  apply_verification_result(c, true, "/r/", verified(3));
  // The trailing slash is normalised before the map is touched. Without that, a second entry would
  // appear and the old view would stay under /r.
  ASSERT_EQ(c.integrity_views.size(), 1u);
  EXPECT_EQ(c.integrity_views["/r"]->state.cycle, 3u);
  // The earlier view had no report, so this one was built from the verification's result.
  EXPECT_TRUE(c.integrity_views["/r"]->report);
}

TEST(IntegrityResults, LoadReattachAndNewBaseline) {
  RenderContext c;
  auto& state = c.state.get_or_create<IntegrityState>();
  std::vector<LoadedRoot> loaded;
  const std::string unused = "/s/latest/x.fhi: Not a regular file; not used";
  // The third member lists the records that could not be used. The root is still loaded, and the
  // text becomes last_error.
  loaded.push_back({RootAttachment{"/a", "", false, source_named("a")}, view_of(1), {unused}});
  loaded.push_back({RootAttachment{"/b", "", true, std::nullopt}, view_of(2), {}});
  state.busy = true;
  apply_loaded_integrity_state(c, true, std::move(loaded));
  EXPECT_FALSE(state.busy);
  EXPECT_EQ(c.integrity_views.size(), 2u);
  EXPECT_EQ(state.last_error, unused);  // shown, while the window stays as it was
  EXPECT_FALSE(state.window_open);
  EXPECT_EQ(state.sources["/a"], source_named("a"));
  EXPECT_EQ(state.sources["/b"], std::nullopt);

  // A re-attachment moves a root: the view and the source under the old path must both go, or the
  // old root would still look loaded.
  apply_reattachment(c, true, std::optional(Reattached{"/a", "/moved", source_named("m"), view_of(5)}));
  EXPECT_FALSE(c.integrity_views.contains("/a"));
  EXPECT_FALSE(state.sources.contains("/a"));
  EXPECT_EQ(c.integrity_views["/moved"]->state.cycle, 5u);
  EXPECT_EQ(state.sources["/moved"], source_named("m"));
  apply_reattachment(c, true, std::optional<Reattached>{});  // nothing to do
  // The two are /b and /moved. An empty re-attachment removes and adds nothing.
  EXPECT_EQ(c.integrity_views.size(), 2u);

  // Set beforehand to show that a new baseline clears an old error, and opens the window that the
  // load above left closed.
  state.last_error = "earlier";
  state.busy = true;
  apply_new_baseline_view(c, true, NewBaselineView{"/n", view_of(0), std::nullopt});
  EXPECT_FALSE(state.busy);
  EXPECT_TRUE(state.window_open);
  EXPECT_EQ(state.last_error, std::nullopt);
  EXPECT_TRUE(c.integrity_views.contains("/n"));
  EXPECT_TRUE(state.sources.contains("/n"));
}

TEST(IntegrityResults, CreationCompletion) {
  RenderContext c;
  auto& state = c.state.get_or_create<IntegrityState>();
  // Builds what the creation job hands over. Only the complete flag varies, as it decides between
  // attaching the baseline and reporting an error.
  auto payload = [](bool complete) {
    CreatedBaseline created;
    created.identity = std::string(64, 'a');
    created.complete = complete;
    return CreationPayload{"/store", "/root", std::move(created)};
  };
  state.busy = true;
  // A stale completion asks for no attachment even though its baseline is complete, and leaves
  // busy to the newer job.
  EXPECT_FALSE(baseline_creation_completion(c, false, payload(true)));
  EXPECT_TRUE(state.busy);
  EXPECT_FALSE(baseline_creation_completion(c, true, CreationPayload{"/store", "/root", fail("no root")}));
  EXPECT_FALSE(state.busy);
  EXPECT_EQ(state.last_error, "no root");
  state.busy = true;
  // An incomplete baseline is never passed on for attaching. The run ends here, so busy is cleared
  // and the reason is shown.
  EXPECT_FALSE(baseline_creation_completion(c, true, payload(false)));
  EXPECT_FALSE(state.busy);
  EXPECT_EQ(state.last_error, l10n::tr("integrity-incomplete-baseline"));
  state.busy = true;
  auto attach = baseline_creation_completion(c, true, payload(true));
  ASSERT_TRUE(attach);
  EXPECT_TRUE(state.busy);  // until the attachment's completion
  EXPECT_EQ(attach->root_path, "/root");
  EXPECT_EQ(attach->identity, std::string(64, 'a'));
}

TEST(IntegrityResults, StorePathFollowsPortableMode) {
  RenderContext c;
  c.portable_snapshot_folder = "/p/snapshots";
  EXPECT_EQ(integrity_store_path(c), "/p/snapshots/integrity");
}

}  // namespace
}  // namespace qv
