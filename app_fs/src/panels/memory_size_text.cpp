#include "app_fs/panels/memory_size_text.hpp"

#include <fmt/format.h>

#include "l10n/messages.hpp"

namespace qv {

std::string format_memory_size(uint64_t bytes) {
  // The unit is chosen before the number is cut to one decimal.
  const double b = static_cast<double>(bytes);
  if (bytes >= (uint64_t{1} << 30)) return l10n::tr("memory-bytes-gib", {{"value", fmt::format("{:.1f}", b / (1 << 30))}});
  if (bytes >= (uint64_t{1} << 20)) return l10n::tr("memory-bytes-mib", {{"value", fmt::format("{:.1f}", b / (1 << 20))}});
  if (bytes >= (uint64_t{1} << 10)) return l10n::tr("memory-bytes-kib", {{"value", fmt::format("{:.1f}", b / (1 << 10))}});
  return l10n::tr("memory-bytes-b", {{"bytes", bytes}});
}

}  // namespace qv
