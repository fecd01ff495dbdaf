#pragma once
// The screens' PlayerControls over one player's providers: the playback
// controls are the now-playing notifier's operations, the volume goes to the
// volume controller (a live drag and a release both set the level, which
// unmutes; the release is the last level stored), the picker to the audio
// output platform and the output check to the monitor. The playback and
// volume controls do nothing while the now-playing state is not settled;
// the picker and the check (the output gate's) always run. Once the build
// whose Ref they hold has ended (the container disposed), every call does
// nothing and the picker answers false. Loop thread only.
#include "core/di/di.h"
#include "features/player/presentation/screens/player_controls.h"

namespace yosk::player {

class BoundPlayerControls final : public PlayerControls {
 public:
  explicit BoundPlayerControls(di::Ref ref) : ref_(std::move(ref)) {}

  async::Future<void> togglePlay() override;
  async::Future<void> next() override;
  async::Future<void> previous() override;
  async::Future<void> seek(std::chrono::microseconds position) override;
  async::Future<void> selectQueueIndex(std::size_t index) override;
  async::Future<void> cycleLoopMode() override;
  async::Future<void> toggleShuffle() override;
  async::Future<void> setVolume(int percent) override;
  async::Future<void> commitVolume(int percent) override;
  async::Future<void> toggleMute() override;
  async::Future<bool> showOutputPicker() override;
  async::Future<void> checkOutput() override;

 private:
  // Whether the player is there and its now-playing state settled.
  bool controllable() const;
  template <class F>
  async::Future<void> onNotifier(F operation);

  di::Ref ref_;
};

}  // namespace yosk::player
