#include "scanner/batched_stat.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

bool io_uring_allowed() {
  std::ifstream disabled("/proc/sys/kernel/io_uring_disabled");
  int value = 0;
  return !(disabled >> value) || value == 0;
}

// A folder of every kind of entry the listing stats, more of them than the
// ring keeps in flight, one hard-linked file and one entry that vanishes
// after its folder was read.
struct StatFixture {
  TempFolder dir;
  StatFixture() {
    dir.file("data", std::string(5000, 'x'));
    std::string hard = dir.file("hard", "h");
    ::link(hard.c_str(), (dir / "hard2").c_str());
    dir.folder("sub");
    dir.symlink("nowhere", "dangling");
    ::mkfifo((dir / "fifo").c_str(), 0644);
    for (int i = 0; i < 100; ++i) dir.file(fmt::format("f{:03}", i), std::string(static_cast<size_t>(i) * 97, 'y'));
    dir.file("vanishing");
  }
};

// One getdents64 block of a folder, read once, with the entries the
// listing would stat.
struct Block {
  int fd = -1;
  std::vector<char> buffer = std::vector<char>(256 * 1024);
  ssize_t length = 0;
  std::vector<const struct dirent64*> stated;

  explicit Block(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    length = ::getdents64(fd, buffer.data(), buffer.size());
    for (ssize_t pos = 0; pos < length;) {
      auto* e = reinterpret_cast<const struct dirent64*>(buffer.data() + pos);
      pos += e->d_reclen;
      std::string_view name = e->d_name;
      if (name != "." && name != ".." && e->d_type != DT_FIFO) stated.push_back(e);
    }
  }
  ~Block() { ::close(fd); }
  const char* end() const { return buffer.data() + length; }
};

// Stats every entry of the block through `stats` and compares each answer
// with fstatat's. Returns the mismatches as text (empty when all agree).
std::string compare_with_fstatat(BatchedStat& stats, const Block& block) {
  std::string mismatches;
  stats.start_folder("");
  for (const struct dirent64* e : block.stated) {
    struct stat got{}, want{};
    int err = stats.stat(block.fd, *e, block.end(), got);
    int want_err = ::fstatat(block.fd, e->d_name, &want, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (err != want_err) {
      mismatches += fmt::format("{}: error {} instead of {}\n", e->d_name, err, want_err);
      continue;
    }
    if (err != 0) continue;
    if (got.st_dev != want.st_dev || got.st_ino != want.st_ino || got.st_mode != want.st_mode ||
        got.st_nlink != want.st_nlink || got.st_size != want.st_size || got.st_blocks != want.st_blocks ||
        got.st_ctim.tv_sec != want.st_ctim.tv_sec || got.st_ctim.tv_nsec != want.st_ctim.tv_nsec ||
        got.st_mtim.tv_sec != want.st_mtim.tv_sec)
      mismatches += fmt::format("{}: stat differs\n", e->d_name);
  }
  return mismatches;
}

TEST(BatchedStat, EveryModeAnswersAsFstatat) {
  StatFixture fixture;
  Block block(fixture.dir.path());
  ASSERT_GT(block.stated.size(), 100u);
  ASSERT_EQ(::unlink((fixture.dir / "vanishing").c_str()), 0);

  for (auto mode : {BatchedStat::Mode::plain, BatchedStat::Mode::ring_always, BatchedStat::Mode::adaptive}) {
    BatchedStat stats(mode);
    EXPECT_EQ(compare_with_fstatat(stats, block), "") << static_cast<int>(mode);
    if (mode == BatchedStat::Mode::ring_always && io_uring_allowed()) {
      EXPECT_TRUE(stats.ring_available()) << "the ring was used";
    }
    if (mode == BatchedStat::Mode::plain) {
      EXPECT_FALSE(stats.ring_available());
    }
  }
}

TEST(BatchedStat, SubfolderReadAheadsLeaveTheAnswersAlone) {
  // A folder of subfolders: each one's directory is read ahead through the
  // ring while the listing goes on; the stats stay fstatat's, and a second
  // folder listed with the same instance is answered as well.
  TempFolder dir;
  for (int i = 0; i < 80; ++i) {
    std::string sub = fmt::format("d{:02}", i);
    dir.folder(sub);
    dir.file(sub + "/inner");
  }
  BatchedStat stats(BatchedStat::Mode::ring_always);
  for (int round = 0; round < 2; ++round) {
    Block block(dir.path());
    stats.start_folder(dir.path());
    std::string mismatches;
    for (const struct dirent64* e : block.stated) {
      struct stat got{}, want{};
      ASSERT_EQ(stats.stat(block.fd, *e, block.end(), got), 0) << e->d_name;
      ASSERT_EQ(::fstatat(block.fd, e->d_name, &want, AT_SYMLINK_NOFOLLOW), 0);
      if (got.st_ino != want.st_ino || !S_ISDIR(got.st_mode)) mismatches += e->d_name;
    }
    EXPECT_EQ(mismatches, "") << round;
  }
}

// Refuses io_uring_setup the way a seccomp policy or a disabled io_uring
// does.
void refuse_io_uring() {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    std::_Exit(3);
}

TEST(BatchedStatDeathTest, WithoutIoUringEveryStatIsPlain) {
  // Other tests leave the ring's kernel threads behind in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StatFixture fixture;
  Block block(fixture.dir.path());
  ASSERT_EQ(::unlink((fixture.dir / "vanishing").c_str()), 0);
  EXPECT_EXIT(
      {
        refuse_io_uring();
        BatchedStat stats(BatchedStat::Mode::ring_always);
        std::string mismatches = compare_with_fstatat(stats, block);
        std::_Exit(!mismatches.empty() ? 1 : stats.ring_available() || stats.ring_active() ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qv
