#include "features/player/data/audio/quenza_deck.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/async/attempt.h"
#include "features/player/platform/audio_session.h"

namespace yosk::player {

using quenza::ProcessingState;

namespace {

const char* kTag = "player.deck";

std::exception_ptr stateError(const char* message) { return std::make_exception_ptr(StateError(message)); }

DeckProcessingPhase phaseOf(ProcessingState s) {
  switch (s) {
    case ProcessingState::idle: return DeckProcessingPhase::idle;
    case ProcessingState::loading: return DeckProcessingPhase::loading;
    case ProcessingState::buffering: return DeckProcessingPhase::buffering;
    case ProcessingState::ready: return DeckProcessingPhase::ready;
    case ProcessingState::completed: return DeckProcessingPhase::completed;
  }
  return DeckProcessingPhase::idle;
}

}  // namespace

std::string_view deckProcessingPhaseName(DeckProcessingPhase phase) {
  switch (phase) {
    case DeckProcessingPhase::idle: return "idle";
    case DeckProcessingPhase::loading: return "loading";
    case DeckProcessingPhase::buffering: return "buffering";
    case DeckProcessingPhase::ready: return "ready";
    case DeckProcessingPhase::completed: return "completed";
  }
  return "idle";
}

std::string toString(DeckProcessingPhase phase) {
  return "DeckProcessingPhase." + std::string(deckProcessingPhaseName(phase));
}

double cubeRootVolumeCurve(double v) {
  // In long double: the double cbrt of glibc is not correctly rounded
  // (0.125 gives 0.49999999999999994), and a volume of 0.125 must reach the
  // player as exactly 0.5.
  return v <= 0 ? 0.0 : static_cast<double>(std::cbrt(static_cast<long double>(v)));
}

async::Future<bool> activateSharedSession() {
  try {
    return AudioSession::instance()->setActive(true);
  } catch (...) {
    return async::Future<bool>::error(std::current_exception());
  }
}

// One start of play(): completed once, by whichever test decides first.
struct QuenzaDeck::Start {
  async::Promise<void> promise;
  bool succeeded = false;

