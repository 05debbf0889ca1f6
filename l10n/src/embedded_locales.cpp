/*
 * Finds a resource by binary search over the generated table, which therefore has to stay sorted
 * by name in byte order.
 */
#include "l10n/embedded_locales.hpp"

#include <algorithm>
#include <span>

#include "embedded_locale_table.hpp"

namespace qv::l10n {
namespace {

std::span<const detail::EmbeddedFile> table() {
  return {detail::kEmbeddedLocaleFiles, detail::kEmbeddedLocaleFileCount};
}

}  // namespace

std::optional<std::string_view> EmbeddedLocales::get(std::string_view path) {
  std::string name(path);
  std::replace(name.begin(), name.end(), '\\', '/');
  auto files = table();
  // Comparing a C string with a std::string compares characters, not pointers. lower_bound gives
  // the first name not less than the wanted one, so equality still has to be checked.
  auto it = std::lower_bound(files.begin(), files.end(), name,
                             [](const detail::EmbeddedFile& f, const std::string& n) { return f.name < n; });
  if (it == files.end() || it->name != name) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(it->data), it->size);
}

std::vector<std::string> EmbeddedLocales::file_names() {
  std::vector<std::string> names;
  for (const detail::EmbeddedFile& f : table()) names.emplace_back(f.name);
  return names;
}

}  // namespace qv::l10n
