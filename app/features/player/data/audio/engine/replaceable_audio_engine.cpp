/*
 * Gives callers one lasting engine object while the real engine beneath it is swapped. Controls
 * pass through a guard to the current engine, and that engine's nine streams are copied into
 * controllers owned here, so listeners keep their subscriptions across a swap. A swap runs in
 * order: the old engine is detached, released and disposed, a replacement is built without being
 * installed, then it is promoted and bound. A rebind fault or disposal also detaches the engine,
 * after which controls are refused. All of this state belongs to the loop thread.
 */
#include "features/player/data/audio/engine/replaceable_audio_engine.h"

#include <utility>

#include "core/async/attempt.h"
#include "core/utils/errors.h"

namespace yosk::player {

std::shared_ptr<ReplaceableAudioEngine> ReplaceableAudioEngine::create(EngineFactory engineFactory,
                                                                       MediaSessionDisposer mediaSessionDisposer,
                                                                       std::shared_ptr<AudioEngine> first,
                                                                       logging::ScopedAppLogger logger) {
  // Binding waits until the shared_ptr exists, because forward takes weak_from_this; inside the
  // constructor that pointer would be empty and items would be dropped.
  auto engine = std::shared_ptr<ReplaceableAudioEngine>(
      new ReplaceableAudioEngine(std::move(engineFactory), std::move(mediaSessionDisposer), std::move(logger)));
  engine->current_ = first;
  engine->bind(first);
  return engine;
}

ReplaceableAudioEngine::ReplaceableAudioEngine(EngineFactory engineFactory, MediaSessionDisposer mediaSessionDisposer,
                                               logging::ScopedAppLogger logger)
    : engineFactory_(std::move(engineFactory)),
      mediaSessionDisposer_(std::move(mediaSessionDisposer)),
      logger_(std::move(logger)) {}

AudioEngine& ReplaceableAudioEngine::guard() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // The order picks the message: disposal and a rebind fault both leave current_ null too, so
  // testing current_ first would report either as a rebind in progress.
  if (disposed_) throw StateError("the Device audio engine is disposed");
  if (rebindFault_) throw StateError("the Device output requires recovery before playback");
  if (!current_) throw StateError("the Device audio engine is being rebound");
  return *current_;
}

template <class T>
void ReplaceableAudioEngine::forward(async::Stream<T> from, const async::StreamController<T>& to,
                                     const std::shared_ptr<AudioEngine>& engine, std::uint64_t generation,
                                     bool whileOpen) {
  // This object owns the subscriptions and they own the callbacks, so a strong pointer here would
  // form a cycle that keeps the object alive.
  std::weak_ptr<ReplaceableAudioEngine> weak = weak_from_this();
  std::weak_ptr<AudioEngine> bound = engine;
  auto out = to.weak();
  forwards_.push_back(from.listen(
      [weak, bound, generation, out, whileOpen](const T& item) {
        auto self = weak.lock();
        // An item counts only for the bind that subscribed it. If a bind took generation 1, detach
        // moves to 2 and the next bind to 3, so a late item from the first engine compares 1 with
        // 3 and is dropped.
        if (!self || self->disposed_ || self->bindGeneration_ != generation) return;
        if (!self->current_ || self->current_ != bound.lock()) return;
        auto controller = out.lock();
        if (!controller || (whileOpen && controller->isClosed())) return;
        controller->add(item);
      },
      [out](std::exception_ptr error) {
        if (auto controller = out.lock()) controller->addError(error);
      }));
}

void ReplaceableAudioEngine::bind(const std::shared_ptr<AudioEngine>& engine) {
  // current_ must already be this engine: forward drops items from any other, including a first
  // snapshot delivered while listening.
  auto generation = ++bindGeneration_;
  forward(engine->positionStream(), position_, engine, generation);
  forward(engine->durationStream(), duration_, engine, generation);
  forward(engine->snapshotStream(), snapshot_, engine, generation);
  forward(engine->completionStream(), completion_, engine, generation);
  forward(engine->failureStream(), failure_, engine, generation);
  forward(engine->mediaActionStream(), mediaAction_, engine, generation);
  forward(engine->transitionDueStream(), transitionDue_, engine, generation);
  forward(engine->incidentOutcomeStream(), incident_, engine, generation);
  // The last argument adds a closed check before each route fault is passed on.
  forward(engine->outputRouteFaultStream(), routeFault_, engine, generation, true);
}

