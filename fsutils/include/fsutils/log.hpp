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

#include <string_view>

namespace qv::log {

enum class Level : int { trace = 0, debug = 1, info = 2, warn = 3, error = 4, off = 6 };

void init_from_env();
// Applies directives as QUORVAN_LOG would (used by init_from_env and tests).
void apply_directives(std::string_view directives);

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
