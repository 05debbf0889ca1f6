#include "fsutils/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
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
  spdlog::sink_ptr sink;
  spdlog::color_mode mode = spdlog::color_mode::automatic;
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

Level level_of(const Registry& r, std::string_view module) {
  auto it = r.module_levels.find(module);
  return it == r.module_levels.end() ? r.default_level : it->second;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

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
  return level != Level::off && level >= level_of(r, module);
}

bool task_lines_enabled(Level level) {
  Registry& r = registry();
  std::shared_lock lock(r.mutex);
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
    std::unique_lock lock(r.mutex);
    auto it = r.loggers.find(module);
    if (it == r.loggers.end()) {
      if (!r.sink) r.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(r.mode);
      auto made = std::make_shared<spdlog::logger>(std::string(module), r.sink);
      made->set_level(spdlog::level::trace);
      made->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n: %v", spdlog::pattern_time_type::utc);
      it = r.loggers.emplace(std::string(module), std::move(made)).first;
    }
    logger = it->second;
  }
  logger->log(to_spd(level), "{}", text);
}

}  // namespace qv::log
