#pragma once
// Message lookup: every visible text is a message id looked up at the moment
// it is drawn, in the current interface language with en-US as fallback.
// `tr` is the lookup site: it creates the global loader on first use (see
// language_loader.hpp and ui_language.hpp) and formats the message there.
// Any thread may call it; it takes no lock once the loader exists.

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::l10n {

// An argument value: a text, shown unchanged, or a number, shown as a plain
// decimal without grouping ("1234.5").
class MessageValue {
 public:
  MessageValue(std::string text) : value_(std::move(text)) {}
  MessageValue(std::string_view text) : value_(std::string(text)) {}
  MessageValue(const char* text) : value_(std::string(text)) {}
  template <class N>
    requires(std::integral<N> || std::floating_point<N>) && (!std::same_as<N, char>) && (!std::same_as<N, bool>)
  MessageValue(N number) : value_(static_cast<double>(number)) {}

  bool is_number() const { return std::holds_alternative<double>(value_); }
  const std::string* text() const { return std::get_if<std::string>(&value_); }
  double number() const { return is_number() ? std::get<double>(value_) : 0.0; }
  // The value as the message shows it.
  void append_to(std::string& out) const;

  bool operator==(const MessageValue&) const = default;

 private:
  std::variant<std::string, double> value_;
};

// Named arguments, written as {{"name", value}, ...}. An argument is passed
// under the name the message uses; for a name given twice the first counts.
using MessageArgs = std::vector<std::pair<std::string, MessageValue>>;

// Creates the global loader if that has not happened yet, in the system
// language; concurrent first callers wait for it. Afterwards a flag check.
void language_loader_init();

// The text of message `id` in the current language, formatted with `args`.
// Never fails: a missing message gives "No localization for id: \"id\"" and
// a missing argument shows as {$name}; both are logged.
std::string tr(std::string_view id, const MessageArgs& args = {});

}  // namespace qv::l10n
