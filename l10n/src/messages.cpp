#include "l10n/messages.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace qv::l10n {
namespace {

// en-US texts of the ids used before the message catalogue is loaded.
// "{ $name }" stands for the argument `name`.
const std::map<std::string_view, std::string_view>& builtin_texts() {
  static const std::map<std::string_view, std::string_view> texts = {
      {"tree-folder-link", "Folder link"},
      {"tree-folder-not-scanned", "Not scanned"},
      {"tree-link-destination", "Points to: { $target }"},
      {"tree-link-destination-unavailable", "Destination unavailable"},
      {"tree-link-not-scanned", "Linked contents aren't included in this scan."},
      {"tree-special-folder-not-scanned",
       "Contents aren't included because this folder uses a special Windows folder type."},
      {"tree-mount-not-scanned", "Contents aren't included because this folder is a mount on another filesystem."},
      {"search-anywhere", "Search anywhere"},
      {"search-anywhere-help",
       "On: implicit * at both ends (report matches anywhere). Off: report* starts with report; *.ts ends with .ts; "
       "report*.ts does both."},
      {"status-search-timings", "search { $search_ms }ms, sort { $sort_ms }ms"},
      {"classification-technical", "Technical details"},
      {"classification-select", "Select a file or folder to see its classification evidence."},
  };
  return texts;
}

class BuiltinSource final : public MessageSource {
 public:
  std::string format(std::string_view id, const MessageArgs& args) const override {
    auto it = builtin_texts().find(id);
    if (it == builtin_texts().end()) return std::string(id);
    std::string out;
    std::string_view text = it->second;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t open = text.find("{ $", pos);
      if (open == std::string_view::npos) break;
      size_t close = text.find(" }", open);
      if (close == std::string_view::npos) break;
      out.append(text.substr(pos, open - pos));
      std::string_view name = text.substr(open + 3, close - open - 3);
      for (const auto& [key, value] : args)
        if (key == name) out += value;
      pos = close + 2;
    }
    out.append(text.substr(pos));
    return out;
  }
};

std::mutex g_mutex;
std::shared_ptr<const MessageSource> g_source;

std::shared_ptr<const MessageSource> current() {
  std::lock_guard lock(g_mutex);
  if (!g_source) g_source = std::make_shared<BuiltinSource>();
  return g_source;
}

}  // namespace

void install_message_source(std::shared_ptr<const MessageSource> source) {
  std::lock_guard lock(g_mutex);
  g_source = std::move(source);
}

void language_loader_init() { current(); }

std::string tr(std::string_view id, const MessageArgs& args) { return current()->format(id, args); }

}  // namespace qv::l10n
