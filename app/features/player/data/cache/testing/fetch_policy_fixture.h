#pragma once
// A fetch policy over the fake HTTP client and the fake repository, on the
// virtual clock, with the helpers its tests share.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/async/manual_event_loop.h"
#include "core/network/testing/fake_http_client.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/container_test_support.h"
#include "features/player/data/cache/testing/fake_stream_authorization_repository.h"
#include "features/player/data/cache/track_fetch_policy.h"

namespace yosk::player::cache::testing {

inline constexpr const char* kAudioUrl = "https://audio.example/audio/t1/a.mp3?expires=1767603600&sig=0a1b2c3d";
inline constexpr const char* kFreshAudioUrl = "https://audio.example/audio/t1/a.mp3?expires=1767607200&sig=9f8e7d6c";

// The text of an error, checked to carry no part of the audio URLs.
inline std::string urlFreeText(const std::exception_ptr& error) {
  const std::string text = errorText(error);
  EXPECT_EQ(text.find("audio.example"), std::string::npos) << text;
  EXPECT_EQ(text.find("sig="), std::string::npos) << text;
  return text;
}

inline int httpFailureStatus(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const AudioHttpFailure& failure) {
    return failure.status();
  } catch (...) {
  }
  return -1;
}

class FetchPolicyFixture : public ::testing::Test {
 protected:
  // Ends every exchange still open, so that no read or drain is left waiting.
  void TearDown() override { fresh(); }

  // Ends every exchange so far and forgets them: the next is exchange(0).
  void fresh() {
    http->settleAll();
    loop.runUntilIdle();
    http->exchanges.clear();
  }

  struct Opened {
    async::Future<AudioFetchResponse> response;
    DrainCompletion drain;
  };

  // A refresher that counts its calls and gives `url` at once.
  UrlRefresher refresher(std::string url = kFreshAudioUrl) {
    return [this, url] {
      ++refreshes;
      return async::Future<std::string>::value(url);
    };
  }

  Opened open(AudioRange range, UrlRefresher refresh = nullptr, rpc::AbortSignal abort = {},
              std::string url = kAudioUrl) {
    DrainCompletion drain;
    auto response = policy.openAudioRange(std::move(url), std::move(abort), drain,
                                          refresh ? std::move(refresh) : refresher(), range);
    return {response, drain};
  }

  // Opens [start, end) and answers it with a matching 206 that has not ended.
  AudioFetchResponse openedRange(std::int64_t start, std::int64_t end, std::int64_t total = 1'000'000) {
    auto opened = open({start, end});
    exchange(0).respond(206, {{"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end - 1) +
                                                   "/" + std::to_string(total)},
                              {"Content-Length", std::to_string(end - start)}});
    loop.runUntilIdle();
    EXPECT_EQ(errorText(opened.response.errorPtr()), "none");
    return opened.response.get();
  }

  network::testing::FakeExchange& exchange(std::size_t i) { return *http->exchanges.at(i); }

  async::ManualEventLoop loop;
  std::shared_ptr<network::testing::FakeHttpClient> http = std::make_shared<network::testing::FakeHttpClient>();
  std::shared_ptr<FakeStreamAuthorizationRepository> repository =
      std::make_shared<FakeStreamAuthorizationRepository>();
  TrackFetchPolicy policy{http, repository};
  int refreshes = 0;
};

}  // namespace yosk::player::cache::testing
