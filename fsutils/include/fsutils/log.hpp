#pragma once
// Levelled log records to standard error, filtered per module.
//
// QUORVAN_LOG holds level directives: a bare level sets the default, and
// "module=level" sets one module ("info,fssnap=debug"). Levels: trace, debug,
// info, warn, error, off. QUORVAN_LOG_STYLE chooses colour: "always",
// "never", else colour when standard error is a terminal.
//
// Thread-safe. init_from_env() is called once at start; modules logged
// before it use the default level (warn).
//
// Task-log lines without a sink (fsutils/task_log.hpp) are filtered here too.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::log {

enum class Level : int { trace = 0, debug = 1, info = 2, warn = 3, error = 4, off = 6 };

void init_from_env();
// Applies directives as QUORVAN_LOG would (used by init_from_env and tests).
void apply_directives(std::string_view directives);

// The window application's filter grammar: comma-separated directives
// (a level for every module; "module" or "module=" for every level of one
// module; "module=level"), optionally followed by "/" and a regular
// expression that messages must match. Level names (off, error, warn,
// info, debug, trace) ignore case. Module directives also cover the
// module's sub-modules ("app" covers "app::shell").
struct LogDirectives {
  std::optional<Level> all;  // the level of the last bare directive
  std::vector<std::pair<std::string, Level>> modules;
  std::optional<std::string> message_filter;
  // What was wrong, each to be reported as "warning: {}, ignoring it".
  std::vector<std::string> problems;
};
LogDirectives parse_log_directives(std::string_view text);
// Installs parsed directives in place of the current filter. Without any directive,
// only errors are written.
void install_log_directives(const LogDirectives& directives);
// Reads QUORVAN_LOG with the grammar above and QUORVAN_LOG_STYLE, writes
// each problem to standard error and installs the result.
void init_window_logging();

bool enabled(std::string_view module, Level level);
// Whether task-log lines of `level` that go to standard error (no sink
// installed) are shown: they count as the module "task", whose default is
// info rather than the general default, so that progress lines (a scan's
// start and timing) show unless QUORVAN_LOG asks for less ("error", or
// "task=warn").
bool task_lines_enabled(Level level);
void write(std::string_view module, Level level, std::string_view text);

template <class... A>
void log(std::string_view module, Level level, fmt::format_string<A...> f, A&&... args) {
  if (enabled(module, level)) write(module, level, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void error(std::string_view module, fmt::format_string<A...> f, A&&... args) {
  log(module, Level::error, f, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view module, fmt::format_string<A...> f, A&&... args) {
  log(module, Level::warn, f, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view module, fmt::format_string<A...> f, A&&... args) {
  log(module, Level::info, f, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view module, fmt::format_string<A...> f, A&&... args) {
  log(module, Level::debug, f, std::forward<A>(args)...);
}
template <class... A>
void trace(std::string_view module, fmt::format_string<A...> f, A&&... args) {
  log(module, Level::trace, f, std::forward<A>(args)...);
}

}  // namespace qv::log