  bool done() const { return promise.isCompleted(); }
  void succeed() {
    if (done()) return;
    succeeded = true;
    promise.complete();
  }
  void fail(std::exception_ptr error) {
    if (!done()) promise.completeError(std::move(error));
  }
};

QuenzaDeck::QuenzaDeck(std::shared_ptr<quenza::AudioPlayer> player, logging::ScopedAppLogger logger,
                       std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter, WindowsRouteRole role)
    : player_(std::move(player)),
      logger_(std::move(logger)),
      routeAdapter_(std::move(routeAdapter)),
      windowsRouteRole_(role) {}

std::shared_ptr<QuenzaDeck> QuenzaDeck::create(std::shared_ptr<quenza::AudioPlayer> player,
                                               logging::ScopedAppLogger logger,
                                               std::shared_ptr<playback_host::WindowsRouteAdapter> routeAdapter,
                                               WindowsRouteRole windowsRouteRole) {
  std::shared_ptr<QuenzaDeck> deck(
      new QuenzaDeck(std::move(player), std::move(logger), std::move(routeAdapter), windowsRouteRole));
  deck->followState();
  return deck;
}

QuenzaDeck::~QuenzaDeck() = default;

void QuenzaDeck::followState() {
  // Seeded at once, so the first listener never waits for the player's replay.
  state_.add(DeckState{phaseOf(player_->playbackEvent().processingState), player_->playing()});
  std::weak_ptr<QuenzaDeck> weak = weak_from_this();
  stateSubscription_ = player_->playerStateStream().listen([weak](const quenza::PlayerState& s) {
    auto self = weak.lock();
    if (!self) return;
    DeckState next{phaseOf(s.processingState), s.playing};
    if (self->state_.value() != next) self->state_.add(next);
  });
  // The proxy reports a source's read failure here (a damaged chunk of a
  // cached file, a broken transfer). libmpv plays on to the end of what it
  // read before it and then stops, so the failure is the deck's, for the
  // engine to recover the source: at once when the source has been heard,
  // else once it is (libmpv reads ahead before the first audio; a start
  // that fails explains itself).
  sourceErrorSubscription_ = player_->playbackEventStream().listen(
      [](const quenza::PlaybackEvent&) {},
      [weak](std::exception_ptr error) {
        auto self = weak.lock();
        if (!self || self->sourceFailed_) return;
        self->sourceFailed_ = true;  // once per source
        if (self->heardSource_) {
          self->publishSourceFailure(error);
        } else {
          self->unheardSourceFailure_ = error;
        }
      });
}

void QuenzaDeck::publishSourceFailure(std::exception_ptr error) {
  if (failures_.isClosed()) return;
  logger_.warn(kTag, "the source failed while playing", logging::LoggedError(error));
  failures_.add(DeckFailure{std::move(error)});
}

async::Future<void> QuenzaDeck::setSource(std::shared_ptr<quenza::AudioSource> source) {
  heardSource_ = false;
  sourceFailed_ = false;
  unheardSourceFailure_ = nullptr;
  auto loading = routeAdapter_ ? routeAdapter_->setSource(player_, std::move(source), windowsRouteRole_)
                               : player_->setAudioSource(std::move(source));
  return loading.then([](const std::optional<Micros>&) {});
}

void QuenzaDeck::cancelPendingStart() {
  auto start = std::move(pendingStart_);
  pendingStart_.reset();
  if (start) start->fail(stateError("the start was cancelled"));
}

void QuenzaDeck::clearPendingStart(const std::shared_ptr<Start>& start) {
  if (pendingStart_ == start) pendingStart_.reset();
}

async::Future<void> QuenzaDeck::play() {
  if (routeAdapter_) {
    // A stale route fails before the audio session is touched.
    try {
      routeAdapter_->requireCurrentRoute(*player_);
    } catch (...) {
      return async::Future<void>::error(std::current_exception());
    }
  }
  auto start = std::make_shared<Start>();
  pendingStart_ = start;
  return runStart(std::move(start));
}

async::Future<void> QuenzaDeck::runStart(std::shared_ptr<Start> start) {
  auto self = shared_from_this();

  // The session's answer, unless the start is cancelled first.
  auto activation = activateSharedSession();
  auto startEnded =
      start->promise.future().then([] { return false; }).catchError([](std::exception_ptr) { return false; });
  auto firstAnswer = async::Future<bool>::any({activation, startEnded});
  auto answering = async::attempt(firstAnswer);
  auto answered = co_await answering;
  if (answered.failed()) clearPendingStart(start);
  const bool granted = answered.value();
  if (!start->done() && !granted) start->fail(stateError("the audio session was not granted"));
  if (start->done()) {
    clearPendingStart(start);
    auto outcome = start->promise.future();
    co_await outcome;
    co_return;
  }

  const Micros startPosition = player_->position();
  // A failing play drops the player's playing flag before the play itself
  // fails, so "stopped" is decided only once the play has settled: its own
  // error (a route or decoder fault) explains the failure better.
  struct Watch {
    bool seenPlaying = false;
    bool playSettled = false;
    bool stoppedWhilePlayPending = false;
  };
  auto watch = std::make_shared<Watch>();
  auto failWith = [start](std::exception_ptr error) { start->fail(error); };
  auto closed = [start] { start->fail(stateError("the player closed before producing audio")); };
  auto stopped = [] { return stateError("playback stopped before producing audio"); };

  async::Subscription positionSub = player_->positionStream().listen(
      [start, startPosition](const Micros& p) {
        if (p > startPosition) start->succeed();
      },
      failWith, closed);
  async::Subscription playingSub = player_->playingStream().listen(
      [start, watch, stopped](const bool& playing) {
        if (playing) {
          watch->seenPlaying = true;
        } else if (watch->seenPlaying) {
          if (watch->playSettled) {
            start->fail(stopped());
          } else {
            watch->stoppedWhilePlayPending = true;
          }
        }
      },
      failWith, closed);
  async::Subscription stateSub = player_->processingStateStream().listen(
      [start](const ProcessingState& s) {
        if (s == ProcessingState::completed) start->fail(std::make_exception_ptr(PlaybackEndedBeforeAudio()));
      },
      failWith, closed);

  // These outlive play(): an error after the first audio is the deck's failure.
  auto playing = player_->play();
  std::weak_ptr<quenza::AudioPlayer> weakPlayer = player_;
  std::weak_ptr<QuenzaDeck> weakDeck = weak_from_this();
  playing.onComplete([start, watch, stopped, weakPlayer, weakDeck, stops = stops_, logger = logger_,
                      failures = failures_](const async::Future<void>& s) {
    watch->playSettled = true;
    if (s.hasError()) {
      const bool producedAudio = start->succeeded;
      start->fail(s.errorPtr());
      // A play that the deck's own stop ended (the native player goes with
      // it) did not fail: the engine stops decks to recover or release them.
      auto deck = weakDeck.lock();
      if (producedAudio && deck && deck->stops_ == stops) {
        logger.warn(kTag, "playback stopped with an error", logging::LoggedError(s.errorPtr()));
        if (!failures.isClosed()) failures.add(DeckFailure{s.errorPtr()});
      }
      return;
    }
    auto player = weakPlayer.lock();
    if (player && player->playbackEvent().processingState == ProcessingState::idle) {
      start->fail(std::make_exception_ptr(PlaybackEndedBeforeAudio()));
    } else if (watch->stoppedWhilePlayPending) {
      start->fail(stopped());
    }
  });

  auto starting = async::attempt(start->promise.future());
  const auto started = co_await starting;
  if (start->succeeded && !heardSource_) {
    heardSource_ = true;
    if (auto failure = std::exchange(unheardSourceFailure_, nullptr)) publishSourceFailure(failure);
  }
  clearPendingStart(start);
  positionSub.cancel();
  playingSub.cancel();
  stateSub.cancel();
  started.rethrowIfFailed();
}

async::Future<void> QuenzaDeck::pause() {
  cancelPendingStart();
  return player_->pause();
}

async::Future<void> QuenzaDeck::stop() {
  cancelPendingStart();
  ++stops_;
  heardSource_ = false;
  unheardSourceFailure_ = nullptr;
  return player_->stop();
}

async::Future<void> QuenzaDeck::seek(Micros position) { return player_->seek(position); }

async::Future<void> QuenzaDeck::setVolume(double volume) {
  const double next = std::clamp(volume, 0.0, 1.0);
  if (next == volume_) return async::Future<void>::value();
  auto self = shared_from_this();
  auto writing = player_->setVolume(cubeRootVolumeCurve(next * trackGain_));
  return writing.then([self, next] { self->volume_ = next; });
}

async::Future<void> QuenzaDeck::setTrackGain(double gainDb) {
  trackGain_ = std::pow(10.0, gainDb / 20.0);
  return player_->setVolume(cubeRootVolumeCurve(volume_ * trackGain_));
}

async::Future<void> QuenzaDeck::dispose() {
  if (disposeFuture_) return *disposeFuture_;
  cancelPendingStart();
  failures_.close();
  stateSubscription_.cancel();
  sourceErrorSubscription_.cancel();
  disposeFuture_ = player_->dispose();
  return *disposeFuture_;
}

}  // namespace yosk::player
