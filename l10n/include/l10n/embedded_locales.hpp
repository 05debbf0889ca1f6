#pragma once
// The message resources compiled into the program: one entry per file
// l10n/locales/<tag>/<domain>.ftl of the source tree, named "<tag>/<domain>.ftl"
// and sorted by name in byte order. Generated at build time; nothing is read
// from disk. Read-only static data; thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::l10n {

struct EmbeddedLocales {
  // The contents of the resource named `path`; a backslash in the path reads
  // as '/'. None when no resource has that name.
  static std::optional<std::string_view> get(std::string_view path);
  // The names of all resources, in table order.
  static std::vector<std::string> file_names();
};

}  // namespace qv::l10n
