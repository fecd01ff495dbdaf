#pragma once
// The rig of the tests that hear players on null sinks of the private
// PulseAudio server: the Qt loop, sinks of the test's own (the fixture's are
// shared by tests running at once), the player's logger with a recording
// sink, libmpv as the audio platform, and one device's route adapter bound to
// the first sink. A test disposes what it built in its TearDown before this
// one's, which disposes the adapter and every player left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/async/qt_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/testing/qt_test_support.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "quenza_mpvlink/quenza_mpvlink.h"
#include "testing/pulse/monitor_recorder.h"
#include "testing/pulse/tone_analysis.h"

namespace yosk::player::testing {

class SinkAudioRig : public ::testing::Test {
 protected:
  // `device` is bound to the first of the sinks.
  SinkAudioRig(std::vector<std::string> sinkNames, std::string device)
      : sinkNames_(std::move(sinkNames)), device_(std::move(device)) {}

  static void SetUpTestSuite() { network::testing::qtApp(); }

  void SetUp() override {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run with the pulse fixture";
    ASSERT_FALSE(sinkNames_.empty());
    for (const auto& name : sinkNames_) sinks_.emplace_back(name);
    logger_->addSink(log_);
    mpv_ = std::make_shared<quenza_mpvlink::QuenzaMpvlink>();
    quenza::QuenzaPlatform::setInstance(mpv_);
    quenza::AudioPlayer::resetPlatformForTesting();
    const auto device = playback_host::PlaybackHostDeviceId::parse(device_);
    const auto endpoint = playback_host::WindowsEndpointId::parse(sink().endpoint());
    store_.reserve({device, endpoint}, {endpoint, playback_host::WindowsEndpointPresence::present});
    store_.verifyAndContinue(device, {endpoint});
    adapter_ = playback_host::WindowsRouteAdapter::create(playback_host::windowsAudioSessionName("Bar"), device,
                                                          store_);
  }

  void TearDown() override {
    if (adapter_) settle(network::testing::enter([this] { return adapter_->dispose(); }));
    if (mpv_) {
      auto all = network::testing::enter([this] { return mpv_->disposeAllPlayers({}); });
      network::testing::spinUntil([&] { return all.isCompleted(); }, std::chrono::seconds(5));
    }
    quenza::AudioPlayer::resetPlatformForTesting();
  }

  // Waits for `future` on the loop; a failure or a time-out fails the test.
  template <class T>
  bool settle(const async::Future<T>& future) {
    return settle(future, settleLimit_);
  }
  template <class T>
  bool settle(const async::Future<T>& future, std::chrono::milliseconds limit) {
    const bool done = network::testing::await(future, limit);
    EXPECT_TRUE(done) << "still pending";
    if (done && future.hasError()) ADD_FAILURE() << network::testing::UncaughtMessage(future.errorPtr());
    return done && !future.hasError();
  }

  // Spins the loop for `length` of real time.
  static void spinFor(std::chrono::milliseconds length) {
    const auto until = std::chrono::steady_clock::now() + length;
    network::testing::spinUntil([&] { return std::chrono::steady_clock::now() >= until; },
                                length + std::chrono::seconds(1));
  }

  // Both tones' energies per window, for a failure message.
  static std::string describe(const yosk::testing::ToneLevels& levels) {
    std::ostringstream out;
    for (std::size_t i = 0; i < levels.first.size(); ++i)
      out << levels.at(static_cast<double>(i)) << " s: " << levels.first[i] << " / " << levels.second[i] << "\n";
    return out.str();
  }

  const yosk::testing::ScopedNullSink& sink(std::size_t index = 0) const { return sinks_.at(index); }

  logging::ScopedAppLogger playerLogger() { return logger_->scoped(logging::LogProvenance::device("host-1", device_)); }

  async::QtEventLoop loop_;
  std::shared_ptr<logging::testing::RecordingLogSink> log_ = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger_ =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<quenza_mpvlink::QuenzaMpvlink> mpv_;
  playback_host::OutputRoutingStore store_;
  std::shared_ptr<playback_host::WindowsRouteAdapter> adapter_;
  // The default limit of settle().
  std::chrono::milliseconds settleLimit_{std::chrono::seconds(20)};

 private:
  std::vector<std::string> sinkNames_;
  std::string device_;
  std::deque<yosk::testing::ScopedNullSink> sinks_;
};

}  // namespace yosk::player::testing
