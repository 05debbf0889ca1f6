#pragma once
// The folders a classification rule can name as the root of a location
// ("user.cache", "system.temp" …), as a scan records them for its snapshot.
//
// Every location name the scanner knows is present; its list holds the one
// absolute folder path found for it, or nothing when the location cannot be
// determined on this system. Pure functions of the environment given.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using LocationMap = std::map<std::string, std::vector<std::string>>;
// Reads one environment variable; none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct LocationSources {
  EnvLookup env;
  // The home folder of the current user's account entry, used when HOME is not set.
  std::optional<std::string> account_home;
  // Reads a whole text file; none when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read_file;
};

// The locations for the given environment.
LocationMap well_known_locations(const LocationSources& sources);
// The locations of this process (its environment, account entry and files).
LocationMap well_known_locations();

// The folder the XDG user-directories file text `file_text` gives for
// `key` (such as "DOWNLOAD"): "$HOME/…" is taken relative to `home`, "/…"
// as it stands; none when the entry is missing or has another form. The
// last entry of a key wins.
std::optional<std::string> xdg_user_dir(std::string_view file_text, std::string_view key,
                                        const std::optional<std::string>& home);

}  // namespace qv
