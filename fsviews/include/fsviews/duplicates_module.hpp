#pragma once
// The duplicates view: the groups the duplicate search keeps, as a tree
// table of group rows with their member rows below.
// Module id "duplicates".

#include "app/builder.hpp"
#include "app_fs/app_host.hpp"
#include "app_fs/view_model/view_frame.hpp"

namespace qv {

class DuplicatesModule final : public AppModule {
 public:
  std::string_view name() const override { return "duplicates"; }
  void register_module(AppBuilder& builder) override;
};

// One frame of the view: the table is rebuilt when the search keeps a new
// result (expansion and focus survive for the same groups), the header of
// the first column set, the rows (groups collapsed at first; group rows
// have no checkbox and take no part in the selection), the keys (ArrowRight
// on a group expands it and focuses its first member, ArrowLeft collapses
// an expanded group and does nothing else, Command+A selects the member
// rows shown), Enter on a member reveals it, the item command shortcuts
// on a member, and the write-back of the table state while the frame's
// data is current. Interface thread; the search's step has run first.
void show_duplicates_view(AppHost& host, ui::UiContext& ui, const ViewFrame& frame);

}  // namespace qv
