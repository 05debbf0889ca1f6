/*
 * Registers show_ring_chart_view as the function that shows the RingChart view mode.
 */
#include "fsviews/ring_chart_module.hpp"

#include "fsviews/ring_chart_view.hpp"
#include "fsviews/view_modes.hpp"

namespace qv {

void RingChartModule::register_module(AppBuilder& builder) {
  register_view_mode(builder, ViewMode::RingChart, show_ring_chart_view);
}

}  // namespace qv
