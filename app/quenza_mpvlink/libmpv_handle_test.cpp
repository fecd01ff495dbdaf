// The real handle over libmpv, without playback: libmpv's own threads wake
// the handle, so these run under ThreadSanitizer to check the hand-over.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "quenza_mpvlink/mpv_handle.h"

namespace yosk::quenza_mpvlink {
namespace {

using namespace std::chrono_literals;

MpvSetup silentSetup() {
  MpvSetup setup;
  setup.options = {{"ao", "null"}, {"vo", "null"}};
  return setup;
}

std::unique_ptr<MpvHandle> startedHandle(async::ManualEventLoop& loop) {
  auto handle = libmpvHandleFactory()();
  if (!handle) return nullptr;
  auto started = handle->start(silentSetup());
  if (!loop.runUntil([&] { return started.isCompleted(); }, 10s) || !started.get()) return nullptr;
  return handle;
}

std::size_t threadsOfThisProcess() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST(LibmpvHandle, TheNativePlayerIsMadeAndConfiguredOffTheLoopThread) {
  async::ManualEventLoop loop;
  std::function<void()> making;
  auto handle = libmpvHandleFactory([&](std::function<void()> job) { making = std::move(job); })();
  ASSERT_NE(handle, nullptr);
  std::vector<std::string> seen;
  handle->setEventHandler([&](const MpvEvent& e) {
    if (e.kind == MpvEvent::Kind::propertyChange && std::holds_alternative<double>(e.value))
      seen.push_back(e.name + "=" + std::to_string(std::get<double>(e.value)));
  });
  auto setup = silentSetup();
  setup.properties = {{"volume", "37"}};
  setup.observed = {{"volume", MpvFormat::real}};
  const auto before = threadsOfThisProcess();
  auto started = handle->start(setup);
  // Nothing of libmpv on the loop thread: no core yet, until the making runs.
  ASSERT_TRUE(making);
  EXPECT_EQ(threadsOfThisProcess(), before);
  loop.runUntilIdle();
  EXPECT_FALSE(started.isCompleted());
  std::thread maker(making);
  maker.join();
  EXPECT_GT(threadsOfThisProcess(), before);  // libmpv's core runs
  EXPECT_FALSE(started.isCompleted());        // handed over through the loop
  ASSERT_TRUE(loop.runUntil([&] { return started.isCompleted(); }, 10s));
  ASSERT_TRUE(started.get());
  // Configured as asked, and what it observed from the start arrives.
  EXPECT_EQ(std::stod(handle->getProperty("volume")), 37);
  ASSERT_TRUE(loop.runUntil([&] { return !seen.empty(); }, 10s));
  EXPECT_EQ(seen.front(), "volume=37.000000");
  auto destroyed = handle->destroy();
  ASSERT_TRUE(loop.runUntil([&] { return destroyed.isCompleted(); }, 10s));
}

TEST(LibmpvHandle, ADestroyWhileTheNativePlayerIsBeingMadeEndsIt) {
  async::ManualEventLoop loop;
  for (int i = 0; i < 4; ++i) {
    auto handle = libmpvHandleFactory()();
    ASSERT_NE(handle, nullptr);
    bool delivered = false;
    handle->setEventHandler([&](const MpvEvent&) { delivered = true; });
    auto setup = silentSetup();
    setup.observed = {{"idle-active", MpvFormat::flag}};
    auto started = handle->start(setup);
    auto destroyed = handle->destroy();
    EXPECT_FALSE(destroyed.isCompleted());
    ASSERT_TRUE(loop.runUntil([&] { return destroyed.isCompleted() && started.isCompleted(); }, 10s));
    EXPECT_FALSE(started.get());
    EXPECT_EQ(handle->getProperty("idle"), "");
    loop.runUntilIdle();
    EXPECT_FALSE(delivered);
  }
}

TEST(LibmpvHandle, EventsFromLibmpvThreadsArriveOnTheLoop) {
  async::ManualEventLoop loop;
  auto handle = startedHandle(loop);
  ASSERT_NE(handle, nullptr);
  const auto loopThread = std::this_thread::get_id();
  std::vector<double> volumes;
  bool offLoop = false;
  handle->setEventHandler([&](const MpvEvent& e) {
    if (std::this_thread::get_id() != loopThread) offLoop = true;
    if (e.kind == MpvEvent::Kind::propertyChange && e.name == "volume") {
      if (auto* v = std::get_if<double>(&e.value)) volumes.push_back(*v);
    }
  });
  handle->observe("volume", MpvFormat::real);
  handle->setProperty("volume", "37");
  ASSERT_TRUE(loop.runUntil([&] { return !volumes.empty() && volumes.back() == 37; }, 10s));
  EXPECT_FALSE(offLoop);
  EXPECT_EQ(std::stod(handle->getProperty("volume")), 37);

  auto destroyed = handle->destroy();
  // After destroy nothing reaches the handler, and calls are ignored.
  handle->setProperty("volume", "50");
  EXPECT_EQ(handle->getProperty("volume"), "");
  const auto seen = volumes.size();
  ASSERT_TRUE(loop.runUntil([&] { return destroyed.isCompleted(); }, 10s));
  EXPECT_EQ(volumes.size(), seen);
}

TEST(LibmpvHandle, ASetIsReadBackAtOnceAndQueuedSetsLandInTheirOrder) {
  async::ManualEventLoop loop;
  auto handle = startedHandle(loop);
  ASSERT_NE(handle, nullptr);
  std::vector<double> volumes;
  handle->setEventHandler([&](const MpvEvent& e) {
    if (e.kind == MpvEvent::Kind::propertyChange && e.name == "volume") {
      if (auto* v = std::get_if<double>(&e.value)) volumes.push_back(*v);
    }
  });
  handle->observe("volume", MpvFormat::real);
  // A plain set is read back without the loop running in between.
  struct Case {
    const char* name;
    const char* value;
    double expected;
  };
  const Case cases[] = {{"volume", "12.5", 12.5}, {"volume", "80", 80}, {"speed", "1.25", 1.25}, {"volume", "0", 0}};
  for (const auto& c : cases) {
    handle->setProperty(c.name, c.value);
    EXPECT_DOUBLE_EQ(std::stod(handle->getProperty(c.name)), c.expected) << c.name << '=' << c.value;
  }
  ASSERT_TRUE(loop.runUntil([&] { return !volumes.empty() && volumes.back() == 0; }, 10s));
  volumes.clear();
  // A burst of queued sets, as a fade makes them, ends on the last one; a
  // value libmpv refuses in between changes nothing.
  for (int v = 5; v <= 95; v += 5) handle->setPropertyQueued("volume", std::to_string(v));
  handle->setPropertyQueued("volume", "loud");
  handle->setPropertyQueued("volume", "100");
  ASSERT_TRUE(loop.runUntil([&] { return !volumes.empty() && volumes.back() == 100; }, 10s));
  EXPECT_DOUBLE_EQ(std::stod(handle->getProperty("volume")), 100);
  for (std::size_t i = 1; i < volumes.size(); ++i) EXPECT_LT(volumes[i - 1], volumes[i]) << i;
  auto destroyed = handle->destroy();
  handle->setPropertyQueued("volume", "50");
  ASSERT_TRUE(loop.runUntil([&] { return destroyed.isCompleted(); }, 10s));
  EXPECT_EQ(volumes.back(), 100);
}

TEST(LibmpvHandle, DestroyMayOutliveTheLoop) {
  // The core ends on a thread of its own; a loop gone by then is not posted to.
  for (int i = 0; i < 4; ++i) {
    auto loop = std::make_unique<async::ManualEventLoop>();
    auto handle = startedHandle(*loop);
    ASSERT_NE(handle, nullptr);
    async::detach(handle->destroy());
    handle.reset();
    loop.reset();
  }
  // A later loop and handle are unaffected by the ones that went.
  async::ManualEventLoop loop;
  auto handle = startedHandle(loop);
  ASSERT_NE(handle, nullptr);
  auto destroyed = handle->destroy();
  ASSERT_TRUE(loop.runUntil([&] { return destroyed.isCompleted(); }, 10s));
}

}  // namespace
}  // namespace yosk::quenza_mpvlink
