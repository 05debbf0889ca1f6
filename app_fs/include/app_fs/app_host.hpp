#pragma once
// AppHost: the operations that views, panels and commands call back on the
// application. The application shell implements it over the RenderContext;
// a caller can view it as a TransitionHost, the part that changes view and
// column modes. The operations keep their fixed order.
//
// Interface thread only.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fstree/drive_info.hpp"
#include "fstree/node_key.hpp"

namespace qv {

namespace ui {
class UiContext;
}
struct RenderContext;
struct ViewFrame;

class TransitionHost {
 public:
  virtual ~TransitionHost() = default;
  // The RenderContext itself, for callers that need the concrete record.
  virtual RenderContext& as_any() = 0;
  virtual const RenderContext& as_any() const = 0;
  // Runs `update` on the RenderContext, then clears the node list cache and
  // asks for a repaint.
  virtual void with_view_update(ui::UiContext& ui, const std::function<void(RenderContext&)>& update) = 0;
};

class AppHost : public TransitionHost {
 public:
  // The item command shortcuts pressed in this frame: the first available
  // item command (registration order) whose effective shortcut was pressed
  // runs for `node`; at most one per call.
  virtual void dispatch_shortcuts(ui::UiContext& ui, const ViewFrame& view, NodeKey node) = 0;
  // Whether the item command `id` exists and reports no reason not to run.
  virtual bool is_command_available(const ViewFrame& view, NodeKey node, std::string_view id) = 0;
  // Runs the item command `id` without asking its availability first; its
  // own answer, false for an unknown id.
  virtual bool run_command(ui::UiContext& ui, const ViewFrame& view, NodeKey node, std::string_view id) = 0;
  // Fills the open context menu of a node (a table row, a chart cell): its
  // item commands with their disabled reasons as hover text, then the
  // hashing entries; runs the one chosen. A host without item commands
  // leaves the menu empty.
  virtual void node_context_menu(ui::UiContext& /*ui*/, const ViewFrame& /*view*/, NodeKey /*node*/) {}
  // The same for (node, slot): the charts' cell and segment menus call it.
  virtual void node_context_menu(ui::UiContext& ui, const ViewFrame& view, NodeId node, uint16_t slot) {
    node_context_menu(ui, view, NodeKey{node, slot});
  }
  // The compact form of the node's menu: only its hashing entries, at the
  // top level (the menu a row opens from its hash icon). Empty by default.
  virtual void hashing_only_submenu(ui::UiContext& /*ui*/, const ViewFrame& /*view*/, NodeKey /*node*/) {}
  // Opens `path`, unchanged, with the desktop's default handler, not
  // waiting for it. A handler that cannot be started leaves its error text
  // as the status error; a start clears the status error. Nothing by
  // default.
  virtual void open_path(const std::string& /*path*/) {}
  // Focuses the node when any snapshot is loaded; nothing otherwise.
  virtual void focus_node_if_loaded(ui::UiContext& ui, NodeId node, uint16_t slot) = 0;
  // The mounted volumes the root rows may name (a root at a volume's mount
  // point shows it): the last list a background listing finished, never
  // waited for. None by default.
  virtual std::shared_ptr<const std::vector<DriveInfo>> drives() { return nullptr; }
};

// Makes the application's host over a RenderContext: the shell module
// installs it as a StateMap resource, and the central views ask it for the
// host they hand their drawing.
struct AppHostFactory {
  std::function<std::unique_ptr<AppHost>(RenderContext&)> make;
};

}  // namespace qv
