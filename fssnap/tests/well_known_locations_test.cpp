/*
 * Checks the lookup of well-known folders without touching the real machine. Each test describes
 * an environment, an optional account home and a few file contents as plain values; the helper
 * wraps them in the callbacks that the lookup reads from, and the resulting map is compared with
 * expected paths.
 */
#include "fssnap/well_known_locations.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

LocationMap locations(Env env, std::optional<std::string> account_home = std::nullopt,
                      std::map<std::string, std::string> files = {}) {
  LocationSources sources;
  // The lambda owns the map, so nothing dangles once the helper's parameter is gone. The
  // transparent std::less<> in Env lets find take the string_view without building a string.
  sources.env = [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  sources.account_home = std::move(account_home);
  sources.read_file = [files = std::move(files)](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  return well_known_locations(sources);
}

using Paths = std::vector<std::string>;

TEST(WellKnownLocations, EveryNameIsRecordedWithTheFolderFoundOrNone) {
  // Covers one parsing rule per entry: a trailing slash is dropped ("$HOME/" gives /home/u), a
  // relative path yields no folder, and the later of two VIDEOS lines wins. DOCUMENTS is left out,
  // so it must come back empty.
  const std::string dirs =
      "# written by xdg-user-dirs-update\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
      "XDG_DESKTOP_DIR=\"$HOME/\"\n"
      "XDG_MUSIC_DIR=\"/srv/music\"\n"
      "XDG_PICTURES_DIR=\"relative/pics\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/old\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
  // The relative XDG_CACHE_HOME must be ignored in favour of $HOME/.cache.
  LocationMap map = locations({{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "relative/cache"}}, std::nullopt,
                              {{"/home/u/.config/user-dirs.dirs", dirs}});
  EXPECT_EQ(map, (LocationMap{{"system.temp", Paths{"/tmp"}},
                              {"user.cache", Paths{"/home/u/.cache"}},
                              {"user.desktop", Paths{"/home/u"}},
                              {"user.documents", Paths{}},
                              {"user.downloads", Paths{"/home/u/Downloads"}},
                              {"user.home", Paths{"/home/u"}},
                              {"user.music", Paths{"/srv/music"}},
                              {"user.pictures", Paths{}},
                              {"user.trash", Paths{"/home/u/.local/share/Trash"}},
                              {"user.videos", Paths{"/home/u/Videos"}}}));
}

TEST(WellKnownLocations, EnvironmentOverridesAndMissingHome) {
  // HOME is unset, so "$HOME/Docs" must expand with the account home, and the file is found only
  // through XDG_CONFIG_HOME.
  LocationMap map = locations({{"TMPDIR", "/var/tmp"},
                               {"XDG_CACHE_HOME", "/c"},
                               {"XDG_DATA_HOME", "/d"},
                               {"XDG_CONFIG_HOME", "/cfg"}},
                              "/home/acct", {{"/cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"}});
  EXPECT_EQ(map["system.temp"], Paths{"/var/tmp"});
  EXPECT_EQ(map["user.home"], Paths{"/home/acct"});
  EXPECT_EQ(map["user.cache"], Paths{"/c"});
  EXPECT_EQ(map["user.trash"], Paths{"/d/Trash"});
  EXPECT_EQ(map["user.documents"], Paths{"/home/acct/Docs"});

  LocationMap homeless = locations({});
  // Checked before the lookups below, because operator[] adds an empty entry for an absent name
  // and would hide its absence.
  EXPECT_EQ(homeless.size(), 10u);
  EXPECT_EQ(homeless["user.home"], Paths{});
  EXPECT_EQ(homeless["user.cache"], Paths{});
  EXPECT_EQ(homeless["user.trash"], Paths{});
  EXPECT_EQ(homeless["system.temp"], Paths{"/tmp"});
}

}  // namespace
}  // namespace qv
