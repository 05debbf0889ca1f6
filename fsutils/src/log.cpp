/*
 * Keeps one process-wide set of log thresholds and spdlog loggers and writes lines to standard
 * error through them. Directive text is parsed into a default level and levels per module; enabled
 * and task_lines_enabled compare against these. write does not check the level, so callers ask
 * first. The functions that touch the shared state reach it through registry() and hold its mutex,
 * shared for the two queries and exclusive for changes and logger lookup.
 */
#include "fsutils/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <shared_mutex>
#include <string>

namespace qv::log {
namespace {

struct Registry {
  std::shared_mutex mutex;
  Level default_level = Level::warn;
  bool default_given = false;  // a bare level was among the directives
  std::map<std::string, Level, std::less<>> module_levels;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  // Created by the first write that needs it and shared by the loggers; mode is read at that
  // moment, so a later change of mode has to drop both sink and loggers.
  spdlog::sink_ptr sink;
  spdlog::color_mode mode = spdlog::color_mode::automatic;
  std::optional<std::regex> message_filter;
};

Registry& registry() {
  static Registry r;
  return r;
}

bool parse_level(std::string_view text, Level& out) {
  static constexpr std::pair<std::string_view, Level> names[] = {
      {"trace", Level::trace}, {"debug", Level::debug}, {"info", Level::info},
      {"warn", Level::warn},   {"warning", Level::warn}, {"error", Level::error},
      {"off", Level::off}};
  for (auto [name, level] : names)
    if (name == text) {
      out = level;
      return true;
    }
  return false;
}

spdlog::level::level_enum to_spd(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
    case Level::off: break;
  }
  return spdlog::level::off;
}

// The module's own directive, else that of the nearest enclosing module
// ("app::shell" falls back to "app"), else the default.
Level level_of(const Registry& r, std::string_view module) {
  // The caller must hold the registry's mutex. For "app::shell::tab" the lookups are
  // "app::shell::tab", "app::shell", then "app".
  while (true) {
    auto it = r.module_levels.find(module);
    if (it != r.module_levels.end()) return it->second;
    auto sep = module.rfind("::");
    if (sep == std::string_view::npos) return r.default_level;
    module = module.substr(0, sep);
  }
}

bool parse_level_any_case(std::string_view text, Level& out) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // parse_level knows this spelling, but it is refused here: as a bare piece "warning" becomes a
  // module name, and after '=' it is reported as a problem.
  if (lower == "warning") return false;
  return parse_level(lower, out);
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Adds to the levels already set instead of replacing them, and skips unknown levels silently.
// "info,app=debug" sets the default to info and app to debug; a later item for the same module
// wins.
void apply_directives(std::string_view directives) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  while (!directives.empty()) {
    auto comma = directives.find(',');
    std::string_view item = trim(directives.substr(0, comma));
    directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
    if (item.empty()) continue;
    auto eq = item.find('=');
    Level level;
    if (eq == std::string_view::npos) {
      if (parse_level(item, level)) {
        r.default_level = level;
        r.default_given = true;
      }
      continue;
    }
    if (parse_level(trim(item.substr(eq + 1)), level))
      r.module_levels[std::string(trim(item.substr(0, eq)))] = level;
  }
}

// Parses without touching the registry, collecting problems beside whatever was valid.
// "warn,app=debug,net/fail" gives the default warn, app at debug, net at trace and the message
// filter "fail".
LogDirectives parse_log_directives(std::string_view text) {
  LogDirectives parsed;
  const auto first = text.find('/');
  // A second '/' rejects the whole text, so neither levels nor filter are taken from it.
  if (first != std::string_view::npos && text.find('/', first + 1) != std::string_view::npos) {
    parsed.problems.push_back("invalid logging spec '" + std::string(text) + "' (too many '/'s)");
    return parsed;
  }
  std::string_view directives = text.substr(0, first);
  if (first != std::string_view::npos) {
    std::string pattern(text.substr(first + 1));
    try {
      // Compiled just to validate the pattern, so that install_log_directives can build it again
      // from the stored text. A bad pattern drops the filter, but the levels before the '/' still
      // count.
      std::regex check(pattern);
      parsed.message_filter = std::move(pattern);
    } catch (const std::regex_error& e) {
      parsed.problems.push_back(std::string("invalid regex filter - ") + e.what());
    }
  }
  while (!directives.empty()) {
    const auto comma = directives.find(',');
    std::string_view piece = trim(directives.substr(0, comma));
    directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    Level level;
    if (eq == std::string_view::npos) {
      if (parse_level_any_case(piece, level)) {
        parsed.all = level;
      } else {
        // A bare word that is no level names a module and opens it fully.
        parsed.modules.emplace_back(std::string(piece), Level::trace);
      }
      continue;
    }
    if (piece.find('=', eq + 1) != std::string_view::npos) {
      parsed.problems.push_back("invalid logging spec '" + std::string(piece) + "'");
      continue;
    }
    const std::string_view module = trim(piece.substr(0, eq));
    const std::string_view level_text = trim(piece.substr(eq + 1));
    if (level_text.empty()) {
      parsed.modules.emplace_back(std::string(module), Level::trace);
    } else if (parse_level_any_case(level_text, level)) {
      parsed.modules.emplace_back(std::string(module), level);
    } else {
      parsed.problems.push_back("invalid logging spec '" + std::string(level_text) + "'");
    }
  }
  return parsed;
}

