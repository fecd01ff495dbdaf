/*
 * Stands in for what an engine gets its sources, media session and output route from, so that a
 * test decides each outcome and reads back what the engine did. A test scripts answers by track
 * id, hands function() to the engine and later completes stalled answers with finish(). Releases
 * and disposals are counted rather than carried out. function() captures the preparation by plain
 * pointer, so that object must outlive every engine that holds the function.
 */
#pragma once
// Doubles for engine tests: a scripted source preparation, a recording media
// session and a route whose faults and failing disposal the test raises. Loop
// thread only.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/player/data/audio/engine/engine_seams.h"
#include "features/player/data/audio/testing/counting_leases.h"
#include "features/player/platform/media_session/device_media_session.h"

namespace yosk::player::testing {

// How a preparation answers: a lease at once, held until the test finishes it
// (cancellation fails it), held even past its cancellation, or failing.
enum class Preparation { succeed, stall, stallIgnoringCancel, fail };

// The answer is picked when a call comes in, and a track without a script succeeds at once. Each
// lease counts its release under its track id, so a test can compare the leases made with the
// leases given back.
class ScriptedSourcePreparation {
 public:
  using Lease = std::shared_ptr<PreparedSourceLease>;
  // Recorded before the answer is picked, so failing and stalled calls are listed too. The token
  // is the caller's own, shared, which lets a test inspect it after the call.
  struct Call {
    std::string trackId;
    PreparedSourcePurpose purpose;
    bool bypassCache;
    std::shared_ptr<PreparationCancellation> token;
  };

  EngineSourcePreparation function() {
    return [this](const PlayerTrack& track, std::shared_ptr<PreparationCancellation> token,
                  PreparedSourcePurpose purpose, const MediaItem&, bool bypassCache) {
      return prepare(track.id, std::move(token), purpose, bypassCache);
    };
  }

  // The next preparations of `trackId` answer so (until changed).
  void script(const std::string& trackId, Preparation how) { scripts_[trackId] = how; }
  // Leases of `trackId` made from now on carry this binding.
  void bindAs(const std::string& trackId, std::int64_t sourceGeneration, PlaybackSourceType type) {
    bindings_[trackId] = {sourceGeneration, type};
  }
  // Finishes every held preparation of `trackId` with a lease.
  void finish(const std::string& trackId) {
    // Answered entries stay in the list, so the completed check keeps a second finish, or one
    // after a cancellation, from completing a promise twice. Two stalled calls for one id get two
    // separate leases.
    for (auto& [id, held] : held_) {
      if (id == trackId && !held.isCompleted()) held.complete(leaseFor(id));
    }
  }
  Lease leaseFor(const std::string& trackId) {
    // Without bindAs a lease carries generation 1 and cacheHit. After bindAs with generation 3 the
    // next lease carries 3, while leases made earlier keep the binding they were built with.
    auto [generation, type] = bindings_.count(trackId) ? bindings_[trackId] : std::pair{std::int64_t{1}, PlaybackSourceType::cacheHit};
    // The release action shares the counter map and copies the failure flag, so it can run after
    // this object has gone, and a later change of failReleases does not reach leases already made.
    auto counts = releases_;
    auto failing = failReleases;
    auto lease = std::make_shared<PreparedSourceLease>(
        std::make_shared<SilentStreamSource>(), trackId, std::make_shared<AudioSourceBinding>(trackId, generation, type),
        nullptr, [counts, trackId, failing] {
          // Counted before the outcome is chosen, so a failing release still shows in releases().
          ++(*counts)[trackId];
          if (failing) return async::Future<void>::error(std::runtime_error("release failed"));
          return async::Future<void>::value();
        });
    made_.push_back(lease);
    return lease;
  }
  int releases(const std::string& trackId) const {
    auto it = releases_->find(trackId);
    return it == releases_->end() ? 0 : it->second;
  }
  const std::vector<Call>& calls() const { return calls_; }
  // Leases made from now on fail their release action.
  bool failReleases = false;
  const std::vector<Lease>& made() const { return made_; }

