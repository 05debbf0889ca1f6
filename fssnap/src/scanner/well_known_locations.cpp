/*
 * Finds the current user's standard folders and returns them as a map from location key to
 * absolute paths. Environment variables come first, then defaults below the home folder; the
 * desktop, download and media folders come from the text of user-dirs.dirs. The lookup itself
 * works only on the sources passed in, while the overload without arguments fills these from the
 * process environment, the account database and the disk.
 */
#include "fssnap/well_known_locations.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qv {
namespace {

std::string join(std::string_view base, std::string_view rel) {
  std::string path(base);
  // A base of "/" gives "/x" rather than "//x".
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(rel);
  return path;
}

bool is_absolute(const std::optional<std::string>& path) { return path && !path->empty() && path->front() == '/'; }

// The value of a variable that is set, not empty and an absolute path.
std::optional<std::string> absolute_env(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(name);
  // A relative value counts as unset, so callers go on to their default.
  return is_absolute(value) ? value : std::nullopt;
}

std::optional<std::string> account_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no limit, hence the fallback size.
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  struct passwd entry;
  struct passwd* found = nullptr;
  // A user without an entry gives a return of 0 with found left null, so both are checked.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return std::nullopt;
  // Copied because pw_dir points into the local buffer.
  return std::string(found->pw_dir);
}

std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Reads lines of the form XDG_MUSIC_DIR="$HOME/Music" without running a shell. The last complete
// assignment wins, even when its value is unusable and clears an earlier one; a line without a
// closing quote is passed over and changes nothing.
std::optional<std::string> xdg_user_dir(std::string_view text, std::string_view key,
                                        const std::optional<std::string>& home) {
  std::string variable = "XDG_" + std::string(key) + "_DIR";
  std::optional<std::string> found;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(variable) || line.substr(variable.size()).substr(0, 2) != "=\"") continue;
    std::string_view rest = line.substr(variable.size() + 2);
    size_t quote = rest.find('"');
    if (quote == std::string_view::npos) continue;
    std::string_view value = rest.substr(0, quote);
    if (value.starts_with("$HOME")) {
      std::string_view below = value.substr(5);
      // Text straight after $HOME would belong to a longer name: "$HOME2/Music" is refused, while
      // "$HOME/Music" with home /home/u gives /home/u/Music.
      if (!below.empty() && below.front() != '/') {
        found.reset();
        continue;
      }
      while (!below.empty() && below.front() == '/') below.remove_prefix(1);
      found = home ? std::optional<std::string>(below.empty() ? *home : join(*home, below)) : std::nullopt;
    } else if (value.starts_with('/')) {
      found = std::string(value);
    } else {
      found.reset();
    }
  }
  return found;
}

LocationMap well_known_locations(const LocationSources& sources) {
  const EnvLookup& env = sources.env;
  std::optional<std::string> home = env("HOME");
  // The account's folder stands in only for a missing or empty HOME; a relative HOME leaves no
  // home at all.
  if (!home || home->empty()) home = sources.account_home;
  if (!is_absolute(home)) home.reset();

  LocationMap map;
  auto put = [&](const char* key, std::optional<std::string> path) {
    // Indexing creates the key even without a usable path, so a location that was looked for but
    // not found appears with an empty list.
    auto& list = map[key];
    if (is_absolute(path)) list.push_back(std::move(*path));
  };

  std::optional<std::string> tmp = env("TMPDIR");
  // /tmp applies only when TMPDIR is unset; an empty or relative value leaves the list empty.
  put("system.temp", tmp ? tmp : std::optional<std::string>("/tmp"));
  put("user.home", home);

  std::optional<std::string> config = absolute_env(env, "XDG_CONFIG_HOME");
  if (!config && home) config = join(*home, ".config");
  std::optional<std::string> dirs_file;
  if (config && sources.read_file) dirs_file = sources.read_file(join(*config, "user-dirs.dirs"));
  const std::pair<const char*, const char*> user_dirs[] = {
      {"user.downloads", "DOWNLOAD"}, {"user.desktop", "DESKTOP"}, {"user.documents", "DOCUMENTS"},
      {"user.pictures", "PICTURES"},  {"user.music", "MUSIC"},     {"user.videos", "VIDEOS"}};
  for (auto [location, key] : user_dirs)
    put(location, dirs_file ? xdg_user_dir(*dirs_file, key, home) : std::nullopt);

  std::optional<std::string> cache = absolute_env(env, "XDG_CACHE_HOME");
  put("user.cache", cache ? cache : (home ? std::optional<std::string>(join(*home, ".cache")) : std::nullopt));
  std::optional<std::string> data = absolute_env(env, "XDG_DATA_HOME");
  put("user.trash", data ? std::optional<std::string>(join(*data, "Trash"))
                         : (home ? std::optional<std::string>(join(*home, ".local/share/Trash")) : std::nullopt));
  return map;
}

LocationMap well_known_locations() {
  LocationSources sources;
  sources.env = [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  sources.account_home = account_home();
  sources.read_file = read_whole_file;
  return well_known_locations(sources);
}

}  // namespace qv
