#pragma once
// A track played from the encrypted track cache: each range request opens
// the container, checks its header against the file's length and decrypts
// only the chunks the range touches, one by one as the proxy reads them.
// Nothing is kept open or decrypted between requests. Loop thread only.
//
// Failures reach the proxy (which fails that response) after they have been
// recorded on the binding: a container whose length is not its header's is
// integrity evidence of the container; any other failure of the header is a
// read of the container, and a failure while decrypting a read of the
// plaintext range; a file-system error has cause unknown, anything else
// (a bad header, a chunk that does not authenticate) integrity.
#include <any>
#include <filesystem>
#include <memory>
#include <string>

#include "core/async/event_loop.h"
#include "features/player/data/audio/audio_source_binding.h"
#include "features/player/data/cache/content_key.h"
#include "features/player/data/cache/encrypted_chunk_codec.h"
#include "quenza/audio_source.h"

namespace yosk::player {

enum class CachedFileCheck { usable, undecryptable, unreadable };

// Whether a cached container can be played with `key`: its header, its length
// and its first chunk (decrypting one byte authenticates the whole chunk).
// Undecryptable for a malformed or empty container, a length mismatch or a
// chunk that does not authenticate; unreadable for a file-system error; any
// other error passes on. The file is closed either way.
async::Future<CachedFileCheck> checkCachedFile(std::filesystem::path file, cache::ContentKey key,
                                               cache::EncryptedChunkCodec codec = {});

class EncryptedFileAudioSource : public quenza::StreamAudioSource {
 public:
  // `tag` is the track's media-session item.
  EncryptedFileAudioSource(std::filesystem::path file, cache::ContentKey key, std::string contentType,
                           std::shared_ptr<AudioSourceBinding> binding, std::any tag,
                           cache::EncryptedChunkCodec codec = {});

  // Ranges supported; source length = the plaintext length; content length =
  // the bytes of [start, end) that exist (0 for a start past the end).
  async::Future<quenza::StreamAudioResponse> request(std::optional<std::int64_t> start,
                                                     std::optional<std::int64_t> end) override;

  const std::filesystem::path& file() const { return file_; }
  const std::string& contentType() const { return contentType_; }
  const std::shared_ptr<AudioSourceBinding>& binding() const { return binding_; }

 private:
  std::filesystem::path file_;
  cache::ContentKey key_;
  std::string contentType_;
  std::shared_ptr<AudioSourceBinding> binding_;
  cache::EncryptedChunkCodec codec_;
  async::EventLoop* loop_ = &async::EventLoop::current();
};

}  // namespace yosk::player
