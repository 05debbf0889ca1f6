#pragma once
// Message lookup: every visible text is a message id looked up in the
// current language, with en-US as fallback. The message loader installs
// itself as the source; until one is installed the built-in en-US texts of
// the ids below answer. Thread-safe; the source is swapped atomically.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::l10n {

using MessageArgs = std::vector<std::pair<std::string, std::string>>;

class MessageSource {
 public:
  virtual ~MessageSource() = default;
  // The text of `id` with its arguments, or the id itself when unknown.
  virtual std::string format(std::string_view id, const MessageArgs& args) const = 0;
};

void install_message_source(std::shared_ptr<const MessageSource> source);
// Creates the global source once (the built-in texts until a loader is installed).
void language_loader_init();
std::string tr(std::string_view id, const MessageArgs& args = {});

}  // namespace qv::l10n
