#include "fsutils/descriptor_table.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <future>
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

}  // namespace
}  // namespace qv
