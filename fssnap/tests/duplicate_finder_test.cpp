// The duplicate finder's run: its one answer, no result when the sources
// changed or stayed locked, and the log line.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "duplicate_fixture.hpp"
#include "scan_fixture.hpp"

namespace qv {
namespace {

using testing::add_hashed;
using testing::find_in;
using testing::FinderOptions;
using testing::make_request;
using testing::run_finder;
using Sources = std::vector<std::pair<uint16_t, SnapshotHandle>>;

// Runs the finder from request to answer and checks the single message it sends. Requests carry
// stamps of the sources taken when they were built; a mismatch, a cancel flag or a name search
// blocked by a writer yields a message without a result, which is distinct from an answer with no
// groups. Tests that hold a write lock run the finder on a second thread, and the others call it
// directly. Several tests loop over the strategies listed here, because these rules apply to each
// of them.
constexpr DuplicateStrategy kAll[] = {DuplicateStrategy::NameAndSize, DuplicateStrategy::Content,
                                      DuplicateStrategy::FuzzyName};

FinderOptions with(DuplicateStrategy strategy) {
  FinderOptions o;
  o.strategy = strategy;
  return o;
}

// The two files agree in name, size and digest, so the name and size strategy and the content
// strategy both find one group. Fuzzy matching finds none.
SnapshotHandle twin_files() {
  auto s = std::make_unique<Snapshot>("/r");
  add_hashed(*s, "a/f", 4, 0x01);
  add_hashed(*s, "b/f", 4, 0x01);
  return SnapshotHandle(std::move(s));
}

TEST(DuplicateFinder, AnswersWithRefreshedKeyAndGroups) {
  SnapshotHandle h = twin_files();
  for (DuplicateStrategy strategy : kAll) {
    testing::LogRecorder log;
    DuplicateRequest request = make_request({{5, h}}, with(strategy));
    // The view fields are filled with recognisable values to show that the finder hands them back
    // unchanged in the key.
    request.key.view_text = "view";
    request.key.view_values = {7, 8};
    DuplicateResult r = run_finder(request);
    ASSERT_TRUE(r) << int(strategy);
    EXPECT_TRUE(r->key == request.key);
    EXPECT_EQ(r->key.view_values, request.key.view_values);
    const size_t groups = strategy == DuplicateStrategy::FuzzyName ? 0 : 1;
    EXPECT_EQ(r->groups.groups->size(), groups);
    EXPECT_EQ(r->groups.display_order->size(), groups);
    // Two files of 4 bytes waste one copy, so the total is 4 with a group and 0 without.
    EXPECT_EQ(r->groups.total_wasted, 4 * groups);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, task_log_level::detail);
    // The elapsed time varies between runs, so just the text before and after it is compared.
    EXPECT_TRUE(lines[0].text.starts_with("view-cache-rebuild cache=duplicates elapsed=")) << lines[0].text;
    EXPECT_TRUE(lines[0].text.ends_with("s groups=" + std::to_string(groups))) << lines[0].text;
  }
}

TEST(DuplicateFinder, SortColumnChangesNothingButTheKey) {
  auto s = std::make_unique<Snapshot>("/r");
  // p[2] is the file's name: f files get size 4 and g files size 9, with the letter as digest
  // fill. Two headers and five members make the 7 lines expected below.
  for (const char* p : {"a/f", "b/f", "c/f", "a/g", "b/g"}) add_hashed(*s, p, p[2] == 'f' ? 4 : 9, p[2]);
  SnapshotHandle h(std::move(s));
  for (DuplicateStrategy strategy : {DuplicateStrategy::NameAndSize, DuplicateStrategy::Content}) {
    std::vector<std::vector<std::string>> answers;
    for (auto [key, column] : {std::pair(SortKey::name, 0), std::pair(SortKey::size, 3), std::pair(SortKey::path, 7)}) {
      DuplicateRequest request = make_request({{0, h}}, with(strategy));
      request.sort_key = key;
      request.key.sort_column = static_cast<uint8_t>(column);
      DuplicateResult r = run_finder(std::move(request));
      ASSERT_TRUE(r);
      answers.push_back(testing::describe(*r, {{0, h}}));
    }
    EXPECT_EQ(answers[0].size(), 7u);
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(answers[2], answers[0]);
  }
}

TEST(DuplicateFinder, NoSourcesNoGroups) {
  for (DuplicateStrategy strategy : kAll) {
    DuplicateResult r = find_in({}, with(strategy));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->groups.groups->empty());
    EXPECT_EQ(r->groups.total_wasted, 0u);
  }
}

