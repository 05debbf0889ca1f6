#pragma once
// What the benchmarks of the central views share: the thread's CPU clock
// and a host that runs no commands, so that a frame measures the view.

#include <time.h>

#include <functional>
#include <string_view>

#include "app_fs/app_host.hpp"
#include "app_fs/render_context.hpp"

namespace qv::bench {

inline double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + ts.tv_nsec * 1e-6;
}

class BenchHost final : public AppHost {
 public:
  explicit BenchHost(RenderContext& app) : app_(app) {}
  RenderContext& as_any() override { return app_; }
  const RenderContext& as_any() const override { return app_; }
  void with_view_update(ui::UiContext&, const std::function<void(RenderContext&)>& update) override { update(app_); }
  void dispatch_shortcuts(ui::UiContext&, const ViewFrame&, NodeKey) override {}
  bool is_command_available(const ViewFrame&, NodeKey, std::string_view) override { return false; }
  bool run_command(ui::UiContext&, const ViewFrame&, NodeKey, std::string_view) override { return false; }
  void focus_node_if_loaded(ui::UiContext&, NodeId node, uint16_t slot) override { app_.focus_node(node, slot); }

 private:
  RenderContext& app_;
};

}  // namespace qv::bench
