// Stored archive passwords under their location keys, the queue of
// archives waiting for one, and the password-error test.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "fssnap/content/archive_secrets.hpp"
#include "qvtest/temp_folder.hpp"

namespace qv {
namespace {

using testing::TempFolder;

std::string canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

TEST(ArchiveSecrets, WithoutPasswordsNothingIsResolved) {
  TempFolder t;
  t.folder("dir");
  t.folder("other");
  ArchiveSecrets secrets;
  const std::string location = t / "dir/x.zip";
  secrets.request_password(location);
  EXPECT_EQ(secrets.password_for(location), std::nullopt);
  // No key was kept: once "dir" leads elsewhere, the key computed now says so.
  std::filesystem::remove(t / "dir");
  t.symlink(t / "other", "dir");
  EXPECT_EQ(secrets.location_key(location), canonical(t / "other") + "/x.zip");
}

TEST(ArchiveSecrets, LinkedFoldersShareOneKey) {
  TempFolder t;
  t.folder("mnt");
  t.folder("mnt/d");
  t.folder("data");
  t.symlink(t / "mnt/d", "data/link");
  ArchiveSecrets secrets;
  secrets.set_password(t / "data/link/x.zip", "pw");
  const std::string key = canonical(t / "mnt/d") + "/x.zip";
  for (const std::string& location : {t / "data/link/x.zip", t / "mnt/d/x.zip", t / "data/./link/x.zip",
                                      t / "data//link/x.zip"}) {
    EXPECT_EQ(secrets.location_key(location), key) << location;
    EXPECT_EQ(secrets.password_for(location), "pw") << location;
  }
  // The file name itself is not resolved, and names are case-sensitive.
  t.symlink("x.zip", "mnt/d/y.zip");
  EXPECT_EQ(secrets.password_for(t / "mnt/d/y.zip"), std::nullopt);
  EXPECT_EQ(secrets.password_for(t / "mnt/d/X.zip"), std::nullopt);

  secrets.set_password(t / "mnt/d/x.zip", "other");
  EXPECT_EQ(secrets.password_for(t / "data/link/x.zip"), "other");
  secrets.remove(t / "data/./link/x.zip");
  EXPECT_EQ(secrets.password_for(t / "mnt/d/x.zip"), std::nullopt);
}

TEST(ArchiveSecrets, LocationsWithoutAResolvableFolderAreTheirOwnKeys) {
  TempFolder t;
  ArchiveSecrets secrets;
  for (const char* location : {"x.zip", "/", "dir/..", "/no/such/folder/x.zip", ""})
    EXPECT_EQ(secrets.location_key(location), location) << location;
  // "./x.zip" has the current folder as its parent.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_NE(cwd, nullptr);
  const std::string here(cwd);
  ::free(cwd);
  EXPECT_EQ(secrets.location_key("./x.zip"), canonical(here) + "/x.zip");
  EXPECT_EQ(secrets.location_key("/x.zip"), "/x.zip");
  // A folder that does not exist yet is tried again later.
  const std::string later = t / "later/a.zip";
  EXPECT_EQ(secrets.location_key(later), later);
  t.folder("later");
  EXPECT_EQ(secrets.location_key(later), canonical(t / "later") + "/a.zip");
}

TEST(ArchiveSecrets, AKeyStaysOnceComputed) {
  TempFolder t;
  t.folder("dir");
  t.folder("other");
  ArchiveSecrets secrets;
  const std::string location = t / "dir/a.zip";
  const std::string key = secrets.location_key(location);
  EXPECT_EQ(key, canonical(t / "dir") + "/a.zip");
  std::filesystem::remove(t / "dir");
  t.symlink(t / "other", "dir");
  EXPECT_EQ(secrets.location_key(location), key);
  // Another spelling of the same location is resolved afresh.
  EXPECT_EQ(secrets.location_key(t / "dir/./a.zip"), canonical(t / "other") + "/a.zip");
}

TEST(ArchiveSecrets, PendingRequestsCompareTextsExactly) {
  ArchiveSecrets secrets;
  secrets.request_password("a/b.zip");
  secrets.request_password("c.zip");
  secrets.request_password("a/b.zip");
  secrets.request_password("a//b.zip");
  EXPECT_EQ(secrets.take_pending(), (std::vector<std::string>{"a/b.zip", "c.zip", "a//b.zip"}));
  EXPECT_TRUE(secrets.take_pending().empty());

  // Taken by the window, a location may be queued again.
  secrets.request_password("c.zip");
  secrets.request_password("d.zip");
  secrets.request_password("e.zip");
  secrets.clear_pending("d.zip");
  secrets.clear_pending("d.zip");
  secrets.clear_pending("./c.zip");  // another text: nothing withdrawn
  EXPECT_EQ(secrets.take_pending(), (std::vector<std::string>{"c.zip", "e.zip"}));
  // The set follows the queue: a withdrawn location can be queued again.
  secrets.request_password("e.zip");
  secrets.clear_pending("e.zip");
  secrets.request_password("e.zip");
  EXPECT_EQ(secrets.take_pending(), std::vector<std::string>{"e.zip"});
}

TEST(ArchiveSecrets, PendingAndPasswordAreIndependent) {
  TempFolder t;
  ArchiveSecrets secrets;
  const std::string location = t / "x.zip";
  // An archive scan requests again before it removes the failed password.
  secrets.set_password(location, "wrong");
  secrets.request_password(location);
  EXPECT_EQ(secrets.password_for(location), "wrong");
  secrets.remove(location);
  EXPECT_EQ(secrets.password_for(location), std::nullopt);
  EXPECT_EQ(secrets.take_pending(), std::vector<std::string>{location});
}

TEST(ArchivePasswordError, DecidedByKindNotText) {
  EXPECT_TRUE(is_archive_password_error(Error("Incorrect passphrase", ErrorKind::archive_password)));
  EXPECT_TRUE(is_archive_password_error(
      Error("Failed to read archive entry metadata").with_cause(Error("x", ErrorKind::archive_password))));
  EXPECT_FALSE(is_archive_password_error(Error("Failed to open archive: /home/u/passwords.zip")
                                             .with_cause("Damaged zip central directory")));
  EXPECT_FALSE(is_archive_password_error(Error("Wrong password")));
  EXPECT_FALSE(is_archive_password_error(Error("Unsupported password method", ErrorKind::archive_unsupported)));
}

}  // namespace
}  // namespace qv
