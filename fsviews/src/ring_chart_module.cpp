#include "fsviews/ring_chart_module.hpp"

namespace qv {

void RingChartModule::register_module(AppBuilder& builder) {
  (void)builder;
}

}  // namespace qv
