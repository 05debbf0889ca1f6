/*
 * Parses logging directives from text and checks the four parts of the result, then installs such
 * results and asks which levels are written. Installed directives are state shared by the whole
 * process: a new install takes the place of the one before, so each group of checks depends on the
 * install just above it.
 */
#include <gtest/gtest.h>

#include "fsutils/log.hpp"

namespace qv::log {
namespace {

using Modules = std::vector<std::pair<std::string, Level>>;

// A bad entry costs only itself: "fstree=loud,error" yields one problem and no module, while the
// level error still applies. A second slash is different, as "info/a/b" loses its level too.
struct Case {
  const char* text;
  std::optional<Level> all;
  Modules modules;
  std::optional<std::string> filter;
  std::vector<std::string> problems;
};

TEST(LogDirectives, ParsesTheEntryPointGrammar) {
  const Case cases[] = {
      {"", std::nullopt, {}, std::nullopt, {}},
      {"info,fssnap=debug", Level::info, {{"fssnap", Level::debug}}, std::nullopt, {}},
      {" WARN , app::shell = Trace ", Level::warn, {{"app::shell", Level::trace}}, std::nullopt, {}},
      {"fstree", std::nullopt, {{"fstree", Level::trace}}, std::nullopt, {}},
      {"fstree=", std::nullopt, {{"fstree", Level::trace}}, std::nullopt, {}},
      {"info,,  ,", Level::info, {}, std::nullopt, {}},
      {"fstree=loud,error", Level::error, {}, std::nullopt, {"invalid logging spec 'loud'"}},
      {"a=b=c,debug", Level::debug, {}, std::nullopt, {"invalid logging spec 'a=b=c'"}},
      {"info/scan-", Level::info, {}, "scan-", {}},
      {"info/a/b", std::nullopt, {}, std::nullopt, {"invalid logging spec 'info/a/b' (too many '/'s)"}},
      {"off", Level::off, {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    LogDirectives directives = parse_log_directives(c.text);
    EXPECT_EQ(directives.all, c.all) << c.text;
    EXPECT_EQ(directives.modules, c.modules) << c.text;
    EXPECT_EQ(directives.message_filter, c.filter) << c.text;
    EXPECT_EQ(directives.problems, c.problems) << c.text;
  }
  // Stands outside the table because the text after the prefix describes the regex failure, so
  // only the start of the message is compared.
  LogDirectives bad_regex = parse_log_directives("info/(");
  ASSERT_EQ(bad_regex.problems.size(), 1u);
  EXPECT_EQ(bad_regex.problems[0].rfind("invalid regex filter - ", 0), 0u);
  EXPECT_FALSE(bad_regex.message_filter.has_value());
  EXPECT_EQ(bad_regex.all, Level::info) << "the directives still apply";
}

TEST(LogDirectives, InstalledDirectivesDecideWhatIsWritten) {
  install_log_directives(parse_log_directives(""));
  EXPECT_TRUE(enabled("anything", Level::error));
  EXPECT_FALSE(enabled("anything", Level::warn)) << "no directive: errors only";
  EXPECT_TRUE(task_lines_enabled(Level::error));
  EXPECT_FALSE(task_lines_enabled(Level::info)) << "task lines without a sink too";

  // Both app and app::shell cover the module app::shell; the closer name decides, so off wins
  // there over debug.
  install_log_directives(parse_log_directives("warn,app=debug,app::shell=off"));
  EXPECT_TRUE(enabled("fstree", Level::warn));
  EXPECT_FALSE(enabled("fstree", Level::info));
  EXPECT_TRUE(enabled("app::commands", Level::debug)) << "a module covers its sub-modules";
  EXPECT_FALSE(enabled("app::shell", Level::error));
  EXPECT_FALSE(enabled("application", Level::debug)) << "a prefix of a name is no enclosing module";

  install_log_directives(parse_log_directives("fstree"));
  EXPECT_TRUE(enabled("fstree", Level::trace));
  EXPECT_FALSE(enabled("fssnap", Level::warn)) << "other modules keep errors only";
  EXPECT_FALSE(task_lines_enabled(Level::info));
  install_log_directives(parse_log_directives("info"));
  EXPECT_TRUE(task_lines_enabled(Level::info));
  // Task lines follow the module name task, so they can be switched on while other modules keep to
  // errors.
  install_log_directives(parse_log_directives("task=info"));
  EXPECT_TRUE(task_lines_enabled(Level::info));
  EXPECT_FALSE(enabled("fstree", Level::info));
  // Puts back the state without directives for tests that run later in the same process.
  install_log_directives(parse_log_directives(""));
}

}  // namespace
}  // namespace qv::log
