// Stored archive passwords, the queue of archives waiting for one, and the
// password-error test.
#include <gtest/gtest.h>

#include "fssnap/content/archive_secrets.hpp"

namespace qv {
namespace {

TEST(ArchiveSecrets, PasswordsByLocation) {
  ArchiveSecrets secrets;
  secrets.store_password("/data//x/./a.zip", "pw");
  EXPECT_EQ(secrets.password_for("/data/x/a.zip"), "pw");
  EXPECT_EQ(secrets.password_for("/data/x/A.zip"), std::nullopt);  // names are case-sensitive
  secrets.store_password("/data/x/a.zip", "other");
  EXPECT_EQ(secrets.password_for("/data/x//a.zip"), "other");
  secrets.remove("/data/x/a.zip/");
  EXPECT_EQ(secrets.password_for("/data/x/a.zip"), std::nullopt);
}

TEST(ArchiveSecrets, EachArchiveWaitsOnceInOrder) {
  ArchiveSecrets secrets;
  secrets.request_password("/a.zip");
  secrets.request_password("/b.zip");
  secrets.request_password("//a.zip");
  EXPECT_EQ(secrets.waiting(), (std::vector<std::string>{"/a.zip", "/b.zip"}));
  EXPECT_EQ(secrets.next_waiting(), "/a.zip");
  // Taken from the queue, it may wait again.
  secrets.request_password("/a.zip");
  EXPECT_EQ(secrets.waiting(), (std::vector<std::string>{"/b.zip", "/a.zip"}));
}

TEST(ArchivePasswordError, DecidedByKindNotText) {
  EXPECT_TRUE(is_archive_password_error(Error("Incorrect passphrase", ErrorKind::archive_password)));
  EXPECT_TRUE(is_archive_password_error(
      Error("Failed to read archive entry metadata").with_cause(Error("x", ErrorKind::archive_password))));
  EXPECT_FALSE(is_archive_password_error(Error("Failed to open archive: /home/u/passwords.zip")
                                             .with_cause("Damaged zip central directory")));
  EXPECT_FALSE(is_archive_password_error(Error("Wrong password")));
}

}  // namespace
}  // namespace qv
