/*
 * Tests the steps the shell runs on a frame: building a search request from the view, starting
 * searches and taking their answers, applying delayed search text, choosing the repaint delay and
 * sampling the scan rate. Time is passed in as a value, so the tests move a clock of their own
 * instead of sleeping, except where real threads or the reaper take part. Most search tests set
 * the view, call step(), answer a recorded job and call step() again, because an answer is picked
 * up only by a later step. Requests, replies and cancel flags travel in the SearchJob, while the
 * SearchState inside the context remembers what is in flight and what was answered last.
 */
#include "app_fs/search/shell_steps.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app_fs/search/search_state.hpp"
#include "app_fs/session/session.hpp"
#include "qvtest/tree_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Records the repaint requests.
struct RecordingRepaint final : RepaintRequester {
  // Guards the two records below, so that requests from several threads do not race.
  std::mutex mutex;
  int now = 0;
  std::vector<std::chrono::nanoseconds> after;
  void request_repaint() override {
    std::lock_guard lock(mutex);
    ++now;
  }
  void request_repaint_after(std::chrono::nanoseconds delay) override {
    std::lock_guard lock(mutex);
    after.push_back(delay);
  }
};

// A snapshot "/r" with a folder "docs" holding "a.txt" and "b.txt".
SnapshotHandle small_snapshot(std::string_view root = "/r") {
  auto handle = SnapshotHandle::make(root);
  // The write lock lasts until the function returns, so the caller gets a snapshot that can be
  // read and locked again.
  auto write = handle.write();
  Snapshot& s = **write;
  const NodeId docs = s.add_folder_node(test::name(s, "docs"), kRootId, 0);
  s.add_file_node(test::name(s, "a.txt"), docs, 10, 0, 0, false, 1, std::nullopt);
  s.add_file_node(test::name(s, "b.txt"), docs, 20, 0, 0, false, 1, std::nullopt);
  return handle;
}

// A RenderContext in search mode over open snapshots, whose searches a
// fake spawner holds until the test answers them.
struct SearchFixture {
  // Declared first and so destroyed last: the search state inside it outlives the recorded jobs.
  RenderContext app;
  std::shared_ptr<RecordingRepaint> repaint = std::make_shared<RecordingRepaint>();
  std::vector<SearchJob> jobs;
  MonotonicTime now = MonotonicTime(10s);
  int opened = 0;

  explicit SearchFixture(int snapshots = 1) {
    app.repaint = repaint;
    for (int i = 0; i < snapshots; ++i) open(small_snapshot("/r" + std::to_string(i)));
    app.session.scanning = false;
    app.column_mode = ColumnMode::Search;
    // The spawner captures this, so a fixture must not be copied or moved. Returning true reports
    // a started search; the job then stays in flight until answer() or a direct send on its reply.
    state().spawner = [this](SearchJob job) {
      jobs.push_back(std::move(job));
      return true;
    };
  }
  void open(SnapshotHandle handle) {
    // The counter gives every snapshot its own path, so a later open() never replaces an earlier
    // one. An install also marks a scan as running, hence the reset afterwards: these tests want
    // finished snapshots.
    install_snapshot(app, InstallKind::folder_scan, std::make_shared<std::atomic<bool>>(false),
                     "/x" + std::to_string(++opened), std::move(handle), true);
    app.session.scanning = false;
  }
  SearchState& state() { return app.state.get_or_create<SearchState>(); }
  // Moves the clock first, then runs one frame at the new time; 16 ms is roughly a frame at 60 per
  // second. A step of 0ms runs another frame at the same instant.
  void step(std::chrono::nanoseconds later = 16ms) {
    now += later;
    search_step(app, now);
  }
  // Answers job i with output for its request.
  void answer(std::size_t i) {
    SearchResult r;
    // The request is copied from the job because search_step tells by it whether an answer belongs
    // to what the view asks now.
    r.request = jobs[i].request;
    r.matches = std::make_shared<const std::vector<NodeKey>>(std::vector<NodeKey>{{1, 0}});
    jobs[i].reply->send(std::move(r));
  }
};

