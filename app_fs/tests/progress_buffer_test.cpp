// The progress batcher of file operations: when updates leave, what they
// hold, and that nothing waiting is ever lost at the final flush.
#include "app_fs/file_operations/progress_buffer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qvtest/fake_clock.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::SizeIs;

// Collects what the buffer sends. The sink keeps a pointer to this object, so it must outlive the
// buffer and stay where it is.
struct Sent {
  std::vector<ProgressUpdate> updates;
  ProgressSink sink() {
    return [this](ProgressUpdate u) { updates.push_back(std::move(u)); };
  }
};

TEST(ProgressBuffer, SendsEvery150MsOrAt64MessagesOrWhenForced) {
  testing::FakeClock clock;
  Sent sent;
  ProgressBuffer buffer(sent.sink(), [&] { return clock.now(); });
  buffer.add_message("first");
  buffer.flush(false);
  EXPECT_THAT(sent.updates, SizeIs(1)) << "the first update is not held back";

  // Only 10 ms have passed since the first send, so the count alone decides: 63 messages wait, and
  // the 64th sends them all as one update with the clock unchanged.
  for (int i = 0; i < 63; ++i) buffer.add_message("m");
  clock.advance(10ms);
  buffer.flush(false);
  EXPECT_THAT(sent.updates, SizeIs(1)) << "63 messages wait for the interval";
  buffer.add_message("64th");
  buffer.flush(false);
  ASSERT_THAT(sent.updates, SizeIs(2));
  EXPECT_THAT(sent.updates[1].messages, SizeIs(64));

  buffer.add_message("late");
  // The interval runs from the second send, at 10 ms. At 159 ms only 149 have passed and "late"
  // waits; at 160 ms the full 150 are reached, which is enough.
  clock.advance(149ms);
  buffer.flush(false);
  EXPECT_THAT(sent.updates, SizeIs(2));
  clock.advance(1ms);
  buffer.flush(false);
  EXPECT_THAT(sent.updates, SizeIs(3));

  buffer.flush(true);
  EXPECT_THAT(sent.updates, SizeIs(3)) << "nothing waiting sends nothing";
  buffer.add_message("forced");
  buffer.flush(true);
  EXPECT_THAT(sent.updates, SizeIs(4));
}

TEST(ProgressBuffer, ForcedFlushWithNothingPendingKeepsTheLastSendTime) {
  testing::FakeClock clock;
  Sent sent;
  ProgressBuffer buffer(sent.sink(), [&] { return clock.now(); });
  buffer.add_message("a");
  buffer.flush(false);
  clock.advance(100ms);
  buffer.flush(true);  // nothing pending: the interval still runs from the first send
  clock.advance(60ms);
  // Now 160 ms after the first send, so "b" leaves. Had the empty forced flush restarted the
  // interval, only 60 ms would have passed and "b" would wait.
  buffer.add_message("b");
  buffer.flush(false);
  EXPECT_THAT(sent.updates, SizeIs(2));
}

TEST(ProgressBuffer, TouchedSnapshotsAreOnePerSlotInSlotOrderAndLongMessagesAreCut) {
  Sent sent;
  ProgressBuffer buffer(sent.sink());
  SnapshotHandle a = SnapshotHandle::make("/a"), b = SnapshotHandle::make("/b");
  // Slot 5 is recorded twice and before slot 2; the update lists it once, after slot 2.
  buffer.record_touched(5, a);
  buffer.record_touched(2, b);
  buffer.record_touched(5, a);
  buffer.add_message(std::string(5000, 'x'));
  buffer.flush(true);
  ASSERT_THAT(sent.updates, SizeIs(1));
  const ProgressUpdate& u = sent.updates[0];
  ASSERT_THAT(u.touched, SizeIs(2));
  EXPECT_EQ(u.touched[0].first, 2);
  EXPECT_EQ(u.touched[1].first, 5);
  EXPECT_TRUE(u.touched[1].second.same_as(a));
  ASSERT_THAT(u.messages, SizeIs(1));
  // The ellipsis takes 3 bytes in UTF-8 and comes on top of the 4096 bytes of text.
  EXPECT_LE(u.messages[0].size(), 4096u + 3);
  EXPECT_TRUE(u.messages[0].ends_with("…"));

  // Names in a message show as text: one message stays one line.
  buffer.add_message("/d/a\nb\xff → /e: File exists (os error 17)");
  buffer.flush(true);
  ASSERT_THAT(sent.updates, SizeIs(2));
  // The newline and the byte 0xFF, which is not valid UTF-8, each become U+FFFD (EF BF BD), while
  // the valid arrow stays. The literal is split before "b" because b is a hex digit and would
  // otherwise be read as part of \xBD.
  EXPECT_THAT(sent.updates[1].messages,
              ::testing::ElementsAre("/d/a\xEF\xBF\xBD" "b\xEF\xBF\xBD → /e: File exists (os error 17)"));
}

}  // namespace
}  // namespace qv
