#include "fsutils/descriptor_table.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

namespace qv {
namespace {

// A thread with its own table neither sees the process's descriptors nor
// holds them open: closing a pipe's write end elsewhere still ends the pipe.
TEST(DescriptorTable, OwnTableDropsInheritedDescriptorsButKeepsStandardStreams) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "thread sanitizer builds keep the shared table";
#endif
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  std::promise<void> checked;
  std::promise<void> done;
  bool own_table = false, inherited_closed = false, stderr_open = false, shared_before = true, own_after = false;
  int own_fd = -1;
  std::thread thread([&] {
    shared_before = !has_own_descriptor_table();
    own_table = use_own_descriptor_table();
    own_after = has_own_descriptor_table();
    errno = 0;
    inherited_closed = ::fcntl(pipe_fds[1], F_GETFD) == -1 && errno == EBADF;
    stderr_open = ::fcntl(2, F_GETFD) != -1;
    own_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    checked.set_value();
    done.get_future().wait();
    // Left open on purpose: the table goes with the thread.
  });
  checked.get_future().wait();
  EXPECT_TRUE(own_table);
  EXPECT_TRUE(shared_before);
  EXPECT_TRUE(own_after);
  EXPECT_FALSE(has_own_descriptor_table()) << "only the thread that asked has a table of its own";
  EXPECT_TRUE(inherited_closed);
  EXPECT_TRUE(stderr_open);
  EXPECT_GE(own_fd, 0);

  ASSERT_EQ(::close(pipe_fds[1]), 0);
  pollfd reader{pipe_fds[0], POLLIN, 0};
  EXPECT_EQ(::poll(&reader, 1, 5000), 1) << "the thread's table still holds the write end";
  char byte = 0;
  EXPECT_EQ(::read(pipe_fds[0], &byte, 1), 0);

  done.set_value();
  thread.join();
  ::close(pipe_fds[0]);
}

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Deferred closes leave the descriptors open until the flush, then close
// exactly those: runs of neighbours and lone ones, never a number between
// them that was not handed over.
TEST(DescriptorTable, DeferredClosesWaitForTheFlushAndCloseOnlyWhatWasHandedOver) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "thread sanitizer builds keep the shared table";
#endif
  bool own_table = false;
  std::vector<int> fds;
  std::vector<bool> open_before_flush, open_after_flush;
  size_t waiting_before = 0, waiting_after = 0;
  std::thread thread([&] {
    own_table = use_own_descriptor_table();
    for (int i = 0; i < 7; ++i) fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    DeferredCloses closes;
    // fds[3] stays: the handed-over numbers form the runs 0-2 and 4-5 and the lone 6.
    for (int i : {5, 0, 6, 2, 1, 4}) closes.close(fds[static_cast<size_t>(i)]);
    closes.close(-1);
    waiting_before = closes.waiting();
    for (int fd : fds) open_before_flush.push_back(is_open(fd));
    closes.flush();
    waiting_after = closes.waiting();
    for (int fd : fds) open_after_flush.push_back(is_open(fd));
    ::close(fds[3]);
  });
  thread.join();
  ASSERT_TRUE(own_table);
  ASSERT_EQ(fds.size(), 7u);
  for (int fd : fds) ASSERT_GE(fd, 0);
  for (size_t i = 1; i < fds.size(); ++i) ASSERT_EQ(fds[i], fds[i - 1] + 1) << "a fresh table hands out neighbours";
  EXPECT_EQ(waiting_before, 6u);
  EXPECT_EQ(waiting_after, 0u);
  EXPECT_EQ(open_before_flush, std::vector<bool>(7, true));
  EXPECT_EQ(open_after_flush, (std::vector<bool>{false, false, false, true, false, false, false}));
}

// A full list is closed at once, and so is the last batch when the list
// goes; on a thread sharing the process's table nothing waits.
TEST(DescriptorTable, DeferredClosesFlushWhenFullOrDestroyedAndNeverWaitInASharedTable) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "thread sanitizer builds keep the shared table";
#endif
  struct Case {
    const char* name;
    bool own_table;
    size_t handed_over;
    bool destroy;
    size_t waiting;  // after handing over
  };
  const Case cases[] = {
      {"own table, one short of full", true, DeferredCloses::kCapacity - 1, false, DeferredCloses::kCapacity - 1},
      {"own table, full", true, DeferredCloses::kCapacity, false, 0},
      {"own table, destroyed", true, 3, true, 3},
      {"shared table", false, 3, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> fds;
    size_t waiting = 0;
    std::vector<bool> open_at_end;
    std::thread thread([&] {
      if (c.own_table) {
        ASSERT_TRUE(use_own_descriptor_table());
      }
      {
        DeferredCloses closes;
        for (size_t i = 0; i < c.handed_over; ++i) {
          fds.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
          closes.close(fds.back());
        }
        waiting = closes.waiting();
        if (!c.destroy) {
          for (int fd : fds) open_at_end.push_back(is_open(fd));
          closes.flush();
          return;
        }
      }
      for (int fd : fds) open_at_end.push_back(is_open(fd));
    });
    thread.join();
    EXPECT_EQ(waiting, c.waiting);
    const size_t closed_early = c.handed_over - c.waiting;
    ASSERT_EQ(open_at_end.size(), c.handed_over);
    for (size_t i = 0; i < open_at_end.size(); ++i)
      EXPECT_EQ(open_at_end[i], !c.destroy && i >= closed_early) << "descriptor " << i;
  }
}

}  // namespace
}  // namespace qv
