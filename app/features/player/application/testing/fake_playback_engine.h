/*
 * Commands such as load, play and commitCrossfadeTransition append a short text to calls and
 * return a completed future whose outcome comes from the script fields. A successful load, or a
 * crossfade or commit answered with true, moves loadedTrack and loadedEpoch, and play, complete
 * and failSource stamp their events with that pair. A test therefore loads first and raises events
 * afterwards; before a load they carry an empty track id and epoch 0. The driver hears of all this
 * through the broadcast controllers behind the stream getters.
 */
#pragma once
// An engine for tests of what drives it: records every call in order,
// answers loads and crossfades as scripted, and lets the test raise the
// engine's events. A successful play reports the track as audible. Loop
// thread only.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/utils/errors.h"
#include "features/player/data/audio/engine/playback_engine.h"

namespace yosk::player::testing {

class FakePlaybackEngine : public PlaybackEngine, public AudioEngineMaintenancePort {
 public:
  template <class T>
  using Controller = async::StreamController<T>;

  // --- what the test scripts ---
  // The next loads of the track fail with these errors, one each.
  void failLoads(const std::string& trackId, std::vector<std::exception_ptr> errors) {
    // Errors join the end of the track's queue, so two calls with one error each fail the next two
    // loads and the third succeeds.
    for (auto& e : errors) loadFailures[trackId].push_back(std::move(e));
  }
  // False leaves the loaded pair alone and emits no snapshot, so the old track stays current; true
  // moves the pair and reports the new track as playing.
  bool crossfadeAnswer = false;
  // Set: crossfades throw it at once, as a rebinding engine does.
  std::exception_ptr crossfadeError;
  // Accepts by default, unlike crossfadeAnswer, so a test of a refused commit has to clear it.
  bool commitAnswer = true;
  std::optional<PlaybackIncidentOutcome> recoverAnswer;
  // False: play() succeeds without reporting audio (a silent stall).
  bool reportAudible = true;
  // True: pause, seek and applyIntent throw at once, as a rebinding engine does.
  bool refuseSynchronously = false;

  // --- what the test raises ---
  void emitSnapshot(EnginePlaybackSnapshot s) { snapshots.add(s); }
  void emitPosition(Micros p) { positions.add(p); }
  void emitDuration(std::optional<Micros> d) { durations.add(d); }
  // Carries the pair of the last track that landed. For a completion from another epoch, change
  // loadedEpoch before the call.
  void complete() { completions.add({loadedTrack, loadedEpoch, std::nullopt}); }
  void failSource(std::exception_ptr error) { failures.add({loadedTrack, loadedEpoch, std::move(error), {}, {}}); }
  void announce(CrossfadeTransitionDue due) { transitionsDue.add(due); }
  void faultOutput() { routeFaults.add({}); }
  void mediaAction(PlayerMediaAction a) { mediaActions.add(a); }

  // --- what the test reads ---
  std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }
  // Entries read like "load t1@3", "seek 12s" or "crossfade t2@4 g7". NowPlayingRig::loadOf builds
  // the load form by itself, so the two must change together.
  std::vector<std::string> calls;
  std::string loadedTrack;
  std::int64_t loadedEpoch = 0;
  // Stays at -1 until the first setVolume, which shows a test whether a level was ever set.
  double volumeLevel = -1;

  // PlaybackEngine
  async::Stream<Micros> positionStream() override { return positions.stream(); }
  async::Stream<std::optional<Micros>> durationStream() override { return durations.stream(); }
  async::Stream<EnginePlaybackSnapshot> snapshotStream() override { return snapshots.stream(); }
  async::Stream<EngineTrackCompletion> completionStream() override { return completions.stream(); }
  async::Stream<EngineTrackFailure> failureStream() override { return failures.stream(); }
  async::Stream<PlayerMediaAction> mediaActionStream() override { return mediaActions.stream(); }
  async::Stream<CrossfadeTransitionDue> transitionDueStream() override { return transitionsDue.stream(); }
  async::Stream<PlaybackIncidentOutcome> incidentOutcomeStream() override { return incidents.stream(); }
  async::Stream<playback_host::WindowsRouteFault> outputRouteFaultStream() override { return routeFaults.stream(); }

