#pragma once
// Counts "connectivity came back" moments, debounced: a burst of signals less
// than 3 seconds apart raises the epoch once, 3 seconds after the last one.
// Providers that failed to load reload once on the next raise
// (refetchAfterReconnectIfFailed). Loop thread only.
#include <chrono>
#include <memory>

#include "core/async/attempt.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/di/di.h"

namespace yosk::network {

inline constexpr std::chrono::seconds kReconnectDebounce{3};

class ConnectivityRestoredEpoch : public di::Notifier<int> {
 public:
  int build() override;
  void signalRestored();

 private:
  std::shared_ptr<async::Timer> pending_ = std::make_shared<async::Timer>();
};

inline const auto connectivityRestoredEpochProvider =
    di::NotifierProvider<ConnectivityRestoredEpoch>("connectivityRestoredEpochProvider");

// Used inside a provider's build around the load it performs: when the load
// fails, the provider is invalidated on the next epoch change (once per
// failed build); a load that succeeded never reloads through this path.
template <class T>
async::Future<T> refetchAfterReconnectIfFailed(di::Ref ref, async::Future<T> load) {
  auto failed = std::make_shared<bool>(false);
  ref.listen(connectivityRestoredEpochProvider, [ref, failed](const std::optional<int>&, const int&) {
    if (*failed) ref.invalidateSelf();
  });
  auto loading = async::attempt(load);
  auto loaded = co_await loading;
  if (loaded.failed()) {
    *failed = true;
    std::rethrow_exception(loaded.error());
  }
  if constexpr (!std::is_void_v<T>) co_return std::move(loaded.value());
}

}  // namespace yosk::network