 private:
  async::Future<Lease> prepare(const std::string& trackId, std::shared_ptr<PreparationCancellation> token,
                               PreparedSourcePurpose purpose, bool bypassCache) {
    calls_.push_back({trackId, purpose, bypassCache, token});
    auto how = scripts_.count(trackId) ? scripts_[trackId] : Preparation::succeed;
    switch (how) {
      case Preparation::succeed: return async::Future<Lease>::value(leaseFor(trackId));
      case Preparation::fail: return async::Future<Lease>::error(std::runtime_error("preparation failed for " + trackId));
      case Preparation::stall:
      case Preparation::stallIgnoringCancel: {
        async::Promise<Lease> held;
        // The list and the cancellation callback hold copies of one promise, so whichever comes
        // first settles the caller's future.
        held_.emplace_back(trackId, held);
        // Only stall reacts to the token. With stallIgnoringCancel the future stays pending until
        // finish(), which is how a test delivers a lease to a caller that has already cancelled.
        if (how == Preparation::stall) {
          token->signal().then([held, trackId] {
            if (!held.isCompleted()) held.completeError(PreparationCancelledException(trackId));
          });
        }
        return held.future();
      }
    }
    return async::Future<Lease>::error(std::logic_error("unscripted"));
  }

  std::map<std::string, Preparation> scripts_;
  std::map<std::string, std::pair<std::int64_t, PlaybackSourceType>> bindings_;
  std::vector<std::pair<std::string, async::Promise<Lease>>> held_;
  std::shared_ptr<std::map<std::string, int>> releases_ = std::make_shared<std::map<std::string, int>>();
  std::vector<Call> calls_;
  std::vector<Lease> made_;
};

// Keeps what is published in call order, leaving out the two durations of publishTransport, so
// tests compare states and not times. dispose() only counts: a double disposal reads as 2, and the
// action stream is not closed by it.
class RecordingDeviceMediaSession : public DeviceMediaSession {
 public:
  struct Transport {
    bool playing;
    MediaProcessingState processingState;
    bool seekable;
  };
  void publishTransport(std::chrono::microseconds, bool playing, std::chrono::microseconds,
                        MediaProcessingState processingState, bool seekable) override {
    transports.push_back({playing, processingState, seekable});
  }
  void setNowPlaying(const MediaItem& item) override { items.push_back(item); }
  async::Stream<PlayerMediaAction> actions() const override { return actions_.stream(); }
  async::Future<void> dispose() override {
    ++disposals;
    return async::Future<void>::value();
  }
  void act(PlayerMediaAction action) { actions_.add(action); }

  std::vector<Transport> transports;
  std::vector<MediaItem> items;
  int disposals = 0;

 private:
  async::StreamController<PlayerMediaAction> actions_ = async::StreamController<PlayerMediaAction>::broadcast();
};

// Both switches are read at the moment of the call, so a test can flip them while an engine holds
// the route. There is no adapter behind it.
class FakeOutputRoute : public EngineOutputRoute {
 public:
  async::Stream<playback_host::WindowsRouteFault> faults() const override { return faults_.stream(); }
  bool crossfadeQualified() const override { return qualified; }
  async::Future<void> dispose() override {
    ++disposals;
    if (failDispose) return async::Future<void>::error(std::runtime_error("route dispose failed"));
    return async::Future<void>::value();
  }
  std::shared_ptr<playback_host::WindowsRouteAdapter> adapter() const override { return nullptr; }
  void fault() { faults_.add(playback_host::WindowsRouteFault{}); }

  bool qualified = true;
  // Disposals from now on fail (counted all the same).
  bool failDispose = false;
  int disposals = 0;

 private:
  async::StreamController<playback_host::WindowsRouteFault> faults_ =
      async::StreamController<playback_host::WindowsRouteFault>::broadcast(true);
};

}  // namespace yosk::player::testing
