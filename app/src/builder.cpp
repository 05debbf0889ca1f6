/*
 * Gathers what modules contribute while the application is put together: hooks that accept one
 * owner, node commands, and the modules themselves, which create_application later starts in list
 * order.
 */
#include "app/builder.hpp"

#include <algorithm>

#include "fsutils/error.hpp"

namespace qv {

void AppBuilder::set_save_hook(SaveHook hook) {
  if (save_hook) fatal("save hook is already set by another module");
  save_hook = std::move(hook);
}

void AppBuilder::set_central_fallback(DrawFn draw) {
  if (central_fallback) fatal("central fallback is already set by another module");
  central_fallback = std::move(draw);
}

void AppBuilder::add_node_commands(std::vector<std::unique_ptr<ui::NodeCommand>> list) {
  auto& target = resources.get_or_create<NodeCommandList>().commands;
  // Appended behind what earlier calls added; ownership moves into the shared resource.
  for (auto& c : list) target.push_back(std::move(c));
}

void AppBuilder::register_module(std::unique_ptr<AppModule> module) {
  const std::string_view id = module->name();
  if (!modules.empty()) {
    if (std::find(module_ids.begin(), module_ids.end(), id) != module_ids.end())
      fatal("Duplicate module id: " + std::string(id));
    module_ids.emplace_back(id);
  }
  // Runs before the module joins the list, so a module registered from inside this call stands
  // ahead of it.
  module->register_module(*this);
  modules.push_back(std::move(module));
}

}  // namespace qv
