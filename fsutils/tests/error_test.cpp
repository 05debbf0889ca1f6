/*
 * Checks errors that carry a text, a kind, an optional errno value and a chain of causes. Causes
 * are added below an error or context above it, display joins the texts from the outside in, and
 * kinds are searched along the whole chain. Copies must not share their chain, and fatal must end
 * the process with its message.
 */
#include "fsutils/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace qv {
namespace {

TEST(Error, DisplayJoinsTheCauseChain) {
  // Each with_cause goes to the end of the chain, so the second one becomes the cause of the first
  // cause; context, used below, wraps from the outside.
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
  // The kind is never derived from the text, even when that contains "password".
  EXPECT_FALSE(Error("passwords.zip is corrupt").has_kind(ErrorKind::archive_password));
  Error io = Error::from_errno("Failed to open", ENOENT);
  EXPECT_EQ(io.os_error(), ENOENT);
  EXPECT_EQ(io.display(), "Failed to open: No such file or directory");
}

TEST(Error, AMissingFileHasItsOwnKind) {
  struct Case {
    int errnum;
    ErrorKind kind;
  };
  for (Case c : {Case{ENOENT, ErrorKind::not_found}, Case{EACCES, ErrorKind::io}, Case{EEXIST, ErrorKind::io}}) {
    Error e = Error::os(c.errnum, " at path \"/x\"");
    EXPECT_EQ(e.kind(), c.kind) << c.errnum;
    EXPECT_EQ(e.os_error(), c.errnum);
    EXPECT_EQ(e.display(), std::string(std::strerror(c.errnum)) + " at path \"/x\"");
    EXPECT_EQ(Error::from_errno("Failed to open", c.errnum).has_kind(ErrorKind::not_found),
              c.kind == ErrorKind::not_found);
  }
}

TEST(Error, CopiesAreDeep) {
  Error a = Error("a").with_cause("b");
  Error b = a;
  a = Error("x");
  EXPECT_EQ(b.display(), "a: b");
  EXPECT_EQ(a.display(), "x");
}

// The statement runs in a child process, so the test program survives.
TEST(ErrorDeathTest, FatalStopsWithItsMessage) {
  EXPECT_DEATH(fatal("Duplicate module id: shell"), "Duplicate module id: shell");
}

}  // namespace
}  // namespace qv
