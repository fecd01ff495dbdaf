/*
 * Turns a stream's callbacks into plain fields that a test can check after running its loop.
 */
#pragma once
// Listens to a stream and keeps what it delivered, for assertions.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/async/stream.h"

namespace yosk::network::testing {

struct Collected {
  std::vector<std::string> messages;
  std::exception_ptr error;
  bool done = false;
  async::Subscription subscription;
};

inline std::shared_ptr<Collected> collect(async::Stream<std::string> stream) {
  auto out = std::make_shared<Collected>();
  // The result owns the subscription, so callbacks holding a strong pointer could keep it alive in
  // a cycle. The caller must keep the returned pointer: once it is dropped, lock() fails and later
  // events are ignored.
  std::weak_ptr<Collected> weak = out;
  out->subscription = stream.listen(
      [weak](const std::string& m) {
        if (auto o = weak.lock()) o->messages.push_back(m);
      },
      [weak](std::exception_ptr e) {
        if (auto o = weak.lock()) o->error = e;
      },
      [weak] {
        if (auto o = weak.lock()) o->done = true;
      });
  return out;
}

}  // namespace yosk::network::testing
