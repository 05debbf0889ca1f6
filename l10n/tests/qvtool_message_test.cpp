// qvtool language and qvtool message.
#include <gtest/gtest.h>

#include "qvtest/command_run.hpp"

namespace qv::l10n {
namespace {

using qv::testing::qvtool_path;
using qv::testing::run_command;

// Runs qvtool with only the given locale variables set.
qv::testing::CommandRun run_with_locale(const std::string& env, const std::string& args) {
  // The four variables are removed before the given ones are set, so the locale of the machine
  // running the tests cannot change a result. The path is dereferenced unchecked, so a test must
  // skip first when there is none. The arguments are shell text and need shell quoting.
  return run_command("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG " + env + " " + *qvtool_path() + " " + args +
                     " 2>/dev/null");
}

// A language that is not offered is no failure: fr-FR prints en-US with status 0. In
// LANGUAGE=fr:da the first entry finds nothing, so da decides and gives da-DK.
TEST(QvtoolLanguage, PrintsTheResolvedTag) {
  if (!qvtool_path()) GTEST_SKIP() << "qvtool not available outside ctest";
  struct Case {
    const char* env;
    const char* args;
    const char* out;
  };
  const Case cases[] = {
      {"LANG=de_AT.UTF-8", "language", "de-DE\n"},
      {"LANG=de_AT.UTF-8", "language system", "de-DE\n"},
      {"LANGUAGE=fr:da", "language", "da-DK\n"},
      {"LANG=C.UTF-8", "language", "en-US\n"},
      {"", "language", "en-US\n"},
      {"LANG=de_DE.UTF-8", "language zh_CN", "zh-CN\n"},
      {"LANG=de_DE.UTF-8", "language fr-FR", "en-US\n"},
  };
  for (const Case& c : cases) {
    auto run = run_with_locale(c.env, c.args);
    EXPECT_EQ(run.status, 0) << c.env << " " << c.args;
    EXPECT_EQ(run.out, c.out) << c.env << " " << c.args;
  }
  EXPECT_EQ(run_with_locale("", "language de-DE extra").status, 2);
}

TEST(QvtoolMessage, FormatsInEnglishUnlessTold) {
  if (!qvtool_path()) GTEST_SKIP() << "qvtool not available outside ctest";
  struct Case {
    const char* args;
    std::string out;
  };
  // A value after "#" is a number, otherwise it is text. A missing argument shows its name in
  // braces, and an unknown id gives the fallback sentence, both still with status 0. The text of
  // tasks-copy-bytes carries no isolation marks, unlike the other messages with arguments here.
  const Case cases[] = {
      {"message tree-col-size", "Size\n"},
      {"message --language de-DE tree-col-size", "Größe\n"},
      {"message --language system tree-col-size", "Größe\n"},  // LANG below is German
      {"message side-history count=#12", "\u206812\u2069 saved scans\n"},
      {"message side-history count=#1234.5", "\u20681234.5\u2069 saved scans\n"},
      {"message side-history count=twelve", "\u2068twelve\u2069 saved scans\n"},
      {"message side-history", "\u2068{$count}\u2069 saved scans\n"},
      {"message tasks-copy-bytes size=2\\ MB", "2 MB\n"},
      {"message --language zh-CN side-drive-usage used=1 total=2", "\u20681\u2069 / \u20682\u2069\n"},
      {"message --language de-DE autosave-title", "Auto-save\n"},
      {"message no-such-id", "No localization for id: \"no-such-id\"\n"},
  };
  for (const Case& c : cases) {
    auto run = run_with_locale("LANG=de_DE.UTF-8", c.args);
    EXPECT_EQ(run.status, 0) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
  }
  // Usage errors give status 2. What follows "#" must be a number to its end, so #12abc is
  // refused. The quotes around n=#3 of 4 keep it one argument, so that the number is what fails
  // and not the argument count.
  for (const char* bad : {"message", "message --language", "message --language de-DE", "message x count",
                          "message x =value", "message x n=#", "message x n=#12abc", "message x 'n=#3 of 4'", "message --bogus x"})
    EXPECT_EQ(run_with_locale("", bad).status, 2) << bad;
}

}  // namespace
}  // namespace qv::l10n
