#pragma once
// Byte streams of the sources whose bytes are made only once someone listens:
// a range is decrypted or fetched for the proxy's response, and nothing is
// read for an answer nobody reads. Loop thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"

namespace yosk::player {

using Bytes = std::vector<std::uint8_t>;
using ByteStream = async::Stream<Bytes>;

struct ByteSinkState;

// The producing end of a producedByteStream.
class ByteSink {
 public:
  explicit ByteSink(std::shared_ptr<ByteSinkState> state) : state_(std::move(state)) {}
  // Dropped once the listener has left.
  void add(Bytes bytes) const;
  bool listening() const;
  // Completes when the listener leaves (or the stream is gone); never fails.
  async::Future<void> left() const;

 private:
  std::shared_ptr<ByteSinkState> state_;
};

// A single-subscription stream that runs `produce` when it is listened to:
// its chunks are what `produce` adds, it ends when the future completes, and
// a failure of the future is its error (then its end). Once the listener
// leaves, `produce` should stop soon (ByteSink::left); what it adds is
// dropped. A stream nobody listens to runs nothing.
ByteStream producedByteStream(std::function<async::Future<void>(ByteSink)> produce);

// Relays `open()`'s stream once listened to. `onError` sees a failure (of
// open itself or of the stream) before the listener does; `onFinish` runs
// once when the relay ends, whichever way (done, error, listener gone).
ByteStream relayedByteStream(std::function<ByteStream()> open,
                             std::function<void(const std::exception_ptr&)> onError = {},
                             std::function<void()> onFinish = {});

}  // namespace yosk::player
