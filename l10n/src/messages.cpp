#include "l10n/messages.hpp"

#include <charconv>

namespace qv::l10n {

void MessageValue::append_to(std::string& out) const {
  if (const std::string* t = text()) {
    out += *t;
    return;
  }
  // Shortest text that reads back to the same number, never with an exponent.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::get<double>(value_), std::chars_format::fixed);
  if (ec == std::errc()) out.append(buffer, end);
}

}  // namespace qv::l10n
