#pragma once
// What an audio player plays: asset sounds (copied once into a cache folder and
// handed over as a file address) and stream sources whose bytes the app makes
// itself, served to the native player by the player's loopback proxy.
// Loop thread only.
#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "quenza_platform_interface/messages.h"

namespace yosk::quenza {

class AudioPlayer;

// Every source of this system is an indexed one: its sequence is itself.
class AudioSource : public std::enable_shared_from_this<AudioSource> {
 public:
  virtual ~AudioSource() = default;

  static std::shared_ptr<AudioSource> uri(const std::string& uri,
                                          std::optional<Headers> headers = std::nullopt);
  static std::shared_ptr<AudioSource> asset(const std::string& assetPath);

  const std::string& id() const { return id_; }
  std::shared_ptr<AudioPlayer> player() const { return player_.lock(); }
  void detach() { player_.reset(); }

  // Called before every load of the source; may complete asynchronously.
  virtual async::Future<void> setup(AudioPlayer& player);
  virtual UriAudioSourceMessage toMessage() const = 0;

  std::any tag;  // opaque to the player; the owner attaches the track here
  std::optional<Micros> rememberedDuration;

 protected:
  AudioSource();
  std::weak_ptr<AudioPlayer> player_;

 private:
  std::string id_;
};

class UriAudioSource : public AudioSource {
 public:
  using Kind = UriAudioSourceMessage::Kind;
  UriAudioSource(Kind kind, std::string uri, std::optional<Headers> headers)
      : kind_(kind), uri_(std::move(uri)), headers_(std::move(headers)) {}

  async::Future<void> setup(AudioPlayer& player) override;
  UriAudioSourceMessage toMessage() const override;
  Kind kind() const { return kind_; }
  const std::string& uriText() const { return uri_; }
  const std::optional<std::string>& overrideUri() const { return overrideUri_; }

 private:
  Kind kind_;
  std::string uri_;
  std::optional<Headers> headers_;
  std::optional<std::string> overrideUri_;
};

// A stream of byte chunks that ends at once.
inline async::Stream<std::vector<std::uint8_t>> emptyByteStream() {
  auto c = async::StreamController<std::vector<std::uint8_t>>::singleSubscription();
  c.close();
  return c.stream();
}

// The answer of a stream source for one byte range.
struct StreamAudioResponse {
  bool rangesSupported = false;
  std::optional<std::int64_t> sourceLength;
  std::optional<std::int64_t> contentLength;
  std::optional<std::int64_t> offset;
  std::string contentType;
  // The bytes; an error on it is a read failure, its end the end of the answer.
  async::Stream<std::vector<std::uint8_t>> stream = emptyByteStream();
};

class StreamAudioSource : public AudioSource {
 public:
  // start: first byte wanted; end: one past the last byte wanted; both none
  // for the whole source. May be asked for several ranges at once.
  virtual async::Future<StreamAudioResponse> request(std::optional<std::int64_t> start,
                                                     std::optional<std::int64_t> end) = 0;
  // The proxy had to end a response early (short of its declared length, or
  // the client went away while it closed).
  virtual void onProxyResponseEndedEarly(std::exception_ptr error) { (void)error; }

  async::Future<void> setup(AudioPlayer& player) override;
  UriAudioSourceMessage toMessage() const override;
  const std::string& proxyUri() const { return proxyUri_; }

 private:
  std::string proxyUri_;
};

// Reads an asset's bytes; throws when it cannot. The default reads the source
// tree's app folder (tests); the program sets its data folder at start.
using AssetReader = std::function<std::vector<std::uint8_t>(const std::string& assetPath)>;
void setAssetReader(AssetReader reader);
// Reads assets from the files under `root` (the program's data folder).
void setAssetRoot(const std::string& root);

// The cached copy of an asset in the app's cache folder of this user only
// ("<cache home>/yosk-zuv/quenza_cache/assets/…", folders 0700; a folder that
// another user could change is refused), made (or refreshed when it differs
// from the asset) by durable replace.
async::Future<std::filesystem::path> cachedAssetFile(std::string assetPath);

// A fresh random version-4 UUID in lowercase text.
std::string randomUuid();

}  // namespace yosk::quenza
