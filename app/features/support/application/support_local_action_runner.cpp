/*
 * Asks on each run whether support must first be cleared, and chains actions that arrive during
 * one preparation onto that same future.
 */
#include "features/support/application/support_local_action_runner.h"

namespace yosk::support {

SupportLocalActionRunner::SupportLocalActionRunner(std::function<bool()> needsPreparation,
                                                   std::function<async::Future<void>()> prepare)
    : needsPreparation_(std::move(needsPreparation)), prepare_(std::move(prepare)) {}

async::Future<void> SupportLocalActionRunner::preparation() {
  if (*pending_) return **pending_;
  auto preparing = async::futureOf(prepare_);
  *pending_ = preparing;
  // Clears only the preparation it belongs to, never a newer one. Failure clears it too, so the
  // next action tries afresh.
  preparing.onComplete([pending = pending_, preparing](const async::Future<void>&) {
    if (*pending && (*pending)->isSameAs(preparing)) pending->reset();
  });
  return preparing;
}

async::Future<void> SupportLocalActionRunner::run(Action action) {
  if (!needsPreparation_()) return async::futureOf(std::move(action));
  return preparation().then([action = std::move(action)] { return action(); });
}

}  // namespace yosk::support