  // A load that is going to fail is still recorded, but it keeps the previous loaded pair and
  // emits nothing. Success reports the track as ready and not yet playing; play() sends the
  // playing snapshot.
  async::Future<void> load(const PlayerTrack& track, std::int64_t epoch) override {
    calls.push_back("load " + track.id + "@" + std::to_string(epoch));
    // For a track without scripted errors operator[] creates an empty queue, which counts as
    // success.
    auto& pending = loadFailures[track.id];
    if (!pending.empty()) {
      auto error = pending.front();
      pending.pop_front();
      return async::Future<void>::error(error);
    }
    loadedTrack = track.id;
    loadedEpoch = epoch;
    // Added after the pair is updated, so a listener that runs during add and looks at loadedTrack
    // finds the new track.
    snapshots.add({track.id, epoch, PlaybackProcessingState::ready, false, 1});
    return async::Future<void>::value();
  }
  async::Future<void> play() override {
    calls.push_back("play");
    if (reportAudible) snapshots.add({loadedTrack, loadedEpoch, PlaybackProcessingState::ready, true, 1});
    return async::Future<void>::value();
  }
  async::Future<void> pause() override {
    // Thrown before the call is recorded, so a refused pause leaves no entry. The exception leaves
    // the call itself, not the returned future, and the caller has to handle both ways.
    if (refuseSynchronously) throw StateError("the engine is rebinding");
    calls.push_back("pause");
    return async::Future<void>::value();
  }
  async::Future<void> seek(Micros position) override {
    // Cut to whole seconds: a seek to 12.9 s is recorded as "seek 12s", and two positions within
    // the same second look alike.
    calls.push_back("seek " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(position).count()) + "s");
    return async::Future<void>::value();
  }
  async::Future<void> setVolume(double v) override {
    // Keeps the level without an entry in calls, so volume changes don't disturb an expected call
    // list.
    volumeLevel = v;
    return async::Future<void>::value();
  }
  double volume() override { return volumeLevel; }
  async::Future<void> applyCrossfadeEnabled(bool) override { return async::Future<void>::value(); }
  async::Future<void> dispose() override { return async::Future<void>::value(); }

  // AudioEngineMaintenancePort
  void applyIntent(PlaybackIntent intent) override {
    if (refuseSynchronously) throw StateError("the engine is rebinding");
    calls.push_back(intent == PlaybackIntent::playing ? "intent playing" : "intent paused");
  }
  async::Future<bool> crossfadeToSelection(const PlayerTrack& track, std::int64_t generation,
                                           std::int64_t epoch) override {
    calls.push_back("crossfade " + track.id + "@" + std::to_string(epoch) + " g" + std::to_string(generation));
    // Thrown after the entry is written, so unlike a refused pause the attempt shows in calls.
    if (crossfadeError) std::rethrow_exception(crossfadeError);
    if (crossfadeAnswer) {
      loadedTrack = track.id;
      loadedEpoch = epoch;
      snapshots.add({track.id, epoch, PlaybackProcessingState::ready, true, 1});
    }
    return async::Future<bool>::value(crossfadeAnswer);
  }
  // Hands over as crossfadeToSelection does, with the successor taken from its own argument; the
  // due event is ignored and not recorded.
  async::Future<bool> commitCrossfadeTransition(const CrossfadeTransitionDue&, std::int64_t epoch,
                                                const PlayerTrack& successor) override {
    calls.push_back("commit " + successor.id + "@" + std::to_string(epoch));
    if (commitAnswer) {
      loadedTrack = successor.id;
      loadedEpoch = epoch;
      snapshots.add({successor.id, epoch, PlaybackProcessingState::ready, true, 1});
    }
    return async::Future<bool>::value(commitAnswer);
  }
  async::Future<std::optional<PlaybackIncidentOutcome>> recover(const EngineTrackFailure&) override {
    calls.push_back("recover");
    // The same answer is given until the test changes it, whereas load errors are used up one by
    // one.
    return async::Future<std::optional<PlaybackIncidentOutcome>>::value(recoverAnswer);
  }
  async::Future<AudioEngineReleaseSnapshot> stopAndReleaseAudio() override {
    calls.push_back("stopAndReleaseAudio");
    return async::Future<AudioEngineReleaseSnapshot>::value({true, true});
  }
  void reopenAudioAdmission() override { calls.push_back("reopenAudioAdmission"); }

 private:
  Controller<Micros> positions = Controller<Micros>::broadcast(true);
  Controller<std::optional<Micros>> durations = Controller<std::optional<Micros>>::broadcast(true);
  Controller<EnginePlaybackSnapshot> snapshots = Controller<EnginePlaybackSnapshot>::broadcast(true);
  Controller<EngineTrackCompletion> completions = Controller<EngineTrackCompletion>::broadcast(true);
  Controller<EngineTrackFailure> failures = Controller<EngineTrackFailure>::broadcast(true);
  Controller<PlayerMediaAction> mediaActions = Controller<PlayerMediaAction>::broadcast(true);
  Controller<CrossfadeTransitionDue> transitionsDue = Controller<CrossfadeTransitionDue>::broadcast(true);
  Controller<PlaybackIncidentOutcome> incidents = Controller<PlaybackIncidentOutcome>::broadcast(true);
  Controller<playback_host::WindowsRouteFault> routeFaults = Controller<playback_host::WindowsRouteFault>::broadcast(true);
  // Keyed by track id; errors for a track that is not loaded again simply stay queued.
  std::map<std::string, std::deque<std::exception_ptr>> loadFailures;
};

}  // namespace yosk::player::testing
