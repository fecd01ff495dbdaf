#pragma once
// A player's audio quality setting, stored in the preferences under its key,
// followed by "." and the player's storage namespace inside a player runtime;
// stored texts "mp3_128", "mp3_320", "lossless", and anything else (or
// nothing) reads as mp3128. Loop thread only.
#include <memory>
#include <string_view>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/domain/audio_quality.h"

namespace yosk::settings {

class QualityController : public di::Notifier<player::AudioQuality>,
                          public std::enable_shared_from_this<QualityController> {
 public:
  explicit QualityController(std::string_view key) : key_(key) {}

  // The stored quality; mp3128 until the preferences are loaded.
  player::AudioQuality build() override;

  // Stores the quality's text, then publishes it (also when the store
  // reports that the write did not land). A write that fails leaves the
  // published quality as it was and fails the call. Writes are not
  // serialised: the last one to finish wins.
  async::Future<void> setQuality(player::AudioQuality quality);

 private:
  std::string_view key_;
};

}  // namespace yosk::settings
