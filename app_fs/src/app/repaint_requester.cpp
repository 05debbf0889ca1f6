/*
 * Supplies one shared requester that ignores its requests, so callers can use it without a null
 * test.
 */
#include "app_fs/app/repaint_requester.hpp"

namespace qv {
namespace {

class NoRepaint final : public RepaintRequester {
 public:
  void request_repaint() override {}
  void request_repaint_after(std::chrono::nanoseconds) override {}
};

}  // namespace

std::shared_ptr<RepaintRequester> no_repaint() {
  static const std::shared_ptr<RepaintRequester> none = std::make_shared<NoRepaint>();
  return none;
}

}  // namespace qv
