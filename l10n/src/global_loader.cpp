// The process-wide loader behind `tr` and set_ui_language.
//
// Readers never lock: each thread keeps its own reference to the loader it
// last used and compares a generation number with the cell's. Only after a
// language switch does a thread take the short lock once to pick up the new
// loader. (std::atomic<std::shared_ptr> would do the same job, but the load
// of libstdc++ 12 releases its internal lock with relaxed order, which races
// with the next store under the memory model; the thread sanitizer reports it.)
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"

namespace qv::l10n {
namespace {

struct Cell {
  std::once_flag created;
  std::mutex mutex;  // guards `current` and `chosen`; held only to publish, pick up or choose
  std::shared_ptr<const LanguageLoader> current;
  std::optional<LanguageId> chosen;  // set_ui_language's choice made before the loader exists
  std::atomic<uint64_t> generation{0};  // raised by each publish, after `current` changed
};

Cell& cell() {
  static Cell c;
  return c;
}

struct ThreadReference {
  uint64_t generation = 0;  // 0: nothing picked up yet
  std::shared_ptr<const LanguageLoader> loader;
};
thread_local ThreadReference t_reference;

void publish(std::shared_ptr<const LanguageLoader> loader) {
  Cell& c = cell();
  std::lock_guard lock(c.mutex);
  c.current = std::move(loader);
  c.generation.fetch_add(1, std::memory_order_release);
}

// Creates the global loader once, in the language chosen by then (the
// system language when none was); later calls return at once.
void create_loader() {
  std::call_once(cell().created, [] {
    Cell& c = cell();
    bool chosen;
    {
      std::lock_guard lock(c.mutex);
      chosen = c.chosen.has_value();
    }
    std::optional<LanguageId> system;
    if (!chosen) system = resolve_ui_language("system");
    LanguageLoader built = build_language_loader();
    // A choice made meanwhile is the one that stands.
    std::lock_guard lock(c.mutex);
    const LanguageId language = c.chosen ? *c.chosen : *system;
    c.chosen.reset();
    c.current = std::make_shared<const LanguageLoader>(built.select_languages({&language, 1}));
    c.generation.fetch_add(1, std::memory_order_release);
  });
}

// The current loader, held by this thread until the next switch is seen.
const std::shared_ptr<const LanguageLoader>& current() {
  create_loader();
  Cell& c = cell();
  if (t_reference.generation != c.generation.load(std::memory_order_acquire)) {
    std::lock_guard lock(c.mutex);
    t_reference.loader = c.current;
    t_reference.generation = c.generation.load(std::memory_order_relaxed);
  }
  return t_reference.loader;
}

}  // namespace

void language_loader_init() { create_loader(); }

std::shared_ptr<const LanguageLoader> current_language_loader() { return current(); }

void set_ui_language(std::string_view setting) {
  LanguageId language = resolve_ui_language(setting);
  {
    // Before the loader exists the choice is only noted: the messages are
    // parsed at the first lookup, in this language, and a program that
    // never looks one up (a scan from the command line) never parses them.
    Cell& c = cell();
    std::lock_guard lock(c.mutex);
    if (!c.current) {
      c.chosen = language;
      return;
    }
  }
  publish(std::make_shared<const LanguageLoader>(current()->select_languages({&language, 1})));
}

std::string tr(std::string_view id, const MessageArgs& args) {
  const LanguageLoader& loader = *current();
  return args.empty() ? loader.lookup(id) : loader.lookup_with_args(id, args);
}

}  // namespace qv::l10n
