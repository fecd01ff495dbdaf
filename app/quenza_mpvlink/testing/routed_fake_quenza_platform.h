#pragma once
// The scriptable fake platform, taking part in routing as the libmpv backend
// does: each init consumes its route activation from the registry and then
// acknowledges it, or has it rejected with the error the test set, so that a
// route adapter's loads work on it while the test keeps the fake's gates,
// events and call log.
#include <exception>

#include "quenza_mpvlink/windows_route_registry.h"
#include "quenza_platform_interface/testing/fake_quenza_platform.h"

namespace yosk::quenza_mpvlink::testing {

class RoutedFakeQuenzaPlatform : public quenza::testing::FakeQuenzaPlatform {
 public:
  explicit RoutedFakeQuenzaPlatform(WindowsRouteRegistry& registry) : registry_(registry) {}

  // Set: every later init is rejected with this error once consumed.
  std::exception_ptr rejection;

  async::Future<std::shared_ptr<quenza::AudioPlayerPlatform>> init(quenza::InitRequest request) override {
    using R = async::Future<std::shared_ptr<quenza::AudioPlayerPlatform>>;
    WindowsRouteActivation activation;
    try {
      activation = registry_.consume(request);
    } catch (...) {
      return R::error(std::current_exception());
    }
    if (rejection) {
      registry_.rejected(activation, request.id, rejection);
      return R::error(rejection);
    }
    registry_.acknowledged(activation, request.id);
    return FakeQuenzaPlatform::init(std::move(request));
  }

 private:
  WindowsRouteRegistry& registry_;
};

}  // namespace yosk::quenza_mpvlink::testing
