#pragma once
// Makes the source of one preview track: a plain ranged HTTP stream of the
// track's stream URL at the player's audio quality. The URL's bytes are
// played as they are: a preview is never decrypted, cached or reported.
//
// Loop thread only. The factory makes one HTTP client on first use and reuses
// it for every later preview until dispose closes it.
//
// Failures of build: the repository's errors unchanged, MissingStreamUrlException
// for an authorisation whose URL has no scheme, and the client factory's error
// (the next build tries again).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/network/http/http_client.h"
#include "features/player/data/audio/http_audio_source.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/domain/audio_quality.h"

namespace yosk::player {

// A preview track's source and the action that releases it.
struct PreparedPreviewSource {
  std::shared_ptr<HttpAudioSource> source;
  // The source's cancelAndDrain: completes once every response it opened has
  // been drained.
  std::function<async::Future<void>()> cancelAndDrain;
};

class ChannelPreviewSourceFactory : public std::enable_shared_from_this<ChannelPreviewSourceFactory> {
 public:
  using QualityReader = std::function<AudioQuality()>;
  using HttpClientFactory = std::function<async::Future<std::shared_ptr<network::HttpClient>>()>;

  // No client factory: the audio network's own client (createAudioHttpClient).
  static std::shared_ptr<ChannelPreviewSourceFactory> create(
      std::shared_ptr<cache::StreamAuthorizationRepository> repository, QualityReader quality,
      HttpClientFactory clientFactory = {});

  virtual ~ChannelPreviewSourceFactory() = default;

  virtual async::Future<PreparedPreviewSource> build(std::string trackId);
  // Closes the client, if one was made (once it arrives, if it is still being
  // made), and forgets it.
  virtual void dispose();

 protected:
  // Tests derive from it to watch what it builds.
  ChannelPreviewSourceFactory(std::shared_ptr<cache::StreamAuthorizationRepository> repository,
                              QualityReader quality, HttpClientFactory clientFactory);

 private:
  async::Future<std::shared_ptr<network::HttpClient>> client();

  std::shared_ptr<cache::StreamAuthorizationRepository> repository_;
  QualityReader quality_;
  HttpClientFactory clientFactory_;
  std::optional<async::Future<std::shared_ptr<network::HttpClient>>> client_;
};

}  // namespace yosk::player