std::shared_ptr<AudioEngine> ReplaceableAudioEngine::detach() {
  // Clearing current_ and advancing the generation come before cancelling, so nothing emitted
  // meanwhile is forwarded. Returns null when no engine was bound; the caller takes over disposing
  // the result.
  auto detached = std::exchange(current_, nullptr);
  ++bindGeneration_;
  // Cancelling is synchronous here; a newer bind's subscriptions are not in
  // the taken list.
  auto cancelled = std::move(forwards_);
  forwards_.clear();
  for (auto& subscription : cancelled) subscription.cancel();
  return detached;
}

async::Future<void> ReplaceableAudioEngine::load(const PlayerTrack& track, std::int64_t selectionEpoch) {
  // Not a coroutine, so a refusal by guard is thrown to the caller before any future exists; the
  // other forwarding controls behave alike.
  return guard().load(track, selectionEpoch);
}
async::Future<void> ReplaceableAudioEngine::play() { return guard().play(); }
async::Future<void> ReplaceableAudioEngine::pause() { return guard().pause(); }
async::Future<void> ReplaceableAudioEngine::seek(Micros position) { return guard().seek(position); }
async::Future<void> ReplaceableAudioEngine::setVolume(double volume) { return guard().setVolume(volume); }
double ReplaceableAudioEngine::volume() { return guard().volume(); }
async::Future<void> ReplaceableAudioEngine::applyCrossfadeEnabled(bool enabled) {
  return guard().applyCrossfadeEnabled(enabled);
}
void ReplaceableAudioEngine::applyIntent(PlaybackIntent intent) { guard().applyIntent(intent); }
async::Future<bool> ReplaceableAudioEngine::crossfadeToSelection(const PlayerTrack& track,
                                                                 std::int64_t queueGeneration,
                                                                 std::int64_t selectionEpoch) {
  return guard().crossfadeToSelection(track, queueGeneration, selectionEpoch);
}
async::Future<bool> ReplaceableAudioEngine::commitCrossfadeTransition(const CrossfadeTransitionDue& announcement,
                                                                      std::int64_t selectionEpoch,
                                                                      const PlayerTrack& successor) {
  return guard().commitCrossfadeTransition(announcement, selectionEpoch, successor);
}
async::Future<std::optional<PlaybackIncidentOutcome>> ReplaceableAudioEngine::recover(
    const EngineTrackFailure& failure) {
  return guard().recover(failure);
}
async::Future<AudioEngineReleaseSnapshot> ReplaceableAudioEngine::stopAndReleaseAudio() {
  return guard().stopAndReleaseAudio();
}

void ReplaceableAudioEngine::reopenAudioAdmission() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Unlike the controls above, this does nothing when there is no usable engine instead of
  // throwing.
  if (disposed_ || rebindFault_ || !current_) return;
  current_->reopenAudioAdmission();
}

std::shared_ptr<playback_host::WindowsRouteAdapter> ReplaceableAudioEngine::currentWindowsRouteAdapter() const {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Null during a rebind and after a fault or disposal, since detach clears current_, and also
  // when the engine has no route.
  if (!current_ || !current_->route()) return nullptr;
  return current_->route()->adapter();
}

