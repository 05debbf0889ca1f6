/*
 * A pass is spent once its stop flag is set or its deadline arrives.
 */
#include "fsclassify/pass_budget.hpp"

namespace qv {

bool PassBudget::spent() const {
  if (stop && stop->load(std::memory_order_acquire)) return true;
  if (deadline == Clock::time_point::max()) return false;
  return (clock ? clock() : Clock::now()) >= deadline;
}

}  // namespace qv
