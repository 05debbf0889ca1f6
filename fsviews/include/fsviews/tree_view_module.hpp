#pragma once
// The tree and list views (the Tree and List view modes), the per-frame
// retry of a deferred view change, and the builder of the per-frame view
// record that the item commands of the menus read.
// Module id "tree_view".

#include "app/builder.hpp"
#include "app_fs/app_host.hpp"
#include "app_fs/view_model/view_frame.hpp"

namespace qv {

class TreeViewModule final : public AppModule {
 public:
  std::string_view name() const override { return "tree_view"; }
  void register_module(AppBuilder& builder) override;
};

// The show function of the Tree and List modes: clears the chart summary,
// then draws the tree view.
void show_tree_or_list(AppHost& host, ui::UiContext& ui, const ViewFrame& frame);

}  // namespace qv
