/*
 * Keeps a selected and a second deck, moves the second one between free, standby and retiring, and
 * feeds both their volumes through one chain of futures. A claimed deck becomes the selected one
 * in beginOverlap, and endOverlap leaves the former one free to be claimed again. Gains and master
 * volume are stored at once but multiplied only when a queued write runs, so a waiting write picks
 * up the newest values. Silencing bypasses that queue and bumps a generation number, which makes
 * the writes still waiting finish without touching a deck.
 */
#include "features/player/data/audio/crossfade/dual_deck_session.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/utils/errors.h"

namespace yosk::player {

namespace {

using async::Future;

// Runs one deck call; a failure is logged and goes no further.
Future<void> guarded(const logging::ScopedAppLogger& logger, std::string description,
                     std::function<Future<void>()> step) {
  return async::futureOf(std::move(step)).catchError(
      [logger, description = std::move(description)](std::exception_ptr error) {
        logger.warn(DualDeckSession::kLogTag, description + " failed", logging::LoggedError(error));
      });
}

// Mutes and stops both decks at once, every step guarded.
Future<void> muteAndStop(const logging::ScopedAppLogger& logger, const std::shared_ptr<PlaybackAudioDeck>& selected,
                         const std::shared_ptr<PlaybackAudioDeck>& second) {
  // No step waits for the one before it, so a mute that hangs does not hold up a stop or the other
  // deck.
  std::vector<Future<void>> steps;
  steps.push_back(guarded(logger, "muting the selected deck", [selected] { return selected->setVolume(0); }));
  steps.push_back(guarded(logger, "stopping the selected deck", [selected] { return selected->stop(); }));
  if (second) {
    steps.push_back(guarded(logger, "muting the second deck", [second] { return second->setVolume(0); }));
    steps.push_back(guarded(logger, "stopping the second deck", [second] { return second->stop(); }));
  }
  return Future<void>::all(std::move(steps));
}

}  // namespace

std::shared_ptr<DualDeckSession> DualDeckSession::create(std::shared_ptr<PlaybackAudioDeck> selected,
                                                         DeckFactory standbyDeckFactory,
                                                         logging::ScopedAppLogger logger) {
  return std::shared_ptr<DualDeckSession>(
      new DualDeckSession(std::move(selected), std::move(standbyDeckFactory), std::move(logger)));
}

DualDeckSession::DualDeckSession(std::shared_ptr<PlaybackAudioDeck> selected, DeckFactory factory,
                                 logging::ScopedAppLogger logger)
    : standbyDeckFactory_(std::move(factory)), selected_(std::move(selected)), logger_(std::move(logger)) {}

std::shared_ptr<PlaybackAudioDeck> DualDeckSession::claimForStandby() {
  if (role_ != SecondDeckRole::free) return nullptr;
  // The role changes only after this line, so a factory that throws leaves it free. After an
  // overlap the former selected deck sits here and is reused instead of building another.
  if (!second_) second_ = standbyDeckFactory_();
  role_ = SecondDeckRole::standby;
  return second_;
}

void DualDeckSession::releaseStandby() {
  if (role_ == SecondDeckRole::standby) role_ = SecondDeckRole::free;
}

std::shared_ptr<PlaybackAudioDeck> DualDeckSession::beginOverlap() {
  if (!second_) throw StateError("there is no second deck to overlap with");
  // Gains belong to the position, not to the deck, and are not swapped. With master 0.8 and gains
  // 0.25 outgoing and 0.75 selected, the next write sends 0.6 to the incoming deck and 0.2 to the
  // outgoing one.
  std::swap(selected_, second_);
  role_ = SecondDeckRole::retiring;
  return second_;
}

std::shared_ptr<PlaybackAudioDeck> DualDeckSession::endOverlap() {
  if (role_ != SecondDeckRole::retiring) return nullptr;
  role_ = SecondDeckRole::free;
  return second_;
}

void DualDeckSession::setGains(double outgoing, double selected) {
  outgoingGain_ = outgoing;
  selectedGain_ = selected;
}

Future<void> DualDeckSession::enqueue(std::function<Future<void>()> write) {
  const auto captured = volumeGeneration_;
  auto self = shared_from_this();
  auto result = volumeChain_.then([self, captured, write = std::move(write)]() -> Future<void> {
    // Output loss overtook this write before it started.
    if (self->volumeGeneration_ != captured) return Future<void>::value();
    return write();
  });
  // The next write hangs on this error-free copy, so one failed write does not keep later ones
  // from running.
  volumeChain_ = result.catchError([](std::exception_ptr) {});
  return result;
}

Future<void> DualDeckSession::writeVolumes(std::function<bool()> isCurrent) {
  auto self = shared_from_this();
  return enqueue([self, isCurrent = std::move(isCurrent)]() -> Future<void> {
    // A stale write ends as a success, so the caller cannot tell it from one that reached the
    // decks.
    if (isCurrent && !isCurrent()) return Future<void>::value();
    return self->writeBothVolumes();
  });
}

Future<void> DualDeckSession::writeBothVolumes() {
  auto self = shared_from_this();
  auto selected = selected_;
  auto writingSelected = guarded(logger_, "setting the selected deck volume", [selected, self] {
    return selected->setVolume(self->masterVolume_ * self->selectedGain_);
  });
  co_await writingSelected;
  // Role and second deck are read only after the first write has ended, so an overlap that ended
  // meanwhile leaves the outgoing deck unwritten.
  if (role_ == SecondDeckRole::retiring && second_) {
    auto second = second_;
    auto writingOutgoing = guarded(logger_, "setting the outgoing deck volume", [second, self] {
      return second->setVolume(self->masterVolume_ * self->outgoingGain_);
    });
    co_await writingOutgoing;
  }
}

Future<void> DualDeckSession::writeVolumeFor(std::shared_ptr<PlaybackAudioDeck> deck) {
  auto self = shared_from_this();
  // The deck is fixed at the call, so a swap while this waits does not redirect it. Unlike
  // writeVolumes, a deck failure reaches the caller.
  return enqueue([self, deck = std::move(deck)] { return deck->setVolume(self->masterVolume_ * 0.0); });
}

Future<void> DualDeckSession::setMasterVolume(double volume) {
  // NaN is no volume: the last one stays.
  if (!std::isnan(volume)) masterVolume_ = std::clamp(volume, 0.0, 1.0);
  // Even a NaN call queues a write, which repeats the volume kept.
  return writeVolumes();
}

Future<void> DualDeckSession::silenceAndStopAll() {
  // Must precede any later enqueue: writes queued before hold the old number and are skipped,
  // while those queued afterwards run behind the second mute.
  ++volumeGeneration_;
  auto logger = logger_;
  auto selected = selected_;
  auto second = second_;
  auto now = muteAndStop(logger, selected, second);
  // Once more after the write under way, which may land a volume after the
  // mute; no generation check, its own failures are logged.
  volumeChain_ = volumeChain_.then([logger, selected, second] { return muteAndStop(logger, selected, second); })
                     .catchError([](std::exception_ptr) {});
  // Covers the first round only, so the caller is not held up by a hanging write; pendingWrites
  // also covers the second.
  return now;
}

Future<void> DualDeckSession::disposeAll() {
  auto second = std::move(second_);
  // Cleared before the first await, so the session shows no second deck while the disposal is
  // still running.
  second_ = nullptr;
  role_ = SecondDeckRole::free;
  auto logger = logger_;
  // Copied up front because the code after the await uses only locals and does not need the
  // session to be alive.
  auto selected = selected_;
  if (second) {
    auto disposingSecond = guarded(logger, "disposing the second deck", [second] { return second->dispose(); });
    co_await disposingSecond;
  }
  auto disposingSelected =
      guarded(logger, "disposing the selected deck", [selected] { return selected->dispose(); });
  co_await disposingSelected;
}

Future<void> DualDeckSession::pendingWrites() const { return volumeChain_; }

}  // namespace yosk::player