// Replaces the earlier levels and filter as a whole, unlike apply_directives.
void install_log_directives(const LogDirectives& directives) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  const bool any = directives.all.has_value() || !directives.modules.empty();
  // Modules named without a bare level leave the rest at error: "app=debug" does not open other
  // modules.
  r.default_level = any ? directives.all.value_or(Level::error) : Level::error;
  // The window's filter always names its default, and task lines without a
  // sink follow it: with no directive only errors reach standard error.
  r.default_given = true;
  r.module_levels.clear();
  for (const auto& [module, level] : directives.modules) r.module_levels[module] = level;
  r.message_filter.reset();
  if (directives.message_filter) r.message_filter.emplace(*directives.message_filter);
}

void init_window_logging() {
  if (const char* style = std::getenv("QUORVAN_LOG_STYLE")) {
    std::string_view s = style;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.mode = s == "always" ? spdlog::color_mode::always
             : s == "never" ? spdlog::color_mode::never
                            : spdlog::color_mode::automatic;
    // Existing loggers hold the old sink with its old color mode, so both go and the next write
    // rebuilds them.
    r.sink.reset();
    r.loggers.clear();
  }
  const char* text = std::getenv("QUORVAN_LOG");
  LogDirectives directives = parse_log_directives(text != nullptr ? text : "");
  for (const auto& problem : directives.problems) std::fprintf(stderr, "warning: %s, ignoring it\n", problem.c_str());
  install_log_directives(directives);
}

void init_from_env() {
  if (const char* style = std::getenv("QUORVAN_LOG_STYLE")) {
    std::string_view s = style;
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.mode = s == "always" ? spdlog::color_mode::always
             : s == "never" ? spdlog::color_mode::never
                            : spdlog::color_mode::automatic;
    r.sink.reset();
    r.loggers.clear();
  }
  if (const char* directives = std::getenv("QUORVAN_LOG")) apply_directives(directives);
}

bool enabled(std::string_view module, Level level) {
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
  // off is a threshold, not a level for lines; without the first test it would pass even a
  // threshold of off.
  return level != Level::off && level >= level_of(r, module);
}

bool task_lines_enabled(Level level) {
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
  // Task lines have their own starting threshold: with no directives an info line passes here,
  // while enabled would hold it back at the warn default. A "task" entry wins over a bare level.
  Level threshold = Level::info;
  if (auto it = r.module_levels.find(std::string_view("task")); it != r.module_levels.end())
    threshold = it->second;
  else if (r.default_given)
    threshold = r.default_level;
  return level != Level::off && level >= threshold;
}

void write(std::string_view module, Level level, std::string_view text) {
  Registry& r = registry();
  std::shared_ptr<spdlog::logger> logger;
  {
    // Exclusive even for a lookup, because a module's first line may create the sink and its
    // logger.
    std::unique_lock lock(r.mutex);
    if (r.message_filter && !std::regex_search(text.begin(), text.end(), *r.message_filter)) return;
    auto it = r.loggers.find(module);
    if (it == r.loggers.end()) {
      if (!r.sink) r.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(r.mode);
      auto made = std::make_shared<spdlog::logger>(std::string(module), r.sink);
      // The logger lets every level through, as thresholds are held in the registry and may change
      // after it is made.
      made->set_level(spdlog::level::trace);
      made->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n: %v", spdlog::pattern_time_type::utc);
      it = r.loggers.emplace(std::string(module), std::move(made)).first;
    }
    // The shared pointer keeps the logger alive if the map is cleared once the lock is gone, so
    // the output itself runs outside the mutex.
    logger = it->second;
  }
  // Passed as an argument, so braces in text are not read as format fields.
  logger->log(to_spd(level), "{}", text);
}

}  // namespace qv::log
