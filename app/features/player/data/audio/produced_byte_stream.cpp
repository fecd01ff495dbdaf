#include "features/player/data/audio/produced_byte_stream.h"

#include <optional>

namespace yosk::player {
struct ByteSinkState {
  async::StreamController<Bytes> out;
  bool left = false;
  async::Promise<void> leftSignal;

  // Whoever waits for the listener to leave is let go when the stream goes.
  ~ByteSinkState() { leave(); }

  void leave() {
    if (left) return;
    left = true;
    leftSignal.complete();
  }
};

void ByteSink::add(Bytes bytes) const {
  if (state_->left || state_->out.isClosed()) return;
  state_->out.add(std::move(bytes));
}

bool ByteSink::listening() const { return !state_->left; }

async::Future<void> ByteSink::left() const { return state_->leftSignal.future(); }

ByteStream producedByteStream(std::function<async::Future<void>(ByteSink)> produce) {
  auto out = async::StreamController<Bytes>::singleSubscription();
  // The hook holds the stream weakly: one dropped unheard must not keep
  // itself alive through its own hook.
  using Produce = std::function<async::Future<void>(ByteSink)>;
  out.setOnListen([weak = out.weak(), produce = std::make_shared<Produce>(std::move(produce))] {
    auto controller = weak.lock();
    if (!controller) return;
    auto state = std::make_shared<ByteSinkState>();
    state->out = *controller;
    // Held until the stream closes or its listener leaves, whichever is first.
    state->out.setOnCancel([state] { state->leave(); });
    auto produced = [&] {
      try {
        return (*produce)(ByteSink(state));
      } catch (...) {
        return async::Future<void>::error(std::current_exception());
      }
    }();
    // `produce` may be a lambda coroutine: its captures must outlive the
    // hook, which goes when the listener does.
    produced.onComplete([state, produce](const async::Future<void>& done) {
      if (state->left || state->out.isClosed()) return;
      if (auto error = done.errorPtr()) state->out.addError(error);
      state->out.close();
    });
  });
  return out.stream();
}

ByteStream relayedByteStream(std::function<ByteStream()> open, std::function<void(const std::exception_ptr&)> onError,
                             std::function<void()> onFinish) {
  return producedByteStream([open = std::move(open), onError = std::move(onError),
                             onFinish = std::move(onFinish)](ByteSink sink) -> async::Future<void> {
    struct Relay {
      async::Promise<void> done;
      async::Subscription subscription;
      std::function<void()> onFinish;
      bool finished = false;

      void end(std::exception_ptr error) {
        if (finished) return;
        finished = true;
        // Inside the inner stream's own callback its delivery still holds the
        // listener; dropping the subscription here is safe.
        subscription.cancel();
        if (onFinish) {
          auto finish = std::move(onFinish);
          finish();
        }
        if (error) {
          done.completeError(error);
        } else {
          done.complete();
        }
      }
    };
    auto relay = std::make_shared<Relay>();
    relay->onFinish = onFinish;
    std::optional<ByteStream> inner;
    try {
      inner.emplace(open());
    } catch (...) {
      auto error = std::current_exception();
      if (onError) onError(error);
      relay->end(error);
      return relay->done.future();
    }
    relay->subscription = inner->listen([sink](const Bytes& bytes) { sink.add(bytes); },
                                        [relay, onError](std::exception_ptr error) {
                                          if (relay->finished) return;
                                          if (onError) onError(error);
                                          relay->end(error);
                                        },
                                        [relay] { relay->end(nullptr); });
    sink.left().then([relay] { relay->end(nullptr); });
    return relay->done.future();
  });
}

}  // namespace yosk::player
