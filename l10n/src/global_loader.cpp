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

#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"

namespace qv::l10n {
namespace {

struct Cell {
  std::once_flag created;
  std::mutex mutex;  // guards `current`; held only to publish or to pick up a loader
  std::shared_ptr<const LanguageLoader> current;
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

// Creates the global loader once, in `first` (the system language when
// null); later calls return at once.
void create_loader(const LanguageId* first) {
  std::call_once(cell().created, [first] {
    LanguageId language = first ? *first : resolve_ui_language("system");
    LanguageLoader built = build_language_loader();
    publish(std::make_shared<const LanguageLoader>(built.select_languages({&language, 1})));
  });
}

// The current loader, held by this thread until the next switch is seen.
const std::shared_ptr<const LanguageLoader>& current() {
  create_loader(nullptr);
  Cell& c = cell();
  if (t_reference.generation != c.generation.load(std::memory_order_acquire)) {
    std::lock_guard lock(c.mutex);
    t_reference.loader = c.current;
    t_reference.generation = c.generation.load(std::memory_order_relaxed);
  }
  return t_reference.loader;
}

}  // namespace

void language_loader_init() { create_loader(nullptr); }

std::shared_ptr<const LanguageLoader> current_language_loader() { return current(); }

void set_ui_language(std::string_view setting) {
  LanguageId language = resolve_ui_language(setting);
  // A first use through here starts in the chosen language rather than
  // working out the system's only to replace it.
  create_loader(&language);
  publish(std::make_shared<const LanguageLoader>(current()->select_languages({&language, 1})));
}

std::string tr(std::string_view id, const MessageArgs& args) {
  const LanguageLoader& loader = *current();
  return args.empty() ? loader.lookup(id) : loader.lookup_with_args(id, args);
}

}  // namespace qv::l10n