// The query is trimmed and lower-cased, " Docs " giving "docs", and text made of just spaces and
// stars gives none. Path mode needs a query: it comes from a slash in the text or from the
// setting.
TEST(SearchRequestFromView, QueryPathModeAndFilters) {
  struct Case {
    const char* what;
    ColumnMode mode;
    std::string text;
    bool match_path;
    std::optional<std::string> query;
    bool path_mode;
  };
  const Case cases[] = {
      {"spaces and stars are no query", ColumnMode::Search, "  * ** ", false, std::nullopt, false},
      {"a plain query", ColumnMode::Search, " Docs ", false, "docs", false},
      {"a slash matches paths", ColumnMode::Search, "docs/a", false, "docs/a", true},
      {"the setting matches paths too", ColumnMode::Search, "docs", true, "docs", true},
      {"no search outside the search mode", ColumnMode::Size, "docs", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    RenderContext app;
    app.column_mode = c.mode;
    app.search_text = c.text;
    app.match_path = c.match_path;
    const SearchRequest r = search_request_from_view(app);
    EXPECT_EQ(r.query, c.query) << c.what;
    EXPECT_EQ(r.path_mode, c.path_mode) << c.what;
  }
  RenderContext app;
  // The two file settings are opposed on purpose, so the result tells which one was read:
  // show_files outside the search mode, search_show_files inside it. The folder and error settings
  // count only in search mode.
  app.show_files = false;
  app.search_show_files = true;
  app.search_show_folders = false;
  app.search_errors_only = true;
  app.group_filter = GroupFilter::category("Images");
  EXPECT_FALSE(search_request_from_view(app).include_files);
  EXPECT_TRUE(search_request_from_view(app).include_folders) << "outside search mode folders always";
  EXPECT_FALSE(search_request_from_view(app).errors_only);
  EXPECT_TRUE(search_request_from_view(app).show_collapsed_contents) << "implied by a group filter";
  app.column_mode = ColumnMode::Search;
  EXPECT_TRUE(search_request_from_view(app).include_files);
  EXPECT_FALSE(search_request_from_view(app).include_folders);
  EXPECT_TRUE(search_request_from_view(app).errors_only);
}

// Columns without a sort key of their own, such as Percent and Duplicates, fall back to size, and
// so does the raw value 20 in the last row.
TEST(SearchSortKey, ByTheSortColumn) {
  const std::pair<TreeColumnKind, SortKey> table[] = {
      {TreeColumnKind::Name, SortKey::name},         {TreeColumnKind::Percent, SortKey::size},
      {TreeColumnKind::Size, SortKey::size},         {TreeColumnKind::Folders, SortKey::folders},
      {TreeColumnKind::Files, SortKey::files},       {TreeColumnKind::Modified, SortKey::modified},
      {TreeColumnKind::Duplicates, SortKey::size},   {TreeColumnKind::ScanTime, SortKey::scan_time},
      {TreeColumnKind::CompressedSize, SortKey::size}, {TreeColumnKind::CompressionRatio, SortKey::size},
      {TreeColumnKind::Folder, SortKey::folder},     {TreeColumnKind::Classification, SortKey::size},
      {static_cast<TreeColumnKind>(20), SortKey::size},
  };
  for (const auto& [column, key] : table) EXPECT_EQ(search_sort_key(column), key) << static_cast<int>(column);
}

// Major means that another set of snapshots is open: a different number, order, epoch or slot.
// Minor means that the same snapshots have changed: their revision, their classification or the
// end of their scan.
TEST(CompareFingerprints, MajorAndMinorChanges) {
  const SnapshotFingerprint a{1, 5, 0, 0, false}, b{2, 7, 0, 1, true};
  // Takes the fingerprint by value, so a and b stay as they are for the other cases.
  auto with = [](SnapshotFingerprint f, auto change) {
    change(f);
    return f;
  };
  struct Case {
    std::vector<SnapshotFingerprint> now;
    FingerprintChange change;
  };
  const Case cases[] = {
      {{a, b}, FingerprintChange::Equal},
      {{a}, FingerprintChange::Major},
      {{b, a}, FingerprintChange::Major},
      {{with(a, [](auto& f) { f.epoch = 9; }), b}, FingerprintChange::Major},
      {{a, with(b, [](auto& f) { f.slot = 4; })}, FingerprintChange::Major},
      {{with(a, [](auto& f) { f.revision = 6; }), b}, FingerprintChange::Minor},
      {{a, with(b, [](auto& f) { f.classification_revision = 3; })}, FingerprintChange::Minor},
      {{with(a, [](auto& f) { f.scan_ended = true; }), b}, FingerprintChange::Minor},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(compare_fingerprints({a, b}, cases[i].now), cases[i].change) << i;
}

TEST(SearchStep, NoQueryNoSearchAndTheResultsGo) {
  SearchFixture f;
  f.app.search_text = " * ";
  // Put in by hand, so that the step has results to remove.
  f.app.search_results = SearchResult{};
  f.step();
  EXPECT_TRUE(f.jobs.empty());
  EXPECT_FALSE(f.app.search_results.has_value());
}

// Follows one state through four searches. A superseded job has its cancel flag set and its late
// answer is ignored; shown results change only when an answer for the current request arrives.
TEST(SearchStep, OneSearchPerRequestAndASupersededOneIsCancelled) {
  SearchFixture f;
  f.app.search_text = "a";
  f.step();
  f.step();
  ASSERT_EQ(f.jobs.size(), 1u) << "an unchanged request starts nothing";
  EXPECT_EQ(f.jobs[0].request.query, "a");
  EXPECT_EQ(f.jobs[0].snapshots.size(), 1u);

  f.app.search_text = "b";
  f.step();
  ASSERT_EQ(f.jobs.size(), 2u);
  EXPECT_TRUE(f.jobs[0].cancel->load());
  EXPECT_FALSE(f.jobs[1].cancel->load());
  f.answer(0);  // too late: never read
  f.step();
  EXPECT_FALSE(f.app.search_results.has_value());
  f.answer(1);
  f.step();
  ASSERT_TRUE(f.app.search_results.has_value());
  EXPECT_EQ(f.app.search_results->request.query, "b");
  EXPECT_FALSE(f.state().in_flight.has_value());

  f.app.search_text = "c";
  f.step();
  ASSERT_EQ(f.jobs.size(), 3u);
  EXPECT_TRUE(f.app.search_results.has_value()) << "the previous results stay while the new search runs";
  // The text returns to b while c is in flight. The state still holds b's output, so no job is
  // needed until c's answer takes its place; from then on b has nothing to restore from and is
  // sent again as the fourth job.
  f.app.search_text = "b";
  f.step();
  EXPECT_EQ(f.jobs.size(), 3u) << "back to the answered request: nothing to send";
  f.answer(2);  // the search for c still answers
  f.step();
  ASSERT_TRUE(f.app.search_results.has_value());
  EXPECT_EQ(f.app.search_results->request.query, "b") << "c's results are not shown for b";
  f.step();
  ASSERT_EQ(f.jobs.size(), 4u) << "b's output was replaced: b is searched again";
  EXPECT_EQ(f.jobs[3].request.query, "b");
}

// Replaced matches go to the reaper on the next calm frame: the frame that
// shows an answer and the frame that hands a search over wake no other
// thread.
TEST(SearchStep, ReplacedMatchesAreFreedOffTheInterfaceThreadAfterACalmFrame) {
  SearchFixture f;
  // Polls for up to about 5 s, since the reaper works on its own thread. It returns the real
  // count, so a timeout shows up as a wrong number in the caller's check.
  auto freed = [&](uint64_t n) {
    for (int i = 0; i < 5000 && f.state().reaper().freed() < n; ++i) std::this_thread::sleep_for(1ms);
    return f.state().reaper().freed();
  };
  f.app.search_text = "a";
  f.step();
  f.answer(0);
  f.step();
  ASSERT_TRUE(f.app.search_results.has_value());
  // A weak pointer does not keep the matches alive, so expired() turns true only when the state,
  // the results and the reaper have all let go.
  std::weak_ptr<const std::vector<NodeKey>> first = f.app.search_results->matches;
  // A newer answer: a's matches, held by the state and the shown results,
  // wait while the answer is shown and the next search is handed over.
  f.app.search_text = "b";
  f.step();
  f.answer(1);
  f.step();
  ASSERT_EQ(f.app.search_results->request.query, "b");
  // Two references to one vector: the state's and that of the results shown before. Both wait in
  // the retired list, and the reaper's count later rises by one for the pair.
  EXPECT_EQ(f.state().retired(), 2u) << "the frame that shows an answer";
  f.app.search_text = "c";
  f.step();
  ASSERT_EQ(f.jobs.size(), 3u);
  EXPECT_EQ(f.state().retired(), 2u) << "the frame that hands a search over";
  EXPECT_EQ(f.state().reaper().freed(), 0u);
  EXPECT_FALSE(first.expired());
  // Nothing changed since the last frame and c is still unanswered, so this step neither sends a
  // search nor takes an answer.
  f.step();
  EXPECT_EQ(f.state().retired(), 0u) << "a calm frame";
  EXPECT_EQ(freed(1), 1u);
  EXPECT_TRUE(first.expired());
  // No query any more: b's, still shown, go at once (nothing else happens
  // on that frame).
  std::weak_ptr<const std::vector<NodeKey>> second = f.app.search_results->matches;
  f.app.search_text.reset();
  f.step();
  EXPECT_FALSE(f.app.search_results.has_value());
  EXPECT_EQ(freed(2), 2u);
  EXPECT_TRUE(second.expired());
}

TEST(SearchStep, AnsweredResultsComeBackOnlyForTheirOwnRequest) {
  SearchFixture f;
  f.app.search_text = "a";
  f.step();
  f.answer(0);
  f.step();
  ASSERT_TRUE(f.app.search_results.has_value());
  // The state keeps the last output with its request, which is why clearing the view's copy loses
  // nothing and no second job is needed.
  f.app.search_results.reset();  // a view dropped them
  f.step();
  EXPECT_TRUE(f.app.search_results.has_value()) << "restored for the same request";

  // The text is the same, but the filter is part of the request, so the kept output no longer fits
  // and a second search starts.
  f.app.search_show_files = false;  // another request, answered with nothing yet
  f.app.search_results.reset();
  f.step();
  EXPECT_FALSE(f.app.search_results.has_value()) << "the old filters' results do not come back";
  EXPECT_EQ(f.jobs.size(), 2u);
}

TEST(SearchStep, AnAnswerWithoutOutputKeepsThePreviousAndTriesAgain) {
  SearchFixture f;
  f.app.search_text = "a";
  f.step();
  // An empty reply ends the search without output. The frame that takes it sends nothing; the next
  // frame finds the request still unanswered and sends it again.
  f.jobs[0].reply->send(std::nullopt);
  f.step();
  EXPECT_FALSE(f.state().in_flight.has_value()) << "answered";
  EXPECT_TRUE(f.state().completed_at.has_value());
  EXPECT_EQ(f.jobs.size(), 1u);
  f.step();
  ASSERT_EQ(f.jobs.size(), 2u) << "the same request is sent again";
  EXPECT_EQ(f.jobs[1].request, f.jobs[0].request);
}

TEST(SearchStep, ANewSnapshotIsAMajorChange) {
  SearchFixture f;
  f.app.search_text = "a";
  f.step();
  f.answer(0);
  f.step();
  ASSERT_TRUE(f.app.search_results.has_value());
  // The fixture keeps the first snapshot open, so the new job covers two. Results found over the
  // old set are dropped before the new answer is there, unlike after a change of text.
  f.open(small_snapshot("/other"));
  f.step();
  EXPECT_FALSE(f.app.search_results.has_value()) << "results go at once";
  ASSERT_EQ(f.jobs.size(), 2u);
  EXPECT_EQ(f.jobs[1].snapshots.size(), 2u);
}

TEST(SearchStep, AChangingFinishedSnapshotSearchesAtMostEvery100ms) {
  SearchFixture f;
  f.app.search_text = "a";
  f.step();
  f.answer(0);
  // No time passes in this step, so the time of the answer equals f.now and the 100 ms can be
  // counted exactly from it.
  f.step(0ms);  // answered at `now`
  const MonotonicTime answered = f.now;
  // The lock is a temporary that ends with the statement. Held any longer, it would make the next
  // step postpone its decision for another reason.
  auto touch = [&] { (**f.app.session.current_snapshot()->write()).record_mutation(kRootId, false); };
  touch();
  // Leaves only the delays requested by the next step: 40 ms after the answer, 100 - 40 = 60 ms
  // remain.
  f.repaint->after.clear();
  f.step(40ms);
  EXPECT_EQ(f.jobs.size(), 1u) << "too soon after the answer";
  ASSERT_FALSE(f.repaint->after.empty());
  EXPECT_EQ(f.repaint->after.back(), 60ms) << "woken when the 100 ms are up";
  EXPECT_TRUE(f.app.search_results.has_value()) << "a minor change keeps the results";
  // Exactly 100 ms after the answer is late enough; the limit itself counts as passed.
  f.now = answered + 100ms;
  f.step(0ms);
  EXPECT_EQ(f.jobs.size(), 2u);
}

TEST(SearchStep, AWriteLockedSnapshotPostponesTheDecision) {
  SearchFixture f;
  f.app.search_text = "a";
  {
    // The guard is held on the thread that runs the step, so the step has to give up when it can't
    // read; waiting for the lock would never end. The following step, with the lock gone, starts
    // the search.
    auto write = f.app.session.current_snapshot()->write();
    f.step();
  }
  EXPECT_TRUE(f.jobs.empty());
  f.step();
  EXPECT_EQ(f.jobs.size(), 1u);
}

TEST(SearchStep, AFailedStartCountsAsAnAnswerWithoutOutput) {
  SearchFixture f;
  // Returning false means that no search was started, so no reply will ever come. The step has to
  // close the request itself, or it would stay in flight and block the retry.
  f.state().spawner = [](SearchJob) { return false; };
  f.app.search_text = "a";
  f.step();
  EXPECT_FALSE(f.state().in_flight.has_value()) << "nothing is left in flight";
  EXPECT_TRUE(f.state().completed_at.has_value());
}

TEST(SearchStep, RealThreadsSearchAndAreJoinedAtTheEnd) {
  SearchFixture f;
  // Without a spawner the state starts real threads.
  f.state().spawner = nullptr;
  f.app.search_text = "txt";
  f.step();
  // Real time limits the wait, while the fixture's own clock moves on by 16 ms per step
  // regardless.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!f.app.search_results && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    f.step();
  }
  ASSERT_TRUE(f.app.search_results.has_value());
  EXPECT_EQ(f.app.search_results->matches->size(), 2u) << "a.txt and b.txt";
  // Quitting with a search in flight: the state's end cancels and joins it.
  f.app.search_text = "a";
  f.step();
  // The thread may or may not have answered by now, so either state is accepted.
  EXPECT_TRUE(f.state().in_flight.has_value() || f.app.search_results.has_value());
}

// Each request after the first goes to the thread started ahead for it,
// on a frame that neither handed a search over nor took an answer; every
// answer is its own request's, and finished threads leave the state
// (joined elsewhere). The state's end also ends the thread still waiting.
TEST(SearchStep, RealThreadsAnswerRequestsInTurn) {
  SearchFixture f;
  f.state().spawner = nullptr;
  const struct {
    const char* text;
    // Counted over the tree docs, a.txt and b.txt. Names are matched and not paths, so "docs"
    // finds the folder alone and not the two files in it.
    size_t matches;
  } cases[] = {{"txt", 2}, {"a.txt", 1}, {"docs", 1}, {"nothing", 0}, {"b", 1}};
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (const auto& c : cases) {
    f.app.search_text = c.text;
    f.step();
    EXPECT_FALSE(f.state().has_thread_ahead()) << c.text << ": the frame that hands a search over starts none";
    // The query has to be compared as well, because the previous case's results stay shown until
    // the new answer is taken.
    while (!(f.app.search_results && f.app.search_results->request.query == c.text) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
      f.step();
    }
    ASSERT_TRUE(f.app.search_results.has_value()) << c.text;
    ASSERT_EQ(f.app.search_results->request.query, c.text);
    EXPECT_EQ(f.app.search_results->matches->size(), c.matches) << c.text;
    f.step();
    EXPECT_TRUE(f.state().has_thread_ahead()) << c.text << ": a quiet frame starts the next one";
  }
  // Finished threads leave the state only while steps run, so the loop keeps stepping instead of
  // just sleeping.
  while (f.state().running_threads() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
    f.step();
  }
  EXPECT_EQ(f.state().running_threads(), 0u);
}

// The deadline is inclusive: at 199 ms the text waits, at 200 ms it is applied and both pending
// fields are cleared. The delay is the remaining 1 ms plus 1 ms.
TEST(PendingSearchText, AppliedOnceItsDeadlinePassed) {
  RenderContext app;
  const MonotonicTime t0(5s);
  app.pending_search_text = "abc";
  app.pending_search_deadline = t0 + 200ms;
  apply_pending_search_text(app, t0 + 199ms);
  EXPECT_FALSE(app.search_text.has_value());
  EXPECT_EQ(shell_repaint_delay(app, t0 + 199ms), 2ms) << "woken 1 ms after the deadline";
  apply_pending_search_text(app, t0 + 200ms);
  EXPECT_EQ(app.search_text, "abc");
  EXPECT_FALSE(app.pending_search_text.has_value());
  EXPECT_FALSE(app.pending_search_deadline.has_value());
}

// Each condition is added while the weaker one before it still holds, so the shorter delay shows
// which rule comes first. The file operation alone is cleared again, to show that a running scan
// gives 250 ms by itself.
TEST(ShellRepaintDelay, FirstMatchingRule) {
  const MonotonicTime t0(5s);
  RenderContext app;
  EXPECT_EQ(shell_repaint_delay(app, t0), 1s);
  app.file_operation_marker = 3;
  EXPECT_EQ(shell_repaint_delay(app, t0), 250ms);
  app.file_operation_marker = no_file_operation;
  app.session.scanning = true;
  EXPECT_EQ(shell_repaint_delay(app, t0), 250ms);
  app.state.get_or_create<SearchState>().in_flight = InFlightSearch{};
  EXPECT_EQ(shell_repaint_delay(app, t0), 50ms);
  app.pending_search_deadline = t0 - 1s;
  EXPECT_EQ(shell_repaint_delay(app, t0), 1ms) << "a passed deadline: at once, plus the 1 ms";
}

TEST(ScanRate, GrowthPerSecondOverTheLastSecond) {
  RenderContext app;
  auto handle = SnapshotHandle::make("/r");
  install_snapshot(app, InstallKind::folder_scan, std::make_shared<std::atomic<bool>>(false), "/r", handle, false);
  ASSERT_TRUE(app.session.scan_running());
  MonotonicTime clock(100s);
  // Counts over all calls of add_nodes, so each folder gets a new name. The write lock ends with
  // the lambda, before the next sample reads the snapshot.
  int made = 0;
  auto add_nodes = [&](int n) {
    auto write = handle.write();
    for (int i = 0; i < n; ++i) (*write)->add_folder_node(test::name(**write, "f" + std::to_string(++made)), kRootId, 0);
  };
  auto sample = [&](std::chrono::nanoseconds later) {
    clock += later;
    sample_scan_rate(app, clock, [&] { return clock; });
  };
  sample(0ms);
  EXPECT_FALSE(app.session.scan_rate.has_value()) << "one sample";
  add_nodes(3);
  sample(100ms);
  EXPECT_EQ(app.session.scan_rate_samples.size(), 1u) << "at most every 250 ms";
  sample(150ms);  // 250 ms after the first: 3 nodes in 0.25 s
  EXPECT_EQ(app.session.scan_rate, 12u);
  add_nodes(1);
  sample(750ms);  // exactly 1 s after the first sample, which stays
  EXPECT_EQ(app.session.scan_rate_samples.size(), 3u);
  EXPECT_EQ(app.session.scan_rate, 4u);
  add_nodes(1);
  // The clock is now 1.4 s after the first sample, so the window begins at 0.4 s. The samples at 0
  // and 0.25 s drop out, leaving those at 1.0 and 1.4 s.
  sample(400ms);  // the first two samples are older than 1 s: 1 node in 0.4 s
  EXPECT_EQ(app.session.scan_rate_samples.size(), 2u);
  EXPECT_EQ(app.session.scan_rate, 3u) << "2.5 rounds away from zero";
}

}  // namespace
}  // namespace qv
