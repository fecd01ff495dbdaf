#pragma once
// Runs a playback action that a person started on this computer. While a
// support session holds the player (active or restoring), it first takes
// the player back from support staff, once for every action that arrives
// meanwhile; at any other time the action runs at once.
//
// Loop thread only. It logs and shows nothing: a failed preparation or
// action is the returned future's error.
#include <functional>
#include <memory>
#include <optional>

#include "features/player/presentation/screens/local_action_runner.h"

namespace yosk::support {

class SupportLocalActionRunner final : public player::LocalActionRunner {
 public:
  SupportLocalActionRunner(std::function<bool()> needsPreparation, std::function<async::Future<void>()> prepare);

  async::Future<void> run(Action action) override;

 private:
  async::Future<void> preparation();

  std::function<bool()> needsPreparation_;
  std::function<async::Future<void>()> prepare_;
  // Shared with the completion step, which may outlive the runner.
  std::shared_ptr<std::optional<async::Future<void>>> pending_ =
      std::make_shared<std::optional<async::Future<void>>>();
};

}  // namespace yosk::support
