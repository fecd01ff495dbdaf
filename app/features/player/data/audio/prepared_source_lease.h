#pragma once
// A prepared source on its way to a deck, and what it holds: the track's
// cache protection (taken before the preparation started, so the file cannot
// be evicted while a deck plays it) and, for a remote source, its
// cancel-and-drain. The deck that holds the lease disposes it once.
// Loop thread only.
#include <functional>
#include <memory>
#include <string>

#include "core/async/once_future.h"
#include "features/player/data/audio/audio_source_binding.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "quenza/audio_source.h"

namespace yosk::player {

class PreparedSourceLease {
 public:
  // The remote source's cancel-and-drain; none for a cached file.
  using ReleaseAction = std::function<async::Future<void>()>;

  PreparedSourceLease(std::shared_ptr<quenza::StreamAudioSource> source, std::string trackId,
                      std::shared_ptr<AudioSourceBinding> binding,
                      std::shared_ptr<cache::CacheProtectionLease> cacheProtection, ReleaseAction release = {})
      : source_(std::move(source)),
        trackId_(std::move(trackId)),
        binding_(std::move(binding)),
        cacheProtection_(std::move(cacheProtection)),
        release_(std::move(release)) {}
  PreparedSourceLease(const PreparedSourceLease&) = delete;
  PreparedSourceLease& operator=(const PreparedSourceLease&) = delete;

  const std::shared_ptr<quenza::StreamAudioSource>& source() const { return source_; }
  const std::string& trackId() const { return trackId_; }
  const std::shared_ptr<AudioSourceBinding>& binding() const { return binding_; }

  // Runs the release action, then releases the cache protection whether or
  // not the action failed; the action's failure then passes on. Later calls
  // answer the same completion.
  async::Future<void> dispose();

 private:
  std::shared_ptr<quenza::StreamAudioSource> source_;
  std::string trackId_;
  std::shared_ptr<AudioSourceBinding> binding_;
  std::shared_ptr<cache::CacheProtectionLease> cacheProtection_;
  ReleaseAction release_;
  async::OnceFuture<void> disposed_;
};

}  // namespace yosk::player
