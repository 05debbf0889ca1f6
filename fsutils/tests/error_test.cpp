#include "fsutils/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace qv {
namespace {

TEST(Error, DisplayJoinsTheCauseChain) {
  Error e = Error("Failed to save snapshot").with_cause("Failed to write member").with_cause("disk full");
  EXPECT_EQ(e.display(), "Failed to save snapshot: Failed to write member: disk full");
  EXPECT_EQ(Error("alone").display(), "alone");
  Error wrapped = Error("inner").context("outer");
  EXPECT_EQ(wrapped.display(), "outer: inner");
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->text(), "inner");
}

TEST(Error, KindsAreFoundAnywhereInTheChain) {
  Error e = Error("Failed to read archive").with_cause(Error("Incorrect passphrase", ErrorKind::archive_password));
  EXPECT_TRUE(e.has_kind(ErrorKind::archive_password));
  EXPECT_FALSE(Error("passwords.zip is corrupt").has_kind(ErrorKind::archive_password));
  Error io = Error::from_errno("Failed to open", ENOENT);
  EXPECT_EQ(io.os_error(), ENOENT);
  EXPECT_EQ(io.display(), "Failed to open: No such file or directory");
}

TEST(Error, CopiesAreDeep) {
  Error a = Error("a").with_cause("b");
  Error b = a;
  a = Error("x");
  EXPECT_EQ(b.display(), "a: b");
  EXPECT_EQ(a.display(), "x");
}

TEST(ErrorDeathTest, FatalStopsWithItsMessage) {
  EXPECT_DEATH(fatal("Duplicate module id: shell"), "Duplicate module id: shell");
}

}  // namespace
}  // namespace qv
