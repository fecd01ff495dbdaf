/*
 * Runs one listen test as a coroutine: check the option, reserve its endpoint, play, wait, dispose
 * and release. A refused option or reservation throws before the player exists, so nothing needs
 * undoing.
 */
#include "features/playback_host/routing/output_routing_listen_test_service.h"

#include "core/utils/errors.h"

namespace yosk::playback_host {

OutputRoutingListenTestService::OutputRoutingListenTestService(OutputRoutingStore& store,
                                                               WindowsEndpointInventory& inventory,
                                                               PlayerFactory playerFactory, Wait wait)
    : store_(store), inventory_(inventory), playerFactory_(std::move(playerFactory)), wait_(std::move(wait)) {
  if (!playerFactory_) playerFactory_ = [] { return std::make_shared<QuenzaWindowsDiagnosticPlayer>(); };
  if (!wait_) wait_ = [](std::chrono::milliseconds d) { return async::delay(d); };
}

// The option is taken by value because the coroutine still reads it after the caller's object may
// be gone.
async::Future<void> OutputRoutingListenTestService::listen(WindowsEndpointOption option) {
  if (!inventory_.isCurrentSelection(option)) throw StateError("diagnostic endpoint is unavailable");
  const DiagnosticReservation reservation = store_.reserveDiagnostic(option.endpointId);
  std::shared_ptr<QuenzaWindowsDiagnosticPlayer> player;
  std::exception_ptr first;
  try {
    player = playerFactory_();
    auto playing = player->activateAndPlay(option.endpointId, store_.diagnosticGeneration());
    co_await playing;
    auto waited = wait_(kPlayTime);
    co_await waited;
  } catch (...) {
    // co_await is not allowed inside a catch handler, so the error is kept here and disposal is
    // awaited afterwards.
    first = std::current_exception();
  }
  if (player) {
    try {
      auto disposed = player->dispose();
      co_await disposed;
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  store_.releaseDiagnostic(reservation);
  // Thrown last, so the endpoint is already free when the caller sees the error.
  if (first) std::rethrow_exception(first);
}

}  // namespace yosk::playback_host
