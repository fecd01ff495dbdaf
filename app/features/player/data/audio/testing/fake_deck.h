#pragma once
// A deck for orchestration tests on the virtual clock: every command is
// logged, answers at once by default, and can be made to stall (hold until
// released) or fail; position, duration and state are set by the test, which
// can also end the track early or report a failure after audio. As a real
// deck's start is, a stalled play is cancelled by pause, stop and dispose.
#include <chrono>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/player/data/audio/playback_audio_deck.h"

namespace yosk::player::testing {

class FakeDeck : public PlaybackAudioDeck {
 public:
  // How a command answers: at once, never (until released), or failing.
  enum class Answer { complete, stall, fail };

  struct VolumeWrite {
    double volume;
    async::MonoTime at;
  };

  explicit FakeDeck(std::string name) : name_(std::move(name)) {}

  // --- the test's controls ---
  const std::string& name() const { return name_; }
  // Every command by name ("setSource", "play", "pause", "stop", "seek",
  // "setVolume", "setTrackGain", "dispose"), in call order.
  const std::vector<std::string>& calls() const { return calls_; }
  std::size_t count(const std::string& command) const {
    std::size_t n = 0;
    for (const auto& c : calls_) n += c == command;
    return n;
  }
  // Makes the next calls of `command` answer so (until changed).
  void answer(const std::string& command, Answer how, std::string failure = "deck failure") {
    answers_[command] = {how, std::move(failure)};
  }
  // Completes every stalled call of `command` (succeeding, or failing with `error`).
  void releaseStalled(const std::string& command, std::exception_ptr error = nullptr) {
    auto held = std::move(stalled_[command]);
    stalled_.erase(command);
    for (auto& p : held) error ? p.completeError(error) : p.complete();
  }
  std::size_t stalledCount(const std::string& command) const {
    auto it = stalled_.find(command);
    return it == stalled_.end() ? 0 : it->second.size();
  }

  void setPosition(Micros position) {
    position_ = position;
    positions_.add(position);
  }
  void setDuration(std::optional<Micros> duration) {
    duration_ = duration;
    durations_.add(duration);
  }
  void setState(DeckState state) { states_.add(state); }
  // The track ran out before its announced end: completed, not playing.
  void endEarly() { setState({DeckProcessingPhase::completed, false}); }
  // An error the player reported after audio.
  void failAfterAudio(std::exception_ptr error) { failures_.add(DeckFailure{std::move(error)}); }

  // Whether anybody listens to the deck's "state", "position", "duration" or
  // "failure" stream now.
  bool isWatched(const std::string& stream) const {
    if (stream == "state") return states_.hasListener();
    if (stream == "position") return positions_.hasListener();
    if (stream == "duration") return durations_.hasListener();
    if (stream == "failure") return failures_.hasListener();
    throw std::invalid_argument("no deck stream " + stream);
  }

  // The deck volume as last written (what setVolume received).
  double volume() const { return volume_; }
  double trackGainDb() const { return trackGainDb_; }
  const std::vector<VolumeWrite>& volumeWrites() const { return volumeWrites_; }
  const std::shared_ptr<quenza::AudioSource>& source() const { return source_; }
  bool disposed() const { return disposed_; }
  // True from a successful play until pause, stop or an end.
  bool playing() const { return playing_; }

  // --- PlaybackAudioDeck ---
  async::Future<void> setSource(std::shared_ptr<quenza::AudioSource> source) override {
    return command("setSource", [this, source] { source_ = source; });
  }
  async::Future<void> play() override {
    return command("play", [this] {
      playing_ = true;
      setState({DeckProcessingPhase::ready, true});
    });
  }
  async::Future<void> pause() override {
    cancelStalledStart();
    return command("pause", [this] {
      playing_ = false;
      setState({DeckProcessingPhase::ready, false});
    });
  }
  async::Future<void> stop() override {
    cancelStalledStart();
    return command("stop", [this] {
      playing_ = false;
      setState({DeckProcessingPhase::idle, false});
    });
  }
  async::Future<void> seek(Micros position) override {
    return command("seek", [this, position] { setPosition(position); });
  }
  async::Future<void> setVolume(double volume) override {
    const double clamped = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
    return command("setVolume", [this, clamped] {
      volume_ = clamped;
      volumeWrites_.push_back({clamped, async::EventLoop::current().now()});
    });
  }
  async::Future<void> setTrackGain(double gainDb) override {
    return command("setTrackGain", [this, gainDb] { trackGainDb_ = gainDb; });
  }

  Micros position() const override { return position_; }
  std::optional<Micros> duration() const override { return duration_; }
  Micros bufferedPosition() const override { return position_; }

  async::Stream<DeckState> stateStream() const override { return states_.stream(); }
  async::Stream<Micros> positionStream() override { return positions_.stream(); }
  async::Stream<std::optional<Micros>> durationStream() const override { return durations_.stream(); }
  async::Stream<DeckFailure> failureStream() const override { return failures_.stream(); }

  async::Future<void> dispose() override {
    cancelStalledStart();
    return command("dispose", [this] {
      disposed_ = true;
      if (!failures_.isClosed()) failures_.close();
    });
  }

 private:
  struct Scripted {
    Answer how = Answer::complete;
    std::string failure;
  };

  void cancelStalledStart() {
    releaseStalled("play", std::make_exception_ptr(StateError("the start was cancelled")));
  }

  template <class Effect>
  async::Future<void> command(const std::string& name, Effect effect) {
    calls_.push_back(name);
    const auto it = answers_.find(name);
    const Scripted scripted = it == answers_.end() ? Scripted{} : it->second;
    switch (scripted.how) {
      case Answer::complete:
        effect();
        return async::Future<void>::value();
      case Answer::fail:
        return async::Future<void>::error(std::make_exception_ptr(std::runtime_error(scripted.failure)));
      case Answer::stall: {
        // The effect lands when the test releases the call (as a native
        // call that succeeds late would).
        async::Promise<void> held;
        auto landed = held.future().then([effect]() mutable { effect(); });
        stalled_[name].push_back(std::move(held));
        return landed;
      }
    }
    return async::Future<void>::value();
  }

  std::string name_;
  std::vector<std::string> calls_;
  std::map<std::string, Scripted> answers_;
  std::map<std::string, std::vector<async::Promise<void>>> stalled_;
  Micros position_{0};
  std::optional<Micros> duration_;
  double volume_ = 1.0;
  double trackGainDb_ = 0.0;
  std::vector<VolumeWrite> volumeWrites_;
  std::shared_ptr<quenza::AudioSource> source_;
  bool disposed_ = false;
  bool playing_ = false;
  async::ValueStreamController<DeckState> states_ = async::ValueStreamController<DeckState>::seeded(DeckState{}, true);
  async::StreamController<Micros> positions_ = async::StreamController<Micros>::broadcast(true);
  async::ValueStreamController<std::optional<Micros>> durations_ =
      async::ValueStreamController<std::optional<Micros>>::seeded(std::nullopt, true);
  async::StreamController<DeckFailure> failures_ = async::StreamController<DeckFailure>::broadcast(true);
};

}  // namespace yosk::player::testing
