/*
 * Turns a track id into a source ready to stream: it authorises the track, then takes the shared
 * client, then wires both into a fetch policy that the source and its URL refresher have in
 * common. The client is held as a future in client_, so builds that overlap wait for the same one.
 * A build that sees this future fail drops it, and dispose takes it out and closes the client it
 * yields.
 */
#include "features/player/data/audio/preview/channel_preview_source_factory.h"

#include "core/async/attempt.h"
#include "core/network/audio/audio_http_client.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/track_fetch_policy.h"

namespace yosk::player {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A scheme as an absolute URL starts with one: a letter, then letters,
// digits, "+", "-" or ".", ended by ":" before any "/", "?" or "#".
bool hasScheme(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !isAsciiLetter(url[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

async::Future<std::shared_ptr<network::HttpClient>> audioNetworkClient() {
  auto creating = network::createAudioHttpClient();
  return creating.then(
      [](const std::shared_ptr<network::AudioHttpClient>& c) { return std::shared_ptr<network::HttpClient>(c); });
}

}  // namespace

ChannelPreviewSourceFactory::ChannelPreviewSourceFactory(
    std::shared_ptr<cache::StreamAuthorizationRepository> repository, QualityReader quality,
    HttpClientFactory clientFactory)
    : repository_(std::move(repository)),
      quality_(std::move(quality)),
      clientFactory_(clientFactory ? std::move(clientFactory) : HttpClientFactory(audioNetworkClient)) {}

std::shared_ptr<ChannelPreviewSourceFactory> ChannelPreviewSourceFactory::create(
    std::shared_ptr<cache::StreamAuthorizationRepository> repository, QualityReader quality,
    HttpClientFactory clientFactory) {
  return std::shared_ptr<ChannelPreviewSourceFactory>(
      new ChannelPreviewSourceFactory(std::move(repository), std::move(quality), std::move(clientFactory)));
}

async::Future<std::shared_ptr<network::HttpClient>> ChannelPreviewSourceFactory::client() {
  if (!client_) client_ = async::futureOf([this] { return clientFactory_(); });
  return *client_;
}

async::Future<PreparedPreviewSource> ChannelPreviewSourceFactory::build(std::string trackId) {
  auto self = shared_from_this();
  // Read once, before the first await, so that the authorisation and every later refresh of this
  // source use the same quality even if the setting changes.
  const AudioQuality quality = quality_();
  auto authorizing = async::futureOf([&] { return repository_->authorize(trackId, quality); });
  const cache::StreamAuthorization authorization = co_await authorizing;
  if (!hasScheme(authorization.url)) throw cache::MissingStreamUrlException(trackId);

  auto taking = client();
  // The outcome is taken as a value so that a failure can first be cleared from client_. The
  // isSameAs check matters because a dispose and a newer build may have put another future there
  // during the wait.
  auto attempting = async::attempt(taking);
  auto taken = co_await attempting;
  if (taken.failed()) {
    // A client that could not be made is not kept: the next preview tries again.
    if (client_ && client_->isSameAs(taking)) client_.reset();
    taken.rethrowIfFailed();
  }

  auto policy = std::make_shared<cache::TrackFetchPolicy>(taken.value(), repository_);
  cache::UrlRefresher refresh = [policy, trackId, quality] {
    auto authorized = policy->authorizeStream(trackId, quality);
    return authorized.then([](const cache::StreamAuthorization& fresh) { return fresh.url; });
  };
  auto source = std::make_shared<HttpAudioSource>(authorization.url, authorization.contentType, policy,
                                                  std::move(refresh), nullptr, std::nullopt, std::any());
  co_return PreparedPreviewSource{source, [source] { return source->cancelAndDrain(); }};
}

void ChannelPreviewSourceFactory::dispose() {
  if (!client_) return;
  auto made = std::move(*client_);
  client_.reset();
  // The callback captures nothing of the factory, so it closes a late client even when the factory
  // is already gone.
  if (!made.isCompleted()) {
    made.onComplete([](const async::Future<std::shared_ptr<network::HttpClient>>& f) {
      if (!f.hasError()) f.get()->close();
    });
  } else if (made.hasError()) {
    made.ignore();
  } else {
    made.get()->close();
  }
}

}  // namespace yosk::player