TEST(DuplicateFinder, ChangedSourcesGiveNoResult) {
  SnapshotHandle h = twin_files();
  for (DuplicateStrategy strategy : kAll) {
    // Built anew for each strategy so that its stamps are current; the mutation that follows is
    // then the only reason for a refusal.
    DuplicateRequest request = make_request({{0, h}}, with(strategy));
    (*h.write())->record_mutation(kRootId);
    EXPECT_FALSE(run_finder(std::move(request))) << "outdated stamp, strategy " << int(strategy);
  }
  DuplicateRequest request = make_request({{0, h}}, with(DuplicateStrategy::Content));
  // The source keeps slot 0 while its stamp now names slot 1, so the two can't be paired.
  request.key.stamps[0].source = 1;
  EXPECT_FALSE(run_finder(std::move(request))) << "a source without a stamp";
}

TEST(DuplicateFinder, CancelledRequestGivesNoResult) {
  SnapshotHandle h = twin_files();
  for (DuplicateStrategy strategy : kAll) {
    for (bool cancelled : {false, true}) {
      DuplicateRequest request = make_request({{0, h}}, with(strategy));
      request.cancel = std::make_shared<std::atomic<bool>>(cancelled);
      EXPECT_EQ(run_finder(std::move(request)).has_value(), !cancelled) << int(strategy);
    }
  }
}

TEST(DuplicateFinder, NamePathGivesUpOnAHeldWriteLock) {
  SnapshotHandle free = twin_files(), held = twin_files();
  DuplicateRequest request = make_request({{0, free}, {1, held}}, with(DuplicateStrategy::NameAndSize));
  // Held until the test ends, so the finder can't get this source at any point and must give up by
  // itself.
  auto writer = held.write();
  // Starts out filled, so the check for no result proves that the finder's message replaced it.
  DuplicateResult result = DuplicateAnswer{};
  const auto start = std::chrono::steady_clock::now();
  std::thread finder([&] { result = run_finder(std::move(request)); });
  finder.join();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(result);
  // The lower bound shows that the finder keeps trying for a while before it gives up; the upper
  // one, that it doesn't wait for the writer.
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(DuplicateFinder, ContentPathWaitsForAWriter) {
  SnapshotHandle h = twin_files();
  DuplicateRequest request = make_request({{0, h}}, with(DuplicateStrategy::Content));
  DuplicateResult result;
  // Declared outside the block because the writer must be released before the join. Joining while
  // it is held would wait forever on a finder that is waiting for the lock.
  std::thread finder;
  {
    auto writer = h.write();
    finder = std::thread([&] { result = run_finder(std::move(request)); });
    // Longer than the 100 ms after which the name search may already have given up, so a result
    // shows that the content path waits longer.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  finder.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->groups.groups->size(), 1u);
}

TEST(DuplicateFinder, ReleasesItsSourcesAlsoWhenNobodyListens) {
  SnapshotHandle h = twin_files();
  for (bool listening : {true, false}) {
    DuplicateRequest request = make_request({{0, h}}, {});
    auto [sender, receiver] = make_bounded_channel<DuplicateResult>(1);
    request.result_sender = std::move(sender);
    if (!listening) receiver.close();
    find_duplicates(std::move(request));
    // The request held a second reference to the snapshot. A count of 1 means that it was dropped
    // by the time the call returned, even with the receiver closed.
    EXPECT_EQ(h.use_count(), 1) << listening;
    EXPECT_EQ(receiver.try_recv().has_value(), listening);
  }
}

}  // namespace
}  // namespace qv
