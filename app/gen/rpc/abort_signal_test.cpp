/*
 * Drives signals through their controllers and records what listeners hear. Everything runs
 * synchronously inside abort() or onAbort(), so the results are checked straight after the call
 * with no event loop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/utils/errors.h"
#include "gen/rpc/abort_signal.h"

namespace yosk::rpc {
namespace {

using ::testing::ElementsAre;

// Rethrows to read the message; `e` must not be null.
std::string text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  }
}

TEST(AbortSignal, FiresOnceWithTheFirstReason) {
  AbortController controller;
  std::vector<std::string> seen;
  auto registration = controller.signal().onAbort([&](std::exception_ptr e) { seen.push_back(text(e)); });
  EXPECT_FALSE(controller.signal().aborted());
  controller.abort(std::make_exception_ptr(StateError("first")));
  controller.abort(std::make_exception_ptr(StateError("second")));
  EXPECT_THAT(seen, ElementsAre("first"));
  EXPECT_TRUE(controller.signal().aborted());
  EXPECT_EQ(text(controller.signal().reason()), "first");

  // Listening after the fact hears it at once.
  auto late = controller.signal().onAbort([&](std::exception_ptr e) { seen.push_back("late " + text(e)); });
  EXPECT_THAT(seen, ElementsAre("first", "late first"));
}

TEST(AbortSignal, CancelledRegistrationHearsNothing) {
  AbortController controller;
  int calls = 0;
  {
    // The registration dies at the end of this block, which removes its listener before the abort.
    auto registration = controller.signal().onAbort([&](std::exception_ptr) { ++calls; });
  }
  // Adds 10 where the other adds 1, so the total shows which listener ran.
  auto kept = controller.signal().onAbort([&](std::exception_ptr) { calls += 10; });
  controller.abort(nullptr);
  EXPECT_EQ(calls, 10);
  EXPECT_FALSE(AbortSignal().aborted());
}

TEST(AbortSignal, AnyFiresWithWhicheverFiresFirst) {
  AbortController a, b;
  // The default signal never fires and must not hold back the other inputs.
  AbortSignal both = AbortSignal::any({a.signal(), b.signal(), AbortSignal()});
  std::vector<std::string> seen;
  auto registration = both.onAbort([&](std::exception_ptr e) { seen.push_back(text(e)); });
  b.abort(std::make_exception_ptr(StateError("b")));
  a.abort(std::make_exception_ptr(StateError("a")));
  EXPECT_THAT(seen, ElementsAre("b"));

  AbortController done;
  done.abort(std::make_exception_ptr(StateError("early")));
  // An input that has already fired makes the combined signal aborted before any() returns.
  EXPECT_EQ(text(AbortSignal::any({AbortSignal(), done.signal()}).reason()), "early");
}

}  // namespace
}  // namespace yosk::rpc
