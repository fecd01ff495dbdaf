#pragma once
// The player's download quality setting: the quality its explicit downloads
// ask for. Stored in the preferences under "yosk.downloadQuality", followed
// by "." and the player's storage namespace inside a player runtime; stored
// texts "mp3_128", "mp3_320", "lossless", and anything else (or nothing)
// reads as mp3128. Loop thread only. The streaming quality's twin: only the
// key differs.
#include <memory>
#include <string_view>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/player/domain/audio_quality.h"

namespace yosk::settings {

class DownloadQualityController : public di::Notifier<player::AudioQuality>,
                                  public std::enable_shared_from_this<DownloadQualityController> {
 public:
  static constexpr std::string_view kKey = "yosk.downloadQuality";

  // The stored quality; mp3128 until the preferences are loaded.
  player::AudioQuality build() override;

  // Stores the quality's text, then publishes it. A write that fails leaves
  // the published quality as it was and fails the call.
  async::Future<void> setQuality(player::AudioQuality quality);
};

inline const auto downloadQualityControllerProvider = di::NotifierProvider<DownloadQualityController>(
    "downloadQualityControllerProvider");

}  // namespace yosk::settings