async::Future<void> ReplaceableAudioEngine::disposeCurrentAfterAdmissionClosed() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Keeps this object alive across the awaits below.
  auto self = shared_from_this();
  // Detaching first means controls are refused while the old engine winds down. Whatever the
  // outcome, current_ stays empty until a replacement is promoted.
  auto engine = detach();
  if (!engine) throw StateError("there is no current engine to replace");
  auto releasing = async::attempt([&] { return engine->stopAndReleaseAudio(); });
  auto released = co_await releasing;
  std::exception_ptr first = released.error();
  // A release that completes can still count as failed: loadsIdle true with sourcesReleased false
  // becomes an error. It is held rather than thrown, so the engine is still disposed, and it then
  // takes precedence over a disposal error.
  if (!first && !(released.value().loadsIdle && released.value().sourcesReleased))
    first = std::make_exception_ptr(StateError("the old Device audio engine did not fully release"));
  auto disposing = async::attempt([&] { return engine->dispose(); });
  auto disposedOld = co_await disposing;
  if (first) std::rethrow_exception(first);
  disposedOld.rethrowIfFailed();
}

async::Future<std::shared_ptr<AudioEngine>> ReplaceableAudioEngine::buildPausedEngine(
    std::shared_ptr<EngineOutputRoute> route) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Refusal comes through the future here, not as a throw. The built engine is only handed back;
  // its streams are not forwarded until promotion.
  if (disposed_ || rebindFault_)
    return async::Future<std::shared_ptr<AudioEngine>>::error(StateError("the Device cannot build a routed replacement"));
  return async::futureOf([&] { return engineFactory_(std::move(route)); });
}

void ReplaceableAudioEngine::promotePausedEngine(std::shared_ptr<AudioEngine> engine) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // Checked again because a fault or disposal may have come since the build. An engine still in
  // place is refused too, so two are never bound together; a refused engine remains the caller's
  // to dispose.
  if (disposed_ || rebindFault_ || current_ || !engine) throw StateError("the Device cannot promote a routed replacement");
  current_ = engine;
  bind(engine);
}

void ReplaceableAudioEngine::faultOutputRebind(playback_host::DeviceOutputRebindFault fault) {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  // The first fault wins; later ones are ignored. It is stored before detaching, so guard asks for
  // recovery rather than reporting a rebind.
  if (disposed_ || rebindFault_) return;
  rebindFault_ = std::move(fault);
  auto engine = detach();
  if (!engine) return;
  auto logger = logger_;
  // Nobody awaits this disposal, so its failure is only logged.
  auto disposing = async::futureOf([&] { return engine->dispose(); });
  disposing.onComplete([logger](const async::Future<void>& done) {
    if (done.hasError())
      logger.error(kRebindLogTag, "disposing faulted Device engine failed", logging::LoggedError(done.errorPtr()));
  });
}

async::Future<void> ReplaceableAudioEngine::dispose() {
  YOSK_ASSERT_LOOP_THREAD(*loop_);
  if (!disposed_) {
    // Set, and the engine detached, before any asynchronous work, so controls are refused as soon
    // as dispose is called. Later calls supply work that does nothing, so teardown is not started
    // twice.
    disposed_ = true;
    auto detached = detach();
    auto self = shared_from_this();
    return disposeResult_.run([self, detached] { return self->disposeOnce(detached); });
  }
  return disposeResult_.run([] { return async::Future<void>::value(); });
}

async::Future<void> ReplaceableAudioEngine::disposeOnce(std::shared_ptr<AudioEngine> detached) {
  auto self = shared_from_this();
  std::exception_ptr remembered;
  // Null when a rebind or a fault had already taken the engine; the media session and the
  // controllers are still dealt with.
  if (detached) {
    auto disposing = async::attempt([&] { return detached->dispose(); });
    auto disposedEngine = co_await disposing;
    remembered = disposedEngine.error();
  }
  if (mediaSessionDisposer_) {
    auto disposing = async::attempt([&] { return mediaSessionDisposer_(); });
    auto disposedSession = co_await disposing;
    // The engine's error is kept over the session's, and is rethrown only once the controllers are
    // closed, so listeners see their streams end even when teardown fails.
    if (!remembered) remembered = disposedSession.error();
  }
  position_.close();
  duration_.close();
  snapshot_.close();
  completion_.close();
  failure_.close();
  mediaAction_.close();
  transitionDue_.close();
  incident_.close();
  routeFault_.close();
  if (remembered) std::rethrow_exception(remembered);
}

}  // namespace yosk::player
