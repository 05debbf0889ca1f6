#pragma once
// Work that application commands start but other parts of the program own:
// closing every snapshot (which asks about unsaved edits first) and the SVG
// export of the current chart. Each owner installs its operation while its
// module registers (a registration resource that becomes a StateMap
// resource); without one the command acts on nothing and says so by
// answering false.
//
// Interface thread only.

#include <functional>

namespace qv {

namespace ui {
class UiContext;
}
struct RenderContext;

struct CommandHooks {
  std::function<void(RenderContext&)> close_all_snapshots;
  std::function<void(RenderContext&, ui::UiContext&)> start_svg_export;
};

}  // namespace qv
