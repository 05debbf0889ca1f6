// The process-wide loader behind `tr` and set_ui_language.
#include <atomic>
#include <mutex>

#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"

namespace qv::l10n {
namespace {

std::atomic<std::shared_ptr<const LanguageLoader>> g_loader;
std::once_flag g_created;

// Creates the global loader once, in `first` (the system language when
// null); later calls return at once.
void create_loader(const LanguageId* first) {
  std::call_once(g_created, [first] {
    LanguageId language = first ? *first : resolve_ui_language("system");
    LanguageLoader built = build_language_loader();
    g_loader.store(std::make_shared<const LanguageLoader>(built.select_languages({&language, 1})));
  });
}

}  // namespace

void language_loader_init() { create_loader(nullptr); }

std::shared_ptr<const LanguageLoader> current_language_loader() {
  create_loader(nullptr);
  return g_loader.load();
}

void set_ui_language(std::string_view setting) {
  LanguageId language = resolve_ui_language(setting);
  // A first use through here starts in the chosen language rather than
  // working out the system's only to replace it.
  create_loader(&language);
  std::shared_ptr<const LanguageLoader> current = g_loader.load();
  g_loader.store(std::make_shared<const LanguageLoader>(current->select_languages({&language, 1})));
}

std::string tr(std::string_view id, const MessageArgs& args) {
  create_loader(nullptr);
  std::shared_ptr<const LanguageLoader> loader = g_loader.load();
  return args.empty() ? loader->lookup(id) : loader->lookup_with_args(id, args);
}

}  // namespace qv::l10n
