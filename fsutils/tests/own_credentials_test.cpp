#include "fsutils/own_credentials.hpp"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

// What a thread may do, as far as the calls of a busy reader can tell.
struct Standing {
  uid_t uid, euid;
  gid_t gid, egid;
  std::vector<gid_t> groups;
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> caps{};
  std::vector<bool> opened;  // per case below

  bool operator==(const Standing& o) const {
    for (size_t i = 0; i < caps.size(); ++i)
      if (caps[i].effective != o.caps[i].effective || caps[i].permitted != o.caps[i].permitted ||
          caps[i].inheritable != o.caps[i].inheritable)
        return false;
    return uid == o.uid && euid == o.euid && gid == o.gid && egid == o.egid && groups == o.groups &&
           opened == o.opened;
  }
};

struct Case {
  const char* name;
  mode_t mode;
  int flags;
};

Standing standing(const TempFolder& t, const std::vector<Case>& cases) {
  Standing s{::getuid(), ::geteuid(), ::getgid(), ::getegid(), {}, {}, {}};
  s.groups.resize(static_cast<size_t>(std::max(0, ::getgroups(0, nullptr))));
  s.groups.resize(static_cast<size_t>(std::max(0, ::getgroups(static_cast<int>(s.groups.size()), s.groups.data()))));
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  EXPECT_EQ(::syscall(SYS_capget, &header, s.caps.data()), 0);
  for (const Case& c : cases) {
    const int fd = ::open((t / c.name).c_str(), c.flags | O_CLOEXEC);
    s.opened.push_back(fd >= 0);
    if (fd >= 0) ::close(fd);
  }
  return s;
}

// A thread with credentials of its own keeps its users, groups and
// capabilities, and so opens exactly what it could open before (a copy
// that lost capabilities would no longer open a file that only they let
// it read or write), while the other threads keep theirs.
TEST(OwnCredentials, AThreadKeepsWhatItMayDo) {
  TempFolder t;
  const std::vector<Case> cases = {
      {"readable", 0644, O_RDONLY},
      {"owner-only", 0600, O_RDONLY},
      {"no-one", 0000, O_RDONLY},  // only a capability opens it
      {"read-only", 0444, O_WRONLY},
      {"writable", 0644, O_WRONLY},
  };
  for (const Case& c : cases) {
    t.file(c.name, "x");
    ASSERT_EQ(::chmod((t / c.name).c_str(), c.mode), 0) << c.name;
  }
  Standing before, after, other_after;
  bool own = false;
  std::thread thread([&] {
    before = standing(t, cases);
    own = use_own_credentials();
    after = standing(t, cases);
  });
  thread.join();
  std::thread([&] { other_after = standing(t, cases); }).join();
  EXPECT_TRUE(own);
  EXPECT_TRUE(before == after);
  EXPECT_TRUE(before == other_after);
  EXPECT_TRUE(before.opened[0]) << "a plain readable file opens";
}

}  // namespace
}  // namespace qv
