/*
 * Replaces the application around a view under test with objects whose effects a test can inspect.
 * Commands, node menus and opened paths go as text lines into one vector the test owns, so their
 * order across kinds is kept. View updates and focus changes act on the test's RenderContext at
 * once, so they can be checked there. Repaint requests are only counted or collected.
 */
#pragma once
// What the central views' headless tests share: a host that records the
// item commands it runs, the node menus it fills and the paths it opens,
// and a repaint counter.

#include <functional>
#include <string>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/app_host.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fstree/snapshot.hpp"

namespace qv::test {

// Owns nothing: the context, the `ran` vector and the pointer behind `drives` must outlive the
// host, and `ran` must not be null because it is used unchecked.
class FakeHost final : public AppHost {
 public:
  // `drives`, when given, is what drives() answers.
  explicit FakeHost(RenderContext& app, std::vector<std::string>* ran,
                    const std::shared_ptr<const std::vector<DriveInfo>>* drives = nullptr)
      : app_(app), ran_(ran), drives_(drives) {}
  RenderContext& as_any() override { return app_; }
  const RenderContext& as_any() const override { return app_; }
  void with_view_update(ui::UiContext&, const std::function<void(RenderContext&)>& update) override { update(app_); }
  void dispatch_shortcuts(ui::UiContext&, const ViewFrame&, NodeKey) override {}
  bool is_command_available(const ViewFrame&, NodeKey, std::string_view) override { return false; }
  // Reports success for any id and does not ask is_command_available, which refuses everything. A
  // line reads "<id> <node name>".
  bool run_command(ui::UiContext&, const ViewFrame& frame, NodeKey node, std::string_view id) override {
    ran_->push_back(std::string(id) + " " + frame.node_name(node));
    return true;
  }
  void focus_node_if_loaded(ui::UiContext&, NodeId node, uint16_t slot) override { app_.focus_node(node, slot); }
  void node_context_menu(ui::UiContext&, const ViewFrame& frame, NodeKey node) override {
    ran_->push_back("menu " + frame.node_name(node));
  }
  void hashing_only_submenu(ui::UiContext&, const ViewFrame& frame, NodeKey node) override {
    ran_->push_back("hashing menu " + frame.node_name(node));
  }
  void open_path(const std::string& path) override { ran_->push_back("open " + path); }
  // Dereferenced at each call, so a test can swap the list between frames.
  std::shared_ptr<const std::vector<DriveInfo>> drives() override { return drives_ ? *drives_ : nullptr; }

 private:
  RenderContext& app_;
  std::vector<std::string>* ran_;
  const std::shared_ptr<const std::vector<DriveInfo>>* drives_;
};

class CountingRepaint final : public RepaintRequester {
 public:
  void request_repaint() override { ++now; }
  void request_repaint_after(std::chrono::nanoseconds delay) override { later.push_back(delay); }
  int now = 0;
  std::vector<std::chrono::nanoseconds> later;
};

}  // namespace qv::test
